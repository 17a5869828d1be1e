#include "definitions/membergroup.h"
#include "definitions/objectdefinition.h"
#include "objectdefinitions_doubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ObjectDefinitionTest;

namespace {

class ObjectDefinitionsTest : public ContextTest {
protected:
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
    TracingStructure structure(context.get());
    add<DeviceAbstractionDefinition>(structure, DeviceAbstractionDefinition::FreeId, "PEQ", "EQ");
    add<DeviceAbstractionDefinition>(structure, DeviceAbstractionDefinition::FreeId, "PEQ", "EQ2");
    MemberGroup* group = channels(structure, 2, StartDelta(10, 1));
    DeviceAbstractionDefinition* fixed = add<DeviceAbstractionDefinition>(*group, 5u, "Delay", "Delay");
    auto probe = std::make_unique<ProbeMember>(context.get(), MemberKind::If, "sees id 5");
    probe->setCondition("id == 5");
    fixed->addChild(std::move(probe));
    NamedObject object;
    structure.expandInto(&object);
    EXPECT_EQ(structure.calls,
              (Calls{"+da 2147483648 EQ", "-da 2147483648 EQ", "+da 2147483649 EQ2", "-da 2147483649 EQ2",
                     "+da 15 Chan_1_Delay", "sees id 5 @0,10", "-da 15 Chan_1_Delay", "+da 16 Chan_2_Delay",
                     "sees id 5 @1,11", "-da 16 Chan_2_Delay"}));
    EXPECT_EQ(fixed->getVariable("id").getType(), 5); // ULong
    EXPECT_EQ(fixed->getVariable("id").toDouble(), 5.0);
}

TEST_F(ObjectDefinitionsTest, BindingsResolveNamesAndTakeTheGroupIndexOffsets)
{
    TracingStructure structure(context.get());
    MemberGroup* group = channels(structure, 2, StartDelta(), StartDelta(0, 1), StartDelta(4, 2));
    add<BindingDefinition>(*group, "Gain", "channel::EQ", "gain", BindingDefinition::OnChange, DAParameterIndex(10, 20),
                           "");
    NamedObject object;
    object.parameterNames = {{"Chan_1_Gain", 7}, {"Chan_2_Gain", 8}};
    object.abstractionNames = {{"Chan_1_EQ", 0x80000000u}, {"Chan_2_EQ", 0x80000001u}};
    structure.expandInto(&object);
    EXPECT_EQ(structure.calls, (Calls{"binding 7 2147483648 [10,24]", "binding 8 2147483649 [11,26]"}));

    // An unknown name fails in the object, with the path of aliases added on the way out.
    TracingStructure broken(context.get());
    MemberGroup* outer = channels(broken, 1);
    outer->setAlias("group");
    auto* binding = add<BindingDefinition>(*outer, "Missing", "EQ", "gain", 2u, DAParameterIndex(), "");
    binding->setAlias("binding");
    try {
        broken.expandInto(&object);
        FAIL() << "no error";
    } catch (const BadParameterException& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("Chan_1_Missing\nbinding\ngroup"));
    }
}

TEST_F(ObjectDefinitionsTest, AbstractionValuesForUnknownAbstractionsAreSkipped)
{
    TracingStructure structure(context.get());
    MemberGroup* group = channels(structure, 2, StartDelta(), StartDelta(1, 1), StartDelta(0, 0));
    add<DAParameterValueDefinition>(*group, "EQ", "gain", DAParameterIndex(2, 3), "1.5", false);
    NamedObject object;
    object.abstractionNames = {{"Chan_2_EQ", 0x80000004u}};
    structure.expandInto(&object);
    EXPECT_EQ(structure.calls, (Calls{"davalue 2147483652 [4,3]"}));
}

TEST_F(ObjectDefinitionsTest, AbstractionValuesReachTheControlAsNumberOrText)
{
    struct Case {
        const char* value;
        bool scripted;
        std::string expected;
    };
    const Case cases[] = {
        {"1.5", false, "text 9 '1.5' [1,2]"},         {"3 * 4", true, "value 9 12.000000 [1,2]"},
        {"1 < 2", true, "value 9 1.000000 [1,2]"},    {"'on' .. 'e'", true, "text 9 'one' [1,2]"},
        {"this is not lua", true, "text 9 '' [1,2]"},
    };
    for (const Case& c : cases) {
        DAParameterValueDefinition definition(context.get(), "EQ", "gain", DAParameterIndex(), c.value, c.scripted);
        RecordingAbstraction abstraction;
        definition.applyValue(context.get(), &abstraction, 9, DAParameterIndex(1, 2));
        EXPECT_EQ(abstraction.calls, (std::vector<std::string>{c.expected})) << c.value;
    }
}

