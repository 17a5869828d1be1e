#include "definitions/expandinfomember.h"
#include "definitions/memberinfo.h"
#include "definitiontree_support.h"
#include "libcontext_test_support.h"
#include "runtime/libcontext.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Veyra;
using namespace DefinitionTreeTest;
using Calls = std::vector<std::string>;

namespace {

class DefinitionBuild : public VeyraTest::LibContextTest {
protected:
    ProbeMember* probe(StructureMember& parent, std::uint32_t kind, const std::string& tag,
                       const std::string& condition = "")
    {
        auto member = std::make_unique<ProbeMember>(context.get(), kind, tag);
        member->setCondition(condition);
        ProbeMember* raw = member.get();
        parent.addChild(std::move(member));
        return raw;
    }
};

} // namespace

TEST_F(DefinitionBuild, EachSkipBitLeavesOutItsKindWithItsWholeSubtree)
{
    for (std::uint32_t kind = 1; kind <= MemberKind::Last; ++kind) {
        const std::uint32_t bit = MemberKind::exclusionBit(kind);
        if (bit == 0)
            continue;
        RecordingStructure structure(context.get());
        ProbeMember* member = probe(structure, kind, "member");
        probe(*member, MemberKind::MemberGroup, "child");
        probe(structure, MemberKind::MemberGroup, "sibling");
        BuildTarget target(context.get());

        target.expand(structure, bit);
        EXPECT_EQ(structure.calls, (Calls{"sibling @0,0"})) << "kind " << kind;
        structure.calls.clear();
        target.expand(structure, ~bit); // every other bit set: groups still walk
        EXPECT_EQ(structure.calls, (Calls{"member @0,0", "child @0,0", "sibling @0,0"})) << "kind " << kind;
    }
}

TEST_F(DefinitionBuild, TheMaskReachesParametersAndAttributes)
{
    RecordingStructure structure(context.get());
    add<TestParameterDefinition>(structure, std::uint16_t{4}, "Gain");
    add<TestAttributeDefinition>(structure, std::uint16_t{2}, "Mode");
    BuildTarget target(context.get());
    target.expand(structure, 0x1);
    EXPECT_EQ(structure.calls, (Calls{"+attribute 2 'Mode'", "-attribute 2 'Mode'"}));
    EXPECT_TRUE(target.object->hasAttribute("Mode"));
    EXPECT_FALSE(target.object->hasParameter(4, internalCaller));
    structure.calls.clear();
    target.expand(structure, 0x8000);
    EXPECT_EQ(structure.calls, (Calls{"+parameter 4 'Gain' ''", "-parameter 4 'Gain' ''"}));
    EXPECT_EQ(target.object->getParameterId("Gain", internalCaller), 4);
}

TEST_F(DefinitionBuild, ConditionsTrueFalseAndInvalid)
{
    struct Case {
        const char* condition;
        bool holds;
    };
    const Case cases[] = {
        {"", true},
        {"1", true},
        {"0", false},
        {"false", false},
        {"true", true},
        {"level > 3", true},
        {"level < 3", false},
        {"0/0", true},
        {"'0'", false},
        {"'abc'", true},
        {"nil", true},
        {"this is not lua", true},
        {"unknown + 1", true},
        {"level == 5 and 0", false},
    };
    for (const Case& c : cases) {
        RecordingStructure structure(context.get());
        ProbeMember* member = probe(structure, MemberKind::MemberGroup, "member", c.condition);
        probe(*member, MemberKind::If, "child");
        BuildTarget target(context.get());
        target.object->setMeta("level", AnyValue(5));
        target.expand(structure);
        const Calls expected = c.holds ? Calls{"member @0,0", "child @0,0"} : Calls{};
        EXPECT_EQ(structure.calls, expected) << c.condition;
        EXPECT_EQ(member->checkCondition(false), c.holds) << c.condition;
    }
    // The interpreter is still usable after the failures.
    RecordingStructure structure(context.get());
    probe(structure, MemberKind::If, "after", "2 > 1");
    BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(structure.calls, (Calls{"after @0,0"}));
}

TEST_F(DefinitionBuild, ConditionsAreEvaluatedAfreshOnEveryBuildAndCachedBetween)
{
    RecordingStructure structure(context.get());
    ProbeMember* member = probe(structure, MemberKind::If, "member", "level > 3");
    BuildTarget target(context.get());
    target.object->setMeta("level", AnyValue(5));
    target.expand(structure);
    EXPECT_EQ(structure.calls.size(), 1u);
    target.object->setMeta("level", AnyValue(1));
    EXPECT_TRUE(member->checkCondition(false)); // the last result, not evaluated
    structure.calls.clear();
    target.expand(structure);
    EXPECT_TRUE(structure.calls.empty());
    EXPECT_FALSE(member->checkCondition(false));
    target.object->setMeta("level", AnyValue(9));
    target.expand(structure);
    EXPECT_EQ(structure.calls.size(), 1u);
}

