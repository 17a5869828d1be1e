/*
 * Checks the typed parameter definition through its getters and through the exact bytes it writes.
 * A definition is filled by init, gets its index and owner from visitMembers, and is written to a
 * stream and read back; the control law its class name stands for is looked up on reading, not in
 * init. Records built with ByteWriter pin the layout, while patched and shortened ones show what
 * the reader does with unusual input. The later tests ask a definition about itself: its alias,
 * its script variable and the names of its parameter.
 */
#include "definitions/modelconstants.h"
#include "definitions/parameterdefinition.h"
#include "definitions/propertyinstancedefinition.h"
#include "laws/controllaw.h"
#include "laws/controllawtable.h"
#include "values/modeltypefactory.h"

#include "typeddefinition_support.h"

#include <gtest/gtest.h>

using namespace TypedDefinitionTest;

namespace {

// Each bound is wrapped as an AnyValue of exactly T, so init meets no bound of another type here.
// A caller giving bounds in braces has to name T, since a braced list deduces nothing. Context and
// alias stay empty; flags 0x50000 and access 7 are fixed, and the layout test finds them again in
// the record.
template <class T>
std::unique_ptr<ParameterDefinition<T>> makeDefinition(std::uint16_t id, const std::string& className,
                                                       const std::string& name, const T& minimum, const T& maximum,
                                                       const T& defaultValue, const T& step)
{
    auto definition = std::make_unique<ParameterDefinition<T>>(nullptr);
    definition->init(nullptr, id, className, name, "", 0x50000, 7, AnyValue(minimum), AnyValue(maximum),
                     AnyValue(defaultValue), AnyValue(step));
    return definition;
}

// One bound as the record of an attribute holding only that value.
ByteWriter& intBoundRecord(ByteWriter& out, std::int32_t bound)
{
    // The fields are id, name, aux, minimum, maximum, value, texts and meta. The bound fills the
    // three value fields alike; a negative one is cast to its two's complement, so -10 is written
    // as 0xFFFFFFF6.
    return out.u16(0)
        .text("")
        .u32(0)
        .u32(static_cast<std::uint32_t>(bound))
        .u32(static_cast<std::uint32_t>(bound))
        .u32(static_cast<std::uint32_t>(bound))
        .u32(0)
        .u32(0);
}

} // namespace

// Compares with bytes laid out by hand, so a field moved or resized fails here even when writer
// and reader still agree with each other.
TEST(ParameterDefinition, LongRecordLayout)
{
    auto definition = makeDefinition<int>(5, "", "Gain", -10, 10, 0, 1);
    // visitMembers gives the definition the counter's value as its index, so this 2 is the u32(2)
    // right after the member header.
    std::int32_t counter = 2;
    definition->visitMembers(nullptr, counter, ModelStream::FormatVersion);
    MemoryStream stream;
    definition->writeToStream(stream);

    ByteWriter expected;
    expected.emptyMemberHeader().u32(2).u16(5).text("").text("Gain").text("").u32(0x50000).u16(7);
    expected.u8(0).u32(0); // no value texts of its own
    // The record holds step, minimum and maximum in that order, although init takes minimum,
    // maximum, default and step.
    intBoundRecord(expected, 1);
    intBoundRecord(expected, -10);
    intBoundRecord(expected, 10);
    expected.u32(0);                                    // default
    // The factory format (6, 0x30001, 5, 0) is stored with its last two numbers turned round: the
    // 0 as a word, then the 5 as a byte.
    expected.u32(6).u32(0x30001).u32(0).u8(5).text(""); // text format
    EXPECT_EQ(stream.getData(), expected.bytes);
}

TEST(ParameterDefinition, NullRecordHasBoundRecordsWithoutValuesAndNoDefault)
{
    ParameterDefinition<MNull> definition(nullptr);
    definition.init(nullptr, 1, "", "N", "", 0x10000, 7, AnyValue(MNull()), AnyValue(MNull()), AnyValue(MNull()),
                    AnyValue(MNull()));
    MemoryStream stream;
    definition.writeToStream(stream);

    ByteWriter expected;
    // No visitMembers call has been made, so the index is written as 0.
    expected.emptyMemberHeader().u32(0).u16(1).text("").text("N").text("").u32(0x10000).u16(7).u8(0).u32(0);
    // With no value to hold, a bound record shrinks to id, name and its empty texts and meta. The
    // default takes no bytes at all, so the text format follows straight on.
    for (int bound = 0; bound < 3; ++bound)
        expected.u16(0).text("").u32(0).u32(0);
    expected.u32(0x7FFFFFFF).u32(0x20001).u32(0).u8(5).text("");
    EXPECT_EQ(stream.getData(), expected.bytes);
}

