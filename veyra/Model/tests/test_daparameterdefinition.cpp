/*
 * Checks the path from a typed parameter definition to the controls made from it, and the binary
 * record that stores a definition. The first tests pin the record layout and what a control takes
 * from its definition. Later ones put definitions into an interface, whose blocks resize their
 * controls when applyMetaDimensions looks up the size keys in the meta values. The rest cover
 * refusals: oversized controls, repeated ids, unknown types and cut-off records. An interface's
 * record puts a type byte before each definition, because the definition's own record does not
 * name its type.
 */
#include "definitions/daparameterdefinition.h"
#include "objects/deviceabstractioninterface.h"
#include "parameters/daparameter.h"
#include "values/modeltypefactory.h"

#include "typeddefinition_support.h"

#include <gtest/gtest.h>

using namespace TypedDefinitionTest;

TEST(DAParameterDefinition, LongRecordMatchesTheGoldenBytes)
{
    // The constructor takes flags, minimum, maximum and default before the sizes and keys, while
    // the record puts the sizes first and the three values last.
    DAParameterDefinition<int> definition(7, "gain", 0, -100, 100, 0, 2, 1, "", "");
    MemoryStream stream;
    definition.writeToStream(stream);
    // Numbers take four bytes, high byte first: id 7, name length 4 and the letters, sizes 2 and
    // 1, flags 0, two empty keys as zero lengths, aux value 0, then minimum, maximum and default.
    // -100 is FF FF FF 9C and 100 is 00 00 00 64, which makes 48 bytes.
    const Bytes expected{0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x67, 0x61, 0x69, 0x6E,
                         0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0xFF, 0xFF, 0xFF, 0x9C, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(stream.getData(), expected);

    // The record starts with the id and says nothing of its type, so the reader must know the type
    // beforehand and ask the matching factory for an empty definition.
    std::unique_ptr<DAParameterDefinitionBase> read(
        ModelTypeFactoryBase::forType(ValueType::Long).createDAParameterDefinition());
    // Writing leaves the read position at the start, so the same stream is read without a rewind.
    read->readFromStream(stream);
    // A reference cast throws std::bad_cast if the factory made another type, so the getters below
    // can't run on the wrong one.
    auto& typed = dynamic_cast<DAParameterDefinition<int>&>(*read);
    EXPECT_EQ(typed.getControlId(), 7u);
    EXPECT_EQ(typed.getName(), "gain");
    EXPECT_EQ(typed.getSizeX(), 2u);
    EXPECT_EQ(typed.getSizeY(), 1u);
    EXPECT_EQ(typed.getMinimum(), -100);
    EXPECT_EQ(typed.getMaximum(), 100);
    EXPECT_EQ(typed.getDefault(), 0);
}

TEST(DAParameterDefinition, CreatesControlsFromItsFields)
{
    // After the name come flags 0x05, range -3 to 3, default 2, X size 0, Y size 5 and the X key.
    DAParameterDefinition<int> definition(12, "eq", 0x05, -3, 3, 2, 0, 5, "bands", "");
    std::unique_ptr<DAParameterBase> control(definition.createParameter());
    auto* typed = dynamic_cast<DAParameter<int>*>(control.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->getControlId(), 12u);
    EXPECT_EQ(typed->getName(), "eq");
    EXPECT_EQ(typed->getFlags(), 0x05u);
    // An X size of 0 becomes 1, so 0 by 5 gives 1 * 5 = 5 elements and not an empty control. The
    // key "bands" is just carried over, as no meta values are applied in this test.
    EXPECT_EQ(typed->getSizeX(), 1u);
    EXPECT_EQ(typed->getSizeY(), 5u);
    EXPECT_EQ(typed->getElementCount(), 5u);
    EXPECT_EQ(typed->getSizeXMetaKey(), "bands");
    EXPECT_EQ(typed->getMinimum(), -3);
    EXPECT_EQ(typed->getMaximum(), 3);
    for (std::uint32_t y = 0; y < 5; ++y)
        EXPECT_EQ(typed->getTypedValue({0, y}), 2);
    // Filling the elements with the default 2 must not count as setting them, or a new control
    // would start with five pending values.
    EXPECT_EQ(typed->getPendingCount(), 0);
    // Each control is its own: the definition keeps making fresh ones.
    std::unique_ptr<DAParameterBase> second(definition.createParameter());
    // Setting the first control to -1 must leave the second at 2, so the two can't share value
    // storage.
    typed->setTypedValue(-1, {0, 0});
    EXPECT_EQ(second->getDouble({0, 0}), 2.0);
}

TEST(DAParameterDefinition, NullRecordEndsAfterTheAuxValue)
{
    DAParameterDefinition<MNull> definition(3, "n", 0, {}, {}, {}, 2, 2, "", "");
    MemoryStream stream;
    definition.writeToStream(stream);
    // The record stops at the aux value 0, because a null type has no minimum, maximum or default
    // to store.
    EXPECT_EQ(stream.getData(), ByteWriter().u32(3).text("n").u32(2).u32(2).u32(0).text("").text("").u32(0).bytes);
    std::unique_ptr<DAParameterBase> control(definition.createParameter());
    EXPECT_EQ(control->getElementCount(), 4u);
    // The element count is the last number of the control's record, here 2 * 2 = 4. Bytes written
    // for the elements would follow it and push it out of the last four.
    MemoryStream record;
    control->write(record);
    EXPECT_EQ(Bytes(record.getData().end() - 4, record.getData().end()), (Bytes{0, 0, 0, 4})); // the count only
}

TEST(DAParameterDefinition, AnyNonZeroDefaultByteMakesTrueControls)
{
    // The three closing bytes are minimum 0, maximum 1 and default 2. A reader that compared the
    // default with 1 would turn 2 into false.
    const Bytes record =
        ByteWriter().u32(1).text("b").u32(3).u32(1).u32(0).text("").text("").u32(0).u8(0).u8(1).u8(2).bytes;
    MemoryStream stream = streamOf(record);
    DAParameterDefinition<bool> definition;
    definition.readFromStream(stream);
    std::unique_ptr<DAParameterBase> control(definition.createParameter());
    for (std::uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(control->getText({x, 0}), "true");
}

TEST(DAParameterDefinition, SystemInterfacesOfferOnePortSizedByChannels)
{
    DA_SystemSinksInterface sinks;
    DA_SystemSourcesInterface sources;
    // The two kinds differ in their names and in one flag bit; the loop body holds what they have
    // in common.
    struct Case {
        const DeviceAbstractionInterface* kind;
        const char* typeName;
        const char* portName;
        std::uint32_t flags;
    };
    for (const Case& c :
         {Case{&sinks, "SystemSinks", "i_sinks", 0x10}, Case{&sources, "SystemSources", "o_sources", 0x20}}) {
        SCOPED_TRACE(c.typeName);
        EXPECT_EQ(c.kind->getTypeName(), c.typeName);
        ASSERT_EQ(c.kind->getDefinitions().size(), 1u);
        // The default is an unsigned 1, so a block without meta values of its own gets a port of
        // one element.
        EXPECT_EQ(c.kind->getDefaultMeta().at("channels").getValueType(), ValueType::ULong);
        EXPECT_EQ(c.kind->getDefaultMeta().at("channels").get<unsigned int>(), 1u);
        const auto* port = dynamic_cast<const DAParameterDefinition<MString>*>(c.kind->findDefinition(1));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->getName(), c.portName);
        EXPECT_EQ(port->getFlags(), c.flags);
        EXPECT_EQ(port->getMinimum(), "");
        EXPECT_EQ(port->getMaximum(), "");
        EXPECT_EQ(port->getDefault(), "-");
        EXPECT_EQ(port->getAuxValue(), 1u);
        EXPECT_EQ(port->getSizeXMetaKey(), "channels");
        EXPECT_EQ(port->getSizeYMetaKey(), "");

        // One element until the block's meta sizes it.
        std::unique_ptr<DeviceAbstraction> unsized = makeBlock(*c.kind);
        unsized->applyMetaDimensions();
        EXPECT_EQ(unsized->getControl(1)->getElementCount(), 1u);

        // The member's meta values come over the kind's.
        DeviceAbstractionDefinition member(nullptr, 1, c.typeName, "block");
        member.setMeta("channels", AnyValue(8u));
        DeviceAbstraction eight(1, "block", *c.kind, &member);
        EXPECT_EQ(eight.getMeta().at("channels").get<unsigned int>(), 8u);
        // Construction does not size the port: channels is already 8 here, yet there is one
        // element until applyMetaDimensions runs.
        EXPECT_EQ(eight.getControl(1)->getElementCount(), 1u);
        eight.applyMetaDimensions();
        DAParameterBase& control = *eight.getControl(1);
        EXPECT_EQ(control.getSizeX(), 8u);
        // The Y key is empty, so Y keeps its size of 1. Index 7 is the last of the eight channels,
        // and elements added by the resize hold the default "-".
        EXPECT_EQ(control.getSizeY(), 1u);
        EXPECT_EQ(control.getText({7, 0}), "-");
        // Ports tell no listener.
        RecordingListener listener;
        control.addListener(&listener);
        // The set marks the element as pending although no listener hears of it. Code that waits
        // for a listener call would miss changes on a port.
        control.setText("in 8", {7, 0});
        EXPECT_TRUE(listener.calls.empty());
        EXPECT_TRUE(control.isPending({7, 0}));
    }
}

TEST(DAParameterDefinition, MetaKeysResizeControlsAndMissingKeysGiveOne)
{
    DeviceAbstractionInterface kind("Eq");
    // The count is stored as the floating-point value 4.0 and must still serve as a size of 4.
    kind.setDefaultMeta("bands", AnyValue(4.0));
    // The X key is empty, so X keeps 2, while "bands" replaces the Y size of 3 with 4.
    kind.addDefinition(
        std::make_unique<DAParameterDefinition<float>>(1, "gain", 0, -12.0f, 12.0f, 0.0f, 2, 3, "", "bands"));
    // A key that names no meta value gives 1 and does not fall back to the definition's own 6. Y
    // has no key and stays 6.
    kind.addDefinition(
        std::make_unique<DAParameterDefinition<float>>(2, "q", 0, 0.1f, 10.0f, 1.0f, 6, 6, "missing", ""));
    kind.addDefinition(std::make_unique<DAParameterDefinition<float>>(3, "fixed", 0, 0.0f, 1.0f, 0.0f, 2, 2, "", ""));
    std::unique_ptr<DeviceAbstraction> block = makeBlock(kind);
    block->applyMetaDimensions();
    EXPECT_EQ(block->getControl(1)->getSizeX(), 2u);
    EXPECT_EQ(block->getControl(1)->getSizeY(), 4u);
    EXPECT_EQ(block->getControl(2)->getSizeX(), 1u);
    EXPECT_EQ(block->getControl(2)->getSizeY(), 6u);
    EXPECT_EQ(block->getControl(3)->getElementCount(), 4u);

    // Write controls tell their listeners of every set, changed or not.
    RecordingListener listener;
    block->getControl(1)->addListener(&listener);
    // Index {1, 3} exists only after the resize, since Y was 3 before. The first set takes the
    // value from 0 to 3 and reports a change; the second repeats 3 and reports none.
    block->getControl(1)->setDouble(3.0, {1, 3});
    block->getControl(1)->setDouble(3.0, {1, 3});
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[0].control, block->getControl(1));
    EXPECT_EQ(listener.calls[0].index, DAParameterIndex(1, 3));
    EXPECT_TRUE(listener.calls[0].changed);
    EXPECT_FALSE(listener.calls[1].changed);
}

