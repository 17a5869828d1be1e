/*
 * Checks definitions that hold an attribute's id, name, bounds and default in one type, and that
 * create attributes from them. The tests fill a definition with makeDefinition, number it where
 * the index matters, and then write it, copy it through a tree or create attributes. A created
 * attribute points back to its definition for meta values and index, so the definition has to
 * outlive that use. One test expands a whole structure into an object, and the last feeds in
 * truncated and corrupt records.
 */
#include "definitions/attributedefinition.h"
#include "definitions/propertyinstancedefinition.h"
#include "parameters/attribute.h"

#include "typeddefinition_support.h"

#include <gtest/gtest.h>

using namespace TypedDefinitionTest;

namespace {

// The values are wrapped from T itself, so their types match what init demands and it does not
// throw here. The definition gets no parent.
template <class T>
std::unique_ptr<AttributeDefinition<T>> makeDefinition(std::uint16_t id, const std::string& name, const T& minimum,
                                                       const T& maximum, const T& defaultValue)
{
    auto definition = std::make_unique<AttributeDefinition<T>>(nullptr);
    definition->init(nullptr, id, name, AnyValue(minimum), AnyValue(maximum), AnyValue(defaultValue));
    return definition;
}

// Numbers the definition as a build would, starting the counter at the given value.
void numberAs(StructureMember& member, std::int32_t index)
{
    std::int32_t counter = index;
    member.visitMembers(nullptr, counter, ModelStream::FormatVersion);
}

} // namespace

// After the member header come the index 3, the id 0x0102, the name with its length, then minimum,
// maximum and default. -10 appears as 0xFFFFFFF6, high byte first.
TEST(AttributeDefinition, LongRecordMatchesTheGoldenBytes)
{
    auto definition = makeDefinition<int>(0x0102, "Gain", -10, 10, 0);
    // The index is part of the record, so the numbering has to come before the write.
    numberAs(*definition, 3);
    MemoryStream stream;
    definition->writeToStream(stream);

    const Bytes expected = ByteWriter()
                               .emptyMemberHeader()
                               .raw({0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00, 0x04, 0x47, 0x61, 0x69,
                                     0x6E, 0xFF, 0xFF, 0xFF, 0xF6, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00})
                               .bytes;
    EXPECT_EQ(stream.getData(), expected);
}

template <class T>
class AttributeDefinitionTyped : public ::testing::Test {};
TYPED_TEST_SUITE(AttributeDefinitionTyped, AllValueTypes);

// Runs once for each value type, so a type whose record is written and read differently fails
// under its own name.
TYPED_TEST(AttributeDefinitionTyped, RoundTripsThroughTheTreeAndCreatesLinkedAttributes)
{
    using T = TypeParam;
    auto original = makeDefinition<T>(0x0203, "Level", Samples<T>::a(), Samples<T>::b(), Samples<T>::c());
    original->setMeta("Unit", AnyValue(MString("dB")));
    numberAs(*original, 9);

    AttributeDefinition<T>* copy = nullptr;
    // The original is moved into the tree, and copy is a plain pointer into the result. Keeping
    // tree in a variable keeps the copy alive for the rest of the test.
    auto tree = copyThroughTree(std::move(original), nullptr, copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getIndex(), 9);
    EXPECT_EQ(copy->getId(), 0x0203);
    EXPECT_EQ(copy->getName(), "Level");
    EXPECT_EQ(copy->getValueType(), valueTypeCode<T>);
    EXPECT_TRUE(copy->getMinimum() == Samples<T>::a());
    EXPECT_TRUE(copy->getMaximum() == Samples<T>::b());
    EXPECT_TRUE(copy->getDefault() == Samples<T>::c());

    // The attribute takes the bounds and the default as given and reaches the definition's
    // meta values and index through its link.
    std::unique_ptr<AttributeBase> attribute(copy->createAttribute(0x8004, "Ch 1 Level"));
    // The cast succeeds only if the attribute was created with the definition's own type.
    auto* typed = dynamic_cast<Attribute<T>*>(attribute.get());
    ASSERT_NE(typed, nullptr);
    // Id and name come from the call, not from the definition, which has 0x0203 and "Level".
    EXPECT_EQ(attribute->getId(), 0x8004);
    EXPECT_EQ(attribute->getName(), "Ch 1 Level");
    EXPECT_TRUE(typed->getTypedMinimum() == Samples<T>::a());
    EXPECT_TRUE(typed->getTypedMaximum() == Samples<T>::b());
    EXPECT_TRUE(typed->getTypedValue() == Samples<T>::c());
    EXPECT_TRUE(typed->getTypedAuxValue() == T());
    // The cast makes both sides pointers to the interface, since a base part may lie at a
    // different address than the whole object.
    ASSERT_EQ(attribute->getDefinition(), static_cast<const IAttributeDefinition*>(copy));
    EXPECT_EQ(attribute->getDefinition()->getIndex(), 9u);
    // The attribute has no entry of its own here, so the lookup has to reach the definition.
    EXPECT_EQ(attribute->getMetaValue("Unit", AnyValue(0)).toString(), "dB");
    EXPECT_EQ(attribute->getTextCount(), 0u);
}

