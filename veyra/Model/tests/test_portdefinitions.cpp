/*
 * Checks how port, layout and wire definitions behave when expanded into an object, described,
 * numbered and streamed. The definitions are built directly in code, as trees under a recording
 * structure. Expanding such a tree into a build target gives two results to compare: the log of
 * calls on the structure, and the ports and layouts held by the finished object. The numbering
 * test walks a tree with a counter, and the stream tests write members to bytes and read them
 * back, including data in an older stream version.
 */
#include "definitions/membergroup.h"
#include "definitions/portdefinitions.h"
#include "objectdefinitions_support.h"

#include <gtest/gtest.h>

using namespace ObjectDefinitionTest;

namespace {

class PortDefinitionTest : public ContextTest {};

// Follows one tree through expansion: a port repeated by a group, a plain output, and a layout
// with five wires that refer to ports and abstractions by name.
TEST_F(PortDefinitionTest, PortsWrapTheirChildrenAndLayoutsTheirWires)
{
    RecordingStructure structure(context.get());
    MemberGroup* channels = add<MemberGroup>(structure, MemberGroup::PerChannel, 0, "In", "", "", StartDelta(0, 1),
                                             StartDelta(0, 1), StartDelta(0, 1), StartDelta(0, 0));
    // Two passes over the group's children. The input has no name of its own, so the passes yield
    // In_1 and In_2, and the parameter inside goes from id 20 to 21.
    channels->setCount(2);
    InputDefinition* input = add<InputDefinition>(*channels, "", 1u);
    add<TestParameterDefinition>(*input, 20, "Trim");
    add<OutputDefinition>(structure, "Out", 0xFFFFFFFFu);
    LayoutDefinition* layout = add<LayoutDefinition>(structure, LayoutDefinition::Auto);
    // The layout sits outside the group, so the wire gives the full expanded port name, In_1.
    add<FromInputDefinition>(*layout, "In_1", 1u);
    add<LayoutDADefinition>(*layout, "EQ", "in", "out", 0u, 0u, "", "");
    // A script replaces its index and an empty one leaves the current index alone. From the
    // offsets 4 and 5, "3 * 2" in the X place gives [6,5], "1 + 1" in the Y place of the next wire
    // gives [4,2], and EQ without scripts stays at [4,5].
    add<ToDADefinition>(*layout, "Delay", "in", 0u, "3 * 2", "");
    add<FromDADefinition>(*layout, "Delay", "out", 0u, "", "1 + 1");
    add<ToOutputDefinition>(*layout, "Out", 1u);
    BuildTarget target(context.get());
    target.expand(structure, 0, ExpandOffsets{{0, 0, 4, 5}});
    // Ports and layouts log an opening and a closing call with their children in between, while
    // wires log a single call. A parameter's name is prefixed with that of the port around it, as
    // in In_1_Trim.
    EXPECT_EQ(structure.calls,
              (Calls{"+input In_1", "+parameter 20 'In_1_Trim' ''", "-parameter 20 'In_1_Trim' ''", "-input In_1",
                     "+input In_2", "+parameter 21 'In_2_Trim' ''", "-parameter 21 'In_2_Trim' ''", "-input In_2",
                     "+output Out", "-output Out", "+layout", "frominput In_1", "layoutda EQ [4,5]", "toda Delay [6,5]",
                     "fromda Delay [4,2]", "tooutput Out", "-layout"}));

    // What the object holds: ports with the parameters built inside them, and the layout.
    const std::vector<ModelObjectPort>& inputs = target.object->getInputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].name, "In_2");
    EXPECT_EQ(inputs[1].type, 1);
    // The built port points back to the definition it came from, which the two ports of the group
    // share.
    EXPECT_EQ(inputs[1].definition, input);
    // Each port lists only the parameters built between its own opening and closing, so In_2 holds
    // id 21 and not 20.
    EXPECT_EQ(inputs[1].parameters, (std::vector<ModelObjectPort::ParameterEntry>{{21, "In_2_Trim"}}));
    ASSERT_EQ(target.object->getOutputs().size(), 1u);
    EXPECT_TRUE(target.object->getOutputs()[0].parameters.empty());
    ASSERT_EQ(target.object->getLayouts().size(), 1u);
    const DALayout& built = target.object->getLayouts()[0];
    EXPECT_EQ(built.layoutType, static_cast<std::int32_t>(LayoutDefinition::Auto));
    // The elements keep the order in which the wires were added, which the positions checked below
    // rely on.
    ASSERT_EQ(built.elements.size(), 5u);
    EXPECT_EQ(built.elements[0].name, "In_1");
    EXPECT_EQ(built.elements[0].getKind(), MemberKind::FromInputDefinition);
    EXPECT_EQ(built.elements[2].name, "Delay");
    EXPECT_EQ(built.elements[2].index, DAParameterIndex(6, 5));
    EXPECT_EQ(built.elements[4].getKind(), MemberKind::ToOutputDefinition);
}

