// The venue model executor as the venue's parameter source and as the venue's editor: typed access,
// the creation and deletion of groups, positions, speakers and user groups, load, reset and
// shut-down, and the ambient temperature a new speaker takes from the venue. The executor registers
// itself under the venue model id for the life of the process, so each case runs in a process of
// its own, twice, to show that its fixture leaves nothing behind for the next.
#include "VenueDataModel/venuemodelexecutor.h"
#include "VenueDataModel/venuedatamodel.h"
#include "VenueDataModel/venuemodelid.h"
#include "VenueLogic/actiongroupscopes.h"
#include "venuestructure/Structure/temperatureutil.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "controlapi_testsupport/memorymodel.h"
#include "modelcontract/formats/valueformats.h"

#include "testsupport/qttestapp.h"
#include "venue_testsupport/venuetestsupport.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using VenueTest::LogDelta;
using VenueTest::ValueRecorder;

namespace {

constexpr int32_t String = ValueFormat::String;
// A number node with a schema default of 100, so cases write other values to tell a kept setting
// from a restored one.
const QString SpeakerIndex = "venue/configsettings/speakerindex";
// A string node used as a scratch slot: it keeps text as given, so typed reads can be fed texts
// such as "abc" or "1e12" unchanged.
const QString AppVersion = "venue/configsettings/appversion";

QString Group(const QString& group, const QString& name)
{
    return VDMUtils::GetSystemGroupParamPath(group, name);
}

QString Position(const QString& group, const QString& position, const QString& name)
{
    return VDMUtils::GetPositionParamPath(group, position, name);
}

// The calls that take a device id and the log texts use UTF-8 std::string, while the executor's
// typed helpers take QString.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Loads the full venue schema from the Qt resources into the executor singleton before each case
// and shuts it down afterwards. Cases may load another schema or shut down early, because teardown
// does not depend on which tree is present.
class VenueModelExecutorTest : public VenueTest::VenueFixture {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        VenueFixture::SetUp();
        Load(":/venue-model.json");
        // Load returns nothing, so a known path is probed to learn whether the tree is there. A
        // failure here stops the case before its body runs.
        ASSERT_TRUE(executor().HasParameter(SpeakerIndex));
    }
    // Shutting down a second time is allowed, so this also works after a case that did it itself.
    // Clearing the model interface releases the device model that the temperature case installs;
    // otherwise it would stay in the server singleton.
    void TearDown() override
    {
        executor().Shutdown();
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        VenueFixture::TearDown();
    }

    static VenueModelExecutor& executor() { return VenueModelExecutor::GetInstance(); }
    static ParameterService& service() { return ParameterService::GetInstance(); }
    void Load(const QString& schema) { executor().LoadVenueDefinition(QString::fromStdString(temp.Path()), schema); }
    // Uses EXPECT rather than ASSERT because a fatal assertion can return only from a void
    // function, and this one has to give back the path.
    QString WriteSchema(const char* name, const std::string& text)
    {
        EXPECT_TRUE(TestSupport::WriteFile(temp / name, text));
        return QString::fromStdString((temp / name).string());
    }
    // An absent path reads as "" just like an empty value, so a check for "" does not prove that
    // the node exists; cases pair it with HasParameter where the difference matters.
    QString Read(const QString& path) { return executor().GetParameterString(path); }

    // The name is derived from the id: "g1" becomes "Group g1". The default type 0 is the one
    // displayed as "Array".
    void MakeGroup(const QString& id, int32_t groupType = 0)
    {
        NewSystemGroupData group;
        group.id = id;
        group.name = "Group " + id;
        group.groupType = groupType;
        executor().CreateSystemGroup(group);
    }
    // The creation reports nothing back: with an unknown group no position appears and the log is
    // the trace of it.
    void MakePosition(const QString& group, const QString& id)
    {
        NewPositionData position;
        position.id = id;
        position.systemGroupId = group;
        position.name = "Position " + id;
        executor().CreatePosition(position);
    }

    // A member, so files written into it stay until after TearDown, when the fixture is destroyed.
    TestSupport::TempFolder temp;
};

