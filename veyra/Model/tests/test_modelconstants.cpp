/*
 * Pins down the shared default values of the model: control laws for each value type, the default
 * text format, caller addresses, parameter flag words and name texts. The laws are reached through
 * a definition built without one, which must hand out the very object that defaultControlLaw
 * returns. The flag tests feed attributes through a callback and compare the resulting pair of
 * words with fixed numbers. A change to one of these constants therefore shows up here as a
 * differing number, text or address.
 */
#include "definitions/modelconstants.h"
#include "definitions/parameterdefinition.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <limits>
#include <map>
#include <optional>

using namespace Veyra;

namespace {

// Checks one type's default law: its two limits are given by the caller, while the output ends,
// labels and step must be unset or equal to T(). The type code is added to the limit checks
// because a failure inside a shared template would not otherwise name the type.
template <class T>
void expectDefaultLawRange(const T& lo, const T& hi)
{
    ParameterDefinition<T> definition(nullptr);
    const ControlLaw<T>& law = definition.getControlLaw();
    // Compares addresses, not contents: the definition must refer to the shared law and not to an
    // equal copy.
    EXPECT_EQ(&law, &defaultControlLaw<T>());
    EXPECT_TRUE(law.minValue == lo) << valueTypeCode<T>;
    EXPECT_TRUE(law.maxValue == hi) << valueTypeCode<T>;
    EXPECT_FALSE(law.getMinOut().inUse());
    EXPECT_FALSE(law.getMaxOut().inUse());
    EXPECT_TRUE(law.getMinOut().name.empty());
    EXPECT_TRUE(law.minOut.value == T());
    EXPECT_TRUE(law.maxOut.value == T());
    EXPECT_TRUE(law.getValueLabels().empty());
    EXPECT_TRUE(law.defaultStep == T());
    EXPECT_EQ(law.getType(), valueTypeCode<T>);
}

} // namespace

TEST(ModelConstants, DefaultLawsCoverTheirWholeType)
{
    expectDefaultLawRange<signed char>(-128, 127);
    expectDefaultLawRange<unsigned char>(0, 255);
    expectDefaultLawRange<short>(-32768, 32767);
    expectDefaultLawRange<unsigned short>(0, 65535);
    expectDefaultLawRange<int>(std::numeric_limits<int>::min(), 2147483647);
    expectDefaultLawRange<unsigned int>(0u, 4294967295u);
    // The lowest value comes from numeric_limits because its magnitude, 9223372036854775808, does
    // not fit a signed 64-bit literal.
    expectDefaultLawRange<std::int64_t>(std::numeric_limits<std::int64_t>::min(), 9223372036854775807);
    expectDefaultLawRange<std::uint64_t>(0, 18446744073709551615ull);
    expectDefaultLawRange<bool>(false, true);
    // The block, string and null types have no span of values, so both limits are simply the
    // default value.
    expectDefaultLawRange<MBlock>(MBlock(), MBlock());
    expectDefaultLawRange<MString>(MString(), MString());
    expectDefaultLawRange<MDString>(MDString(), MDString());
    expectDefaultLawRange<MNull>(MNull(), MNull());
    expectDefaultLawRange<float>(-3.4e38f, 3.4e38f);
    expectDefaultLawRange<double>(-1.7e308, 1.7e308);
}

TEST(ModelConstants, FloatingLawsStopShortOfTheLargestValues)
{
    const ControlLaw<float>& floats = defaultControlLaw<float>();
    // Comparing bits fixes the exact value. The two limits differ only in the top bit, the sign,
    // so the range is symmetric around zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(floats.minValue), 0xFF7FC99Eu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(floats.maxValue), 0x7F7FC99Eu);
    EXPECT_LT(floats.maxValue, FLT_MAX);
    const ControlLaw<double>& doubles = defaultControlLaw<double>();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(doubles.minValue), 0xFFEE42D130773B76ull);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(doubles.maxValue), 0x7FEE42D130773B76ull);
    // The linear span of the law stays finite.
    EXPECT_EQ(floats.getLinearMax(), static_cast<double>(3.4e38f));
    EXPECT_EQ(doubles.getLinearMin(), -1.7e308);
    EXPECT_TRUE(floats.getUnitsFormatter().getAliases().empty());
    EXPECT_EQ(floats.getUnitsFormatter().unitSuffix(Base), "");
}

TEST(ModelConstants, DefaultTextFormat)
{
    const ControlLawStringFormat& format = defaultTextFormat();
    // The whole object is compared first and then its fields, which also fixes the constructor's
    // order: precision, flags, scale mode, width.
    EXPECT_EQ(format, ControlLawStringFormat(6, 0x38001, 5, 0));
    EXPECT_EQ(format.precision, 6u);
    EXPECT_EQ(format.flags, 0x38001u);
    EXPECT_EQ(format.scaleMode, 5);
    EXPECT_EQ(format.width, 0u);
    EXPECT_TRUE(format.unitText.empty());
    EXPECT_EQ(&format, &defaultTextFormat());
    // Only the definition-format bit separates it from a definition's own default.
    EXPECT_EQ(format.flags ^ ParameterDefinition<int>(nullptr).getStringFormat().flags,
              ControlLawStringFormat::UseDefinitionFormat);
}

