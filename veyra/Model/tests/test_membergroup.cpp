/*
 * Tests groups that repeat their child members once per channel, slot, band or loop step, and
 * conditional members that build or skip theirs. A test assembles a structure, expands it into a
 * BuildTarget and compares the recorded calls, whose ids and names derive from the instance index.
 * The reverse direction is checked as well, from a parameter id to a name and from a name to an
 * id. Count and names are set directly or computed by scripts during the build, so object data
 * that a script reads must be in place before expand. Stream tests cover the saved form and its
 * older version.
 */
#include "definitions/membergroup.h"
#include "definitions/objectdefinition.h"
#include "definitions/parameterdefinition.h"
#include "objectdefinitions_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ObjectDefinitionTest;

namespace {

class MemberGroupTest : public ContextTest {
protected:
    // Adds a group to the parent and returns a plain pointer to it for further setup. A StartDelta
    // holds a start and a step, so instance i gets start + i * step. The default is start 0 and
    // step 1, which keeps the ids of repeated children apart.
    MemberGroup* group(StructureMember& parent, std::uint32_t category, const std::string& name,
                       StartDelta parameterIds = {}, const std::string& numberScript = "",
                       const std::string& enumerationScript = "")
    {
        // Both position steps are 0, so the instances do not move in x or y.
        return add<MemberGroup>(parent, category, 0, name, numberScript, enumerationScript, parameterIds, StartDelta(),
                                StartDelta(0, 0), StartDelta(0, 0));
    }