TEST_F(VenueModelExecutorTest, ServesTheVenueUnderItsIdWhateverIdItIsGiven)
{
    EXPECT_TRUE(service().HasParameterSource(VenueModelId));
    // Both sides must be pointers to the interface: the registry hands out the base part of the
    // executor, whose address is comparable only after the cast.
    EXPECT_EQ(&GetParameterSource(VenueModelId), static_cast<IParameterSource*>(&executor()));

    // Written under the "number" format as "7" and read under "string" as "7.000000": text is
    // formatted on reading, not echoed.
    EXPECT_TRUE(service().SetParameter(VenueModelId, Utf8(SpeakerIndex), "number", "7"));
    const ParameterReadResult read = service().GetParameter(VenueModelId, Utf8(SpeakerIndex), "string");
    EXPECT_TRUE(read.succeeded);
    EXPECT_EQ(read.value, "7.000000");
    EXPECT_EQ(service().GetAsInteger(VenueModelId, Utf8(SpeakerIndex)), 7);

    // The service uses the id to choose a source; once a call reaches the executor the id has no
    // effect, even when it is empty or names another device.
    for (const char* deviceId : {"", "another-device", VenueModelId}) {
        EXPECT_EQ(executor().GetParameter(deviceId, Utf8(SpeakerIndex), String), "7.000000") << deviceId;
        QJsonObject attributes;
        EXPECT_TRUE(executor().GetAttributeInfo(deviceId, Utf8(SpeakerIndex), attributes)) << deviceId;
        EXPECT_FALSE(attributes.isEmpty()) << deviceId;
    }
    EXPECT_TRUE(executor().SetParameter("another-device", Utf8(SpeakerIndex), ValueFormat::Number, "8"));
    EXPECT_EQ(executor().GetParameterInt(SpeakerIndex), 8);
    EXPECT_TRUE(executor().BumpParameter("another-device", Utf8(SpeakerIndex), 1));
    // What makes a bump or a write fail is the unknown path, not the foreign id in front of it.
    EXPECT_FALSE(executor().BumpParameter("another-device", "venue/nothing", 1));
    EXPECT_FALSE(executor().SetParameter("", "venue/nothing", String, "1"));
}