TEST(ModelConstants, CallerAddresses)
{
    // Both addresses carry the number 1; it is the kind that tells the internal caller from the
    // root object.
    EXPECT_EQ(internalCaller.getUserId(), 1);
    EXPECT_EQ(internalCaller.getKind(), AddressKind::Internal);
    EXPECT_EQ(rootObjectAddress.objectId, 1);
    EXPECT_EQ(rootObjectAddress.getKind(), AddressKind::LocalObject);
}

namespace {

using Attributes = std::map<std::string, bool>;

// Plays the part of an element's attributes: a name missing from the map yields nullopt, which
// lets the default apply, while a stored false is passed on as an explicit value.
ParameterFlagWords wordsOf(const Attributes& given, bool eventElement = false)
{
    return parameterFlagWords(
        [&](std::string_view name) -> std::optional<bool> {
            // The map's key is std::string and its default comparison takes no string_view, so the
            // name is copied for the search.
            const auto found = given.find(std::string(name));
            if (found == given.end())
                return std::nullopt;
            return found->second;
        },
        eventElement);
}

} // namespace

TEST(ModelConstants, ParameterElementFlags)
{
    EXPECT_EQ(wordsOf({}), (ParameterFlagWords{0x50000, 7}));
    // Turning InPreset off takes 0x10000 out of the default 0x50000 and leaves 0x40000.
    EXPECT_EQ(wordsOf({{"InPreset", false}}), (ParameterFlagWords{0x40000, 7}));
    // The two spellings share bit 0x20, and one true is enough to set it, whichever of them says
    // so.
    EXPECT_EQ(wordsOf({{"ReadOnly", false}, {"Readonly", true}}).flags & 0x20, 0x20u);
    EXPECT_EQ(wordsOf({{"ReadOnly", true}, {"Readonly", false}}).flags & 0x20, 0x20u);
    // The state word starts as 7; these two attributes clear 4 + 1, which leaves 2.
    EXPECT_EQ(wordsOf({{"Enabled", false}, {"UseMaxOut", false}}).stateFlags, 0x2u);
    EXPECT_EQ(wordsOf({}, true), (ParameterFlagWords{0x1A0030, 7}));
    // For an event element only bit 0x2 is added to the 0x1A0030 above; InPreset's 0x10000 stays
    // clear although the attribute is true.
    EXPECT_EQ(wordsOf({{"InPreset", true}, {"InCurrent", true}, {"Sensor", true}}, true).flags, 0x1A0032u);

    // Each attribute set on its own against the defaults sets exactly its bit.
    for (const ParameterFlagAttribute& attribute : parameterFlagAttributes) {
        SCOPED_TRACE(std::string(attribute.name));
        const ParameterFlagWords none = wordsOf({{std::string(attribute.name), false}});
        const ParameterFlagWords set = wordsOf({{std::string(attribute.name), true}});
        // A pointer to member picks the word the attribute belongs to, so the same checks serve
        // both words.
        const std::uint32_t ParameterFlagWords::*word =
            attribute.stateFlags ? &ParameterFlagWords::stateFlags : &ParameterFlagWords::flags;
        EXPECT_EQ(set.*word & attribute.bit, attribute.bit);
        // The word matters as well as the bit: 0x20 in the state word would be a different flag.
        const bool sharedBit = attribute.bit == 0x20 && !attribute.stateFlags; // two spellings
        if (!sharedBit) {
            EXPECT_EQ(none.*word & attribute.bit, 0u);
        }
        // With no attributes given, the bit must follow the table's default; for InPreset, 0x50000
        // & 0x10000 gives 0x10000.
        EXPECT_EQ(wordsOf({}).*word & attribute.bit, attribute.defaultValue ? attribute.bit : 0u);
    }
}

TEST(ModelConstants, VocabularyTexts)
{
    EXPECT_EQ(MemberNameSeparator, "::");
    // The position in the array matters as well as the text: channel is level 0 and number level
    // 4, each ending in the separator.
    EXPECT_EQ(MemberNameLevelPrefixes[0], "channel::");
    EXPECT_EQ(MemberNameLevelPrefixes[4], "number::");
    EXPECT_EQ(MemberNameJoinText, " ");
    EXPECT_EQ(IdVariableName, "id");
    EXPECT_EQ(ParameterVariableName, "parameter");
    EXPECT_EQ(MemberGroupSeparator, "_");
    EXPECT_TRUE(sharedEmptyText().empty());
    EXPECT_EQ(&sharedEmptyText(), &sharedEmptyText());
}
