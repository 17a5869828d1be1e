// The venue's shared words: paths, section ids, per-section names, the speaker-type table, the
// per-kind rules of system groups, the kinds' tables, the relationship-type vocabulary and the
// temperature keys.
#include "VenueDataModel/vdmutils.h"
#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/actiongroupscopes.h"

#include "venue_testsupport/venuetestsupport.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using VenueTest::LogDelta;

namespace {

// Lets the case tables hold plain C strings, which a failure message can stream as they are, and
// decodes them as UTF-8 only at the call.
QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

class VenueVocabularyTest : public ::testing::Test {
protected:
    // The result is dropped, as the call is made only to have the logger in place before a test
    // body counts log lines with LogDelta.
    void SetUp() override { HLoggerOutput::Get(); }
};

TEST_F(VenueVocabularyTest, PathsAreThePartsJoinedWithSlashes)
{
    EXPECT_EQ(VDMUtils::GetVenuePath("usergroups"), "venue/usergroups");
    EXPECT_EQ(VDMUtils::GetSystemGroupParamPath("g1", "name"), "venue/systemgroups/g1/name");
    EXPECT_EQ(VDMUtils::GetUserGroupParamPath("u1", "speakers/s1"), "venue/usergroups/u1/speakers/s1");
    // Fixed words and ids alternate, so each level adds two segments before the parameter name:
    // systemgroups/g1, then positions/p1. The speaker path below adds a third pair, under the word
    // devices.
    EXPECT_EQ(VDMUtils::GetPositionParamPath("g1", "p1", "xpos"), "venue/systemgroups/g1/positions/p1/xpos");
    EXPECT_EQ(VDMUtils::GetSpeakerParamPath("g1", "p1", "s1", "ismatched"),
              "venue/systemgroups/g1/positions/p1/devices/s1/ismatched");
    // Nothing is checked: an empty id leaves an empty segment.
    EXPECT_EQ(VDMUtils::GetSystemGroupParamPath("", "name"), "venue/systemgroups//name");
    // Ids are taken as they are, beyond Latin-1 too.
    EXPECT_EQ(VDMUtils::GetSpeakerParamPath(QStringLiteral("Bühne"), QStringLiteral("p\u2192"), "", "x"),
              QStringLiteral("venue/systemgroups/Bühne/positions/p\u2192/devices//x"));
    // With an empty parameter name the path keeps its closing slash. The escapes spell the
    // accented letters by code point, so this check doesn't hang on how the source file is
    // encoded.
    EXPECT_EQ(VDMUtils::GetUserGroupParamPath(QStringLiteral("\u00e9t\u00e9"), ""),
              QStringLiteral("venue/usergroups/\u00e9t\u00e9/"));
}

// The section id is the position id, an underscore and the type's name. Parsing has to cut at the
// last underscore because a position id may hold underscores itself: left_hang_2_MAINS must give
// left_hang_2 and MAINS, where a cut at the first one would give left and hang_2_MAINS.
TEST_F(VenueVocabularyTest, SectionIdsRoundTripAndSplitAtTheLastUnderscore)
{
    for (const SectionType type : {SectionType::MAINS, SectionType::SUBS}) {
        for (const char* position : {"6f1c2a40-9d7e-4b0e-8a53-2f0c4d1e9b77", "left_hang_2", "p"}) {
            const QString id = VDMUtils::GetPositionSectionId(Q(position), type);
            EXPECT_EQ(id, Q(position) + "_" + (type == SectionType::MAINS ? "MAINS" : "SUBS"));
            // Both builders must agree on the text, so an id from either can be handed to the
            // parser.
            EXPECT_EQ(VDMUtils::GetSubsectionId(Q(position), type), id);
            QString parsedPosition;
            // Starts as the opposite of the expected type, so a parser that returned true without
            // writing its output would fail the comparison below.
            SectionType parsedType = type == SectionType::MAINS ? SectionType::SUBS : SectionType::MAINS;
            ASSERT_TRUE(VDMUtils::ParsePositionSectionId(id, parsedPosition, parsedType)) << id.toStdString();
            EXPECT_EQ(parsedPosition, Q(position));
            EXPECT_EQ(parsedType, type);
        }
    }
}

TEST_F(VenueVocabularyTest, RefusedSectionIdsLeaveTheOutputsAlone)
{
    // The critical column tells the two kinds of refusal apart. A missing underscore, an empty
    // position or an empty type is refused silently; a type text that is there but unknown is also
    // logged. So p1_MAINS_ is silent, since the last underscore leaves no type, while p1_MAINS_X
    // is cut into p1_MAINS and X, and X is logged. Case and trailing spaces count, as p1_mains and
    // the entry with a space after MAINS show.
    const struct {
        const char* id;
        bool critical;
    } cases[] = {
        {"", false},       {"p1MAINS", false},  {"_MAINS", false},    {"p1_", false},       {"p1_mains", true},
        {"p1_Subs", true}, {"p1_MAINS ", true}, {"p1_MAINS_", false}, {"p1_MAINS_X", true}, {"p1_SUBSX", true},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so the count covers this row's call alone.
        const LogDelta critical("ParsePositionSectionId() failed with unknown typeString:", 'C');
        // Sentinel values: the parser may write its outputs only once both parts are accepted, so
        // a caller's earlier values survive a refusal.
        QString position = "untouched";
        SectionType type = SectionType::MAINS;
        EXPECT_FALSE(VDMUtils::ParsePositionSectionId(Q(c.id), position, type)) << c.id;
        EXPECT_EQ(position, "untouched") << c.id;
        EXPECT_EQ(type, SectionType::MAINS) << c.id;
        EXPECT_EQ(critical.Count(), c.critical ? 1 : 0) << c.id;
    }
    // The message ends with the refused type text itself, here mains, and not with the whole id.
    const LogDelta named("ParsePositionSectionId() failed with unknown typeString: mains", 'C');
    QString position;
    SectionType type = SectionType::SUBS;
    EXPECT_FALSE(VDMUtils::ParsePositionSectionId("p1_mains", position, type));
    EXPECT_EQ(named.Count(), 1);
}

// A section type outside the enum never stops the caller. Its text is its number, and the three
// parameter names fall back to those of MAINS, each with one logged error.
TEST_F(VenueVocabularyTest, InvalidSectionTypesAreTheirNumberAndTheMainsNames)
{
    for (const int32_t value : {2, -1}) {
        // The cast makes a value that equals neither enumerator, as a number read from outside
        // could.
        const SectionType invalid = static_cast<SectionType>(value);
        const LogDelta critical("SectionTypeToString() failed", 'C');
        EXPECT_EQ(VDMUtils::SectionTypeToString(invalid), QString::number(value));
        EXPECT_EQ(critical.Count(), 1);
        // The id is still built, with the number where the name would stand: p1_2 and p1_-1.
        EXPECT_EQ(VDMUtils::GetPositionSectionId("p1", invalid), "p1_" + QString::number(value));

        const LogDelta countError("GetSpeakerCountParamNameForSection() failed", 'E');
        // The search text has to follow the logged wording, which writes Parameter in full where
        // the method's name has Param.
        const LogDelta idsError("GetSpeakerIdsParameterNameForSection() failed", 'E');
        const LogDelta typeError("GetSpeakerTypeParamNameForSection() failed", 'E');
        EXPECT_EQ(VDMUtils::GetSpeakerCountParamNameForSection(invalid), "devicecountla");
        EXPECT_EQ(VDMUtils::GetSpeakerIdsParamNameForSection(invalid), "deviceids");
        EXPECT_EQ(VDMUtils::GetSpeakerTypeParamNameForSection(invalid), "devicetypela");
        EXPECT_EQ(countError.Count(), 1);
        EXPECT_EQ(idsError.Count(), 1);
        EXPECT_EQ(typeError.Count(), 1);
    }
    // With valid types the names are irregular: counts and types end in la or sub, but the ids are
    // deviceids for MAINS and take sub as a prefix for SUBS. They can't be built from one pattern.
    EXPECT_EQ(VDMUtils::GetSpeakerCountParamNameForSection(SectionType::SUBS), "devicecountsub");
    EXPECT_EQ(VDMUtils::GetSpeakerIdsParamNameForSection(SectionType::SUBS), "subdeviceids");
    EXPECT_EQ(VDMUtils::GetSpeakerTypeParamNameForSection(SectionType::SUBS), "devicetypesub");
    EXPECT_EQ(VDMUtils::GetSpeakerCountParamNameForSection(SectionType::MAINS), "devicecountla");
    EXPECT_EQ(VDMUtils::GetSpeakerIdsParamNameForSection(SectionType::MAINS), "deviceids");
    EXPECT_EQ(VDMUtils::GetSpeakerTypeParamNameForSection(SectionType::MAINS), "devicetypela");
    // The vector is compared with its order, so MAINS has to stay ahead of SUBS.
    EXPECT_EQ(VDMUtils::GetAllSectionTypes(), (std::vector<SectionType>{SectionType::MAINS, SectionType::SUBS}));
}

// The table holds the device names of the loudspeaker family, in the order line arrays, point
// sources, ground-stacked subwoofers, flyable subwoofers; a model is SUBS exactly when its design
// builds on the subwoofer class.
TEST_F(VenueVocabularyTest, TheSpeakerTypeTableIsTheFamilysModelsInOrder)
{
    // These are the endings of the design files' names, not the model names the table holds. Row n
    // of the table is checked against entry n here, so a model added to the table needs its code
    // at the same position.
    const char* codes[] = {"T4", "T7", "P6", "P8", "P9", "B2", "B5", "F3", "F6"};
    const auto& table = VDMUtils::SpeakerTypeSections();
    // Stops the test on a mismatch, because the loop indexes codes with the table's row numbers.
    ASSERT_EQ(std::size(codes), table.size());
    for (std::size_t row = 0; row < table.size(); ++row) {
        QFile file(QString::fromUtf8(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_" +
                   codes[row] + ".xml");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << codes[row];
        QXmlStreamReader xml(&file);
        QString mainClass, model;
        // Takes two facts from each design file: the ClassName of its QuentaDevice element and the
        // text of the ParameterValue named model. Everything but start elements is skipped, and a
        // later match would replace an earlier one.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("QuentaDevice"))
                mainClass = xml.attributes().value("ClassName").toString();
            else if (xml.name() == QLatin1String("ParameterValue") &&
                     xml.attributes().value("Name") == QLatin1String("model"))
                model = xml.readElementText();
        }
        // The reader also reports its end after a parse error, so an empty model is how a broken
        // file, or one without a model, shows up here.
        ASSERT_FALSE(model.isEmpty()) << codes[row];
        EXPECT_EQ(Q(table[row].speakerType), model) << codes[row];
        // The expected section comes from the design file and not from a second list in the test:
        // the subwoofer class gives SUBS, any other class MAINS.
        const SectionType section =
            mainClass == QLatin1String("tavrin.odalin.subwoofer") ? SectionType::SUBS : SectionType::MAINS;
        EXPECT_EQ(table[row].section, section) << codes[row];
        // The row was read directly above; this asks the lookup by model name, which must give the
        // same answer.
        EXPECT_EQ(VDMUtils::GetSectionTypeFromSpeakerType(model), section) << codes[row];
    }
}

TEST_F(VenueVocabularyTest, UnknownSpeakerTypesAreMainsWithAWarning)
{
    // None of these texts is a key of the table as written. The lookup doesn't fail on them: it
    // answers MAINS and logs one warning that repeats the text unchanged, trailing space included.
    for (const char* type : {"", "sub-model-a", "SUB-MODEL-A ", "SUB-MODEL"}) {
        // LINEARRAY is only the wording of the log line; the value returned is MAINS.
        const LogDelta warning(std::string("GetSectionTypeFromSpeakerType() - Unknown speaker type: ") + type +
                                   " - defaulting to LINEARRAY",
                               'W');
        EXPECT_EQ(VDMUtils::GetSectionTypeFromSpeakerType(Q(type)), SectionType::MAINS) << type;
        EXPECT_EQ(warning.Count(), 1) << type;
    }
}

TEST_F(VenueVocabularyTest, PerKindRulesOfSystemGroups)
{
    using Sections = std::vector<SectionType>;
    const Sections subsFirst{SectionType::SUBS, SectionType::MAINS};
    const Sections mainsFirst{SectionType::MAINS, SectionType::SUBS};
    // Kind 0 alone puts SUBS first and is linked by default, and its link can't be configured.
    // Kind 1 starts unlinked and can be configured; kind 3 starts unlinked and can't. The numbers
    // 2, -1 and 4 are no kinds: they get the same answers as kind 3, but each call also logs.
    const struct {
        int32_t kind;
        Sections order;
        bool linkedByDefault, configurable, invalid;
    } cases[] = {
        {0, subsFirst, true, false, false},  {1, mainsFirst, false, true, false},  {3, mainsFirst, false, false, false},
        {2, mainsFirst, false, false, true}, {-1, mainsFirst, false, false, true}, {4, mainsFirst, false, false, true},
    };
    for (const auto& c : cases) {
        // The three functions report an invalid kind at different levels, the order as an error
        // and the two link rules as critical, so each has its own counter.
        const LogDelta orderError("GetOrderedSectionTypesForSystemGroup() failed", 'E');
        const LogDelta defaultCritical("GetDefaultHardwareLinkedValueForSystemGroupType() failed", 'C');
        const LogDelta configurableCritical("IsHardwareLinkedParamConfigurableForSystemGroupType() failed", 'C');
        EXPECT_EQ(VDMUtils::GetOrderedSectionTypesForSystemGroup(c.kind), c.order) << c.kind;
        EXPECT_EQ(VDMUtils::GetDefaultHardwareLinkedValueForSystemGroupType(c.kind), c.linkedByDefault) << c.kind;
        EXPECT_EQ(VDMUtils::IsHardwareLinkedParamConfigurableForSystemGroupType(c.kind), c.configurable) << c.kind;
        const int expected = c.invalid ? 1 : 0;
        EXPECT_EQ(orderError.Count(), expected) << c.kind;
        EXPECT_EQ(defaultCritical.Count(), expected) << c.kind;
        EXPECT_EQ(configurableCritical.Count(), expected) << c.kind;
    }
}

// The kinds are 0, 1 and 3. Their numbers are pinned here along with the three tables that lead to
// or from them, so renumbering the enum to close the gap at 2 fails at once.
TEST_F(VenueVocabularyTest, SystemGroupKindsHaveNoNumberTwo)
{
    EXPECT_EQ(static_cast<int32_t>(SystemGroupType::REPEATING_ARRAY), 0);
    EXPECT_EQ(static_cast<int32_t>(SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY), 1);
    EXPECT_EQ(static_cast<int32_t>(SystemGroupType::POINT_SOURCE), 3);

    const auto& names = SystemGroupTypeDisplayNames();
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(names.value(0), "Array");
    EXPECT_EQ(names.value(1), "Subwoofer Array");
    EXPECT_EQ(names.value(3), "Point Source");
    EXPECT_FALSE(names.contains(2));

    const auto& byName = SystemGroupTypeByName();
    EXPECT_EQ(byName.size(), 3);
    // The fallback of -1 matters: value() without one gives 0 for a missing key, which is the
    // number of REPEATING_ARRAY.
    EXPECT_EQ(byName.value("REPEATING_ARRAY", -1), 0);
    EXPECT_EQ(byName.value("DISTRIBUTED_SUBWOOFER_ARRAY", -1), 1);
    EXPECT_EQ(byName.value("POINT_SOURCE", -1), 3);
    // Keys are the enumerators' exact spelling. Lower case and the display names are not accepted
    // in their place.
    for (const char* word : {"point_source", "Point Source", "POINT SOURCE", "repeating_array"})
        EXPECT_FALSE(byName.contains(Q(word))) << word;

    const auto& byProduct = SystemGroupTypeByProductId();
    EXPECT_EQ(byProduct.size(), 3);
    EXPECT_EQ(byProduct.value("orvex.malvent.repeatingarray", -1), 0);
    EXPECT_EQ(byProduct.value("orvex.malvent.subwooferarray", -1), 1);
    EXPECT_EQ(byProduct.value("orvex.malvent.pointsource", -1), 3);
    for (int32_t kind : byProduct.values())
        EXPECT_NE(kind, 2);

    // STREQ compares the characters; comparing the constants with == would only compare addresses.
    EXPECT_STREQ(VENUE_GUID, "VENUE_GUID");
    EXPECT_STREQ(VenueKeys::ActionGroupModelId, "12b9ccf2-4db3-4b95-8af7-7e3f0c78d135");
}

TEST_F(VenueVocabularyTest, RelationshipKeysJoinTheScopesWithAnArrow)
{
    using namespace ActionGroupScopes;
    const std::string venueToGroups = RelationshipKey(VENUE, SYSTEM_GROUP);
    EXPECT_EQ(venueToGroups, "venue->system_group");
    // 5 letters for venue, 2 for the arrow and 12 for system_group make 19; below, 17 + 2 + 7 make
    // 26.
    EXPECT_EQ(venueToGroups.size(), 19u);
    const std::string circuits = RelationshipKey(SYMMETRIC_CIRCUIT, CIRCUIT);
    EXPECT_EQ(circuits, "symmetric_circuit->circuit");
    EXPECT_EQ(circuits.size(), 26u);
    EXPECT_EQ(RelationshipKey(USER_GROUP, CIRCUIT), "user_group->circuit");
    EXPECT_EQ(RelationshipKey(POSITION, SUBSECTION), "position->subsection");
    EXPECT_EQ(RelationshipKey(SYMMETRIC_SET, POSITION), "symmetric_set->position");
}

TEST_F(VenueVocabularyTest, MirroredTypesAndTheirReverses)
{
    const std::set<std::string>& mirrored = BidirectionalRelationships();
    // Five pairs listed in both directions make 10 keys, and four one-way keys make 14. With the
    // size fixed, finding the 14 keys below proves that the set holds nothing else.
    EXPECT_EQ(mirrored.size(), 14u);
    EXPECT_TRUE(std::is_sorted(mirrored.begin(), mirrored.end()));
    // Both directions of these pairs are listed; of the others only the listed direction.
    for (const char* key :
         {"system_group->position", "position->system_group", "position->subsection", "subsection->position",
          "subsection->circuit", "circuit->subsection", "system_group->symmetric_set", "symmetric_set->system_group",
          "system_group->symmetric_circuit", "symmetric_circuit->system_group", "position->circuit",
          "user_group->circuit", "symmetric_set->position", "symmetric_circuit->circuit"})
        EXPECT_EQ(mirrored.count(key), 1u) << key;
    // The last four are the reverses of the one-way keys, and the first three show that links from
    // or to the venue are not mirrored.
    for (const char* key : {"venue->system_group", "system_group->venue", "venue->user_group", "circuit->position",
                            "circuit->user_group", "position->symmetric_set", "circuit->symmetric_circuit"})
        EXPECT_EQ(mirrored.count(key), 0u) << key;
}

TEST_F(VenueVocabularyTest, CascadesHangBelowTheEntitiesTheirKeyConnects)
{
    const auto& cascade = RelationshipCascade();
    ASSERT_EQ(cascade.size(), 6u);
    // Read as a tree, each key leads to the relationships one level further down:
    // venue->system_group leads to system_group->position, that to position->subsection, and that
    // to subsection->circuit. The size check above and the lookups below together make this the
    // whole table.
    const std::map<std::string, std::set<std::string>> expected{
        {"venue->system_group",
         {"system_group->position", "system_group->symmetric_set", "system_group->symmetric_circuit"}},
        {"system_group->position", {"position->circuit", "position->subsection"}},
        {"position->subsection", {"subsection->circuit"}},
        {"system_group->symmetric_set", {"symmetric_set->position"}},
        {"system_group->symmetric_circuit", {"symmetric_circuit->circuit"}},
        {"venue->user_group", {"user_group->circuit"}},
    };
    for (const auto& [key, dependents] : expected) {
        const auto found = cascade.find(key);
        ASSERT_NE(found, cascade.end()) << key;
        // Compared as sets, so the order of the dependents in the table is left open.
        EXPECT_EQ(std::set<std::string>(found->second.begin(), found->second.end()), dependents) << key;
        // Cuts off everything through the arrow: in venue->system_group it stands at 5, so the
        // rest from 7 is system_group. Each dependent must begin with that scope, or the cascade
        // would jump to an unconnected entity.
        const std::string toScope = key.substr(key.find("->") + 2);
        for (const std::string& dependent : found->second)
            EXPECT_EQ(dependent.substr(0, dependent.find("->")), toScope) << key << " " << dependent;
    }
}

TEST_F(VenueVocabularyTest, TemperatureKeys)
{
    // All four keys are checked by length and two of them letter for letter. The venue key checked
    // in full has no leading slash, while the device key has one and contains spaces, so the two
    // forms can't be swapped.
    const struct {
        const char* key;
        std::size_t length;
    } cases[] = {
        {TemperatureKeys::VenueAmbientCelsius, 46},
        {TemperatureKeys::VenueAmbientFahrenheit, 49},
        {TemperatureKeys::DeviceAmbientCelsius, 38},
        {TemperatureKeys::DeviceAmbientFahrenheit, 38},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::strlen(c.key), c.length) << c.key;
    EXPECT_STREQ(TemperatureKeys::VenueAmbientCelsius, "venue/configsettings/ambienttemperaturecelsius");
    EXPECT_STREQ(TemperatureKeys::DeviceAmbientFahrenheit, "/Audio/User/Delay/Actual Ambient TempF");
}

} // namespace