// A set bit in the mask leaves out one kind of member: 6 the input, 7 the output, 8 the layout, 9
// the wire from an input and 12 the wire to an abstraction.
TEST_F(PortDefinitionTest, EachKindHonoursItsSkipBit)
{
    struct Case {
        std::uint32_t mask;
        Calls expected;
    };
    const Case cases[] = {
        {1u << 6, {"+output O", "-output O", "+layout", "frominput I", "toda D [0,0]", "-layout"}},
        {1u << 7, {"+input I", "-input I", "+layout", "frominput I", "toda D [0,0]", "-layout"}},
        {1u << 8, {"+input I", "-input I", "+output O", "-output O"}},
        {1u << 9, {"+input I", "-input I", "+output O", "-output O", "+layout", "toda D [0,0]", "-layout"}},
        {1u << 12, {"+input I", "-input I", "+output O", "-output O", "+layout", "frominput I", "-layout"}},
    };
    for (const Case& c : cases) {
        // A new structure for each case, because the call log builds up on the structure.
        RecordingStructure structure(context.get());
        add<InputDefinition>(structure, "I", 1u);
        add<OutputDefinition>(structure, "O", 1u);
        LayoutDefinition* layout = add<LayoutDefinition>(structure, LayoutDefinition::SinglePath);
        add<FromInputDefinition>(*layout, "I", 1u);
        add<ToDADefinition>(*layout, "D", "in", 0u, "", "");
        BuildTarget target(context.get());
        target.expand(structure, c.mask);
        EXPECT_EQ(structure.calls, c.expected) << "mask " << c.mask;
    }
}

TEST_F(PortDefinitionTest, DescriptionsOfWiresAndPlacements)
{
    // The two indices differ, so an X and Y mix-up would show in the text. The name printed is the
    // one passed to describe, not the "x" given to the constructor.
    const DAParameterIndex index(1, 2);
    EXPECT_EQ(FromInputDefinition(context.get(), "x", 4u).describe("In", index), "From input : In Type : 4");
    EXPECT_EQ(ToOutputDefinition(context.get(), "x", 2u).describe("Out", index), "To output : Out Type : 2");
    EXPECT_EQ(LayoutDADefinition(context.get(), "x", "a", "b", 0u, 0u, "", "").describe("EQ", index),
              "Via DA : EQ(a[1, 2]b[1, 2])");
    EXPECT_EQ(ToDADefinition(context.get(), "x", "a", 0u, "", "").describe("EQ", index), "To DA : EQ(a[1, 2])");
    // This text has no blank after the comma in the index, unlike the other two descriptions that
    // print one.
    EXPECT_EQ(FromDADefinition(context.get(), "x", "b", 0u, "", "").describe("EQ", index), "From DA : EQ(b[1,2])");
    // Ports keep the default description: the name itself.
    EXPECT_EQ(InputDefinition(context.get(), "x", 0u).describe("In", index), "In");
}

TEST_F(PortDefinitionTest, WiresAreNumberedOnlyFromVersion12)
{
    RecordingStructure structure(context.get());
    InputDefinition* input = add<InputDefinition>(structure, "I", 1u);
    LayoutDefinition* layout = add<LayoutDefinition>(structure, 0u);
    FromInputDefinition* wire = add<FromInputDefinition>(*layout, "I", 1u);
    ToDADefinition* toDA = add<ToDADefinition>(*layout, "D", "in", 0u, "", "");
    OutputDefinition* output = add<OutputDefinition>(structure, "O", 1u);

    std::int32_t counter = 1;
    // At version 11 the wires are passed over and keep index 0, so the output directly follows the
    // input. The counter ends on the next free number, 3. The layout takes no number at either
    // version.
    structure.visitMembers(nullptr, counter, 11);
    EXPECT_EQ(input->getIndex(), 1);
    EXPECT_EQ(wire->getIndex(), 0);
    EXPECT_EQ(toDA->getIndex(), 0);
    EXPECT_EQ(output->getIndex(), 2);
    EXPECT_EQ(counter, 3);

    // The counter is passed by reference and has moved on, so it must be reset before the same
    // tree is numbered again. The second walk overwrites the first: the output goes from 2 to 4.
    counter = 1;
    structure.visitMembers(nullptr, counter, 12);
    EXPECT_EQ(input->getIndex(), 1);
    EXPECT_EQ(wire->getIndex(), 2);
    EXPECT_EQ(toDA->getIndex(), 3);
    EXPECT_EQ(output->getIndex(), 4);
    // Lookup goes by the numbers just assigned, so 3 now finds the wire.
    EXPECT_EQ(structure.findDefinition(3), toDA);
}