TEST(DAParameterDefinition, SizesAreCheckedBeforeAnyControlIsMade)
{
    // 35 bytes: a byte-typed definition whose sizes ask for billions of elements (65536 by
    // 65536 wraps to 0 in 32 bits). The record is refused; nothing is allocated.
    const std::pair<std::uint32_t, std::uint32_t> tooLarge[] = {{65536, 65536}, {4294967295u, 2}, {2, 4294967295u},
                                                                {65537, 1},     {0, 65537},       {256, 257}};
    // Both sides of the limit of 65536 elements matter: 65537 by 1 is one too many, and 256 by 257
    // is 65792. In 0 by 65537 the zero counts as 1; a plain product would be 0 and pass.
    for (const auto& [x, y] : tooLarge) {
        SCOPED_TRACE(std::to_string(x) + " x " + std::to_string(y));
        ByteWriter record;
        // Eight four-byte numbers, with the empty texts as zero lengths, and three one-byte values
        // give 32 + 3 = 35 bytes.
        record.u32(7).text("").u32(x).u32(y).u32(0).text("").text("").u32(0).u8(0).u8(0).u8(0);
        ASSERT_EQ(record.bytes.size(), 35u);
        MemoryStream stream = streamOf(record.bytes);
        std::unique_ptr<DAParameterDefinitionBase> read(
            ModelTypeFactoryBase::forType(ValueType::Byte).createDAParameterDefinition());
        // The error must come from the read itself, before createParameter could ask for memory.
        EXPECT_THROW(read->readFromStream(stream), ModelStreamReadException);
        // Made in code, the same sizes give a clear error.
        try {
            // The constructor applies the same limit as the reader. Its message repeats the sizes
            // as passed, so a size of 0 is shown as 0 although it counts as 1.
            DAParameterDefinition<signed char> made(7, "gain", 0, 0, 1, 0, x, y, "", "");
            ADD_FAILURE() << "no error";
        } catch (const VeyraException& error) {
            EXPECT_EQ(std::string(error.what()), "Control too large. Control ID = 7, X size = " + std::to_string(x) +
                                                     ", Y size = " + std::to_string(y));
        }
    }
    // The limit itself is made in full.
    ByteWriter record;
    // 256 * 256 is exactly 65536 and is accepted. The closing bytes are minimum 0, maximum 9 and
    // default 3.
    record.u32(7).text("").u32(256).u32(256).u32(0).text("").text("").u32(0).u8(0).u8(9).u8(3);
    MemoryStream stream = streamOf(record.bytes);
    std::unique_ptr<DAParameterDefinitionBase> read(
        ModelTypeFactoryBase::forType(ValueType::Byte).createDAParameterDefinition());
    read->readFromStream(stream);
    std::unique_ptr<DAParameterBase> control(read->createParameter());
    EXPECT_EQ(control->getElementCount(), DAParameterBase::MaxElementCount);
    // The last element holds the default too, so the fill reaches the end of the control.
    EXPECT_EQ(control->getDouble({255, 255}), 3.0);
}