TEST_F(DefinitionBuild, ConditionsSeeTheVariablesOfEnclosingMembersFirst)
{
    class Scope : public ProbeMember {
    public:
        using ProbeMember::ProbeMember;
        AnyValue getVariable(const std::string&) override { return AnyValue(0); }
        bool hasVariable(const std::string& name) override { return name == "level"; }
    };
    RecordingStructure structure(context.get());
    auto scope = std::make_unique<Scope>(context.get(), MemberKind::If, "scope");
    probe(*scope, MemberKind::If, "inner", "level > 3");
    structure.addChild(std::move(scope));
    probe(structure, MemberKind::If, "outer", "level > 3");
    BuildTarget target(context.get());
    target.object->setMeta("level", AnyValue(5));
    target.expand(structure);
    EXPECT_EQ(structure.calls, (Calls{"scope @0,0", "outer @0,0"}));
}

TEST_F(DefinitionBuild, ExpandInfoSetsAnOffsetForTheSiblingsAfterIt)
{
    RecordingStructure structure(context.get());
    probe(structure, MemberKind::If, "before");
    add<ExpandInfoMember>(structure, std::uint32_t{0}, "base * 2 + 1");
    probe(structure, MemberKind::If, "after");
    auto* fixed = add<ExpandInfoMember>(structure, std::uint32_t{1}, "");
    fixed->setValue(7);
    auto* group = probe(structure, MemberKind::MemberGroup, "group");
    add<ExpandInfoMember>(*group, std::uint32_t{0}, "-1.9"); // truncated toward zero
    probe(*group, MemberKind::If, "inner");
    add<ExpandInfoMember>(structure, std::uint32_t{4}, "123"); // no such slot
    probe(structure, MemberKind::If, "last");
    BuildTarget target(context.get());
    target.object->setMeta("base", AnyValue(20));
    target.expand(structure, 0, ExpandOffsets{{3, 4, 0, 0}});
    EXPECT_EQ(structure.calls,
              (Calls{"before @3,4", "after @41,4", "group @41,7", "inner @4294967295,7", "last @41,7"}));
}

TEST_F(DefinitionBuild, ParameterIdsFromOffsetsAndFreeSearch)
{
    RecordingStructure structure(context.get());
    add<TestParameterDefinition>(structure, std::uint16_t{10}, "Wrapped");
    add<TestParameterDefinition>(structure, ParameterDefinitionBase::FreeId, "Free");
    add<TestAttributeDefinition>(structure, AttributeDefinitionBase::FreeId, "Auto");
    add<TestAttributeDefinition>(structure, std::uint16_t{5}, "Offset");
    BuildTarget target(context.get());
    target.addParameters({0, 1, 3});
    target.expand(structure, 0, ExpandOffsets{{65530, 0, 0, 0}});
    EXPECT_EQ(structure.calls,
              (Calls{"+parameter 4 'Wrapped' ''", "-parameter 4 'Wrapped' ''", "+parameter 2 'Free' ''",
                     "-parameter 2 'Free' ''", "+attribute 32768 'Auto'", "-attribute 32768 'Auto'",
                     "+attribute 65535 'Offset'", "-attribute 65535 'Offset'"}));
    EXPECT_EQ(target.object->getParameter(4, internalCaller)->getName(), "Wrapped");
    EXPECT_EQ(target.object->getParameter(2, internalCaller)->getName(), "Free");
    EXPECT_EQ(target.object->getAttribute(32768)->getName(), "Auto");
    EXPECT_EQ(target.object->getAttribute(65535)->getName(), "Offset");
}

TEST_F(DefinitionBuild, FreeIdSearchesEndWithAnErrorWhenEveryIdIsTaken)
{
    std::vector<std::uint16_t> allButLast;
    for (std::uint32_t id = 0; id < 0xFFFF; ++id)
        allButLast.push_back(static_cast<std::uint16_t>(id));
    std::vector<std::uint16_t> upperAttributes;
    for (std::uint32_t id = 0x8000; id <= 0xFFFF; ++id)
        upperAttributes.push_back(static_cast<std::uint16_t>(id));
    RecordingStructure parameterStructure(context.get());
    add<TestParameterDefinition>(parameterStructure, ParameterDefinitionBase::FreeId, "P");
    RecordingStructure attributeStructure(context.get());
    add<TestAttributeDefinition>(attributeStructure, AttributeDefinitionBase::FreeId, "A");
    BuildTarget full(context.get());
    full.addParameters(allButLast);
    full.addParameters({0xFFFF});
    full.addAttributes(upperAttributes);
    EXPECT_THROW(full.expand(parameterStructure), VeyraException);
    EXPECT_TRUE(parameterStructure.calls.empty());
    EXPECT_THROW(full.expand(attributeStructure), VeyraException);

    // The last id of the range is still found.
    BuildTarget nearlyFull(context.get());
    nearlyFull.addParameters(allButLast);
    nearlyFull.expand(parameterStructure);
    EXPECT_EQ(parameterStructure.calls.front(), "+parameter 65535 'P' ''");
    EXPECT_EQ(nearlyFull.object->getParameterId("P", internalCaller), 0xFFFF);

    // A search needs the object being built.
    RecordingStructure orphan(context.get());
    TestParameterDefinition lonely(context.get(), ParameterDefinitionBase::FreeId, "P");
    MemberInfo info;
    EXPECT_THROW(lonely.build(&orphan, {}, info, true), ParentPoNotSetException);
}