TEST_F(ObjectDefinitionsTest, AttributeValuesHandNumbersAndTextsToTheStructure)
{
    TracingStructure structure(context.get());
    add<AttributeValueDefinition>(structure, "Min", "2 + 5");
    add<AttributeValueDefinition>(structure, "Default", "'loud'");
    add<AttributeValueDefinition>(structure, "Max", "((");
    NamedObject object;
    structure.expandInto(&object);
    EXPECT_EQ(structure.calls, (Calls{"valuenumber 7.000000", "valuetext loud", "valuetext "}));
}

TEST_F(ObjectDefinitionsTest, EnumerationTextsLiteralOrScripted)
{
    TracingStructure structure(context.get());
    add<EnumDefinition>(structure, "Off", false);
    add<EnumDefinition>(structure, "'O' .. 'n'", true);
    add<EnumDefinition>(structure, "1 +", true);
    NamedObject object;
    structure.expandInto(&object);
    EXPECT_EQ(structure.calls, (Calls{"enum Off", "enum On", "enum "}));
    // Literal texts are not evaluated.
    EXPECT_EQ(EnumDefinition(context.get(), "'x'", false).getText(), "'x'");
}

TEST_F(ObjectDefinitionsTest, SubObjectsExpandNamesButNeverInventAnAlias)
{
    TracingStructure structure(context.get());
    MemberGroup* group = channels(structure, 2);
    ModelObjectDefinition* child = add<ModelObjectDefinition>(*group, "tavrin.common.array", "Array", "");
    add<ModelObjectDefinition>(*group, "Odalin.EQ", "EQ", "Equaliser");
    add<EnumDefinition>(*child, "inside", false);
    NamedObject object;
    structure.expandInto(&object);
    EXPECT_EQ(structure.calls, (Calls{"+object Chan_1_Array ''", "enum inside", "-object Chan_1_Array ''",
                                      "+object Chan_1_EQ 'Chan_1_Equaliser'", "-object Chan_1_EQ 'Chan_1_Equaliser'",
                                      "+object Chan_2_Array ''", "enum inside", "-object Chan_2_Array ''",
                                      "+object Chan_2_EQ 'Chan_2_Equaliser'", "-object Chan_2_EQ 'Chan_2_Equaliser'"}));
}

TEST_F(ObjectDefinitionsTest, EachKindHonoursItsSkipBit)
{
    struct Case {
        std::uint32_t kind;
        const char* call; // the call the kind makes when built
    };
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
            TracingStructure structure(context.get());
            add<DeviceAbstractionDefinition>(structure, 3u, "PEQ", "EQ");
            add<ModelObjectDefinition>(structure, "Class", "Sub", "");
            add<DAParameterValueDefinition>(structure, "EQ", "gain", DAParameterIndex(), "1", false);
            add<BindingDefinition>(structure, "Gain", "EQ", "gain", 2u, DAParameterIndex(), "");
            add<EnumDefinition>(structure, "E", false);
            add<AttributeValueDefinition>(structure, "Min", "1");
            NamedObject object;
            object.parameterNames = {{"Gain", 1}};
            object.abstractionNames = {{"EQ", 3}};
            structure.expandInto(&object, skip ? MemberKind::exclusionBit(c.kind) : 0);
            const bool made =
                std::find(structure.calls.begin(), structure.calls.end(), c.call) != structure.calls.end();
            EXPECT_EQ(made, !skip) << "kind " << c.kind << (skip ? " skipped" : "");
        }
    }
}

TEST_F(ObjectDefinitionsTest, StreamRoundTripsOfObjectAndAbstractionDefinitions)
{
    std::vector<std::unique_ptr<StructureMember>> members;
    auto object = std::make_unique<ModelObjectDefinition>(context.get(), "Odalin.EQ", "EQ", "Equaliser");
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
    TracingStructure structure(context.get());
    MemberGroup* group = add<MemberGroup>(structure, MemberGroup::PerChannel, 0, "Chan", "", "", StartDelta(100, 10),
                                          StartDelta(), StartDelta(), StartDelta());
    group->setCount(2);
    NamedParameter* parameter = add<NamedParameter>(*group, 4, "Gain");
    add<EnumDefinition>(*parameter, "Off", false);
    add<BindingDefinition>(*group, "Gain", "EQ", "gain", 2u, DAParameterIndex(), "");
    add<DAParameterValueDefinition>(structure, "EQ", "gain", DAParameterIndex(), "1", false);
    add<InputDefinition>(structure, "In", 1u);
    structure.releaseBuildMembers();
    ASSERT_EQ(structure.getChildren().size(), 2u);
    EXPECT_EQ(group->getChildren().size(), 1u);
    EXPECT_TRUE(parameter->getChildren().empty());
    MemberInfo info;
    ASSERT_TRUE(structure.describeParameter(114, info));
    EXPECT_EQ(info.composeFullName(), "Chan 2 Gain");
}

} // namespace