TEST(DAParameterDefinition, SizesFromMetaValuesAreCheckedBeforeResizing)
{
    DeviceAbstractionInterface kind("Eq");
    // With this value the control would need 2 * 4294967295 elements.
    kind.setDefaultMeta("bands", AnyValue(4294967295.0));
    kind.addDefinition(
        std::make_unique<DAParameterDefinition<float>>(1, "gain", 0, -12.0f, 12.0f, 0.0f, 2, 3, "", "bands"));
    std::unique_ptr<DeviceAbstraction> block = makeBlock(kind);
    // The check comes before the resize, so a refused size leaves the control as it was, with 2 *
    // 3 = 6 elements.
    EXPECT_THROW(block->applyMetaDimensions(), VeyraException);
    EXPECT_EQ(block->getControl(1)->getSizeX(), 2u);
    EXPECT_EQ(block->getControl(1)->getSizeY(), 3u);
    EXPECT_EQ(block->getControl(1)->getElementCount(), 6u);
}

TEST(DAParameterDefinition, InterfaceRefusesDuplicateControlIds)
{
    DeviceAbstractionInterface kind("Gain");
    kind.addDefinition(std::make_unique<DAParameterDefinition<int>>(3, "a", 0, 0, 1, 0, 1, 1, "", ""));
    try {
        // The id alone decides: a different name does not help. The refused definition must not
        // replace the first, so id 3 still finds "a" below.
        kind.addDefinition(std::make_unique<DAParameterDefinition<int>>(3, "b", 0, 0, 1, 0, 1, 1, "", ""));
        FAIL();
    } catch (const DuplicateDAParameterException& error) {
        EXPECT_STREQ(error.what(), "Duplicate control found. Control ID = 3");
    }
    EXPECT_EQ(kind.getDefinitions().size(), 1u);
    EXPECT_EQ(kind.findDefinition(3)->getName(), "a");
    EXPECT_EQ(kind.findDefinition(4), nullptr);
}