template <class T>
class ParameterDefinitionTyped : public ContextTest {};
TYPED_TEST_SUITE(ParameterDefinitionTyped, AllValueTypes);

TYPED_TEST(ParameterDefinitionTyped, RoundTripsEveryField)
{
    using T = TypeParam;
    // The fixture is a template, so its members are found only through this->.
    auto original = std::make_unique<ParameterDefinition<T>>(this->context.get());
    original->init(this->context.get(), 0x0304, "no.such.law", "Band::Gain", "G", 0x2010002, 5,
                   AnyValue(Samples<T>::a()), AnyValue(Samples<T>::b()), AnyValue(Samples<T>::c()),
                   AnyValue(Samples<T>::b()));
    original->setValueTexts({"Low", "High"});
    original->setStringFormat(ControlLawStringFormat(3, 0x20000, 2, 4));
    original->setMeta("Veyra.ScaleMarks", AnyValue(MString("0|10")));
    std::int32_t counter = 6;
    original->visitMembers(nullptr, counter, ModelStream::FormatVersion);

    ParameterDefinition<T>* copy = nullptr;
    // The original is given up here. copy is a bare pointer that owns nothing, so tree is held
    // until the last check on copy and face is done.
    auto tree = copyThroughTree(std::move(original), this->context.get(), copy);
    ASSERT_NE(copy, nullptr);
    const IParameterDefinition<T>& face = *copy;
    EXPECT_EQ(face.getIndex(), 6);
    EXPECT_EQ(face.getId(), 0x0304);
    EXPECT_EQ(face.getClassName(), "no.such.law");
    EXPECT_EQ(face.getName(), "Band::Gain");
    EXPECT_EQ(face.getAlias(), "G");
    EXPECT_EQ(face.getFlags(), 0x2010002u);
    EXPECT_EQ(face.getStateFlags(), 5u);
    EXPECT_EQ(face.getStringFormat(), ControlLawStringFormat(3, 0x20000, 2, 4));
    EXPECT_EQ(face.getValueTexts(), (std::list<std::string>{"Low", "High"}));
    EXPECT_TRUE(face.getMin() == Samples<T>::a());
    EXPECT_TRUE(face.getMax() == Samples<T>::b());
    EXPECT_TRUE(face.getDefault() == Samples<T>::c());
    EXPECT_TRUE(face.getStep() == Samples<T>::b());
    EXPECT_EQ(face.getMeta("Veyra.ScaleMarks", AnyValue(0)).toString(), "0|10");
    EXPECT_TRUE(copy->isSensor());
    EXPECT_TRUE(copy->isStoredInPresets());
    // An unknown law is no error: the definition works with the default law of its type.
    EXPECT_EQ(&face.getControlLaw(), &defaultControlLaw<T>());
    EXPECT_EQ(copy->getControlLawBase(), &defaultControlLaw<T>());
}

TEST_F(ContextTest, ReadingLooksTheLawUpByClassName)
{
    ControlLawTable& table = *context->getControlLawTable();
    auto original = std::make_unique<ParameterDefinition<bool>>(context.get());
    original->init(context.get(), 3, "tavrin.common.switch", "Mute", "", 0x10000, 7, AnyValue(false), AnyValue(true),
                   AnyValue(false), AnyValue(true));
    // Made from parsed values, the definition has no law until it is copied.
    EXPECT_EQ(&original->getControlLaw(), &defaultControlLaw<bool>());

    ParameterDefinition<bool>* copy = nullptr;
    auto tree = copyThroughTree(std::move(original), context.get(), copy);
    ASSERT_NE(copy, nullptr);
    // Compared by address: the definition refers to the table's own law, not to an equal one made
    // for it.
    EXPECT_EQ(copy->getControlLawBase(), table.find("tavrin.common.switch"));
    // No texts of its own: the law's labels.
    EXPECT_EQ(copy->getValueTexts(), (std::list<std::string>{"Off", "On"}));
}