    // The names of the parameters a build created, in order.
    static std::vector<std::string> parameterNames(const Calls& calls)
    {
        // A recorded call reads like "+parameter 6 'Phase' ''". The prefix test skips the matching
        // "-parameter" line, so a parameter is listed once, and the name is the text between the
        // first two quotes. Here these are at 13 and 19, which leaves 19 - 13 - 1 = 5 characters.
        std::vector<std::string> names;
        for (const std::string& call : calls)
            if (call.rfind("+parameter ", 0) == 0) {
                const auto open = call.find('\'');
                names.push_back(call.substr(open + 1, call.find('\'', open + 1) - open - 1));
            }
        return names;
    }
};

TEST_F(MemberGroupTest, PerChannelGroupNumbersAndNamesItsInstancesBothWays)
{
    RecordingStructure structure(context.get());
    // Instance i starts at 100 + 20i and the child adds its own 10, which gives 110 and 130. The
    // default separators are underscores on both sides of the number.
    MemberGroup* channels = group(structure, MemberGroup::PerChannel, "Chan", StartDelta(100, 20));
    channels->setCount(2);
    add<TestParameterDefinition>(*channels, 10, "Gain");
    BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(structure.calls, (Calls{"+parameter 110 'Chan_1_Gain' ''", "-parameter 110 'Chan_1_Gain' ''",
                                      "+parameter 130 'Chan_2_Gain' ''", "-parameter 130 'Chan_2_Gain' ''"}));
    // The index is left one past the last instance once the build ends.
    EXPECT_EQ(channels->getCurrentIndex(), 2u);

    // Reverse: the instance is numbered from 1 with the separators of the info given.
    MemberInfo info;
    // 130 is 100 + 1 * 20 + 10, so index 1, shown as number 2. A fresh MemberInfo joins the parts
    // with spaces, whatever separators the group itself uses.
    ASSERT_TRUE(structure.describeParameter(130, info));
    EXPECT_EQ(info.composeFullName(), "Chan 2 Gain");
    MemberInfo first;
    ASSERT_TRUE(structure.describeParameter(110, first));
    EXPECT_EQ(first.composeFullName(), "Chan 1 Gain");
    // 100 and 120 are the starts of the two instances, where no child has offset 0. 150 would
    // belong to a third instance, beyond the count of 2, and 9 lies below the first start.
    for (std::uint16_t missing : {100, 120, 150, 9}) {
        MemberInfo unused;
        EXPECT_FALSE(structure.describeParameter(missing, unused)) << missing;
    }

    std::int32_t id = -1;
    // Names are accepted with the group's underscores and, further down, with spaces.
    ASSERT_TRUE(structure.resolveParameterId("Chan_2_Gain", id));
    EXPECT_EQ(id, 130);
    ASSERT_TRUE(structure.resolveParameterId("Chan 1 Gain", id));
    EXPECT_EQ(id, 110);
    // Numbers outside 1 to the count are refused, as are a missing prefix, a non-number and an
    // unknown child. The twenty-digit number must fail too, not wrap round into a valid instance.
    for (const char* unknown : {"Chan_3_Gain", "Chan_0_Gain", "Gain", "Chan_x_Gain", "Chan", "Chan_",
                                "Chan_99999999999999999999_Gain", "Chan_1_Level"}) {
        std::int32_t untouched = -1;
        EXPECT_FALSE(structure.resolveParameterId(unknown, untouched)) << unknown;
    }
}

TEST_F(MemberGroupTest, InstanceNamesByCategoryCountAndEnumerations)
{
    struct Case {
        std::uint32_t category;
        const char* name;
        std::uint32_t count;
        std::uint32_t startNumber;
        const char* enumerations; // null: none given
        std::vector<std::string> expected;
    };
    // Numbered names put the group and number in front, as in Band_5_Gain, while named instances
    // and loops append theirs, as in Gain_L or Gain_0. Slots have built-in names for the counts 3
    // and 8, none at all for a count of 1, and fall back to numbers at 9. In an enumeration text
    // "|" separates alternatives and "," the names within one, so a count of 2 picks "B,X" from
    // "A|B,X|D,E,F".
    const Case cases[] = {
        {MemberGroup::PerSlot, "Slot", 3, 1, nullptr, {"Gain_L", "Gain_R", "Gain_Sub"}},
        {MemberGroup::PerSlot, "Slot", 1, 1, nullptr, {"Gain"}},
        {MemberGroup::PerSlot,
         "Slot",
         8,
         1,
         nullptr,
         {"Gain_Front L", "Gain_Front R", "Gain_Front Center", "Gain_Side L", "Gain_Side R", "Gain_Back L",
          "Gain_Back R", "Gain_Sub"}},
        {MemberGroup::PerSlot,
         "Slot",
         9,
         1,
         nullptr,
         {"Slot_1_Gain", "Slot_2_Gain", "Slot_3_Gain", "Slot_4_Gain", "Slot_5_Gain", "Slot_6_Gain", "Slot_7_Gain",
          "Slot_8_Gain", "Slot_9_Gain"}},
        {MemberGroup::PerChannel, "Chan", 2, 1, "A|B,X|D,E,F", {"Gain_B", "Gain_X"}},
        // Fewer alternatives than the count: the last one; its missing names add nothing.
        {MemberGroup::PerChannel, "Chan", 4, 1, "A|B,X|D,E,F", {"Gain_D", "Gain_E", "Gain_F", "Gain"}},
        {MemberGroup::PerSlot, "Slot", 2, 1, "Left,Right", {"Gain_Left", "Gain_Right"}},
        {MemberGroup::Loop, "Loop", 3, 0, nullptr, {"Gain_0", "Gain_1", "Gain_2"}},
        {MemberGroup::PerBand, "Band", 2, 5, nullptr, {"Band_5_Gain", "Band_6_Gain"}},
        {MemberGroup::PerGroup, "Group", 0, 1, nullptr, {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own structure, since the recorded calls and the added groups would
        // otherwise pile up.
        RecordingStructure structure(context.get());
        MemberGroup* repeated = group(structure, c.category, c.name);
        repeated->setCount(c.count);
        repeated->setStartNumber(c.startNumber);
        if (c.enumerations)
            repeated->setEnumerations(c.enumerations);
        add<TestParameterDefinition>(*repeated, 0, "Gain");
        BuildTarget target(context.get());
        target.expand(structure);
        EXPECT_EQ(parameterNames(structure.calls), c.expected)
            << c.name << " count " << c.count << " enums " << (c.enumerations ? c.enumerations : "-");
    }

    // A fifth instance would be named "Gain" again: the object refuses the second one.
    RecordingStructure structure(context.get());
    // The names D, E and F run out after three instances. The fourth is plain "Gain" and is still
    // accepted; the fifth repeats that name and makes the build throw.
    MemberGroup* repeated = group(structure, MemberGroup::PerChannel, "Chan");
    repeated->setCount(5);
    repeated->setEnumerations("A|B,X|D,E,F");
    add<TestParameterDefinition>(*repeated, 0, "Gain");
    BuildTarget target(context.get());
    EXPECT_THROW(target.expand(structure), DuplicateParameterException);
    // The parameter created before the failure stays in the object. It belongs to index 3, and
    // with start 0, step 1 and child id 0 its id is 3.
    EXPECT_EQ(target.object->getParameterId("Gain", internalCaller), 3);
}

TEST_F(MemberGroupTest, SpaceAndDelimiterShapeTheName)
{
    RecordingStructure structure(context.get());
    MemberGroup* channels = group(structure, MemberGroup::PerChannel, "Ch");
    channels->setCount(1);
    // The space goes between group name and number, the delimiter between number and member: "Ch"
    // + " #" + "1" + ": " + "Gain".
    channels->setSpace(" #");
    channels->setDelimiter(": ");
    add<TestParameterDefinition>(*channels, 0, "Gain");
    BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(parameterNames(structure.calls), (std::vector<std::string>{"Ch #1: Gain"}));
}

TEST_F(MemberGroupTest, CountAndNamesFromScriptsAndTheInstanceAsAVariable)
{
    RecordingStructure structure(context.get());
    // Both the count and the names come from scripts here. The enumeration script is a quoted
    // string, so it evaluates to the text P|Q,R, and a count of 2 selects Q and R.
    MemberGroup* channels =
        add<MemberGroup>(structure, MemberGroup::PerChannel, 0, "Chan", "NumChans", "'P|Q,R'", StartDelta(100, 20),
                         StartDelta(10, 5), StartDelta(0, 1), StartDelta(7, 0));
    add<TestParameterDefinition>(*channels, 1, "Gain");
    auto probe = std::make_unique<ProbeMember>(context.get(), MemberKind::If, "second");
    // The group's name serves as a variable holding the instance number, so this condition is true
    // in the second instance alone. The probe then records the id bases it was given: 100 + 20 =
    // 120 for parameters and 10 + 5 = 15 for the device abstraction.
    probe->setCondition("Chan == 2");
    channels->addChild(std::move(probe));
    BuildTarget target(context.get());
    // Has to be set before expand, because the count script looks NumChans up during the build.
    target.object->setMeta("NumChans", AnyValue(2.0));
    target.expand(structure);
    EXPECT_EQ(structure.calls, (Calls{"+parameter 101 'Gain_Q' ''", "-parameter 101 'Gain_Q' ''",
                                      "+parameter 121 'Gain_R' ''", "-parameter 121 'Gain_R' ''", "second @120,15"}));
    EXPECT_EQ(channels->getCount(), 2u);
    EXPECT_EQ(channels->getEnumerations(), "P|Q,R");

    // The group answers for its own name and for no other group's.
    EXPECT_TRUE(channels->hasVariable("Chan"));
    EXPECT_FALSE(channels->hasVariable("Band"));
    EXPECT_EQ(channels->getVariable("Chan").toDouble(), 3.0); // start 1 + index 2 after the build
}

TEST_F(MemberGroupTest, CountScriptsThatGiveNoPositiveNumberBuildNothing)
{
    // Covers negative numbers, zero, the NaN from 0/0, a string, nil and a script that does not
    // parse. Converting a NaN, or a value such as -1, from double straight to an unsigned integer
    // is undefined in C++, so these cannot simply be cast.
    for (const char* script : {"-1", "-0.5", "0", "0/0", "'many'", "nil", "syntax error("}) {
        RecordingStructure structure(context.get());
        MemberGroup* repeated = group(structure, MemberGroup::PerChannel, "Chan", StartDelta(), script);
        // With a script present this count does not serve as a fallback: the build replaces 5 with
        // 0.
        repeated->setCount(5);
        add<TestParameterDefinition>(*repeated, 0, "Gain");
        BuildTarget target(context.get());
        target.expand(structure);
        EXPECT_TRUE(structure.calls.empty()) << script;
        EXPECT_EQ(repeated->getCount(), 0u) << script;
    }
    RecordingStructure structure(context.get());
    group(structure, MemberGroup::PerChannel, "Chan", StartDelta(), "2.9");
    BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(dynamic_cast<MemberGroup&>(*structure.getChildren()[0]).getCount(), 2u); // truncated
}

TEST_F(MemberGroupTest, CountsAboveTheLimitBuildNothingAndSaySo)
{
    // From a script, or set on the group itself (as a file or a stream would).
    const std::pair<const char*, std::uint32_t> cases[] = {{"2^32-1", 0}, {"65537", 0}, {"", 4000000000u}};
    for (const auto& [script, count] : cases) {
        SCOPED_TRACE(script);
        RecordingStructure structure(context.get());
        MemberGroup* repeated = group(structure, MemberGroup::PerChannel, "Chan", StartDelta(), script);
        if (count)
            repeated->setCount(count);
        add<TestParameterDefinition>(*repeated, 0, "Gain");
        BuildTarget target(context.get());
        // Capture must start before expand, because the refusal is reported on the error output
        // while building. No exception is thrown and the build itself carries on.
        testing::internal::CaptureStderr();
        target.expand(structure);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(structure.calls.empty());
        EXPECT_NE(logged.find("Member group Chan: "), std::string::npos) << logged;
        EXPECT_NE(logged.find("more than the 65536 allowed; none is built"), std::string::npos) << logged;
    }
    // The limit itself is built in full.
    RecordingStructure structure(context.get());
    // The group has no members, so running through all 65536 instances stays cheap and creates
    // nothing.
    MemberGroup* repeated = group(structure, MemberGroup::Loop, "Loop", StartDelta(), "65536");
    BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(repeated->getCount(), MemberGroup::MaxInstances);
    EXPECT_EQ(repeated->getVariable("Loop").toDouble(), 65537.0); // start 1 + the index after the last
}

TEST_F(MemberGroupTest, ConditionalMembersBuildOnlyWhenTheConditionHoldsButAlwaysAnswerLookUps)
{
    // Two conditional members side by side, one false and one true, show that a closed one is
    // passed over without stopping the next.
    RecordingStructure structure(context.get());
    auto* closed = add<IfDefinition>(structure);
    closed->setCondition("1 == 2");
    add<TestParameterDefinition>(*closed, 5, "Mute");
    auto* open = add<IfDefinition>(structure);
    open->setCondition("1 == 1");
    add<TestParameterDefinition>(*open, 6, "Phase");
    BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_EQ(structure.calls, (Calls{"+parameter 6 'Phase' ''", "-parameter 6 'Phase' ''"}));

    // The built object has no parameter 5, but the condition's member still names it.
    MemberInfo info;
    EXPECT_FALSE(structure.describeParameter(5, info));
    ASSERT_TRUE(closed->describeParameter(5, info));
    EXPECT_EQ(info.composeFullName(), "Mute");
    std::int32_t id = 0;
    // Looking up by name through the structure still reaches the closed member, although looking
    // up id 5 through it failed above.
    ASSERT_TRUE(structure.resolveParameterId("Mute", id));
    EXPECT_EQ(id, 5);
}

// With a step of 0 all three instances share id 100, so an id cannot tell them apart and the
// look-up settles on the first. The instance cannot be found by dividing by the step, as that
// would divide by zero.
TEST_F(MemberGroupTest, ZeroParameterStepMatchesOnlyTheStartId)
{
    RecordingStructure structure(context.get());
    MemberGroup* shared = group(structure, MemberGroup::PerChannel, "Chan", StartDelta(100, 0));
    shared->setCount(3);
    add<TestParameterDefinition>(*shared, 0, "Gain");
    MemberInfo info;
    // Nothing has been expanded in this test: the group answers from its count and its id steps
    // alone.
    ASSERT_TRUE(shared->describeParameter(100, info));
    EXPECT_EQ(info.composeFullName(), "Chan 1 Gain");
    for (std::uint16_t other : {101, 99, 0, 65535}) {
        MemberInfo unused;
        EXPECT_FALSE(shared->describeParameter(other, unused)) << other;
    }
    std::int32_t id = 0;
    // The name does identify the third instance, and its id is 100 + 2 * 0 = 100.
    ASSERT_TRUE(structure.resolveParameterId("Chan_3_Gain", id));
    EXPECT_EQ(id, 100);
}

TEST_F(MemberGroupTest, AChildFailureNamesTheChildAndStopsTheBuild)
{
    RecordingStructure structure(context.get());
    MemberGroup* channels = group(structure, MemberGroup::PerChannel, "Chan");
    channels->setCount(3);
    auto failing = std::make_unique<ProbeMember>(context.get(), MemberKind::If, "bad");
    // The probe records its call and then fails with this text. The build adds the member's alias
    // on a new line, which tells the reader which member broke.
    failing->failWith = "broken member";
    failing->setAlias("inner");
    channels->addChild(std::move(failing));
    BuildTarget target(context.get());
    try {
        target.expand(structure);
        FAIL() << "no error";
    } catch (const VeyraException& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("broken member\ninner"));
    }
    // One call for a count of 3: the error leaves the loop in the first instance.
    EXPECT_EQ(structure.calls, (Calls{"bad @0,0"}));
}

TEST_F(MemberGroupTest, StreamRoundTripKeepsEveryFieldAndOldStreamsKeepTheDefaultSeparators)
{
    // The four steps hold the numbers 1 to 8 and the other fields differ from their defaults, so a
    // field that is swapped or left out in the stream shows up below.
    MemberGroup source(context.get(), MemberGroup::PerBand, -7, "Band", "NumBands", "names()", StartDelta(1, 2),
                       StartDelta(3, 4), StartDelta(5, 6), StartDelta(7, 8));
    source.setCount(4);
    source.setStartNumber(0);
    source.setSpace("-");
    source.setDelimiter("+");
    source.setEnumerations("a|b,c");
    source.setCondition("x > 1");
    source.addChild(std::make_unique<IfDefinition>(context.get()));

    std::unique_ptr<StructureMember> copy = roundTrip(source, context.get());
    auto* read = dynamic_cast<MemberGroup*>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getCategory(), 1u);
    EXPECT_EQ(read->getGroupId(), -7);
    EXPECT_EQ(read->getName(), "Band");
    EXPECT_EQ(read->getParameterIdStep(), StartDelta(1, 2));
    EXPECT_EQ(read->getDeviceAbstractionIdStep(), StartDelta(3, 4));
    EXPECT_EQ(read->getXStep(), StartDelta(5, 6));
    EXPECT_EQ(read->getYStep(), StartDelta(7, 8));
    EXPECT_EQ(read->getCount(), 4u);
    EXPECT_EQ(read->getNumberScript(), "NumBands");
    EXPECT_EQ(read->getEnumerationScript(), "names()");
    EXPECT_EQ(read->getEnumerations(), "a|b,c");
    EXPECT_TRUE(read->hasEnumerations());
    EXPECT_EQ(read->getStartNumber(), 0u);
    EXPECT_EQ(read->getSpace(), "-");
    EXPECT_EQ(read->getDelimiter(), "+");
    EXPECT_EQ(read->getCondition(), "x > 1");
    ASSERT_EQ(read->getChildren().size(), 1u);
    // Writing the copy again must give identical bytes, which also covers the child and whatever
    // the getters above do not reach.
    EXPECT_EQ(memberBytes(*read), memberBytes(source));

    // A version 1 stream: no alias in the member record, no space or delimiter at the end.
    MemberGroup plain(context.get());
    // With both separators empty each is stored as just its four-byte length, so together they are
    // the last 8 bytes of the record.
    plain.setSpace("");
    plain.setDelimiter("");
    std::vector<unsigned char> bytes = memberBytes(plain);
    bytes.erase(bytes.end() - 8, bytes.end());           // the two empty strings
    bytes.erase(bytes.begin() + 12, bytes.begin() + 16); // kind, meta count, condition, then the alias
    // The stream reports version 1, which tells the reader to expect neither the alias nor the
    // separators.
    VersionedStream old(1);
    old.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::unique_ptr<StructureMember> fromOld = StructureMember::readMember(old, context.get());
    // The reader must use up the old record exactly. Asking for a field that version 1 lacks would
    // shift what follows or run past the end.
    EXPECT_EQ(old.getPosition(), old.size());
    auto* oldGroup = dynamic_cast<MemberGroup*>(fromOld.get());
    ASSERT_NE(oldGroup, nullptr);
    // The underscores come from the group's own defaults, not from the empty strings set on the
    // source, which were cut out of the stream.
    EXPECT_EQ(oldGroup->getSpace(), "_");
    EXPECT_EQ(oldGroup->getDelimiter(), "_");
    EXPECT_EQ(oldGroup->getName(), "Chan");
}

TEST_F(MemberGroupTest, ATruncatedGroupRecordFailsCleanly)
{
    MemberGroup source(context.get());
    std::vector<unsigned char> bytes = memberBytes(source);
    // The cuts fall right after the member kind, further into the record, and one byte before its
    // end. Each must throw instead of returning a half-read group.
    for (std::size_t keep : {std::size_t{4}, std::size_t{20}, bytes.size() - 1}) {
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<std::uint32_t>(keep));
        EXPECT_THROW(StructureMember::readMember(stream, context.get()), VeyraException) << keep;
    }
}

} // namespace