namespace {

// One definition of every type, control ids 1 to 15, each with its own samples.
std::unique_ptr<DeviceAbstractionInterface> everyType()
{
    auto kind = std::make_unique<DeviceAbstractionInterface>("AllTypes");
    std::uint32_t id = 0;
    // visitValueType turns a type code known at run time into the template argument T. Names,
    // flags and X sizes follow from the id, so fields swapped between definitions show up: id 4
    // gives "c4", flags 12 and X size 4.
    auto add = [&]<class T>(std::type_identity<T>) {
        ++id;
        kind->addDefinition(std::make_unique<DAParameterDefinition<T>>(
            id, "c" + std::to_string(id), id * 3, Samples<T>::a(), Samples<T>::b(), Samples<T>::c(), id, 2, "x", "y"));
    };
    for (int code = 0; code < ValueTypeCount; ++code)
        visitValueType(code, add);
    // The key "x" gets a value and "y" does not, so the controls show both a resolved and a
    // missing key.
    kind->setDefaultMeta("x", AnyValue(3u));
    kind->setDefaultMeta("label", AnyValue(MString("all")));
    return kind;
}

// Compares two definitions field by field as type T. The id and the type code are left to the
// caller, which finds the copy by id and compares the codes itself.
template <class T>
void expectSameDefinition(const DAParameterDefinitionBase& expected, const DAParameterDefinitionBase& actual)
{
    // A wrong T for the expected side throws, while a copy of the wrong type is reported as a
    // failure. That assertion leaves just this function, so the caller's loop goes on to the next
    // definition.
    const auto& e = dynamic_cast<const DAParameterDefinition<T>&>(expected);
    const auto* a = dynamic_cast<const DAParameterDefinition<T>*>(&actual);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getName(), e.getName());
    EXPECT_EQ(a->getSizeX(), e.getSizeX());
    EXPECT_EQ(a->getSizeY(), e.getSizeY());
    EXPECT_EQ(a->getFlags(), e.getFlags());
    EXPECT_EQ(a->getSizeXMetaKey(), e.getSizeXMetaKey());
    EXPECT_EQ(a->getSizeYMetaKey(), e.getSizeYMetaKey());
    EXPECT_EQ(a->getAuxValue(), e.getAuxValue());
    EXPECT_TRUE(a->getMinimum() == e.getMinimum());
    EXPECT_TRUE(a->getMaximum() == e.getMaximum());
    EXPECT_TRUE(a->getDefault() == e.getDefault());
}

} // namespace