// Creation stores the default of 20 without clamping, although the maximum is 10. The first set
// applies the bounds, so 15 becomes 10.
TEST(AttributeDefinition, DefaultAboveTheMaximumIsKeptUntilTheAttributeIsSet)
{
    auto definition = makeDefinition<int>(1, "Gain", 0, 10, 20);
    std::unique_ptr<AttributeBase> attribute(definition->createAttribute(1, "Gain"));
    EXPECT_EQ(attribute->getValue().get<int>(), 20);
    attribute->setValueDouble(15);
    EXPECT_EQ(attribute->getValue().get<int>(), 10);
}

// init stores its arguments in order and checks each value as it gets there. A failure leaves the
// earlier ones in place, so a definition whose init threw is partly filled.
TEST(AttributeDefinition, InitStopsAtTheFirstValueOfAnotherType)
{
    AttributeDefinition<float> definition(nullptr);
    // 1.0 is a double while the definition holds floats, so the maximum is refused. The default
    // 0.25f has the right type but is not reached.
    EXPECT_THROW(definition.init(nullptr, 5, "Trim", AnyValue(-1.0f), AnyValue(1.0), AnyValue(0.25f)),
                 AnyValueTypeException);
    EXPECT_EQ(definition.getId(), 5);
    EXPECT_EQ(definition.getName(), "Trim");
    EXPECT_EQ(definition.getMinimum(), -1.0f);
    // Maximum and default still have their initial zero.
    EXPECT_EQ(definition.getMaximum(), 0.0f);
    EXPECT_EQ(definition.getDefault(), 0.0f);

    // Numbers of another width are refused as well: no conversion.
    AttributeDefinition<int> longs(nullptr);
    EXPECT_THROW(longs.init(nullptr, 1, "x", AnyValue(short(1)), AnyValue(2), AnyValue(0)), AnyValueTypeException);
}

// A null has no bytes, so minimum, maximum and default add nothing after the name.
TEST(AttributeDefinition, NullRecordEndsAfterTheNameAndAcceptsOnlyNulls)
{
    AttributeDefinition<MNull> definition(nullptr);
    definition.init(nullptr, 7, "N", AnyValue(MNull()), AnyValue(MNull()), AnyValue(MNull()));
    MemoryStream stream;
    definition.writeToStream(stream);
    // The index is 0 because this definition was not numbered.
    EXPECT_EQ(stream.getData(), ByteWriter().emptyMemberHeader().u32(0).u16(7).text("N").bytes);

    AttributeDefinition<MNull> read(nullptr);
    read.readFromStream(stream);
    EXPECT_EQ(read.getId(), 7);
    EXPECT_EQ(read.getName(), "N");
    // The int 0 is not taken as a null, even though a null carries no data to lose.
    EXPECT_THROW(read.init(nullptr, 7, "N", AnyValue(MNull()), AnyValue(0), AnyValue(MNull())), AnyValueTypeException);
}