TEST_F(VenueModelExecutorTest, IntegersAreWrittenWithSixDecimalsAndReadTruncated)
{
    EXPECT_TRUE(executor().SetParameterInt(SpeakerIndex, 5));
    EXPECT_EQ(service().GetStringValue(VenueModelId, Utf8(SpeakerIndex)), "5.000000");
    EXPECT_TRUE(executor().SetParameterDouble(SpeakerIndex, 12.5));
    EXPECT_EQ(Read(SpeakerIndex), "12.500000");

    // Fractions are cut towards zero, so -2.5 gives -2 and -0.75 gives 0. Values beyond 32 bits
    // are held at the nearest limit, because converting them directly would be undefined in C++:
    // 1e12 gives the maximum. A whole number in range, such as "5.000000", passes without a
    // warning.
    const struct {
        const char* text;
        int32_t value;
        const char* warned; // the number as the warning shows it, or nothing
    } cases[] = {
        {"5.000000", 5, nullptr},
        {"2.5", 2, "2.5"},
        {"-2.5", -2, "-2.5"},
        {"-0.75", 0, "-0.75"},
        {"1e12", std::numeric_limits<int32_t>::max(), "1e+12"},
        {"-1e12", std::numeric_limits<int32_t>::min(), "-1e+12"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(executor().SetParameterString(AppVersion, c.text));
        // Two counters for one message: the first matches its fixed beginning and shows that
        // nothing else was warned about, the second also matches the number. Both must exist
        // before the read, as they count from construction.
        const LogDelta anyWarning("GetParameterAsInt() detected non-integer value:", 'W');
        const LogDelta warning(
            std::string("GetParameterAsInt() detected non-integer value: ") + (c.warned ? c.warned : ""), 'W');
        EXPECT_EQ(executor().GetParameterInt(AppVersion), c.value) << c.text;
        EXPECT_EQ(anyWarning.Count(), c.warned ? 1 : 0) << c.text;
        // Without an expected number the second text is just the common beginning, which the first
        // counter has already checked.
        if (c.warned) {
            EXPECT_EQ(warning.Count(), 1) << c.text;
        }
    }
}

TEST_F(VenueModelExecutorTest, NumbersAndBooleansOfOtherTextsAreZeroAndFalse)
{
    // Booleans accept exactly "true" and "false"; "True" and "1" give false plus an error. So
    // "false" and "abc" return the same value and differ only in the log. Numbers behave alike: a
    // text that does not parse gives 0 plus an error, which sets it apart from a stored zero.
    const struct {
        const char* text;
        bool boolean;
        bool boolError;
        double number;
        bool numberError;
    } cases[] = {
        {"true", true, false, 0, true},       {"false", false, false, 0, true}, {"True", false, true, 0, true},
        {"1", false, true, 1, false},         {"", false, true, 0, true},       {"abc", false, true, 0, true},
        {"-3.25", false, true, -3.25, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(executor().SetParameterString(AppVersion, c.text));
        // The message carries both the text and the path, so a match proves that the error belongs
        // to this row.
        const LogDelta boolError(std::string("GetParameterAsBool() failed with value: ") + c.text +
                                     " at path: venue/configsettings/appversion",
                                 'E');
        const LogDelta numberError(std::string("GetParameterAsDouble() failed with value: ") + c.text +
                                       " at path: venue/configsettings/appversion",
                                   'E');
        EXPECT_EQ(executor().GetParameterBool(AppVersion), c.boolean) << c.text;
        EXPECT_EQ(executor().GetParameterDouble(AppVersion), c.number) << c.text;
        EXPECT_EQ(boolError.Count(), c.boolError ? 1 : 0) << c.text;
        EXPECT_EQ(numberError.Count(), c.numberError ? 1 : 0) << c.text;
    }
    // The opposite direction: a flag set at creation must be stored in a spelling that the strict
    // boolean reader accepts.
    NewSystemGroupData group;
    group.id = "g1";
    group.hwLinked = true;
    executor().CreateSystemGroup(group);
    EXPECT_TRUE(executor().GetParameterBool(Group("g1", "hwlinked")));
}

TEST_F(VenueModelExecutorTest, CommaSeparatedListsKeepEmptyItems)
{
    // Empty text means no items, whereas a plain split would give one empty item. Otherwise each
    // comma separates two items, so "," holds two empty ones, and case is significant: "A" and "a"
    // are both kept.
    const struct {
        const char* text;
        QStringList items;
    } cases[] = {
        {"", {}}, {"a", {"a"}}, {"a,,b", {"a", "", "b"}}, {",", {"", ""}}, {"A,a", {"A", "a"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(executor().SetParameterString(AppVersion, c.text));
        EXPECT_EQ(executor().GetCommaSeparatedList(AppVersion), c.items) << c.text;
    }

    ValueRecorder recorder;
    ASSERT_TRUE(executor().SetParameterString(AppVersion, "a,b,a"));
    ASSERT_TRUE(executor().SubscribeParameter(VenueModelId, Utf8(AppVersion), String, recorder.Callback()));
    // Removes the first match only: "a,b,a" becomes "b,a", and the later "a" stays.
    executor().RemoveFromCommaSeparatedList(AppVersion, "a");
    EXPECT_EQ(Read(AppVersion), "b,a");
    // No element matches: the list is written back as it was.
    const std::size_t calls = recorder.calls.size();
    executor().RemoveFromCommaSeparatedList(AppVersion, "B");
    EXPECT_EQ(Read(AppVersion), "b,a");
    // A removal without a match still writes, so subscribers are called once more with the value
    // they already have. Comparison respects case, which is why "B" does not remove "b".
    EXPECT_EQ(recorder.calls.size(), calls + 1);
    EXPECT_EQ(recorder.Last(), "b,a");
    executor().RemoveFromCommaSeparatedList(AppVersion, "b");
    // Taking out the last item leaves empty text, which the list reader above turns back into an
    // empty list.
    executor().RemoveFromCommaSeparatedList(AppVersion, "a");
    EXPECT_EQ(Read(AppVersion), "");
}

TEST_F(VenueModelExecutorTest, ANewSystemGroupHasItsSettingsAndItsKindsDisplayName)
{
    // Types 0, 1 and 3 have a display name. For 2 and -1 the group is still created and its number
    // stored, but systemtype stays empty.
    const struct {
        int32_t groupType;
        const char* systemType;
    } cases[] = {{0, "Array"}, {1, "Subwoofer Array"}, {3, "Point Source"}, {2, ""}, {-1, ""}};
    for (const auto& c : cases) {
        NewSystemGroupData group;
        // The id is built from the type, giving "group0" up to "group-1", so the groups live side
        // by side in one venue.
        group.id = "group" + QString::number(c.groupType);
        group.name = "Left hang";
        group.groupType = c.groupType;
        group.symmetry = 1;
        // True for one row only, so both spellings of the flag are checked in the loop.
        group.hwLinked = c.groupType == 0;
        group.color = 5;
        executor().CreateSystemGroup(group);
        auto path = [&](const char* name) { return Group(group.id, name); };
        EXPECT_EQ(Read(path("name")), "Left hang");
        // Number nodes read back with six decimals, so the expected text is the integer followed
        // by ".000000", also for -1.
        EXPECT_EQ(Read(path("grouptype")), QString::asprintf("%d.000000", c.groupType));
        EXPECT_EQ(Read(path("symmetry")), "1.000000");
        EXPECT_EQ(Read(path("hwlinked")), c.groupType == 0 ? "true" : "false");
        EXPECT_EQ(Read(path("groupcolor")), "5.000000");
        EXPECT_EQ(Read(path("systemtype")), c.systemType) << c.groupType;
        // The rest keeps the schema's defaults.
        EXPECT_EQ(Read(path("deviceids")), "");
        EXPECT_EQ(Read(path("subdeviceids")), "");
        EXPECT_EQ(Read(path("importguid")), "");
        EXPECT_EQ(Read(path("arraycount")), "0.000000");
        EXPECT_EQ(Read(path("index")), "-1.000000");
        EXPECT_EQ(Read(path("positions")), "");
    }
    // A map reads as its ids joined by commas in the order of insertion: group3 stands before
    // group2, as in the table.
    EXPECT_EQ(Read("venue/systemgroups"), "group0,group1,group3,group2,group-1");
}

// A create whose entry is refused (absent parent, bad or present id) writes nothing: the second
// group of one id would otherwise overwrite the first one's settings, and a second speaker of one
// id would stand twice in the list.
TEST_F(VenueModelExecutorTest, ACreateWhoseEntryIsRefusedChangesNothing)
{
    MakeGroup("g1", 0);
    const LogDelta present("the map holds that id already", 'W');
    // The retry uses another type on purpose. If grouptype is still 0 and systemtype still
    // "Array", neither the plain setting nor the name derived from it was written.
    MakeGroup("g1", 3);
    EXPECT_EQ(present.Count(), 1);
    EXPECT_EQ(Read(Group("g1", "grouptype")), "0.000000");
    EXPECT_EQ(Read(Group("g1", "systemtype")), "Array");

    // Stays open to the end of the case. A create that went on after its entry was refused would
    // try to set fields on absent nodes and log this text, so a count of 0 shows that it stopped
    // at the insertion.
    const LogDelta setFailures("Failed to SET virtual parameter", 'W');
    const LogDelta noParent("could not find parent object venue/systemgroups/missing/positions", 'W');
    MakePosition("missing", "p1");
    EXPECT_EQ(noParent.Count(), 1);
    EXPECT_EQ(setFailures.Count(), 0);
    EXPECT_FALSE(executor().HasParameter(Position("missing", "p1", "name")));

    MakePosition("g1", "p1");
    // The repeated position must not add a second "p1" to the map.
    MakePosition("g1", "p1");
    EXPECT_EQ(Read(Group("g1", "positions")), "p1");
    executor().CreateSpeaker("s1", "p1", "g1", SectionType::MAINS, "ARRAY-MODEL-A");
    // Three kinds of refused id: one already present, one with a slash, which would split into two
    // path segments, and an empty one. The other model name makes a stray write visible in
    // devicetypela.
    for (const char* refused : {"s1", "a/b", ""}) {
        executor().CreateSpeaker(refused, "p1", "g1", SectionType::MAINS, "ARRAY-MODEL-B");
        EXPECT_EQ(Read(Group("g1", "deviceids")), "p1_s1") << refused;
        EXPECT_EQ(Read(Position("g1", "p1", "devicetypela")), "ARRAY-MODEL-A") << refused;
        EXPECT_EQ(Read(Position("g1", "p1", "devices")), "s1") << refused;
    }
    // Here the group exists and just the position is absent, so the group's list could be written;
    // it must not gain an item for s2.
    executor().CreateSpeaker("s2", "nowhere", "g1", SectionType::MAINS, "ARRAY-MODEL-B");
    EXPECT_EQ(Read(Group("g1", "deviceids")), "p1_s1");
    EXPECT_EQ(setFailures.Count(), 0);
}

TEST_F(VenueModelExecutorTest, ANewPositionHasItsNameOrientationAndPlace)
{
    MakeGroup("g1");
    NewPositionData position;
    position.id = "6f1c2a40_left";
    position.systemGroupId = "g1";
    position.name = "Left";
    position.orientation = 1;
    position.xpos = 1.5;
    position.ypos = -2.25;
    // The message joins its parts without spaces, so the id is directly followed by "name:" and
    // the name by "in system group:". The expected text has to keep that form.
    const LogDelta debug("[POSIndexing] Backend creating position with ID:6f1c2a40_leftname:Leftin system group:g1",
                         'D');
    executor().CreatePosition(position);
    EXPECT_EQ(debug.Count(), 1);
    // Reads the position back through the id it was created with, which itself contains an
    // underscore.
    auto path = [&](const char* name) { return Position("g1", position.id, name); };
    EXPECT_EQ(Read(path("name")), "Left");
    EXPECT_EQ(Read(path("orientation")), "1.000000");
    EXPECT_EQ(Read(path("xpos")), "1.500000");
    EXPECT_EQ(Read(path("ypos")), "-2.250000");
    EXPECT_EQ(Read(path("devices")), "");
    // Positions are counted by the layer above.
    EXPECT_EQ(Read(Group("g1", "arraycount")), "0.000000");
}

TEST_F(VenueModelExecutorTest, SpeakersJoinTheListOfTheirSectionInOrder)
{
    MakeGroup("g1");
    MakePosition("g1", "p1");
    // An id with an underscore, because list items join position and speaker with the same
    // character: "p_2" and "s4" give "p_2_s4". Cutting at the first underscore would yield the
    // wrong pair.
    MakePosition("g1", "p_2");
    executor().CreateSpeaker("s1", "p1", "g1", SectionType::MAINS, "ARRAY-MODEL-A");
    executor().CreateSpeaker("s2", "p1", "g1", SectionType::MAINS, "ARRAY-MODEL-B");
    EXPECT_EQ(Read(Group("g1", "deviceids")), "p1_s1,p1_s2");
    // The position holds one model name per section, and the latest speaker created there sets it:
    // B replaces A.
    EXPECT_EQ(Read(Position("g1", "p1", "devicetypela")), "ARRAY-MODEL-B");
    EXPECT_EQ(Read(Position("g1", "p1", "devices")), "s1,s2");
    EXPECT_EQ(Read(VDMUtils::GetSpeakerParamPath("g1", "p1", "s1", "ismatched")), "0.000000");

    // The section selects the group list and the model field: a sub goes to subdeviceids and
    // devicetypesub. In the position's devices map both sections share one set of ids.
    executor().CreateSpeaker("s3", "p1", "g1", SectionType::SUBS, "SUB-MODEL-A");
    executor().CreateSpeaker("s4", "p_2", "g1", SectionType::MAINS, "ARRAY-MODEL-A");
    EXPECT_EQ(Read(Group("g1", "subdeviceids")), "p1_s3");
    EXPECT_EQ(Read(Position("g1", "p1", "devicetypesub")), "SUB-MODEL-A");
    EXPECT_EQ(Read(Group("g1", "deviceids")), "p1_s1,p1_s2,p_2_s4");

    // Deleting takes the item out of the group list and the node out of the position. The model
    // name is left alone.
    executor().DeleteSpeaker("s1", "p1", "g1", SectionType::MAINS);
    EXPECT_EQ(Read(Group("g1", "deviceids")), "p1_s2,p_2_s4");
    EXPECT_EQ(Read(Position("g1", "p1", "devices")), "s2,s3");
    EXPECT_EQ(Read(Position("g1", "p1", "devicetypela")), "ARRAY-MODEL-B");
    EXPECT_FALSE(executor().HasParameter(VDMUtils::GetSpeakerParamPath("g1", "p1", "s1", "ismatched")));

    // A speaker that is not listed: the list is rewritten unchanged.
    ValueRecorder recorder;
    // Subscribed after the earlier deletions, so the first call delivers the current list and the
    // second comes from the rewrite.
    ASSERT_TRUE(
        executor().SubscribeParameter(VenueModelId, Utf8(Group("g1", "deviceids")), String, recorder.Callback()));
    executor().DeleteSpeaker("s9", "p1", "g1", SectionType::MAINS);
    EXPECT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.Last(), "p1_s2,p_2_s4");

    // A position goes with its speakers; the group's lists stay as they are.
    executor().DeletePosition("p1", "g1");
    EXPECT_FALSE(executor().HasParameter(Position("g1", "p1", "name")));
    EXPECT_EQ(Read(Group("g1", "positions")), "p_2");
    // p1_s2 and p1_s3 now refer to a position that is gone, so code reading these lists cannot
    // assume that each item still leads to a node.
    EXPECT_EQ(Read(Group("g1", "deviceids")), "p1_s2,p_2_s4");
    EXPECT_EQ(Read(Group("g1", "subdeviceids")), "p1_s3");

    // The two lists are children of the group, so whatever they still held goes with it.
    executor().DeleteSystemGroup("g1");
    EXPECT_FALSE(executor().HasParameter(Group("g1", "name")));
    EXPECT_EQ(Read("venue/systemgroups"), "");
}

TEST_F(VenueModelExecutorTest, UserGroupsComeAndGo)
{
    executor().CreateUserGroup("u1");
    executor().CreateUserGroup("u2");
    EXPECT_EQ(Read("venue/usergroups"), "u1,u2");
    // The result of InsertMapEntry tells whether an entry was added: false for an id already
    // present, and false for a parent that is an object but not a map.
    EXPECT_FALSE(executor().InsertMapEntry("venue/usergroups", "u2"));
    EXPECT_FALSE(executor().InsertMapEntry("venue/configsettings", "u3"));
    EXPECT_TRUE(executor().InsertMapEntry("venue/usergroups", "u3"));
    executor().RemoveMapEntry("venue/usergroups", "u3");
    EXPECT_EQ(executor().GetChildCount("venue/usergroups"), 2u);
    EXPECT_EQ(executor().GetChildNames("venue/usergroups"), (QStringList{"u1", "u2"}));
    // A new user group starts with empty name and speakers; since an absent path reads the same,
    // the check with HasParameter after deletion gives the proof of removal.
    EXPECT_EQ(Read(VDMUtils::GetUserGroupParamPath("u1", "name")), "");
    EXPECT_EQ(Read(VDMUtils::GetUserGroupParamPath("u1", "speakers")), "");
    executor().DeleteUserGroup("u1");
    EXPECT_EQ(Read("venue/usergroups"), "u2");
    EXPECT_FALSE(executor().HasParameter(VDMUtils::GetUserGroupParamPath("u1", "name")));
    // For a map the value is the joined ids and the children are the same ids as a list, so both
    // must agree after a deletion.
    const VirtualParameterDetails details = executor().GetDetails("venue/usergroups", String);
    EXPECT_EQ(details.value, "u2");
    EXPECT_EQ(details.children, (std::vector<std::string>{"u2"}));
}

TEST_F(VenueModelExecutorTest, FormatNamesReachTheNodeAsTheFlagsOfTheTable)
{
    // "default" and "string" share flag 4, "number" is 1, and the names "bogus" and "norm" fall to
    // 0. A subscription is accepted even for these last two.
    const struct {
        const char* name;
        int32_t flag;
    } cases[] = {{"string", 4}, {"number", 1}, {"default", 4}, {"bogus", 0}, {"norm", 0}};
    executor().SetParameterInt(SpeakerIndex, 42);
    for (const auto& c : cases) {
        // One after the other: a flag subscribes under its table name, which may be the same one.
        ValueRecorder byName, byFlag;
        ASSERT_TRUE(executor().SubscribeParameter("", Utf8(SpeakerIndex), std::string(c.name), byName.Callback()));
        EXPECT_TRUE(executor().UnsubscribeParameter("", Utf8(SpeakerIndex), std::string(c.name)));
        ASSERT_TRUE(executor().SubscribeParameter("", Utf8(SpeakerIndex), c.flag, byFlag.Callback()));
        EXPECT_TRUE(executor().UnsubscribeParameter("", Utf8(SpeakerIndex), c.flag));
        // One call each, made at subscription with the current value. Comparing the two last
        // values shows that the name and its flag format the number 42 in the same way.
        ASSERT_EQ(byName.calls.size(), 1u) << c.name;
        EXPECT_EQ(byName.Last(), byFlag.Last()) << c.name;
    }
    // Unsubscribed: no more calls.
    ValueRecorder gone;
    ASSERT_TRUE(executor().SubscribeParameter("", Utf8(SpeakerIndex), std::string("string"), gone.Callback()));
    EXPECT_TRUE(executor().UnsubscribeParameter("", Utf8(SpeakerIndex), std::string("string")));
    executor().SetParameterInt(SpeakerIndex, 43);
    // The single call dates from the subscription; the write of 43 must not add another.
    EXPECT_EQ(gone.calls.size(), 1u);
}

// The subscription engine keys its records by the format name as requested; the executor hands
// the name down, so "default" and "string" keep their own callbacks, and deleting a node drops the
// records of every name it was subscribed under.
TEST_F(VenueModelExecutorTest, DefaultAndStringSubscriptionsLiveApartAndGoWithTheirNode)
{
    ParameterSubscriptionEngine& engine = ParameterSubscriptionEngine::GetInstance();
    MakeGroup("g1");
    // The callbacks below write into these locals by reference, so no record may outlive the case.
    const std::string name = Utf8(Group("g1", "name"));
    std::string byDefault, byString;
    const std::string defaultId =
        service().SubscribeParameter(VenueModelId, name, "default", [&](std::string, std::string v) { byDefault = v; });
    const std::string stringId =
        service().SubscribeParameter(VenueModelId, name, "string", [&](std::string, std::string v) { byString = v; });
    ASSERT_FALSE(defaultId.empty());
    ASSERT_FALSE(stringId.empty());
    // Two records for one path, because the requested names differ even though both deliver text.
    EXPECT_EQ(engine.RecordCount(VenueModelId), 2);
    // The callback has already run when the subscribe call returns, so a subscriber gets the
    // current value without waiting for a change.
    EXPECT_EQ(byDefault, "Group g1");

    ASSERT_TRUE(service().UnsubscribeParameter(defaultId));
    // Only the "string" record is left, so byDefault keeps the old name. Had the two names shared
    // one record, removing "default" would have silenced both.
    executor().SetParameterString(QString::fromStdString(name), "Renamed");
    EXPECT_EQ(byString, "Renamed");
    EXPECT_EQ(byDefault, "Group g1");
    EXPECT_EQ(engine.RecordCount(VenueModelId), 1);

    const std::string againId =
        service().SubscribeParameter(VenueModelId, name, "default", [&](std::string, std::string v) { byDefault = v; });
    ASSERT_FALSE(againId.empty());
    // Subscribing again delivers the present value, which makes up for the change missed in
    // between.
    EXPECT_EQ(byDefault, "Renamed");
    EXPECT_EQ(engine.RecordCount(VenueModelId), 2);
    // Removing the group ends both subscriptions without a call to unsubscribe, and the count
    // drops from 2 to 0.
    executor().DeleteSystemGroup("g1");
    EXPECT_EQ(engine.RecordCount(VenueModelId), 0);
    // The ids now refer to records that are gone; the results are not checked.
    service().UnsubscribeParameter(stringId);
    service().UnsubscribeParameter(againId);
}

TEST_F(VenueModelExecutorTest, ResetRestoresDefaultsAndEmptiesEveryMap)
{
    MakeGroup("g1");
    MakePosition("g1", "p1");
    executor().CreateSpeaker("s1", "p1", "g1", SectionType::MAINS, "ARRAY-MODEL-A");
    executor().CreateUserGroup("u1");
    executor().SetParameterInt(SpeakerIndex, 7);
    executor().SetParameterDouble(TemperatureKeys::VenueAmbientCelsius, 30);
    ValueRecorder recorder;
    // Made before the reset to show that a subscription on a fixed setting outlives it and is told
    // the restored default.
    ASSERT_TRUE(executor().SubscribeParameter("", Utf8(SpeakerIndex), String, recorder.Callback()));
    executor().ResetToDefaults();
    EXPECT_EQ(Read("venue/systemgroups"), "");
    EXPECT_EQ(Read("venue/usergroups"), "");
    EXPECT_FALSE(executor().HasParameter(Group("g1", "name")));
    EXPECT_EQ(Read(SpeakerIndex), "100.000000");
    EXPECT_EQ(recorder.Last(), "100.000000");
    // Celsius was changed to 30 and returns to its own default. The two defaults belong together:
    // 22 x 9 / 5 + 32 = 71.6.
    EXPECT_EQ(Read(TemperatureKeys::VenueAmbientCelsius), "22.000000");
    EXPECT_EQ(Read(TemperatureKeys::VenueAmbientFahrenheit), "71.600000");
}

// What a venue will cost, read off the schema without building it, is what building it costs: a
// load checks a file against the venue's cap with these counts before it touches the venue.
TEST_F(VenueModelExecutorTest, TheNodeCountsOfTheSchemaAreWhatBuildingCosts)
{
    VenueDataModel& model = VenueDataModel::GetInstance();
    // The comparison needs empty maps, as each existing entry would add its nodes to the model's
    // count.
    executor().ResetToDefaults();
    EXPECT_EQ(executor().EmptyVenueNodeCount(), model.GetParameterCount());
    // In a schema path "*" stands for the id of an entry. The order of the rows matters: the
    // second inserts into the g1 made by the first, and the third into the p1 made by the second.
    const struct {
        const char* schemaPath;
        QString map;
        QString entry;
    } maps[] = {
        {"venue/systemgroups", "venue/systemgroups", "g1"},
        {"venue/systemgroups/*/positions", "venue/systemgroups/g1/positions", "p1"},
        {"venue/systemgroups/*/positions/*/devices", "venue/systemgroups/g1/positions/p1/devices", "s1"},
        {"venue/usergroups", "venue/usergroups", "u1"},
    };
    for (const auto& map : maps) {
        SCOPED_TRACE(map.schemaPath);
        // Taken anew for each row, so the difference is the cost of that one entry, including the
        // nodes of its still empty inner maps.
        const std::size_t before = model.GetParameterCount();
        ASSERT_TRUE(executor().InsertMapEntry(map.map, map.entry));
        EXPECT_EQ(executor().MapEntryNodeCount(map.schemaPath), model.GetParameterCount() - before);
        // Rules out that both sides agree merely because they are zero.
        EXPECT_GT(executor().MapEntryNodeCount(map.schemaPath), 0u);
    }
    // A path that names no map costs nothing.
    for (const char* path : {"venue", "venue/configsettings", "venue/systemgroups/g1", "venue/nothing", "elsewhere"})
        EXPECT_EQ(executor().MapEntryNodeCount(path), 0u) << path;
    // A refused entry hands its reason back instead of logging it.
    std::string refusal;
    // The optional last argument receives the reason; g1 is still present from the first row, so
    // the insertion is refused as a duplicate.
    EXPECT_FALSE(executor().InsertMapEntry("venue/systemgroups", "g1", &refusal));
    EXPECT_NE(refusal.find("holds that id already"), std::string::npos) << refusal;
}

TEST_F(VenueModelExecutorTest, AfterShutdownNoPathIsFound)
{
    executor().Shutdown();
    const LogDelta warning("Failed to GET virtual parameter, could not find path venue/configsettings/speakerindex",
                           'W');
    EXPECT_EQ(Read(SpeakerIndex), "");
    EXPECT_EQ(warning.Count(), 1);
    // The executor stays registered after shut-down, so the service finds its source and reports
    // success. Success therefore means that the source answered, not that the path exists.
    const ParameterReadResult read = service().GetParameter(VenueModelId, Utf8(SpeakerIndex), "string");
    EXPECT_TRUE(read.succeeded);
    EXPECT_EQ(read.value, "");
    EXPECT_FALSE(executor().HasParameter("venue"));
    EXPECT_EQ(executor().GetChildCount("venue/systemgroups"), 0u);

    // Counted from after the first shut-down: the second call logs this line again even though no
    // tree is left to destroy.
    const LogDelta destroying("Destroying VDM", 'D');
    const LogDelta skipped("ResetToDefaults() skipped: no venue tree is loaded", 'W');
    executor().Shutdown();
    executor().ResetToDefaults();
    EXPECT_EQ(destroying.Count(), 1);
    EXPECT_EQ(skipped.Count(), 1);
    // Creating without a tree must neither fail hard nor bring a tree into being.
    MakeGroup("g1");
    EXPECT_FALSE(executor().HasParameter(Group("g1", "name")));
}

TEST_F(VenueModelExecutorTest, ASchemaWithoutAVenueLeavesTheTreeAsItWas)
{
    const QString missing = QString::fromStdString((temp / "missing.json").string());
    // A missing file gives two warnings, one for reading and one for the venue not found. The
    // others give just the second: valid JSON without a venue, broken JSON, an array at the top,
    // and a file one byte over the size limit.
    const struct {
        QString path;
        bool unreadable;
    } cases[] = {
        {missing, true},
        {WriteSchema("other.json", R"({"other": {}})"), false},
        {WriteSchema("malformed.json", R"({"venue": )"), false},
        {WriteSchema("array.json", R"([{"venue": {}}])"), false},
        {WriteSchema("large.json", std::string(VenueModelExecutor::MaxSchemaBytes + 1, ' ')), false},
    };
    // Differs from the default 100, so a tree rebuilt in the course of a failed load would show.
    executor().SetParameterInt(SpeakerIndex, 9);
    for (const auto& c : cases) {
        const LogDelta unreadable(
            "Error Venue Model Executor unable to load venue model from provided path " + Utf8(c.path), 'W');
        const LogDelta noVenue("Error Venue ModelExecutor couldn't parse venue object", 'W');
        executor().LoadVenueDefinition("data", c.path);
        EXPECT_EQ(unreadable.Count(), c.unreadable ? 1 : 0) << Utf8(c.path);
        EXPECT_EQ(noVenue.Count(), 1) << Utf8(c.path);
        // The path and folder are recorded even if the load fails, so they tell what was last
        // requested, not what the present tree was built from.
        EXPECT_EQ(executor().GetSchemaPath(), c.path);
        EXPECT_EQ(executor().GetDataFolder(), "data");
        EXPECT_EQ(Read(SpeakerIndex), "9.000000") << Utf8(c.path);
    }

    // A usable schema replaces the whole tree rather than merging into it: the title appears with
    // its default and the earlier settings are gone.
    executor().LoadVenueDefinition("data", WriteSchema("small.json", R"({"venue": {"class": "object", "entries": {
                    "title": {"class": "string", "default": "Hall"}}}})"));
    EXPECT_EQ(Read("venue/title"), "Hall");
    EXPECT_FALSE(executor().HasParameter(SpeakerIndex));
}

TEST_F(VenueModelExecutorTest, ANewSpeakerTakesTheVenuesAmbientTemperature)
{
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    // The server takes ownership of the device model in the next step; this reference stays valid
    // until teardown sets the interface to null.
    ControlApiTest::MemoryModel& devices = *owned;
    ControlApiServer::GetInstance().SetModelInterface(std::move(owned));
    const std::string celsius = TemperatureKeys::DeviceAmbientCelsius;
    const std::string fahrenheit = TemperatureKeys::DeviceAmbientFahrenheit;
    // Both temperatures start at "0", so a value that was never written can be recognised. Leaving
    // Celsius out makes a device on which that write has to fail.
    auto addSpeaker = [&](const std::string& id, bool hasCelsius = true) {
        std::map<std::string, std::string> parameters{{fahrenheit, "0"}};
        if (hasCelsius)
            parameters.emplace(celsius, "0");
        devices.AddDevice(id, id, parameters);
    };

    // The defaults; then a changed Celsius setting: nothing is converted.
    addSpeaker("speaker-1");
    TemperatureUtil::InitializeNewSpeakerAmbientTemperature(ParameterService::GetInstance(), "speaker-1");
    EXPECT_EQ(devices.Value("speaker-1", celsius), "22.000000");
    EXPECT_EQ(devices.Value("speaker-1", fahrenheit), "71.600000");
    // Celsius and Fahrenheit are copied from two separate settings. After this change the speaker
    // gets 30 and 71.6, although 30 degrees Celsius would be 86 Fahrenheit.
    executor().SetParameterDouble(TemperatureKeys::VenueAmbientCelsius, 30);
    addSpeaker("speaker-2");
    TemperatureUtil::InitializeNewSpeakerAmbientTemperature(ParameterService::GetInstance(), "speaker-2");
    EXPECT_EQ(devices.Value("speaker-2", celsius), "30.000000");
    EXPECT_EQ(devices.Value("speaker-2", fahrenheit), "71.600000");

    // A device without the Celsius parameter still gets the Fahrenheit value.
    const LogDelta celsiusFailure("Failed to set device celsius temperature", 'C');
    const LogDelta fahrenheitFailure("Failed to set device fahrenheit temperature", 'C');
    addSpeaker("speaker-3", false);
    TemperatureUtil::InitializeNewSpeakerAmbientTemperature(ParameterService::GetInstance(), "speaker-3");
    EXPECT_EQ(devices.Value("speaker-3", fahrenheit), "71.600000");
    // The failed Celsius write is logged once and does not stop the Fahrenheit write that the
    // check above has seen.
    EXPECT_EQ(celsiusFailure.Count(), 1);
    EXPECT_EQ(fahrenheitFailure.Count(), 0);

    // A venue without the Fahrenheit setting still gives the Celsius value.
    Load(WriteSchema("celsius.json", R"({"venue": {"class": "object", "entries": {
        "configsettings": {"class": "object", "entries": {
            "ambienttemperaturecelsius": {"class": "number", "default": 18}}}}}})"));
    addSpeaker("speaker-4");
    TemperatureUtil::InitializeNewSpeakerAmbientTemperature(ParameterService::GetInstance(), "speaker-4");
    EXPECT_EQ(devices.Value("speaker-4", celsius), "18.000000");
    // Still the starting "0": without a venue setting nothing is written, not even an empty or
    // converted value.
    EXPECT_EQ(devices.Value("speaker-4", fahrenheit), "0");
    // Both counters run on from the previous speaker: the Celsius one keeps its earlier failure,
    // and the Fahrenheit one goes from 0 to 1 here.
    EXPECT_EQ(celsiusFailure.Count(), 1);
    EXPECT_EQ(fahrenheitFailure.Count(), 1);
}

} // namespace