namespace {

TEST_F(MemberGroupTest, ReverseLookUpsWorkOnACopyOfATypedClassStructure)
{
    ModelObjectStructure structure(context.get());
    MemberGroup* channels = group(structure, MemberGroup::PerChannel, "Chan", StartDelta(100, 20));
    channels->setCount(2);
    auto gain = std::make_unique<ParameterDefinition<float>>(context.get());
    gain->init(context.get(), 10, "", "Gain", "", 0x10000, 7, AnyValue(0.0f), AnyValue(1.0f), AnyValue(0.5f),
               AnyValue(0.1f));
    channels->addChild(std::move(gain));

    // clone returns a plain pointer that the caller owns. The copy is not expanded, so its group
    // has to answer from the copied count, steps and children.
    std::unique_ptr<ModelObjectStructure> copy(structure.clone());
    MemberInfo info;
    ASSERT_TRUE(copy->getChildren()[0]->describeParameter(130, info));
    EXPECT_EQ(info.composeFullName(), "Chan 2 Gain");
    std::int32_t id = 0;
    ASSERT_TRUE(copy->resolveParameterId("Chan_2_Gain", id));
    EXPECT_EQ(id, 130);
    // The cast to a reference throws if cloning lost the child's concrete float type, and the
    // maximum then shows that its typed values were copied too.
    auto& typed = dynamic_cast<ParameterDefinition<float>&>(*copy->getChildren()[0]->getChildren()[0]);
    EXPECT_EQ(typed.getMax(), 1.0f);
}

} // namespace