TEST(DAParameterDefinition, InterfaceRoundTripsEveryType)
{
    const auto original = everyType();
    MemoryStream stream;
    original->writeToStream(stream);

    DeviceAbstractionInterface read;
    read.readFromStream(stream);
    // The reader must use up the record exactly; bytes left over would be taken for the start of
    // whatever follows in a larger stream.
    EXPECT_EQ(stream.getPosition(), stream.size());
    EXPECT_EQ(read.getTypeName(), "AllTypes");
    ASSERT_EQ(read.getDefinitions().size(), 15u);
    for (const auto& [id, definition] : original->getDefinitions()) {
        SCOPED_TRACE(id);
        const DAParameterDefinitionBase* copy = read.findDefinition(id);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getType(), definition->getType());
        visitValueType(definition->getType(),
                       [&]<class T>(std::type_identity<T>) { expectSameDefinition<T>(*definition, *copy); });
    }
    EXPECT_EQ(read.getDefaultMeta().at("x").get<unsigned int>(), 3u);
    EXPECT_EQ(read.getDefaultMeta().at("label").get<MString>(), "all");

    // Controls made by the copy are sized by the abstraction's meta like the original's.
    std::unique_ptr<DeviceAbstraction> block = makeBlock(read);
    block->applyMetaDimensions();
    EXPECT_EQ(block->getControls().size(), 15u);
    // The value 3 of "x" replaces the definition's own X size of 15, and the missing "y" turns its
    // Y size of 2 into 1.
    EXPECT_EQ(block->getControl(15)->getSizeX(), 3u);
    EXPECT_EQ(block->getControl(15)->getSizeY(), 1u); // "y" is not in the meta values
}

TEST(DAParameterDefinition, CorruptInterfaceRecordsAreRefused)
{
    const auto original = everyType();
    MemoryStream stream;
    original->writeToStream(stream);
    const Bytes bytes = stream.getData();
    // The callback reads into a new interface, so definitions kept from one failed prefix can't
    // cause the failure of the next.
    expectEveryPrefixRefused(bytes, [](ModelStream& s) {
        DeviceAbstractionInterface read;
        read.readFromStream(s);
    });

    // A type byte outside 0-14 before the first definition.
    Bytes badType = bytes;
    // The definition count, the name length and the eight letters of "AllTypes" come first, which
    // puts the first type byte at offset 16. The assertion below stops the test if that layout
    // moves, since the first definition has type code 0.
    const std::size_t firstType = 4 + 4 + 8;
    ASSERT_EQ(badType[firstType], 0);
    badType[firstType] = 15;
    MemoryStream badTypeStream = streamOf(badType);
    DeviceAbstractionInterface read;
    EXPECT_THROW(read.readFromStream(badTypeStream), UnknownTypeException);

    // The same id twice.
    DeviceAbstractionInterface twice("Twice");
    DAParameterDefinition<int> definition(5, "a", 0, 0, 1, 0, 1, 1, "", "");
    MemoryStream duplicate;
    // This record is put together by hand because addDefinition refuses a second id 5, so no
    // interface could write it.
    duplicate.writeUInt(2);
    duplicate.writeString("Twice");
    for (int i = 0; i < 2; ++i) {
        duplicate.writeUChar(definition.getType());
        definition.writeToStream(duplicate);
    }
    duplicate.writeUInt(0);
    EXPECT_THROW(twice.readFromStream(duplicate), DuplicateDAParameterException);
    // A failed read is not undone: the first definition stays in the interface, so its content
    // after an exception is partial.
    EXPECT_EQ(twice.getDefinitions().size(), 1u);
}