TEST_F(DefinitionBuild, NamesAndAliasesExpandUnderTheGroups)
{
    RecordingStructure structure(context.get());
    add<TestParameterDefinition>(structure, std::uint16_t{1}, "Gain", "G");
    add<TestParameterDefinition>(structure, std::uint16_t{2}, "band::Q", "");
    add<TestAttributeDefinition>(structure, std::uint16_t{3}, "Label");
    MemberInfo info;
    info.setPrefix(MemberInfo::Channel, "Chan");
    info.setSpace(MemberInfo::Channel, "_");
    info.setDelimiter(MemberInfo::Channel, "_");
    info.setIndex(MemberInfo::Channel, 1, 1);
    BuildTarget target(context.get());
    ModelObjectSettings settings;
    target.expand(structure, settings, {}, info);
    EXPECT_EQ(structure.calls, (Calls{"+parameter 1 'Chan_2_Gain' 'Chan_2_G'", "-parameter 1 'Chan_2_Gain' 'Chan_2_G'",
                                      "+parameter 2 ' Q' ''", "-parameter 2 ' Q' ''", "+attribute 3 'Chan_2_Label'",
                                      "-attribute 3 'Chan_2_Label'"}));
}

TEST_F(DefinitionBuild, ChildrenOfAParameterGetACopyOfTheInfoAndAttributesShareTheirs)
{
    class Renamer : public ProbeMember {
    public:
        using ProbeMember::ProbeMember;
        void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override
        {
            info.setPrefix(MemberInfo::OwnName, "changed");
            ProbeMember::build(target, offsets, info, recompute);
        }
    };
    RecordingStructure structure(context.get());
    auto* parameter = add<TestParameterDefinition>(structure, std::uint16_t{1}, "P");
    parameter->addChild(std::make_unique<Renamer>(context.get(), MemberKind::If, "under parameter"));
    auto* attribute = add<TestAttributeDefinition>(structure, std::uint16_t{2}, "A");
    attribute->addChild(std::make_unique<Renamer>(context.get(), MemberKind::If, "under attribute"));
    BuildTarget target(context.get());
    ModelObjectSettings settings;
    MemberInfo info;
    target.expand(structure, settings, {}, info);
    // The parameter's child changed only its copy; the attribute's child wrote into the info
    // the attribute received, and the end call keeps the full name composed at begin.
    EXPECT_EQ(structure.lastInfo.getPrefix(MemberInfo::OwnName), "");
    EXPECT_EQ(info.getPrefix(MemberInfo::OwnName), "changed");
    ASSERT_EQ(structure.calls.size(), 6u);
    EXPECT_EQ(structure.calls[5], "-attribute 2 'A'");
}

TEST_F(DefinitionBuild, ModelErrorsNameThePathOfAliases)
{
    RecordingStructure structure(context.get());
    structure.setAlias("Root");
    ProbeMember* outer = probe(structure, MemberKind::MemberGroup, "outer");
    outer->setAlias("Outer");
    ProbeMember* inner = probe(*outer, MemberKind::If, "inner");
    inner->setAlias("Inner");
    ProbeMember* failing = probe(*inner, MemberKind::If, "failing");
    failing->setAlias("Leaf");
    failing->failWith = "broken";
    BuildTarget target(context.get());
    try {
        target.expand(structure);
        FAIL() << "no error";
    } catch (const VeyraException& e) {
        EXPECT_EQ(e.getMessage(), "broken\nLeaf\nInner\nOuter\nRoot");
    }

    // Members without an alias add empty lines; other exceptions pass unchanged.
    RecordingStructure plain(context.get());
    ProbeMember* group = probe(plain, MemberKind::MemberGroup, "group");
    probe(*group, MemberKind::If, "failing")->failWith = "bad";
    try {
        target.expand(plain);
        FAIL() << "no error";
    } catch (const VeyraException& e) {
        EXPECT_EQ(e.getMessage(), "bad\n\n\n");
    }
}