TEST(AttributeDefinition, AnyNonZeroByteReadsAsTrueAndIsWrittenBackAsOne)
{
    // The last three bytes are minimum 0, maximum 2 and default 1.
    const Bytes record = ByteWriter().emptyMemberHeader().u32(1).u16(2).text("On").u8(0).u8(2).u8(1).bytes;
    MemoryStream stream = streamOf(record);
    AttributeDefinition<bool> definition(nullptr);
    definition.readFromStream(stream);
    EXPECT_TRUE(definition.getMaximum());

    MemoryStream written;
    definition.writeToStream(written);
    EXPECT_EQ(written.getData().back(), 1);
    // The maximum came in as 2 and leaves as 1, so a record read and written again need not match
    // byte for byte.
    EXPECT_EQ(written.getData()[written.size() - 2], 1);
}

TEST(AttributeDefinition, MetaLookupFallsBackToTheDefault)
{
    auto definition = makeDefinition<int>(1, "Gain", 0, 1, 0);
    definition->setMeta("Unit", AnyValue(MString("dB")));
    // Goes through the interface, the way an attribute reaches its definition.
    const IAttributeDefinition& face = *definition;
    EXPECT_EQ(face.getMeta("Missing", AnyValue(42)).get<int>(), 42);
    EXPECT_EQ(face.getMeta("Unit", AnyValue(42)).get<MString>(), "dB");
    EXPECT_EQ(face.getMetaMap().size(), 1u);
}

TEST(AttributeDefinition, BuildCreatesAttributesWithFreeIdsAndScriptedMeta)
{
    ModelObjectStructure structure(nullptr);
    // FreeId asks the build to choose the id, while the label further down brings its own, 0x10.
    auto automatic = makeDefinition<int>(AttributeDefinitionBase::FreeId, "Gain", 0, 10, 3);
    auto property = std::make_unique<PropertyInstanceDefinition<MString>>(nullptr);
    property->init(nullptr, "Unit", AnyValue(MString()), true, "'dB'");
    // A property child becomes a meta value of the created attribute, under the property's name.
    automatic->addChild(std::move(property));
    // Taken before the move, since the pointer is needed later to check the link.
    auto* automaticRaw = automatic.get();
    structure.addChild(std::move(automatic));
    structure.addChild(makeDefinition<MString>(0x10, "Label", MString(), MString(), MString("main")));

    VeyraTest::BuildTarget target(nullptr);
    // These ids must be in use before the expansion, so that the first free one is 0x8002.
    target.addAttributes({0x8000, 0x8001});
    target.expand(structure);

    AttributeBase& gain = *target.object->getAttribute(0x8002);
    EXPECT_EQ(gain.getName(), "Gain");
    EXPECT_EQ(gain.getValue().get<int>(), 3);
    EXPECT_EQ(gain.getDefinition(), static_cast<const IAttributeDefinition*>(automaticRaw));
    // Without a script evaluator the text script gives the empty text.
    EXPECT_EQ(gain.getMetaValue("Unit", AnyValue(0)).get<MString>(), "");
    EXPECT_EQ(target.object->getAttribute(0x10)->getValueText(), "main");
    EXPECT_EQ(target.object->getAttributeId("Label"), 0x10);

    // Skip bit 15 leaves every attribute out.
    VeyraTest::BuildTarget skipped(nullptr);
    // Bit 15 is the highest of the low sixteen bits of the skip mask.
    skipped.expand(structure, 1u << 15);
    std::vector<std::uint16_t> ids;
    skipped.object->listAttributeIds(ids, internalCaller);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 1})); // the class and instance names only
}

TEST(AttributeDefinition, ShortAndCorruptRecordsAreRefused)
{
    auto definition = makeDefinition<MString>(4, "Name", MString("a"), MString("z"), MString("m"));
    MemoryStream stream;
    definition->writeToStream(stream);
    // Each prefix is read into a new definition, so nothing left by an earlier partial read can
    // help a later one through.
    expectEveryPrefixRefused(stream.getData(), [](ModelStream& s) {
        AttributeDefinition<MString> read(nullptr);
        read.readFromStream(s);
    });

    // A type byte outside 0-14 in front of a child record.
    const Bytes tree = ByteWriter().u32(0).u32(0).u32(0).u32(1).u32(17).u8(15).raw(stream.getData()).bytes;
    MemoryStream treeStream = streamOf(tree);
    ModelObjectStructure read(nullptr);
    // The child record behind the type byte is complete, so the type alone causes the refusal.
    EXPECT_THROW(read.readFromStream(treeStream), UnknownTypeException);
}