// The name is one the table knows, as the bool definition above shows, but its law is for bool. An
// int definition then ends up with the default law of int, just as with an unknown name, and
// reading does not fail.
TEST_F(ContextTest, LawOfAnotherTypeIsNotUsedAsOne)
{
    auto original = std::make_unique<ParameterDefinition<int>>(context.get());
    original->init(context.get(), 3, "tavrin.common.switch", "Mute", "", 0x10000, 7, AnyValue(0), AnyValue(1),
                   AnyValue(0), AnyValue(1));
    ParameterDefinition<int>* copy = nullptr;
    auto tree = copyThroughTree(std::move(original), context.get(), copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(&copy->getControlLaw(), &defaultControlLaw<int>());
}

TEST(ParameterDefinition, RecordedButEmptyTextsFallBackToTheLaw)
{
    // valueTextsRecorded true with an empty list.
    auto original = makeDefinition<int>(1, "", "P", 0, 1, 0, 1);
    MemoryStream stream;
    original->writeToStream(stream);
    Bytes bytes = stream.getData();
    // Member header 16, index 4, id 2, empty class name 4, name "P" 4 + 1, empty alias 4, flags 4
    // and access 2 put the recorded byte at offset 41. Another class name, name or alias in the
    // definition above would move it.
    const std::size_t recordedByte = 16 + 4 + 2 + 4 + 4 + 1 + 4 + 4 + 2;
    ASSERT_EQ(bytes[recordedByte], 0);
    bytes[recordedByte] = 1;
    MemoryStream patched = streamOf(bytes);
    ParameterDefinition<int> read(nullptr);
    read.readFromStream(patched);
    EXPECT_TRUE(read.getValueTexts().empty());
    // The default law of int has no labels either, so an empty list alone would not tell whose it
    // is. The equal address shows that the law's own list is returned by reference.
    EXPECT_EQ(&read.getValueTexts(), &defaultControlLaw<int>().getValueLabels());
}

TEST(ParameterDefinition, OlderStreamsWithoutAFormatKeepTheFactoryFormat)
{
    // A stream of version 12 ends the record after the default.
    class Version12Stream : public MemoryStream {
    public:
        std::uint32_t property(std::int32_t index) const override
        {
            // Index 0 is where the reader finds the format version; the other properties stay
            // those of a memory stream.
            return index == 0 ? 12 : MemoryStream::property(index);
        }
    };
    auto original = makeDefinition<int>(1, "", "P", 0, 1, 0, 1);
    MemoryStream full;
    original->writeToStream(full);
    Version12Stream stream;
    const Bytes& bytes = full.getData();
    // The text format ends the record with 4 + 4 + 4 + 1 + 4 = 17 bytes. Cutting them off leaves
    // the default as the last field.
    stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size() - (4 + 4 + 4 + 1 + 4)));
    ParameterDefinition<int> ints(nullptr);
    // Differs from the factory format of int, (6, 0x30001, 5, 0), so finding it unchanged shows
    // that the reader left the format alone rather than setting it anew.
    ints.setStringFormat(ControlLawStringFormat(1, 0, 0, 0));
    ints.readFromStream(stream);
    EXPECT_EQ(stream.getPosition(), stream.size());
    EXPECT_EQ(ints.getStringFormat(), ControlLawStringFormat(1, 0, 0, 0));
    EXPECT_EQ(ints.getName(), "P");
}

TEST(ParameterDefinition, FactoryFormatsByType)
{
    struct Case {
        ValueType type;
        ControlLawStringFormat format;
    };
    const Case cases[] = {
        {ValueType::Long, ControlLawStringFormat(6, 0x30001, 5, 0)},
        {ValueType::Float64, ControlLawStringFormat(6, 0x30001, 5, 0)},
        {ValueType::Block, ControlLawStringFormat(2147483647, 0x20001, 5, 0)},
        {ValueType::String, ControlLawStringFormat(2147483647, 0x20001, 5, 0)},
        {ValueType::DString, ControlLawStringFormat(2147483647, 0x20001, 5, 0)},
        {ValueType::Null, ControlLawStringFormat(2147483647, 0x20001, 5, 0)},
    };
    for (const Case& c : cases) {
        // The factory returns a bare pointer that the caller has to own. init is not called, so
        // the format, flags and access checked below are those a definition has from its
        // construction.
        std::unique_ptr<ParameterDefinitionBase> definition(
            ModelTypeFactoryBase::forType(c.type).createParameterDefinition(nullptr));
        EXPECT_EQ(definition->getStringFormat(), c.format) << typeCode(c.type);
        EXPECT_EQ(definition->getValueType(), typeCode(c.type));
        EXPECT_EQ(definition->getFlags(), 0x10000u);
        EXPECT_EQ(definition->getAccess(), 7u);
    }
}