// Every port, layout and wire class reads back what it wrote, byte for byte.
TEST_F(PortDefinitionTest, StreamRoundTripsOfPortsLayoutsAndWires)
{
    // The positions matter: the checks after the loop pick out member 5, the placement, and member
    // 2, the layout.
    std::vector<std::unique_ptr<StructureMember>> members;
    auto input = std::make_unique<InputDefinition>(context.get(), "In", 1u);
    // Condition, metadata and a nested child are set so that the data shared with other members
    // goes through the stream along with the port's own fields.
    input->setCondition("NumChans > 1");
    input->setMeta("Veyra.Label", AnyValue(MString("Main")));
    input->addChild(std::make_unique<OutputDefinition>(context.get(), "Nested", 2u));
    members.push_back(std::move(input));
    members.push_back(std::make_unique<OutputDefinition>(context.get(), "Out", 0xFFFFFFFFu));
    auto layout = std::make_unique<LayoutDefinition>(context.get(), LayoutDefinition::Auto);
    layout->addChild(std::make_unique<FromInputDefinition>(context.get(), "In", 1u));
    layout->addChild(std::make_unique<ToDADefinition>(context.get(), "EQ", "in", 3u, "x", "y"));
    members.push_back(std::move(layout));
    members.push_back(std::make_unique<FromInputDefinition>(context.get(), "In", 4u));
    members.push_back(std::make_unique<ToOutputDefinition>(context.get(), "Out", 8u));
    members.push_back(std::make_unique<LayoutDADefinition>(context.get(), "EQ", "a", "b", 1u, 2u, "X()", "Y()"));
    members.push_back(std::make_unique<ToDADefinition>(context.get(), "EQ", "a", 5u, "X()", ""));
    members.push_back(std::make_unique<FromDADefinition>(context.get(), "EQ", "b", 6u, "", "Y()"));

    for (const auto& member : members) {
        std::unique_ptr<StructureMember> copy = roundTrip(*member, context.get());
        ASSERT_EQ(copy->getKind(), member->getKind());
        // Writing the copy again and comparing bytes covers each field that is written, without a
        // getter for each one.
        EXPECT_EQ(memberBytes(*copy), memberBytes(*member)) << "kind " << member->getKind();
    }

    // The getters show that values land in the right fields. Both ports, both offsets and both
    // scripts differ from each other, so a swapped pair would be caught.
    auto copy = roundTrip(*members[5], context.get());
    auto* placed = dynamic_cast<LayoutDADefinition*>(copy.get());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->getName(), "EQ");
    EXPECT_EQ(placed->getInPort(), "a");
    EXPECT_EQ(placed->getOutPort(), "b");
    EXPECT_EQ(placed->getInPortOffset(), 1u);
    EXPECT_EQ(placed->getOutPortOffset(), 2u);
    EXPECT_EQ(placed->getXScript(), "X()");
    EXPECT_EQ(placed->getYScript(), "Y()");
    auto layoutCopy = roundTrip(*members[2], context.get());
    EXPECT_EQ(dynamic_cast<LayoutDefinition&>(*layoutCopy).getLayoutType(), 1u);
    ASSERT_EQ(layoutCopy->getChildren().size(), 2u);
    EXPECT_EQ(layoutCopy->getChildren()[1]->getKind(), MemberKind::ToDADefinition);
}

TEST_F(PortDefinitionTest, StreamsUpToVersion10CarryNoIndexScripts)
{
    // Built in a lambda because unique pointers cannot be copied out of an initializer list; this
    // way the finished vector can still be const.
    const std::vector<std::unique_ptr<StructureMember>> members = [&] {
        std::vector<std::unique_ptr<StructureMember>> list;
        list.push_back(std::make_unique<LayoutDADefinition>(context.get(), "EQ", "a", "b", 1u, 2u, "", ""));
        list.push_back(std::make_unique<ToDADefinition>(context.get(), "EQ", "a", 5u, "", ""));
        list.push_back(std::make_unique<FromDADefinition>(context.get(), "EQ", "b", 6u, "", ""));
        return list;
    }();
    for (const auto& member : members) {
        std::vector<unsigned char> bytes = memberBytes(*member);
        // An empty script takes four bytes, a length with no characters after it, so the two at
        // the end of the member make eight. Cutting them off gives the layout of a version 10
        // stream. The scripts must be empty for this count to hold.
        bytes.erase(bytes.end() - 8, bytes.end()); // the two empty scripts
        VersionedStream old(10);
        old.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::unique_ptr<StructureMember> copy = StructureMember::readMember(old, context.get());
        // The reader must stop exactly at the end: it may neither look for the absent scripts nor
        // leave bytes unread.
        EXPECT_EQ(old.getPosition(), old.size()) << "kind " << member->getKind();
        // Scripts that are not in the stream are read as empty, so writing the copy brings back
        // the eight bytes that were cut off.
        EXPECT_EQ(memberBytes(*copy), memberBytes(*member)) << "kind " << member->getKind();
    }
}

} // namespace
