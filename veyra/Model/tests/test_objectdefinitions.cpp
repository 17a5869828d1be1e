/*
 * Builds small trees of structure members, expands them into a target object and compares the
 * calls recorded on the way with an exact list, then often inspects the object that results. A
 * MemberGroup repeats its children for each channel, prefixing names and shifting ids and indexes,
 * and most of the expected numbers follow from that. Trees with device abstractions are expanded
 * through BlockTarget, plain ones through BuildTarget. Parameters and blocks are added ahead of
 * the bindings and values that refer to them by name. The remaining tests work without a target:
 * they apply values straight to a block, send members through a stream, or release the members
 * needed only for building.
 */
#include "definitions/membergroup.h"
#include "definitions/objectclassregistry.h"
#include "definitions/objectdefinition.h"
#include "objectdefinitions_support.h"
#include "objects/deviceabstraction.h"
#include "objects/parameterbinding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <list>

using namespace ObjectDefinitionTest;

namespace {

class ObjectDefinitionsTest : public ContextTest {
protected:
    // Each StartDelta is a start and a step, giving start + step * index with the index counted
    // from 0: (10, 1) yields 10 for the first channel and 11 for the second. The defaults for x
    // and y add nothing, and a default abstractionIds sets no offset.
    MemberGroup* channels(StructureMember& parent, std::uint32_t count, StartDelta abstractionIds = {},
                          StartDelta x = {0, 0}, StartDelta y = {0, 0})
    {
        MemberGroup* group =
            add<MemberGroup>(parent, MemberGroup::PerChannel, 0, "Chan", "", "", StartDelta(), abstractionIds, x, y);
        group->setCount(count);
        return group;
    }
};

TEST_F(ObjectDefinitionsTest, DeviceAbstractionIdsFreeOrOffsetAndTheWrittenIdAsAVariable)
{
    RecordingStructure structure(context.get());
    // Free ids count up from 2147483648 (0x80000000) in the order of building, so EQ takes that id
    // and EQ2 the next.
    add<DeviceAbstractionDefinition>(structure, DeviceAbstractionDefinition::FreeId, "PEQ", "EQ");
    add<DeviceAbstractionDefinition>(structure, DeviceAbstractionDefinition::FreeId, "PEQ", "EQ2");
    MemberGroup* group = channels(structure, 2, StartDelta(10, 1));
    // The written id 5 is added to the group's offset of 10 and then 11, which makes blocks 15 and
    // 16.
    DeviceAbstractionDefinition* fixed = add<DeviceAbstractionDefinition>(*group, 5u, "Delay", "Delay");
    auto probe = std::make_unique<ProbeMember>(context.get(), MemberKind::If, "sees id 5");
    // The condition holds in both channels although the blocks are 15 and 16: inside the
    // definition, id is the number as written, before the offset.
    probe->setCondition("id == 5");
    fixed->addChild(std::move(probe));
    BlockTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(structure.calls,
              (Calls{"+da 2147483648 EQ", "-da 2147483648 EQ", "+da 2147483649 EQ2", "-da 2147483649 EQ2",
                     "+da 15 Chan_1_Delay", "sees id 5 @0,10", "-da 15 Chan_1_Delay", "+da 16 Chan_2_Delay",
                     "sees id 5 @1,11", "-da 16 Chan_2_Delay"}));
    EXPECT_EQ(fixed->getVariable("id").getType(), 5); // ULong
    EXPECT_EQ(fixed->getVariable("id").toDouble(), 5.0);

    // The blocks exist, owned by the object, with the controls of their kind.
    std::vector<std::uint32_t> ids;
    target.object->listDeviceAbstractionIds(ids);
    // The ids come back in ascending order, not in the order of building, in which the two free
    // ones came first.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{15, 16, 0x80000000u, 0x80000001u}));
    DeviceAbstraction* delay = target.object->getDeviceAbstractionByName("Chan_2_Delay");
    EXPECT_EQ(delay->getId(), 16u);
    EXPECT_EQ(delay->getTypeName(), "Delay");
    EXPECT_TRUE(delay->isOwnedBy(target.object));
    EXPECT_EQ(delay->getMember(), fixed);
    // The number behind "gain" is 3 for a PEQ block; the expected binding and the control read in
    // later tests rest on it.
    EXPECT_EQ(target.object->getDeviceAbstraction(0x80000001u)->findControlId("gain"), 3u);
}

TEST_F(ObjectDefinitionsTest, BindingsResolveNamesAndTakeTheGroupIndexOffsets)
{
    RecordingStructure structure(context.get());
    add<TestParameterDefinition>(structure, 7, "Chan_1_Gain");
    add<TestParameterDefinition>(structure, 8, "Chan_2_Gain");
    add<DeviceAbstractionDefinition>(structure, DeviceAbstractionDefinition::FreeId, "PEQ", "Chan_1_EQ");
    add<DeviceAbstractionDefinition>(structure, DeviceAbstractionDefinition::FreeId, "PEQ", "Chan_2_EQ");
    // The two offsets apply to the two halves of the index. From (3, 0) the first channel gets 3+0
    // and 0+1, so [3,1], and the second gets 3+1 and 0+2, so [4,2].
    MemberGroup* group = channels(structure, 2, StartDelta(), StartDelta(0, 1), StartDelta(1, 1));
    // Both names resolve within the current channel: in the second one "Gain" finds Chan_2_Gain,
    // parameter 8, and "channel::EQ" finds Chan_2_EQ, block 2147483649.
    add<BindingDefinition>(*group, "Gain", "channel::EQ", "gain", BindingDefinition::OnChange, DAParameterIndex(3, 0),
                           "");
    BlockTarget target(context.get());
    target.expand(structure);
    Calls bindings;
    // Keeps only entries that begin with "binding", since the parameters and blocks leave calls of
    // their own.
    for (const std::string& call : structure.calls)
        if (call.rfind("binding", 0) == 0)
            bindings.push_back(call);
    EXPECT_EQ(bindings, (Calls{"binding 7 2147483648 [3,1]", "binding 8 2147483649 [4,2]"}));
    ASSERT_EQ(target.object->getBindings().size(), 2u);
    const ParameterBindingInfo& second = target.object->getBindings()[1]->getBinding().getInfo();
    EXPECT_EQ(second, ParameterBindingInfo(8, 0x80000001u, 3, "", BindingDefinition::OnChange, DAParameterIndex(4, 2)));

    // An unknown name fails in the object, with the path of aliases added on the way out.
    RecordingStructure broken(context.get());
    MemberGroup* outer = channels(broken, 1);
    outer->setAlias("group");
    auto* binding = add<BindingDefinition>(*outer, "Missing", "EQ", "gain", 2u, DAParameterIndex(), "");
    binding->setAlias("binding");
    try {
        target.expand(broken);
        FAIL() << "no error";
    } catch (const BadParameterException& error) {
        // The message starts with the expanded name, and each level adds its alias as the
        // exception passes through, so the binding comes before the group that holds it.
        EXPECT_THAT(error.what(), ::testing::HasSubstr("Chan_1_Missing\nbinding\ngroup"));
    }
}

TEST_F(ObjectDefinitionsTest, AbstractionValuesForUnknownAbstractionsAreSkipped)
{
    RecordingStructure structure(context.get());
    // Only the second channel has a block. The value for Chan_1_EQ finds no target and is dropped
    // without an error, and expansion must still carry on to the second channel.
    add<DeviceAbstractionDefinition>(structure, 0x80000004u, "PEQ", "Chan_2_EQ");
    // The x offset is 1 for the first channel and 2 for the second, so index (2, 3) becomes (4, 3)
    // there. The y offset stays 0.
    MemberGroup* group = channels(structure, 2, StartDelta(), StartDelta(1, 1), StartDelta(0, 0));
    add<DAParameterValueDefinition>(*group, "EQ", "gain", DAParameterIndex(2, 3), "1.5", false);
    BlockTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(structure.calls,
              (Calls{"+da 2147483652 Chan_2_EQ", "-da 2147483652 Chan_2_EQ", "davalue 2147483652 [4,3]"}));
    EXPECT_EQ(target.object->getDeviceAbstraction(0x80000004u)->getControl(3)->getDouble(DAParameterIndex(4, 3)), 1.5);
}

TEST_F(ObjectDefinitionsTest, AbstractionValuesReachTheControlAsNumberOrText)
{
    struct Case {
        const char* value;
        bool scripted;
        double number;    // what the number control holds afterwards
        const char* text; // and the text control: a number set leaves a text control empty
    };
    // A literal reaches both controls, but a scripted value reaches each by its result type: a
    // number or a boolean leaves the text empty, and a text leaves the number at 0. A script that
    // fails leaves 0 and an empty text and does not throw.
    const Case cases[] = {
        {"1.5", false, 1.5, "1.5"},        {"3 * 4", true, 12.0, ""},          {"1 < 2", true, 1.0, ""},
        {"'on' .. 'e'", true, 0.0, "one"}, {"this is not lua", true, 0.0, ""},
    };
    DeviceAbstractionFactory factory;
    registerTestKinds(factory);
    for (const Case& c : cases) {
        DAParameterValueDefinition definition(context.get(), "Block", "x", DAParameterIndex(), c.value, c.scripted);
        // The block comes straight from the factory, with no object or member around it, so
        // applyValue() is given the block, control id and index by hand. The value must land at
        // the index passed, (1, 2), and not at the definition's own default.
        std::unique_ptr<DeviceAbstraction> block = factory.create("Values", 1, "Block", nullptr, nullptr, {});
        ControlLog log;
        block->getControl(9)->addListener(&log);
        definition.applyValue(context.get(), block.get(), 9, DAParameterIndex(1, 2));
        definition.applyValue(context.get(), block.get(), 10, DAParameterIndex(1, 2));
        EXPECT_EQ(block->getControl(9)->getDouble(DAParameterIndex(1, 2)), c.number) << c.value;
        EXPECT_EQ(block->getControl(10)->getText(DAParameterIndex(1, 2)), c.text) << c.value;
        // The number control reports exactly one change in each case, including those that leave
        // it at 0.
        EXPECT_EQ(log.lines.size(), 1u) << c.value;
        // The log is declared after the block and so is destroyed first; without this line the
        // block would be left holding a pointer to a dead listener.
        block->getControl(9)->removeListener(&log);
    }
}

TEST_F(ObjectDefinitionsTest, AttributeValuesHandNumbersAndTextsToTheStructure)
{
    RecordingStructure structure(context.get());
    add<AttributeValueDefinition>(structure, "Min", "2 + 5");
    add<AttributeValueDefinition>(structure, "Default", "'loud'");
    // An expression that cannot be evaluated arrives as an empty text instead of stopping the
    // expansion.
    add<AttributeValueDefinition>(structure, "Max", "((");
    BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(structure.calls, (Calls{"valuenumber 7.000000", "valuetext loud", "valuetext "}));
}

TEST_F(ObjectDefinitionsTest, EnumerationTextsLiteralOrScripted)
{
    RecordingStructure structure(context.get());
    TestParameterDefinition* mode = add<TestParameterDefinition>(structure, 1, "Mode");
    add<EnumDefinition>(*mode, "Off", false);
    add<EnumDefinition>(*mode, "'O' .. 'n'", true);
    // The broken script gives an empty text but still takes its place in the list, so the position
    // of a text keeps matching the position of its definition.
    add<EnumDefinition>(*mode, "1 +", true);
    BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(structure.calls,
              (Calls{"+parameter 1 'Mode' ''", "enum Off", "enum On", "enum ", "-parameter 1 'Mode' ''"}));
    EXPECT_EQ(target.object->getParameter(1, internalCaller)->getValueTexts(),
              (std::list<std::string>{"Off", "On", ""}));
    // Literal texts are not evaluated.
    EXPECT_EQ(EnumDefinition(context.get(), "'x'", false).getText(), "'x'");
}

TEST_F(ObjectDefinitionsTest, SubObjectsExpandNamesButNeverInventAnAlias)
{
    ModelObjectStructure equaliser(context.get());
    // Only this class needs registering; "tavrin.common.array" is present in a fresh context.
    context->getClassRegistry()->registerClass("Odalin.EQ", equaliser);
    RecordingStructure structure(context.get());
    MemberGroup* group = channels(structure, 2);
    // An empty alias must stay empty. Adding the channel prefix regardless would produce an alias
    // that nobody wrote, while "Equaliser" below does become "Chan_1_Equaliser".
    ModelObjectDefinition* child = add<ModelObjectDefinition>(*group, "tavrin.common.array", "Array", "");
    add<ModelObjectDefinition>(*group, "Odalin.EQ", "EQ", "Equaliser");
    add<EnumDefinition>(*child, "inside", false);
    BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(structure.calls, (Calls{"+object Chan_1_Array ''", "enum inside", "-object Chan_1_Array ''",
                                      "+object Chan_1_EQ 'Chan_1_Equaliser'", "-object Chan_1_EQ 'Chan_1_Equaliser'",
                                      "+object Chan_2_Array ''", "enum inside", "-object Chan_2_Array ''",
                                      "+object Chan_2_EQ 'Chan_2_Equaliser'", "-object Chan_2_EQ 'Chan_2_Equaliser'"}));
    std::vector<std::uint32_t> ids;
    target.object->listObjectIds(ids, internalCaller);
    // Ids follow the order of building, channel by channel: 2 and 3 for the first Array and EQ, 4
    // and 5 for the second pair, hence 5 for Chan_2_EQ.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 3, 4, 5}));
    ModelObject* eq = target.object->getObject("Chan_2_EQ", internalCaller);
    EXPECT_EQ(eq->getObjectId(), 5u);
    EXPECT_EQ(eq->getClassName(), "Odalin.EQ");
    EXPECT_EQ(eq->getAlias(), "Chan_2_Equaliser");
    EXPECT_TRUE(eq->isInitialised());
    EXPECT_EQ(target.object->getObject("Chan_1_Array", internalCaller)->getAlias(), "");
}

TEST_F(ObjectDefinitionsTest, EachKindHonoursItsSkipBit)
{
    ModelObjectStructure sub(context.get());
    context->getClassRegistry()->registerClass("Class", sub);
    struct Case {
        std::uint32_t kind;
        const char* call; // the call the kind makes when built
    };
    // Each text has to match a recorded call in full, ids included: block 3 and parameter 1 are
    // the fixed numbers used in the loop below.
    const Case cases[] = {
        {MemberKind::DeviceAbstractionDefinition, "+da 3 EQ"},
        {MemberKind::ModelObjectDefinition, "+object Sub ''"},
        {MemberKind::DAParameterValueDefinition, "davalue 3 [0,0]"},
        {MemberKind::BindingDefinition, "binding 1 3 [0,0]"},
        {MemberKind::EnumDefinition, "enum E"},
        {MemberKind::AttributeValueDefinition, "valuenumber 1.000000"},
    };
    for (const Case& c : cases) {
        for (const bool skip : {false, true}) {
            // A fresh structure for each pass keeps calls recorded in the unskipped run from being
            // found in the skipped one.
            RecordingStructure structure(context.get());
            // What the kind needs is of other kinds, so the skip bit leaves it in place.
            add<TestParameterDefinition>(structure, 1, "Gain");
            // When the block itself is under test, the switch adds it, so it is left out here;
            // otherwise id 3 would be defined twice and the kind would not be tested alone.
            if (c.kind != MemberKind::DeviceAbstractionDefinition)
                add<DeviceAbstractionDefinition>(structure, 3u, "PEQ", "EQ");
            switch (c.kind) {
            case MemberKind::DeviceAbstractionDefinition:
                add<DeviceAbstractionDefinition>(structure, 3u, "PEQ", "EQ");
                break;
            case MemberKind::ModelObjectDefinition:
                add<ModelObjectDefinition>(structure, "Class", "Sub", "");
                break;
            case MemberKind::DAParameterValueDefinition:
                add<DAParameterValueDefinition>(structure, "EQ", "gain", DAParameterIndex(), "1", false);
                break;
            case MemberKind::BindingDefinition:
                add<BindingDefinition>(structure, "Gain", "EQ", "gain", 2u, DAParameterIndex(), "");
                break;
            case MemberKind::EnumDefinition:
                add<EnumDefinition>(structure, "E", false);
                break;
            // Stands for AttributeValueDefinition, the last of the table. A kind added to the
            // table without its own label would land here and build the wrong member.
            default:
                add<AttributeValueDefinition>(structure, "Min", "1");
            }
            BlockTarget target(context.get());
            // A mask of 0 excludes nothing; the bit of one kind must suppress that kind and leave
            // its helpers of other kinds in place.
            target.expand(structure, skip ? MemberKind::exclusionBit(c.kind) : 0);
            const bool made =
                std::find(structure.calls.begin(), structure.calls.end(), c.call) != structure.calls.end();
            EXPECT_EQ(made, !skip) << "kind " << c.kind << (skip ? " skipped" : "");
        }
    }
}

TEST_F(ObjectDefinitionsTest, StreamRoundTripsOfObjectAndAbstractionDefinitions)
{
    // The order matters: further down the binding is taken by index 2 and the scripted value by
    // index 4.
    std::vector<std::unique_ptr<StructureMember>> members;
    auto object = std::make_unique<ModelObjectDefinition>(context.get(), "Odalin.EQ", "EQ", "Equaliser");
    // The condition and child here, and the meta value below, make the stream carry more than the
    // fields of the definitions themselves.
    object->setCondition("HasEQ");
    object->addChild(std::make_unique<EnumDefinition>(context.get(), "child", true));
    members.push_back(std::move(object));
    auto abstraction = std::make_unique<DeviceAbstractionDefinition>(context.get(), 0xFFFFFFFFu, "PEQ", "EQ");
    abstraction->setMeta("Veyra.DAPath", AnyValue(MString("a/b")));
    members.push_back(std::move(abstraction));
    members.push_back(std::make_unique<BindingDefinition>(context.get(), "Gain", "EQ", "gain", 0xDu,
                                                          DAParameterIndex(7, 9), "x * 2"));
    members.push_back(std::make_unique<AttributeValueDefinition>(context.get(), "Max", "10"));
    members.push_back(
        std::make_unique<DAParameterValueDefinition>(context.get(), "EQ", "freq", DAParameterIndex(1, 2), "f()", true));
    members.push_back(std::make_unique<EnumDefinition>(context.get(), "Off", false));

    for (const auto& member : members) {
        std::unique_ptr<StructureMember> copy = roundTrip(*member, context.get());
        ASSERT_EQ(copy->getKind(), member->getKind());
        // Comparing bytes cannot reveal a field that is lost in both writing and reading, so some
        // fields are also read back one by one afterwards.
        EXPECT_EQ(memberBytes(*copy), memberBytes(*member)) << "kind " << member->getKind();
    }

    auto binding = roundTrip(*members[2], context.get());
    auto& read = dynamic_cast<BindingDefinition&>(*binding);
    EXPECT_EQ(read.getParameterName(), "Gain");
    EXPECT_EQ(read.getDeviceAbstractionName(), "EQ");
    EXPECT_EQ(read.getDAParameterName(), "gain");
    EXPECT_EQ(read.getFlags(), 0xDu);
    EXPECT_EQ(read.getIndex(), DAParameterIndex(7, 9));
    EXPECT_EQ(read.getScript(), "x * 2");
    auto value = roundTrip(*members[4], context.get());
    EXPECT_TRUE(dynamic_cast<DAParameterValueDefinition&>(*value).isScripted());
    EXPECT_EQ(dynamic_cast<DAParameterValueDefinition&>(*value).getIndex(), DAParameterIndex(1, 2));
}

TEST_F(ObjectDefinitionsTest, ReleasingBuildMembersKeepsStructureAndLookUps)
{
    ModelObjectStructure structure(context.get());
    // The first pair shifts parameter ids: the first channel starts at 100 and the second at 110.
    MemberGroup* group = add<MemberGroup>(structure, MemberGroup::PerChannel, 0, "Chan", "", "", StartDelta(100, 10),
                                          StartDelta(), StartDelta(), StartDelta());
    group->setCount(2);
    TestParameterDefinition* parameter = add<TestParameterDefinition>(*group, 4, "Gain");
    add<EnumDefinition>(*parameter, "Off", false);
    add<BindingDefinition>(*group, "Gain", "EQ", "gain", 2u, DAParameterIndex(), "");
    add<DAParameterValueDefinition>(structure, "EQ", "gain", DAParameterIndex(), "1", false);
    add<InputDefinition>(structure, "In", 1u);
    // The binding, the abstraction value and the enumeration text go. The structure drops from
    // three children to two, the group from two to one, and the group and parameter themselves
    // stay, so their raw pointers remain usable below.
    structure.releaseBuildMembers();
    ASSERT_EQ(structure.getChildren().size(), 2u);
    EXPECT_EQ(group->getChildren().size(), 1u);
    EXPECT_TRUE(parameter->getChildren().empty());
    MemberInfo info;
    // Id 114 is 100 + 10 * 1 + 4, that is parameter 4 in the second channel. The lookup has to
    // work from the group's offsets after the release.
    ASSERT_TRUE(group->describeParameter(114, info));
    EXPECT_EQ(info.composeFullName(), "Chan 2 Gain");
}

} // namespace