// init stores id, names and flags before it looks at the bounds, and a throw undoes none of them.
// The int 1 is refused as a float minimum, so the maximum 2.0f, though of the right type, is never
// reached and stays 0.
TEST(ParameterDefinition, InitStopsAtTheFirstBoundOfAnotherType)
{
    ParameterDefinition<float> definition(nullptr);
    EXPECT_THROW(definition.init(nullptr, 9, "c", "Trim", "T", 0x10, 3, AnyValue(1), AnyValue(2.0f), AnyValue(0.0f),
                                 AnyValue(0.5f)),
                 AnyValueTypeException);
    EXPECT_EQ(definition.getId(), 9);
    EXPECT_EQ(definition.getName(), "Trim");
    EXPECT_EQ(definition.getAlias(), "T");
    EXPECT_EQ(definition.getFlags(), 0x10u);
    EXPECT_EQ(definition.getMax(), 0.0f);

    // Bounds are stored as given, in the order minimum, maximum, default, step.
    ParameterDefinition<float> unordered(nullptr);
    unordered.init(nullptr, 1, "", "x", "", 0, 0, AnyValue(5.0f), AnyValue(-5.0f), AnyValue(9.0f), AnyValue(0.5f));
    // Nothing compares the bounds with each other: minimum 5 already lay above maximum -5, and
    // raising it to 20 neither fails nor moves the maximum or the default.
    unordered.setMin(20.0f);
    EXPECT_EQ(unordered.getMin(), 20.0f);
    EXPECT_EQ(unordered.getMax(), -5.0f);
    EXPECT_EQ(unordered.getDefault(), 9.0f);
}

TEST(ParameterDefinition, EmptyAliasIsAbsent)
{
    auto definition = makeDefinition<int>(1, "", "P", 0, 1, 0, 1);
    EXPECT_FALSE(definition->hasOptionalText());
    definition->init(nullptr, 1, "", "P", "A", 0, 7, AnyValue(0), AnyValue(1), AnyValue(0), AnyValue(1));
    EXPECT_EQ(definition->getAlias(), "A");
    // A further init replaces the alias of the one before. An empty alias removes the optional
    // text instead of storing an empty one, and getAlias then answers with an empty string.
    definition->init(nullptr, 1, "", "P", "", 0, 7, AnyValue(0), AnyValue(1), AnyValue(0), AnyValue(1));
    EXPECT_FALSE(definition->hasOptionalText());
    EXPECT_EQ(definition->getAlias(), "");
}

// Variable names are case sensitive. The id comes back as a UWord, not an int, and an unknown name
// yields a message text as its value instead of an exception.
TEST(ParameterDefinition, AnswersItsIdAsAScriptVariable)
{
    auto definition = makeDefinition<int>(0x0102, "", "P", 0, 1, 0, 1);
    EXPECT_TRUE(definition->hasVariable("id"));
    EXPECT_FALSE(definition->hasVariable("ID"));
    const AnyValue id = definition->getVariable("id");
    EXPECT_EQ(id.getValueType(), ValueType::UWord);
    EXPECT_EQ(id.get<unsigned short>(), 0x0102);
    EXPECT_EQ(definition->getVariable("other").toString(), "Variable Not Found!");
}

TEST_F(ContextTest, ScriptsBelowADefinitionReadItsId)
{
    ModelObjectStructure structure(context.get());
    auto definition = makeDefinition<int>(21, "", "P", 0, 1, 0, 1);
    auto property = std::make_unique<PropertyInstanceDefinition<int>>(context.get());
    // The expression finds id at the definition the property hangs below, so 21 * 2 gives the 42
    // expected at the end, in place of the 0 passed here.
    property->init(context.get(), "Twice", AnyValue(0), true, "id * 2");
    // The property has to go in first: once the definition is moved into the structure, this
    // pointer is empty.
    definition->addChild(std::move(property));
    structure.addChild(std::move(definition));

    VeyraTest::BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_TRUE(target.object->hasParameter(21, internalCaller));
    // A property below a parameter is the object's own meta value.
    ASSERT_EQ(target.object->getOwnMeta().count("Twice"), 1u);
    EXPECT_EQ(target.object->getOwnMeta().at("Twice").get<int>(), 42);
}

// A call that does not match returns false and leaves its output as it was: info stays empty and
// id stays -1. "Ch 1 Gain" resolves to the parameter named "Gain" in spite of the words before it.
TEST(ParameterDefinition, DescribesAndResolvesItsOwnParameter)
{
    auto definition = makeDefinition<int>(12, "", "Gain", 0, 1, 0, 1);
    MemberInfo info;
    EXPECT_FALSE(definition->describeParameter(13, info));
    EXPECT_EQ(info.getPrefix(MemberInfo::OwnName), "");
    ASSERT_TRUE(definition->describeParameter(12, info));
    EXPECT_EQ(info.composeFullName(), "Gain");
    EXPECT_EQ(info.getIndex(MemberInfo::OwnName), 12u);

    std::int32_t id = -1;
    EXPECT_FALSE(definition->resolveParameterId("Ch 1 Level", id));
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(definition->resolveParameterId("Ch 1 Gain", id));
    EXPECT_EQ(id, 12);

    // An empty name sets no condition, so whatever text is asked for resolves to this id.
    auto nameless = makeDefinition<int>(4, "", "", 0, 1, 0, 1);
    EXPECT_TRUE(nameless->resolveParameterId("anything", id));
    EXPECT_EQ(id, 4);
}

TEST(ParameterDefinition, NamesParametersThroughItsOwner)
{
    auto definition = makeDefinition<int>(12, "", "Gain", 0, 1, 0, 1);
    // Without an owner no exception reaches the caller: the name is empty and the exception's name
    // goes to standard output, which has to be captured before the call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(definition->getMemberName(12), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "OwnerNotSetException");

    // The owner names the parameter ids of its structure.
    class NamingOwner : public ModelObject {
    public:
        // An id without a name leaves the string untouched, which is how getMemberName(13) comes
        // to return an empty one. The caller's user id is kept to show that the definition asks as
        // internalCaller.
        void getParameterName(std::uint16_t id, std::string& name, const GlobalAddress& caller) override
        {
            callers.push_back(caller.getUserId());
            if (id == 12)
                name = "Ch 2 Gain";
        }
        std::vector<std::uint16_t> callers;
    };
    NamingOwner owner;
    std::int32_t counter = 1;
    definition->visitMembers(&owner, counter, ModelStream::FormatVersion);
    EXPECT_EQ(definition->getOwner(), &owner);
    EXPECT_EQ(definition->getMemberName(12), "Ch 2 Gain");
    EXPECT_EQ(definition->getMemberName(13), "");
    ASSERT_FALSE(owner.callers.empty());
    EXPECT_EQ(owner.callers.front(), internalCaller.getUserId());
}

TEST(ParameterDefinition, ShortRecordsAreRefused)
{
    // Lists of strings and two value texts give the record many parts of varying length, so the
    // cuts also fall inside lengths, texts and lists.
    auto definition = makeDefinition<MDString>(2, "", "List", {"a"}, {"b", "c"}, {}, {"d"});
    definition->setValueTexts({"x", "y"});
    MemoryStream stream;
    definition->writeToStream(stream);
    expectEveryPrefixRefused(stream.getData(), [](ModelStream& s) {
        // A new definition for each prefix, so nothing left by one failed read carries over to the
        // next.
        ParameterDefinition<MDString> read(nullptr);
        read.readFromStream(s);
    });
}

TEST(ParameterDefinition, BoolBoundRecordsReadAnyNonZeroByteAsTrue)
{
    ByteWriter record;
    record.emptyMemberHeader().u32(1).u16(3).text("").text("Mute").text("").u32(0x10000).u16(7).u8(0).u32(0);
    // step, minimum and maximum records: id, name, aux, minimum, maximum, value, texts, meta.
    record.u16(0).text("").u8(0).u8(0).u8(0).u8(2).u32(0).u32(0);
    // This minimum record has true in aux, minimum and maximum but 0 as its value, and getMin must
    // be false. Its id, name and single text have to be read past all the same, or the maximum
    // record after it would start at the wrong byte.
    record.u16(9).text("ignored").u8(1).u8(1).u8(1).u8(0).u32(1).text("t").u32(0);
    record.u16(0).text("").u8(0).u8(0).u8(0).u8(7).u32(0).u32(0);
    record.u8(3);                                     // default
    record.u32(6).u32(0x30001).u32(0).u8(5).text(""); // text format
    MemoryStream stream = streamOf(record.bytes);
    ParameterDefinition<bool> definition(nullptr);
    definition.readFromStream(stream);
    EXPECT_EQ(stream.getPosition(), stream.size());
    EXPECT_TRUE(definition.getStep());
    EXPECT_FALSE(definition.getMin()); // only the record's value counts
    EXPECT_TRUE(definition.getMax());
    EXPECT_TRUE(definition.getDefault());
    EXPECT_EQ(definition.getName(), "Mute");
}
