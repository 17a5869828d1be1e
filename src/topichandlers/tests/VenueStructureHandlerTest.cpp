// The "VENUE_STRUCTURE" topic over a WebSocket on loopback, against the real venue services and
// simulated loudspeakers, wired afresh for each case (see structuretopicfixture.h).
#include "topichandlers_testsupport/structuretopicfixture.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

using namespace StructureTopicTest;
using VenueTest::LogDelta;

namespace {

// Adds to the fixture one text snapshot of the venue. The refusal cases below take it once before
// their requests and compare it after each one, so an edit that was refused but still changed
// something shows as a different text. It covers ids, symmetry, orientation, membership and order;
// names and coordinates are not part of it.
class StructureTopicCase : public StructureTopicFixture {
protected:
    // The venue's groups, positions, speakers and user groups, to tell that a refused edit changed
    // nothing.
    QString State()
    {
        // The whole text is built inside a single Read call, so one snapshot does not mix states
        // from before and after an edit. For one group SG with symmetry 0 and two column positions
        // holding speakers a and b, it reads "SG||SG:SG-P1,SG-P2:0 SG-P1c=a, SG-P2c=b,|2".
        return Read<QString>([] {
            VenueModelExecutor& model = VenueModelExecutor::GetInstance();
            QString text =
                model.GetParameterString("venue/systemgroups") + "|" + model.GetParameterString("venue/usergroups");
            for (const VALSystemGroupPtr& group : Layer().GetSystemGroups()) {
                // The id lists stored in the model stand next to what the layer's objects report.
                // An edit that reached just one of the two still changes the text.
                text += "|" + group->GetGuid() + ":" +
                        model.GetParameterString("venue/systemgroups/" + group->GetGuid() + "/positions") + ":" +
                        QString::number(group->GetSymmetryType());
                for (const VALPositionPtr& position : group->GetPositions()) {
                    text += " " + position->GetGuid() + (position->IsRow() ? "r" : "c") + "=";
                    for (const VALSpeakerPtr& speaker : position->GetSpeakers())
                        text += speaker->GetGuid() + ",";
                }
            }
            // Members are written in the order the layer returns them, so a reordered user group
            // counts as a change as well as a lost or added speaker.
            for (const VALUserGroupPtr& group : Layer().GetUserGroups()) {
                text += "|" + group->GetGuid() + "=";
                for (const VALSpeakerPtr& speaker : group->GetSpeakers())
                    text += speaker->GetGuid() + ",";
            }
            // The total comes from the layer's own list of speakers, not from the positions walked
            // above. A speaker left behind without a position is in none of the lists before, but
            // still raises this number.
            return text + "|" + QString::number(Layer().GetAllSpeakers().size());
        });
    }
};

// Follows one new group through the services that must learn of it: the relations, the simulated
// devices with their bindings, the venue model and the action groups. The other cases build on
// this path, so when it fails, look here first.
TEST_F(StructureTopicCase, CreatingAGroupMakesMutedDevicesRelationsAndActionGroups)
{
    // Everything below finds its speakers through the ids "SG-P1" to "SG-P4", so there is nothing
    // to check if the creation was not answered as done.
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 4, ArrayType, 3)), Done("CREATE_SYS_GROUPS"));

    QStringList all;
    std::set<QString> positions;
    for (int p = 1; p <= 4; ++p) {
        const QString position = "SG-P" + QString::number(p);
        positions.insert(position);
        const QStringList speakers = SpeakerIds(position);
        ASSERT_EQ(speakers.size(), 3) << position.toStdString();
        // Compared as sets because relations carry no order. The relation must hold exactly the
        // position's speakers: one that is missing and one that is foreign both fail.
        EXPECT_EQ(Related("position", position, "circuit"), std::set<QString>(speakers.begin(), speakers.end()));
        all += speakers;
    }
    // Four positions of three speakers give 12 ids. The list would have 12 entries even if two
    // positions shared a speaker; the set shrinks in that case, so this shows that every speaker
    // has an id of its own.
    EXPECT_EQ(std::set<QString>(all.begin(), all.end()).size(), 12u);
    for (const QString& speaker : all) {
        const std::string id = speaker.toStdString();
        // The value is compared as a number, so "1" and "1.000000" both pass. Text that holds no
        // number makes std::stod throw, which fails the case too.
        EXPECT_EQ(std::stod(DeviceValue(speaker, "/Audio/User/Ch-1/Mute/Mute", "number")), 1.0) << id;
        EXPECT_EQ(std::stod(DeviceValue(speaker, "/Audio/User/Ch-2/Mute/Mute", "number")), 1.0) << id;
        // The comparison is with a list of exactly one value, so a second write of the same
        // temperature would fail as well. The two units must agree: 22 C is 22 * 9 / 5 + 32 = 71.6
        // F.
        EXPECT_EQ(Written(speaker, "/Audio/User/Delay/Actual Ambient TempC"), std::vector<std::string>{"22.000000"})
            << id;
        EXPECT_EQ(Written(speaker, "/Audio/User/Delay/Actual Ambient TempF"), std::vector<std::string>{"71.600000"})
            << id;
        EXPECT_EQ(DeviceValue(speaker, "/Speaker/Mode"), "SA") << id;
        EXPECT_GT(BindingsOf(speaker), 0) << id;
    }
    // A group of array speakers alone has configuration 0. The case that adds a sub further down
    // sees the same value turn to 1 and go back.
    EXPECT_EQ(VenueInt("venue/systemgroups/SG/configuration"), 0);
    EXPECT_EQ(Related("venue", "VENUE_GUID", "system_group"), std::set<QString>{"SG"});
    EXPECT_EQ(Related("system_group", "SG", "position"), positions);
    // The controller owns action groups of the group, each position and each circuit.
    const std::set<QString> owners = Owners();
    for (const QString& owner : positions)
        EXPECT_EQ(owners.count(owner), 1u) << owner.toStdString();
    for (const QString& owner : all)
        EXPECT_EQ(owners.count(owner), 1u) << owner.toStdString();
}

// Sends ids that cannot be used, ids that are taken and requests that are too large, one after the
// other against the same venue. The snapshot is taken once, so the cases depend on each other in
// one way: if one of them did change the venue, all later ones would fail too.
TEST_F(StructureTopicCase, RefusedIdsAndOversizedListsChangeNothing)
{
    ASSERT_EQ(CreateGroup(Group("Taken", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const QStringList before = SpeakerIds("Taken-P1");
    ASSERT_EQ(before.size(), 1);
    const QString unchanged = State();

    QJsonArray many;
    // Runs up to and including MaxListEntries, which gives one entry more than the limit. The
    // entries name nothing that exists and lack most keys, yet the expected answer speaks only of
    // the length, so the length has to be checked before the entries are read.
    for (int i = 0; i <= VenueStructureHandler::MaxListEntries; ++i)
        many.append(QJsonObject{{"positionId", "many" + QString::number(i)}});
    // Two positions of 3000 speakers each ask for 6000 in all. The list of positions is short
    // here, so the refusal has to come from the number of speakers and not from the list limit.
    QJsonObject tooManySpeakers = Group("Big", PointSource, 2, PointType, 3000);
    // Each case has a name of its own for the failure message, since a request with the oversized
    // list would flood the output. Errors are compared as whole texts. The NUL case relies on
    // QString keeping its length, so the character stays part of the id, and the reply shows it as
    // "?".
    const struct {
        const char* name;
        QJsonObject request;
        QString error;
    } cases[] = {
        {"empty group id",
         {{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("", PointSource, 1, PointType, 1)}},
         "System group id \"\" is not usable"},
        {"slash",
         {{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("a/b", PointSource, 1, PointType, 1)}},
         "System group id \"a/b\" is not usable"},
        {"comma",
         {{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("x,y", PointSource, 1, PointType, 1)}},
         "System group id \"x,y\" is not usable"},
        {"NUL",
         {{"command", "CREATE_SYS_GROUPS"},
          {"groupData", Group(QString("n") + QChar(u'\0'), PointSource, 1, PointType, 1)}},
         "System group id \"n?\" is not usable"},
        {"taken group",
         {{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("Taken", PointSource, 1, PointType, 1)}},
         "System group \"Taken\" already exists"},
        {"taken position",
         {{"command", "ADD_POSITIONS"}, {"positions", QJsonArray{Position("Taken-P1", "Taken")}}},
         "0 of 1 positions added; refused: position \"Taken-P1\": its id is taken"},
        {"slash position",
         {{"command", "ADD_POSITIONS"}, {"positions", QJsonArray{Position("p/q", "Taken")}}},
         "0 of 1 positions added; refused: position \"p/q\": its id is not usable"},
        {"empty user group",
         {{"command", "CREATE_USER_GROUP"},
          {"groupData", QJsonObject{{"userGroupGuid", ""}, {"name", "U"}, {"speakerList", QJsonArray{before[0]}}}}},
         "User group id \"\" is not usable"},
        {"comma user group",
         {{"command", "CREATE_USER_GROUP"},
          {"groupData", QJsonObject{{"userGroupGuid", "u,v"}, {"name", "U"}, {"speakerList", QJsonArray{before[0]}}}}},
         "User group id \"u,v\" is not usable"},
        {"too many positions to add",
         {{"command", "ADD_POSITIONS"}, {"positions", many}},
         "Too many entries in \"positions\""},
        {"too many positions to remove",
         {{"command", "REMOVE_POSITIONS"}, {"positions", many}},
         "Too many entries in \"positions\""},
        {"too many speakers to remove",
         {{"command", "REMOVE_DEVICES_LINKED"}, {"speakers", many}},
         "Too many entries in \"speakers\""},
        {"too many speakers asked for",
         {{"command", "CREATE_SYS_GROUPS"}, {"groupData", tooManySpeakers}},
         "Too many speakers"},
        {"too many linked speakers",
         {{"command", "ADD_SPEAKERS_LINKED"},
          {"speakerData",
           QJsonObject{
               {"positionId", "Taken-P1"}, {"speakerType", PointType}, {"section", 1}, {"speakerCount", 100000}}}},
         "Too many speakers"},
    };
    for (const auto& c : cases) {
        const QJsonObject reply = Ask(c.request);
        EXPECT_EQ(reply.value("status").toInt(), 400) << c.name;
        EXPECT_EQ(reply.value("error").toString(), c.error) << c.name;
        // The reply names its request even when it is refused, with "AT_" put before the command:
        // "ADD_POSITIONS" is answered by "AT_ADD_POSITIONS". A client can tell by it which request
        // failed.
        EXPECT_EQ(reply.value("command").toString(), "AT_" + c.request.value("command").toString()) << c.name;
        EXPECT_EQ(State(), unchanged) << c.name;
        EXPECT_EQ(SpeakerIds("Taken-P1"), before) << c.name;
    }
}

// Every edit answers what it did: ids that name nothing, a payload of the wrong shape, a value
// outside its domain are refused with what was wrong, and the venue stays as it was.
TEST_F(StructureTopicCase, EditsOfWhatDoesNotExistAreRefusedAndChangeNothing)
{
    // One group of two positions and one user group exist, so that the cases can pair a known id
    // with a bad value, as well as name ids that lead nowhere.
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 2, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const QString speaker = SpeakerIds("SG-P1").at(0);
    ASSERT_EQ(
        Ask({{"command", "CREATE_USER_GROUP"},
             {"groupData", QJsonObject{{"userGroupGuid", "UG"}, {"name", "U"}, {"speakerList", QJsonArray{speaker}}}}}),
        Done("CREATE_USER_GROUP"));
    // Taken after the user group was made, since the snapshot lists user groups and their members.
    const QString unchanged = State();
    const QStringList speakers = SpeakerIds("SG-P1") + SpeakerIds("SG-P2");
    // The checks form steps, and each case stops at one of them. A missing or wrongly typed
    // payload is refused first. An empty "editData" object passes that step, its id reads as ""
    // and is then not found. With a known id, the value is judged, as with speaker count 0 or
    // symmetry 7. The last case shows that a list is worked through to its end: both unknown
    // speakers are named, joined by "; ".
    const struct {
        QJsonObject request;
        QString error;
    } cases[] = {
        // Keys of the wrong type read as their defaults: an empty id names no new group.
        {{{"command", "CREATE_SYS_GROUPS"},
          {"groupData", QJsonObject{{"systemGroupGuid", 5},
                                    {"name", 1},
                                    {"groupType", "x"},
                                    {"hwLinked", "y"},
                                    {"symmetry", "z"},
                                    {"positions", QJsonArray{Position("W-P1", "W")}}}}},
         "System group id \"\" is not usable"},
        {{{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "none"}}}},
         "System group \"none\" not found"},
        {{{"command", "DELETE_SYS_GROUPS"}}, "\"groupData\" must be an object"},
        {{{"command", "ADD_SPEAKERS_LINKED"},
          {"speakerData",
           QJsonObject{{"positionId", "none"}, {"speakerType", PointType}, {"section", 1}, {"speakerCount", 1}}}},
         "Position \"none\" not found"},
        {{{"command", "ADD_SPEAKERS_LINKED"},
          {"speakerData",
           QJsonObject{{"positionId", "SG-P1"}, {"speakerType", PointType}, {"section", 1}, {"speakerCount", 0}}}},
         "\"speakerCount\" must be at least 1"},
        {{{"command", "ADD_SPEAKERS_LINKED"}, {"speakerData", "SG-P1"}}, "\"speakerData\" must be an object"},
        {{{"command", "REMOVE_POSITIONS"}, {"positions", "x"}}, "\"positions\" must be a list"},
        {{{"command", "REMOVE_POSITIONS"}, {"positions", QJsonArray{QJsonObject{{"positionId", "none"}}}}},
         "0 of 1 positions removed; refused: position \"none\" not found"},
        {{{"command", "ADD_POSITIONS"}}, "\"positions\" must be a list"},
        {{{"command", "REMOVE_DEVICES_LINKED"}, {"speakers", QJsonArray{QJsonObject{{"speakerGuid", "none"}}}}},
         "0 of 1 speakers removed; refused: speaker \"none\" not found"},
        {{{"command", "CHANGE_SYS_GROUP_SYMMETRY"},
          {"symmetryData", QJsonObject{{"systemGroupGuid", "none"}, {"symmetry", 1}}}},
         "System group \"none\" not found"},
        {{{"command", "CHANGE_SYS_GROUP_SYMMETRY"},
          {"symmetryData", QJsonObject{{"systemGroupGuid", "SG"}, {"symmetry", 7}}}},
         "Symmetry 7 is not one of 0 (Off), 1 (InsideOut) and 2 (AllSame)"},
        {{{"command", "CHANGE_POSITION_ORIENTATION"},
          {"orientationData", QJsonObject{{"positionId", "none"}, {"orientation", 1}}}},
         "Position \"none\" not found"},
        {{{"command", "REPLACE_POSITION_SECTION_SPEAKERS"},
          {"replacementData",
           QJsonObject{{"section", 1}, {"speakerType", PointType}, {"positionIds", QJsonArray{"none"}}}}},
         "0 of 1 positions given new speakers; refused: position \"none\" not found"},
        {{{"command", "CREATE_USER_GROUP"}, {"groupData", QJsonObject{{"userGroupGuid", "UG"}, {"name", "Again"}}}},
         "User group \"UG\" already exists"},
        {{{"command", "DELETE_USER_GROUP"}, {"groupData", QJsonObject{{"userGroupGuid", "none"}}}},
         "User group \"none\" not found"},
        {{{"command", "DELETE_USER_GROUP"}}, "\"groupData\" must be an object"},
        {{{"command", "EDIT_USER_GROUP"}}, "\"editData\" must be an object"},
        {{{"command", "EDIT_USER_GROUP"}, {"editData", QJsonObject{}}}, "User group \"\" not found"},
        {{{"command", "EDIT_USER_GROUP"},
          {"editData", QJsonObject{{"userGroupGuid", "UG"}, {"speakersToAdd", QJsonArray{"none", "gone"}}}}},
         "0 of 2 speakers of user group \"UG\" changed; refused: speaker \"none\" not found; speaker \"gone\" not "
         "found"},
    };
    for (const auto& c : cases) {
        // The request itself identifies the case in a failure message; the compact form keeps it
        // on one line.
        const std::string request = QJsonDocument(c.request).toJson(QJsonDocument::Compact).toStdString();
        const QJsonObject reply = Ask(c.request);
        EXPECT_EQ(reply.value("status").toInt(), 400) << request;
        EXPECT_EQ(reply.value("error").toString(), c.error) << request;
        EXPECT_EQ(reply.value("command").toString(), "AT_" + c.request.value("command").toString()) << request;
        EXPECT_EQ(State(), unchanged) << request;
        EXPECT_EQ(SpeakerIds("SG-P1") + SpeakerIds("SG-P2"), speakers) << request;
    }
}

// An edit done in part says so, with what was done; what it could do stays done.
TEST_F(StructureTopicCase, EditsDoneInPartSayWhatWasDoneAndWhatWasRefused)
{
    ASSERT_EQ(CreateGroup(Group("A", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    // One entry that can be done, one whose group is unknown and one that cannot be read, hence "1
    // of 3". The refusals follow the order of the entries. The unreadable one has no id to be
    // named by, so the message only speaks of "a position".
    QJsonObject reply =
        Ask({{"command", "ADD_POSITIONS"},
             {"positions", QJsonArray{Position("A-P2", "A"), Position("lost", "none"), QJsonObject{{"x", 1}}}}});
    EXPECT_EQ(reply.value("status").toInt(), 400);
    EXPECT_EQ(reply.value("error").toString(),
              "1 of 3 positions added; refused: position \"lost\": no system group \"none\"; a position could not be "
              "read: it lacks \"x\", \"y\", \"name\" or \"orientation\"");
    EXPECT_EQ(VenueValue("venue/systemgroups/A/positions"), "A-P1,A-P2");
    // The position was added and also got a speaker, as its group's first position has one. Status
    // 400 therefore does not mean that nothing happened; the text has to be read for that.
    EXPECT_EQ(SpeakerIds("A-P2").size(), 1);

    // A new group whose positions are read in part: the group and its readable positions are made.
    QJsonObject group = Group("B", PointSource, 2, PointType, 1);
    // toArray() returns a copy, so the entries appended below do not reach the group until the
    // array is inserted again.
    QJsonArray positions = group.value("positions").toArray();
    // "A-P1" belongs to group A. Position ids are unique in the whole venue and not just within a
    // group, so group B cannot have it.
    positions.append(Position("A-P1", "B"));
    positions.append(QJsonObject{{"name", "no place"}});
    group.insert("positions", positions);
    reply = CreateGroup(group);
    // Two good positions and two bad ones make "2 of 4". The status is 400 although group B now
    // exists.
    EXPECT_EQ(reply.value("status").toInt(), 400);
    EXPECT_EQ(reply.value("error").toString(),
              "2 of 4 positions of system group \"B\" created; refused: position \"A-P1\": its id is taken; a position "
              "could not be read: it lacks \"x\", \"y\", \"name\" or \"orientation\"");
    EXPECT_EQ(VenueValue("venue/systemgroups/B/positions"), "B-P1,B-P2");
    EXPECT_EQ(SpeakerIds("B-P1").size(), 1);

    // A speaker named twice, or as the partner an earlier entry took: removed once, and done.
    const QString first = SpeakerIds("A-P1").at(0);
    // The same speaker is named twice and then one that does not exist. The second entry finds its
    // speaker already removed by this very request and counts as done, so the answer is 2 of 3 and
    // not 1 of 3.
    reply = Ask({{"command", "REMOVE_DEVICES_LINKED"},
                 {"speakers", QJsonArray{QJsonObject{{"speakerGuid", first}}, QJsonObject{{"speakerGuid", first}},
                                         QJsonObject{{"speakerGuid", "none"}}}}});
    EXPECT_EQ(reply.value("status").toInt(), 400);
    EXPECT_EQ(reply.value("error").toString(), "2 of 3 speakers removed; refused: speaker \"none\" not found");
    EXPECT_TRUE(SpeakerIds("A-P1").isEmpty());

    // A user group made with a speaker that does not exist: made, with the one that does.
    const QString member = SpeakerIds("B-P1").at(0);
    reply = Ask({{"command", "CREATE_USER_GROUP"},
                 {"groupData",
                  QJsonObject{{"userGroupGuid", "UG"}, {"name", "U"}, {"speakerList", QJsonArray{member, "none"}}}}});
    EXPECT_EQ(reply.value("status").toInt(), 400);
    EXPECT_EQ(reply.value("error").toString(),
              "1 of 2 speakers of user group \"UG\" added; refused: speaker \"none\" not found");
    // The user group exists although the reply was a 400, and holds just the speaker that was
    // found.
    EXPECT_EQ(Related("user_group", "UG", "circuit"), std::set<QString>{member});

    // Removing the same position twice in one request, and removing what is there, is done.
    EXPECT_EQ(
        Ask({{"command", "REMOVE_POSITIONS"},
             {"positions", QJsonArray{QJsonObject{{"positionId", "A-P2"}}, QJsonObject{{"positionId", "A-P2"}}}}}),
        Done("REMOVE_POSITIONS"));
}

// A type whose device files are missing, or not named at all, is refused before anything is made;
// devices that cannot be built from files that are there make no speaker either.
TEST_F(StructureTopicCase, ASpeakerTypeWithoutDeviceFilesIsRefusedAndMakesNothing)
{
    // Declared before everything that reads from the folder, so it is destroyed after all of that.
    TestSupport::TempFolder broken("malvent-broken-design");
    const std::filesystem::path garbage = broken / "design.xml";
    {
        // The block ends the stream's life here, which flushes and closes the file. Without it,
        // the text could still sit in the stream's buffer when the devices are built from the
        // file.
        std::ofstream file(garbage);
        // A tag that is never closed: the file exists and can be opened, but is not well-formed
        // XML.
        file << "<not a design";
    }
    // The shipped tables, with one type whose files were never installed and one whose design
    // file is broken.
    struct Tables : ISpeakerModelFiles {
        // Only a reference: the fixture's tables must outlive this object, which holds as it is a
        // local of the case.
        const ISpeakerModelFiles& shipped;
        std::string brokenDesign;
        // The parameters have the names of the members. In the initializer list the name in front
        // of the brackets is the member and the one inside is the parameter, so the path is moved
        // from the parameter into the member.
        Tables(const ISpeakerModelFiles& shipped, std::string brokenDesign)
            : shipped(shipped),
              brokenDesign(std::move(brokenDesign))
        {}
        // Answers for two invented types and passes every other name on, so the types used by the
        // helpers still build real simulated speakers. "NO-SUCH-MODEL" is passed on too and is
        // unknown to the shipped tables, which gives a third kind of failure.
        SpeakerModelFiles GetByDeviceName(const QString& speakerType) const override
        {
            // The table knows this type, but the file it names does not exist. The handler must
            // look at the file system and not only at whether there is an entry.
            if (speakerType == "GHOST-MODEL")
                return SpeakerModelFiles{"/nonexistent/OdalinDesign_Ghost.xml", {}, {}, {}};
            // Here the file exists, so the check for device files lets the type through and the
            // failure comes later, while the devices are being built.
            if (speakerType == "BROKEN-MODEL")
                return SpeakerModelFiles{brokenDesign, {}, {}, {}};
            return shipped.GetByDeviceName(speakerType);
        }
    } withGhosts(*tables, garbage.string());
    // The executor is handed the address of a local object, so that object has to be taken out
    // again before the case ends; the guard below does it.
    ASSERT_TRUE(OnProcessingThread([&] { DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(&withGhosts); }));
    // Puts the shipped tables back on every way out, also when an ASSERT returns early. It is
    // declared after the replacement tables and so destroyed before them, which means the executor
    // does not keep a pointer to a dead object.
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{
        [&] { OnProcessingThread([&] { DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(tables.get()); }); }};

    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 2, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const QString unchanged = State();
    // Asks the simulated devices themselves, since neither the venue snapshot nor the lists of
    // speaker ids would show a device that was left over without a speaker.
    const auto deviceCount = [&] {
        return Read<std::size_t>([&] {
            std::map<std::string, std::string> all;
            devices->GetSimulatedDeviceMap(all);
            return all.size();
        });
    };
    const std::size_t devicesBefore = deviceCount();
    // Two positions with one speaker each make two devices. A wrong number here would make the
    // comparisons in the loop worthless.
    ASSERT_EQ(devicesBefore, 2u);
    const QStringList speakers = SpeakerIds("SG-P1") + SpeakerIds("SG-P2");
    // Status 400 stands for a type refused up front, 500 for work that began and failed. A missing
    // "speakerType" reads as an empty name and is refused like an unknown one. For the
    // replacement, the type has to be checked before the old speakers are removed, or SG-P1 would
    // be left empty.
    const struct {
        QJsonObject request;
        int status;
        QString error;
    } cases[] = {
        {{{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("New", PointSource, 2, "NO-SUCH-MODEL", 2)}},
         400,
         "Speaker type \"NO-SUCH-MODEL\" has no device files: no speaker of it can be made"},
        {{{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("New", PointSource, 2, "GHOST-MODEL", 2)}},
         400,
         "Speaker type \"GHOST-MODEL\" has no device files: no speaker of it can be made"},
        {{{"command", "ADD_SPEAKERS_LINKED"},
          {"speakerData",
           QJsonObject{{"positionId", "SG-P1"}, {"speakerType", "GHOST-MODEL"}, {"section", 1}, {"speakerCount", 2}}}},
         400,
         "Speaker type \"GHOST-MODEL\" has no device files: no speaker of it can be made"},
        {{{"command", "ADD_SPEAKERS_LINKED"},
          {"speakerData", QJsonObject{{"positionId", "SG-P1"}, {"section", 1}, {"speakerCount", 2}}}},
         400,
         "Speaker type \"\" has no device files: no speaker of it can be made"},
        {{{"command", "REPLACE_POSITION_SECTION_SPEAKERS"},
          {"replacementData",
           QJsonObject{{"section", 1}, {"speakerType", "NO-SUCH-MODEL"}, {"positionIds", QJsonArray{"SG-P1"}}}}},
         400,
         "Speaker type \"NO-SUCH-MODEL\" has no device files: no speaker of it can be made"},
        // The files are there but no device can be built from them: the work fails, and what it
        // had made of the speakers goes again.
        {{{"command", "ADD_SPEAKERS_LINKED"},
          {"speakerData",
           QJsonObject{{"positionId", "SG-P1"}, {"speakerType", "BROKEN-MODEL"}, {"section", 1}, {"speakerCount", 2}}}},
         500,
         "The speakers of type \"BROKEN-MODEL\" could not be made"},
    };
    for (const auto& c : cases) {
        const std::string request = QJsonDocument(c.request).toJson(QJsonDocument::Compact).toStdString();
        const QJsonObject reply = Ask(c.request);
        EXPECT_EQ(reply.value("status").toInt(), c.status) << request;
        EXPECT_EQ(reply.value("error").toString(), c.error) << request;
        EXPECT_EQ(State(), unchanged) << request;
        EXPECT_EQ(SpeakerIds("SG-P1") + SpeakerIds("SG-P2"), speakers) << request;
        // Matters most for the broken type: two speakers were asked for and the work had started,
        // so any device made on the way would raise the count.
        EXPECT_EQ(deviceCount(), devicesBefore) << request;
        // The model stores this count apart from the list of speakers, and the snapshot does not
        // contain it, so a failed addition that left it raised would be seen only here.
        EXPECT_EQ(VenueInt("venue/systemgroups/SG/positions/SG-P1/devicecountla"), 1) << request;
    }
    // A new group of a type that cannot be built is made without its speakers, and says so.
    const QJsonObject reply = CreateGroup(Group("Half", PointSource, 1, "BROKEN-MODEL", 1));
    // Answered with 500 and not 400: the request was in order, but building the speakers failed.
    EXPECT_EQ(reply.value("status").toInt(), 500);
    EXPECT_EQ(reply.value("error").toString(),
              "1 of 2 positions of system group \"Half\" created; failed: the speakers of type \"BROKEN-MODEL\" could "
              "not be made");
    EXPECT_TRUE(SpeakerIds("Half-P1").isEmpty());
    EXPECT_EQ(deviceCount(), devicesBefore);
}

// Compares whole replies and not single keys, so an extra or a missing key fails as well. The
// venue has no groups here, which shows what the words answer when nothing they name exists.
TEST_F(StructureTopicCase, UnknownWordsNoActionWordsAndEQWords)
{
    // A word the topic does not know is answered with "message", a refused known word with
    // "error". Words are matched with their case, so "create_sys_groups" is unknown, and a command
    // that is no string reads as empty and gives "AT_". The symmetry check passes over a group
    // that does not exist and answers that the change is allowed, while the user group checks
    // refuse an unknown id.
    const struct {
        QJsonObject request;
        QJsonObject reply;
    } cases[] = {
        {{}, {{"command", "AT_"}, {"message", "Error: Invalid command"}, {"status", 400}}},
        {{{"command", "create_sys_groups"}},
         {{"command", "AT_create_sys_groups"}, {"message", "Error: Invalid command"}, {"status", 400}}},
        {{{"command", 5}}, {{"command", "AT_"}, {"message", "Error: Invalid command"}, {"status", 400}}},
        {{{"command", "CHECK_ALLOWED_TO_ADD_SPEAKERS"}}, Done("CHECK_ALLOWED_TO_ADD_SPEAKERS")},
        {{{"command", "GET_EQ_BAND_AVAILABILITY"}}, Done("GET_EQ_BAND_AVAILABILITY")},
        {{{"command", "ADD_DEVICES"}, {"speakers", QJsonArray{QJsonObject{{"speakerGuid", "s"}}}}},
         Done("ADD_DEVICES")},
        {{{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "none"}}}},
         {{"command", "AT_DELETE_SYS_GROUPS"}, {"error", "System group \"none\" not found"}, {"status", 400}}},
        {{{"command", "DELETE_USER_GROUP"}},
         {{"command", "AT_DELETE_USER_GROUP"}, {"error", "\"groupData\" must be an object"}, {"status", 400}}},
        {{{"command", "ADD_POSITIONS"}, {"positions", QJsonArray{QJsonObject{{"x", 1}}}}},
         {{"command", "AT_ADD_POSITIONS"},
          {"error", "0 of 1 positions added; refused: a position could not be read: it lacks \"x\", \"y\", "
                    "\"name\" or \"orientation\""},
          {"status", 400}}},
        {{{"command", "CHECK_ALLOWED_TO_CREATE_SYS_GROUP"}},
         {{"command", "AT_CHECK_ALLOWED_TO_CREATE_SYS_GROUP"}, {"allowed", true}, {"status", 200}}},
        {{{"command", "CHECK_ALLOWED_TO_ADD_CIRCUIT_TO_USER_GROUP"}},
         {{"command", "AT_CHECK_ALLOWED_TO_ADD_CIRCUIT_TO_USER_GROUP"},
          {"error", "Circuit not found"},
          {"status", 400}}},
        {{{"command", "CHECK_ALLOWED_TO_DELETE_USER_GROUP"}, {"userGroupGuid", "none"}},
         {{"command", "AT_CHECK_ALLOWED_TO_DELETE_USER_GROUP"}, {"error", "User group not found"}, {"status", 400}}},
        {{{"command", "CHECK_ALLOWED_TO_CHANGE_SYS_GROUP_SYMMETRY"}, {"systemGroupGuids", QJsonArray{"none"}}},
         {{"command", "AT_CHECK_ALLOWED_TO_CHANGE_SYS_GROUP_SYMMETRY"},
          {"allowed", true},
          {"symmetryRefactorRequired", false},
          {"status", 200}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.request), c.reply) << QJsonDocument(c.request).toJson().toStdString();
}

// Four positions of two speakers make the pairing visible as numbers. Off gives 4 sets and 8
// circuits. InsideOut pairs P1 with P4 and P2 with P3, which gives 2 sets and 4 circuits. AllSame
// joins all positions into 1 set with 2 circuits, each of which holds a speaker of every position.
TEST_F(StructureTopicCase, SymmetryChangesKeepTheConfigurationAndRelinkSpeakers)
{
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 4, ArrayType, 2)), Done("CREATE_SYS_GROUPS"));
    // Functions and not stored numbers, because the sets are built anew by a change and have to be
    // asked for each time.
    const auto symmetricSets = [&] { return Related("system_group", "SG", "symmetric_set").size(); };
    const auto symmetricCircuits = [&] { return Related("system_group", "SG", "symmetric_circuit").size(); };
    // Off: each position and circuit stands alone.
    EXPECT_EQ(symmetricSets(), 4u);
    EXPECT_EQ(symmetricCircuits(), 8u);
    // A marker in place of the configuration shows whether it was rewritten.
    ASSERT_TRUE(Read<bool>([] {
        // Written straight into the model, past the topic. The group's own value would be 0, so
        // any recalculation during a symmetry change would overwrite the 3 and be noticed.
        return ParameterService::GetInstance().SetIntegerValue(VenueModelId, "venue/systemgroups/SG/configuration", 3);
    }));
    ASSERT_EQ(VenueInt("venue/systemgroups/SG/configuration"), 3);

    // The order counts, as each change starts from the symmetry the one before left. Symmetry 2
    // comes twice to show that repeating it neither adds nor loses sets, and the final 0 has to
    // bring back the numbers from the start.
    const struct {
        int symmetry;
        std::size_t sets, circuits;
    } cases[] = {{1, 2u, 4u}, {2, 1u, 2u}, {2, 1u, 2u}, {0, 4u, 8u}};
    for (const auto& c : cases) {
        EXPECT_EQ(Ask({{"command", "CHANGE_SYS_GROUP_SYMMETRY"},
                       {"symmetryData", QJsonObject{{"systemGroupGuid", "SG"}, {"symmetry", c.symmetry}}}}),
                  Done("CHANGE_SYS_GROUP_SYMMETRY"));
        EXPECT_EQ(VenueInt("venue/systemgroups/SG/symmetry"), c.symmetry);
        EXPECT_EQ(symmetricSets(), c.sets) << c.symmetry;
        EXPECT_EQ(symmetricCircuits(), c.circuits) << c.symmetry;
        EXPECT_EQ(VenueInt("venue/systemgroups/SG/configuration"), 3) << c.symmetry;
    }
}

// The group is hardware-neutral for the test: requests name one position, or one speaker, and the
// effect is checked in all three positions. Adding takes each from 2 to 3 speakers and removing
// brings each back to 2.
TEST_F(StructureTopicCase, LinkedSpeakersComeAndGoInEveryLinkedPosition)
{
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 3, ArrayType, 2)), Done("CREATE_SYS_GROUPS"));
    EXPECT_EQ(
        Ask({{"command", "ADD_SPEAKERS_LINKED"},
             {"speakerData",
              QJsonObject{{"positionId", "SG-P2"}, {"speakerType", ArrayType}, {"section", 1}, {"speakerCount", 1}}}}),
        Done("ADD_SPEAKERS_LINKED"));
    // The request named only SG-P2 and one speaker. All three positions grow by one, so three
    // speakers were made in all.
    for (const char* position : {"SG-P1", "SG-P2", "SG-P3"})
        EXPECT_EQ(SpeakerIds(position).size(), 3) << position;

    // A speaker and its partner in the next position: the first entry takes both.
    const QString first = SpeakerIds("SG-P1").at(1);
    // Partners are the speakers at the same place in their positions, so index 1 here goes with
    // index 1 in SG-P1. Both ids have to be read before the removal.
    const QString partner = SpeakerIds("SG-P2").at(1);
    EXPECT_EQ(
        Ask({{"command", "REMOVE_DEVICES_LINKED"},
             {"speakers", QJsonArray{QJsonObject{{"speakerGuid", first}}, QJsonObject{{"speakerGuid", partner}}}}}),
        Done("REMOVE_DEVICES_LINKED"));
    for (const char* position : {"SG-P1", "SG-P2", "SG-P3"}) {
        const QStringList left = SpeakerIds(position);
        // Two are left of three. If the second entry had been treated as a removal of its own, and
        // had taken another row of partners, only one would be left.
        EXPECT_EQ(left.size(), 2) << position;
        EXPECT_FALSE(left.contains(first) || left.contains(partner)) << position;
    }
    // A removed speaker has to vanish from three places that keep their own records: the simulated
    // devices, the bindings and the owners of action groups. Each could keep a leftover that the
    // list of speakers does not show.
    for (const QString& gone : {first, partner}) {
        EXPECT_FALSE(Read<bool>([&] { return devices->HasDevice(gone.toStdString()); })) << gone.toStdString();
        EXPECT_EQ(BindingsOf(gone), 0) << gone.toStdString();
        EXPECT_EQ(Owners().count(gone), 0u) << gone.toStdString();
    }
    EXPECT_EQ(Related("position", "SG-P1", "circuit").size(), 2u);
    // The stored count has to follow removals too: 2 at creation, 3 after the addition and 2 again
    // now.
    EXPECT_EQ(VenueInt("venue/systemgroups/SG/positions/SG-P1/devicecountla"), 2);
}

// Empties a group in two steps. After the first the group must live on with its other position;
// after the second nothing may be left of it in the model, the relations or the devices.
TEST_F(StructureTopicCase, RemovingEveryPositionDeletesTheGroup)
{
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 2, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    // Read while the positions still exist, since their devices are looked up by these ids at the
    // end.
    const QStringList speakers = SpeakerIds("SG-P1") + SpeakerIds("SG-P2");
    ASSERT_EQ(speakers.size(), 2);
    EXPECT_EQ(
        Ask({{"command", "REMOVE_POSITIONS"},
             {"positions", QJsonArray{QJsonObject{{"positionId", "SG-P1"}}, QJsonObject{{"positionId", "SG-P1"}}}}}),
        Done("REMOVE_POSITIONS"));
    // The first request named SG-P1 twice. The repeated entry must not fall on the position that
    // is left.
    EXPECT_EQ(VenueValue("venue/systemgroups/SG/positions"), "SG-P2");
    EXPECT_EQ(Related("system_group", "SG", "position"), std::set<QString>{"SG-P2"});
    EXPECT_EQ(Ask({{"command", "REMOVE_POSITIONS"}, {"positions", QJsonArray{QJsonObject{{"positionId", "SG-P2"}}}}}),
              Done("REMOVE_POSITIONS"));
    // Nobody asked for the group to be deleted: it went with its last position.
    EXPECT_EQ(VenueValue("venue/systemgroups"), "");
    EXPECT_TRUE(Related("venue", "VENUE_GUID", "system_group").empty());
    for (const QString& speaker : speakers)
        EXPECT_FALSE(Read<bool>([&] { return devices->HasDevice(speaker.toStdString()); }));
}

// Goes through the group's configuration in both directions. It is 0 with array speakers alone, 1
// once each position also has a sub, and 0 again when the subs have gone.
TEST_F(StructureTopicCase, ASubLeavingAMixedPositionTakesItsPartnerAndEveryBinding)
{
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 2, ArrayType, 2)), Done("CREATE_SYS_GROUPS"));
    EXPECT_EQ(VenueInt("venue/systemgroups/SG/configuration"), 0);
    EXPECT_EQ(
        Ask({{"command", "ADD_SPEAKERS_LINKED"},
             {"speakerData",
              QJsonObject{
                  {"positionId", "SG-P1"}, {"speakerType", "FLYSUB-MODEL-A"}, {"section", 0}, {"speakerCount", 1}}}}),
        Done("ADD_SPEAKERS_LINKED"));
    EXPECT_EQ(VenueInt("venue/systemgroups/SG/configuration"), 1);
    // Gives an empty id unless the position has exactly one sub, so the two assertions on the ids
    // also check the number of subs, in the position the request named and in the linked one.
    const auto subOf = [&](const char* position) {
        return Read<QString>([&] {
            const VALSpeakerList subs = Layer().GetPosition(position)->GetSpeakersForSection(SectionType::SUBS);
            return subs.size() == 1 ? subs.front()->GetGuid() : QString();
        });
    };
    const QString sub = subOf("SG-P1");
    const QString partner = subOf("SG-P2");
    ASSERT_FALSE(sub.isEmpty());
    ASSERT_FALSE(partner.isEmpty());
    // Makes the later check for 0 bindings mean something: a sub that never had any would pass it
    // without anything being removed.
    ASSERT_GT(BindingsOf(sub), 0);

    // Only one of the two subs is named; the other must follow it because their positions are
    // linked.
    EXPECT_EQ(Ask({{"command", "REMOVE_DEVICES_LINKED"}, {"speakers", QJsonArray{QJsonObject{{"speakerGuid", sub}}}}}),
              Done("REMOVE_DEVICES_LINKED"));
    for (const QString& gone : {sub, partner}) {
        EXPECT_EQ(BindingsOf(gone), 0) << gone.toStdString();
        EXPECT_EQ(Owners().count(gone), 0u) << gone.toStdString();
        EXPECT_FALSE(Read<bool>([&] { return devices->HasDevice(gone.toStdString()); })) << gone.toStdString();
    }
    // The two array speakers of the position stay, so the removal kept to the subs.
    EXPECT_EQ(SpeakerIds("SG-P1").size(), 2);
    EXPECT_EQ(VenueInt("venue/systemgroups/SG/configuration"), 0);
}

// What a venue's relations, contribution slots and action groups look like, with the symmetric
// ids (new after every rebuild) replaced by their place among their kind.
struct VenueState {
    // Keys have two forms: "system_group:RA>position" for what a group, position or the venue is
    // related to, and "symmetric_set[...]" for what a symmetric set or circuit holds.
    std::map<std::string, std::set<std::string>> relations;
    // Keyed by "speaker@group". The value is -1 where the speaker has no slot in that group, so
    // that a missing slot is compared like any other value.
    std::map<std::string, int> slotIndices;
    // The group's name, with symmetric ids replaced, and the keys of its bindings. Groups of free
    // PEQ bands are not in here; they are counted in the two maps further down.
    std::map<std::string, std::set<std::string>> actionGroups;
    // Per group and band type, each band: VB#, kind, parent and physical bands.
    std::map<std::string, std::vector<std::string>> eqBands;
    // How many groups of free PEQ bands share a name once the band number is replaced by "*".
    std::map<std::string, int> bandGroupCounts;
    // Under the same names, how many bindings those groups have on each circuit.
    std::map<std::string, std::map<std::string, int>> freeBandBindings;
    // Compares all members, so a field added later takes part at once. Lines() has to be extended
    // by hand for it, or a comparison could fail without naming any difference.
    bool operator==(const VenueState&) const = default;
};

// One line per entry, so that a failed comparison names only what differs.
std::set<std::string> Lines(const VenueState& state)
{
    std::set<std::string> lines;
    const auto add = [&](const char* kind, const std::string& key, const std::string& value) {
        lines.insert(std::string(kind) + " " + key + " = " + value);
    };
    for (const auto& [key, ids] : state.relations)
        for (const std::string& id : ids)
            add("relation", key, id);
    for (const auto& [key, index] : state.slotIndices)
        add("slot", key, std::to_string(index));
    for (const auto& [key, bindings] : state.actionGroups) {
        // A line for the group itself, so that one without bindings is still listed. Relations
        // have no such line: one that is empty and one that is absent look the same in this text,
        // though the comparison of the states tells them apart.
        add("group", key, "");
        for (const std::string& binding : bindings)
            add("binding", key, binding);
    }
    for (const auto& [key, count] : state.bandGroupCounts)
        add("band groups", key, std::to_string(count));
    for (const auto& [key, circuits] : state.freeBandBindings)
        for (const auto& [circuit, count] : circuits)
            add("free band bindings", key + " " + circuit, std::to_string(count));
    for (const auto& [key, bands] : state.eqBands)
        for (const std::string& band : bands)
            add("band", key, band);
    return lines;
}

// Takes the difference of the two sets of lines in both directions. A slot that moved from 2 to 3
// appears twice, as "only before: slot s@UG = 2" and "only after: slot s@UG = 3". The order of the
// bands under one key is not part of the lines.
std::string Differences(const VenueState& left, const VenueState& right)
{
    const std::set<std::string> a = Lines(left), b = Lines(right);
    std::string text;
    for (const std::string& line : a)
        if (!b.count(line))
            text += "only before: " + line + "\n";
    for (const std::string& line : b)
        if (!a.count(line))
            text += "only after: " + line + "\n";
    return text;
}

// The VB#s of allocated bands and copies in the groups of an EQ scope.
std::set<int32_t> AllocatedInScope(const QString& scope)
{
    GroupRegistry& registry = GroupRegistry::GetInstance();
    // The scope counts as a plain group unless the loop below finds that it is a symmetric set.
    QStringList groups{scope};
    // The scope is looked up as it stands first, then with a "_MAINS" or "_SUBS" ending cut off.
    // For "S_MAINS", where set S holds P1 and P4, the groups become "P1_MAINS" and "P4_MAINS": the
    // ending is put back on every member.
    for (const char* section : {"", "_MAINS", "_SUBS"}) {
        if (!scope.endsWith(section))
            continue;
        const QString set = scope.left(scope.size() - static_cast<int>(std::strlen(section)));
        const std::set<QString> members = registry.GetRelated("symmetric_set", set, "position");
        // Only a symmetric set has related positions. Bands are looked up by position and not by
        // set, so the set's own id is dropped and its members take its place.
        if (!members.empty()) {
            groups.clear();
            for (const QString& member : members)
                groups.append(member + section);
            break;
        }
    }
    std::set<int32_t> numbers;
    // The numbers of all members are put together. Only the PEQ store is read, which is enough
    // because the caller asks about scopes of PEQ action groups alone.
    for (const QString& group : groups)
        for (const VirtualBand& band :
             EQBandAllocationService::GetInstance().GetAllocatedBandStore().GetBands(group, "PEQ"))
            numbers.insert(band.vbNumber);
    return numbers;
}

// Reads the state in an order that matters: the symmetric sets first, as their ids must have
// stable names before the other relations and the action groups are written down; then slots, EQ
// bands and action groups. It also makes per-band action groups on the way, so it is not a pure
// read.
VenueState Capture()
{
    VenueState state;
    GroupRegistry& registry = GroupRegistry::GetInstance();
    VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    // From the id of a symmetric set or circuit to its stable name. Each group fills in its own
    // ids before its relations are recorded, and the loop over action groups at the end uses the
    // whole map.
    std::map<QString, QString> symmetric;
    for (const VALSystemGroupPtr& group : layer.GetSystemGroups()) {
        const QString id = group->GetGuid();
        for (const char* kind : {"symmetric_set", "symmetric_circuit"}) {
            // Named by what they hold, so that the same set gets the same name after a rebuild.
            for (const QString& set : registry.GetRelated("system_group", id, kind)) {
                const char* member = QString(kind) == "symmetric_set" ? "position" : "circuit";
                const std::set<QString> members = registry.GetRelated(kind, set, member);
                // The members come from an ordered set, so the same members always give the same
                // text, such as "symmetric_set[RA-P1 RA-P4 ]", whatever id the set has at the
                // time.
                QString name = QString(kind) + "[";
                for (const QString& m : members)
                    name += m + " ";
                symmetric[set] = name + "]";
                std::set<std::string> held;
                for (const QString& m : members)
                    held.insert(m.toStdString());
                state.relations[name.toStdString() + "]"] = held;
            }
        }
        // Stores one relation under "from:id>to" and puts the stable name in place of each
        // symmetric id. Without that, every rebuild would look like a change.
        const auto record = [&](const char* from, const QString& fromId, const char* to) {
            std::set<std::string> ids;
            for (const QString& related : registry.GetRelated(from, fromId, to))
                ids.insert(symmetric.count(related) ? symmetric[related].toStdString() : related.toStdString());
            state.relations[std::string(from) + ":" + fromId.toStdString() + ">" + to] = ids;
        };
        // The venue's relations are recorded again for every system group. The key is the same
        // each time, so the entry is only overwritten with the same ids.
        record("venue", "VENUE_GUID", "system_group");
        record("venue", "VENUE_GUID", "user_group");
        record("system_group", id, "position");
        record("system_group", id, "symmetric_set");
        record("system_group", id, "symmetric_circuit");
        for (const VALPositionPtr& position : group->GetPositions()) {
            record("position", position->GetGuid(), "circuit");
            record("position", position->GetGuid(), "subsection");
        }
    }
    for (const VALUserGroupPtr& userGroup : layer.GetUserGroups()) {
        std::set<std::string> ids;
        for (const QString& circuit : registry.GetRelated("user_group", userGroup->GetGuid(), "circuit"))
            ids.insert(circuit.toStdString());
        state.relations["user_group:" + userGroup->GetGuid().toStdString()] = ids;
    }
    for (const VALSpeakerPtr& speaker : layer.GetAllSpeakers()) {
        // A speaker can hold a slot in the venue, in its system group, in its position, on its own
        // and in each of its user groups, so all of these are asked.
        QStringList groups{"VENUE_GUID", speaker->GetSystemGroup()->GetGuid(), speaker->GetPosition()->GetGuid(),
                           speaker->GetGuid()};
        for (const VALUserGroupPtr& userGroup : speaker->GetUserGroups())
            groups.append(userGroup->GetGuid());
        for (const QString& group : groups)
            state.slotIndices[speaker->GetGuid().toStdString() + "@" + group.toStdString()] =
                ContributionGroupService::GetInstance().GetAssignedIndex(speaker->GetGuid(), group).value_or(-1);
    }
    // A load numbers free bands afresh and may pair other physical bands into them: of free bands
    // what counts is how many there are and how many bands of each circuit they offer.
    EQBandAllocationService& eq = EQBandAllocationService::GetInstance();
    // Both stores are asked, because a group may have only allocated or only free bands and then
    // be listed in one of them alone.
    const QStringList eqGroups = eq.GetAllocatedBandStore().GetGroupIds() + eq.GetAvailableBandStore().GetGroupIds();
    for (const QString& group : eqGroups)
        for (const char* type : {"PEQ", "HPF", "LPF"}) {
            std::vector<std::string>& list = state.eqBands[group.toStdString() + " " + type];
            // A group that is in both stores comes up twice in the loop. Clearing the list makes
            // the second pass replace the first and not add to it.
            list.clear();
            std::map<std::string, std::set<int32_t>> free;
            int freeCount = 0;
            for (const VirtualBand& band : eq.GetAllBands(group, type)) {
                if (!band.isAllocated) {
                    ++freeCount;
                    // Kept as a set for each circuit, so a physical band that is offered by
                    // several free bands is counted once.
                    for (const PBAssignment& a : band.assignments)
                        free[a.circuitId.toStdString()].insert(a.physicalIndex);
                    continue;
                }
                // An allocated band reads like "1 own on c:3", a copy like "1 copy of PS on c:3",
                // where c is a circuit and 3 the index of its physical band. The case below
                // compares the beginnings of these texts, so a change of wording has to be made
                // there too.
                std::string text = std::to_string(band.vbNumber) + (band.isReadOnly ? " copy of " : " own") +
                                   band.parentGroupId.value_or("").toStdString() + " on";
                // Sorted by the set, so the order in which the bands were assigned does not
                // matter.
                std::set<std::string> physical;
                for (const PBAssignment& a : band.assignments)
                    physical.insert(a.circuitId.toStdString() + ":" + std::to_string(a.physicalIndex));
                for (const std::string& p : physical)
                    text += " " + p;
                list.push_back(text);
            }
            // Free bands are summed up after the allocated ones, so the first entry of a list is
            // an allocated band or copy wherever there is one. The case below relies on this when
            // it reads at(0).
            list.push_back(std::to_string(freeCount) + " free");
            for (const auto& [circuit, indices] : free)
                list.push_back("free on " + circuit + ": " + std::to_string(indices.size()));
        }
    ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
    // A per-band action group is made at its first use: each is used once here, so that every one
    // shows with its bindings.
    if (const EQActionGroupManager* manager = EQSystemCoordinator::GetInstance().GetEQActionGroupManager())
        for (const auto& [scope, bands] : manager->PerBandAGsByScope())
            for (const auto& [band, paths] : bands)
                for (const QString& path : paths) {
                    QString value;
                    // Called for its effect; the value is not used. It has to come before the
                    // names are listed below, or groups that nobody had used yet would be missing
                    // from one of the two states.
                    executor.GetActionGroupValue(EQActionGroupManager::AGInfoKey(path), value);
                }
    for (const QString& name : executor.GroupNames()) {
        QString stable = name;
        for (const auto& [id, replacement] : symmetric)
            stable.replace(id, replacement);
        // Stays empty if the group cannot be found under its name, so the name alone is still
        // recorded.
        std::set<std::string> keys;
        if (const ActionGroup* group = executor.FindActionGroup(name))
            for (const auto& [key, binding] : group->GetBindings())
                keys.insert(key.toStdString());
        // A free PEQ band's groups carry a VB# and physical bands that a load may choose anew: of
        // those what counts is how many there are per parameter and how many bands of each
        // circuit they bind. Groups of allocated bands and copies are compared as they are.
        static const QRegularExpression peqBand(QStringLiteral(":AG/(.+)/PEQ/Band ([0-9]+)/"));
        // Matched on the real name and not on the stable one, because the scope found here is
        // looked up in the registry, which only knows the current ids. In ":AG/UG/PEQ/Band 5/" the
        // scope is "UG" and the band is 5.
        const QRegularExpressionMatch match = peqBand.match(name);
        if (match.hasMatch() && !AllocatedInScope(match.captured(1)).count(match.captured(2).toInt())) {
            stable.replace(QRegularExpression(QStringLiteral("/PEQ/Band [0-9]+/")), QStringLiteral("/PEQ/Band */"));
            ++state.bandGroupCounts[stable.toStdString()];
            // The circuit is the part of the binding's key before the first colon. A key without a
            // colon is taken whole, since find() then returns npos.
            for (const std::string& key : keys)
                ++state.freeBandBindings[stable.toStdString()][key.substr(0, key.find(':'))];
            continue;
        }
        state.actionGroups[stable.toStdString()] = keys;
    }
    return state;
}

// Captures a venue with both kinds of symmetry, a user group and bands at several levels, throws
// away what the services hold, has them rebuilt from the model and captures again. A service that
// keeps something the model does not lead back to shows up as a difference.
TEST_F(StructureTopicCase, AfterALoadTheServicesMatchTheVenueAsItWasSaved)
{
    ASSERT_EQ(CreateGroup(Group("RA", RepeatingArray, 4, ArrayType, 2, 1)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(CreateGroup(Group("PS", PointSource, 2, PointType, 1, 2, false)), Done("CREATE_SYS_GROUPS"));
    // Two speakers of the InsideOut array and one of the AllSame group. Their partners, two in
    // RA-P4 and one in PS-P1, are not named but join too, which makes the six members checked
    // below.
    const QStringList members = SpeakerIds("RA-P1") + SpeakerIds("PS-P2");
    ASSERT_EQ(Ask({{"command", "CREATE_USER_GROUP"},
                   {"groupData", QJsonObject{{"userGroupGuid", "UG"},
                                             {"name", "Front"},
                                             {"speakerList", QJsonArray::fromStringList(members)}}}}),
              Done("CREATE_USER_GROUP"));
    // Bands at every level: the venue, a set of the InsideOut group, a system group, a user group.
    for (const auto& [group, type, vb] : {std::tuple<const char*, const char*, int>{"VENUE_GUID", "LPF", 1},
                                          {"RA-P1", "PEQ", 1},
                                          {"RA-P1", "PEQ", 3},
                                          {"PS", "HPF", 1},
                                          {"UG", "PEQ", 2}})
        ASSERT_EQ(
            Ask({{"command", "ALLOCATE_EQ_BAND"}, {"groupID", group}, {"bandType", type}, {"virtualBandNumber", vb}}),
            Done("ALLOCATE_EQ_BAND"))
            << group;
    // Taken after the last allocation. Everything the capture itself brings about, like the
    // per-band groups, happens again in the second one, so it does not count as a difference.
    const VenueState saved = Read<VenueState>(Capture);
    // Two empty states would be equal. This and the checks that follow make sure there is
    // something to lose before it is rebuilt.
    ASSERT_FALSE(saved.actionGroups.empty());
    // The band was allocated on RA-P1 only. RA-P4 must list it as its own and not as a copy,
    // because positions of one symmetric set hold bands together.
    ASSERT_EQ(saved.eqBands.at("RA-P4 PEQ").at(0).substr(0, 6), "1 own ") << "the InsideOut partner took the band";
    // Allocated on the system group PS, the band shows in its position PS-P1 as a read-only copy.
    // So the comparison covers both own bands and copies.
    ASSERT_EQ(saved.eqBands.at("PS-P1 HPF").at(0).substr(0, 10), "1 copy of ");
    ASSERT_EQ(saved.eqBands.at("UG PEQ").at(0).substr(0, 6), "2 own ");
    // Every free band of the user group has its groups: 24 less the two its members give the
    // array's and the one it holds.
    ASSERT_EQ(saved.bandGroupCounts.at(ActionGroupController::SourceId.toStdString() + ":AG/UG/PEQ/Band */Gain_Number"),
              21);
    ASSERT_EQ(saved.relations.at("user_group:UG").size(), 6u) << "the symmetry partners joined";

    // The model stays as it was saved; everything the services built from it goes, then the load's
    // realignment builds it again.
    ASSERT_TRUE(OnProcessingThread([] {
        // All steps run within one call on the processing thread, so no request is handled while
        // the services are torn down and only partly rebuilt. The model is not touched by the case
        // in between.
        Layer().Shutdown();
        GroupRelationBuilder::GetInstance().RebuildAllRelations();
        ContributionGroupService::GetInstance().InitializeFromVenue();
        VenueStructureCoordinator::GetInstance().InitializeAfterVenueLoad();
    }));
    const VenueState loaded = Read<VenueState>(Capture);
    // Compared as a whole with ==, while the message lists only the lines that differ; printing
    // both states in full would hide the cause.
    EXPECT_TRUE(loaded == saved) << Differences(saved, loaded);
}

// The CHECK words only ask whether an edit would be allowed. The case puts questions about
// growing, shrinking, turning, replacing and deleting to a real group and then makes sure that
// none of it was carried out.
TEST_F(StructureTopicCase, ChecksOnARealGroupAnswerWithoutChangingIt)
{
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 4, ArrayType, 2)), Done("CREATE_SYS_GROUPS"));
    // Leaves out "speakerList": a user group without members is valid and answered as done.
    ASSERT_EQ(Ask({{"command", "CREATE_USER_GROUP"},
                   {"groupData", QJsonObject{{"userGroupGuid", "Empty"}, {"name", "Nobody"}}}}),
              Done("CREATE_USER_GROUP"));
    const QString circuit = SpeakerIds("SG-P1").at(0);
    // Builds the expected reply. The second argument decides whether the key
    // "symmetryRefactorRequired" is there at all, not its value, which is false in either case.
    // The comparison is with the whole reply, so the key must be absent for the other words.
    const auto allowed = [](const char* command, bool refactor = false) {
        QJsonObject reply{{"command", QString("AT_") + command}, {"allowed", true}, {"status", 200}};
        if (refactor)
            reply.insert("symmetryRefactorRequired", false);
        return reply;
    };
    // Adds an entry for a group that does not exist to each request. The reply must still be
    // "allowed", so an unknown group is passed over and does not cause a refusal.
    const auto positionCount = [](int count) {
        return QJsonArray{QJsonObject{{"systemGroupGuid", "SG"}, {"newCount", count}},
                          QJsonObject{{"systemGroupGuid", "none"}, {"newCount", 9}}};
    };
    // The position count is asked for with 4, 2 and 6: as it is, fewer and more. The speaker
    // counts go up to 3 in one position and down to 1 in another within one request. Allowing a
    // circuit to join also returns "reasons", as an empty list when nothing speaks against it.
    const struct {
        QJsonObject request;
        QJsonObject reply;
    } cases[] = {
        {{{"command", "CHECK_ALLOWED_TO_CHANGE_POSITION_COUNT"}, {"positionCounts", positionCount(4)}},
         allowed("CHECK_ALLOWED_TO_CHANGE_POSITION_COUNT")},
        {{{"command", "CHECK_ALLOWED_TO_CHANGE_POSITION_COUNT"}, {"positionCounts", positionCount(2)}},
         allowed("CHECK_ALLOWED_TO_CHANGE_POSITION_COUNT")},
        {{{"command", "CHECK_ALLOWED_TO_CHANGE_POSITION_COUNT"}, {"positionCounts", positionCount(6)}},
         allowed("CHECK_ALLOWED_TO_CHANGE_POSITION_COUNT")},
        {{{"command", "CHECK_ALLOWED_TO_DELETE_POSITIONS"},
          {"systemGroupPositions",
           QJsonArray{QJsonObject{{"systemGroupGuid", "SG"}, {"positionIds", QJsonArray{"SG-P4", "none"}}}}}},
         allowed("CHECK_ALLOWED_TO_DELETE_POSITIONS")},
        {{{"command", "CHECK_ALLOWED_TO_CHANGE_SPEAKER_COUNT"},
          {"speakerCounts",
           QJsonArray{QJsonObject{{"positionId", "SG-P1"}, {"newSpeakerCount", 3}, {"sectionType", 1}},
                      QJsonObject{{"positionId", "SG-P2"}, {"newSpeakerCount", 1}, {"sectionType", 1}}}}},
         allowed("CHECK_ALLOWED_TO_CHANGE_SPEAKER_COUNT", true)},
        {{{"command", "CHECK_ALLOWED_TO_CHANGE_POSITION_ORIENTATION"},
          {"orientation", 2},
          {"positionIds", QJsonArray{"SG-P1", "SG-P2"}}},
         allowed("CHECK_ALLOWED_TO_CHANGE_POSITION_ORIENTATION")},
        {{{"command", "CHECK_ALLOWED_TO_REPLACE_POSITION_SECTION_SPEAKERS"},
          {"sectionType", 1},
          {"positionIds", QJsonArray{"SG-P1"}}},
         allowed("CHECK_ALLOWED_TO_REPLACE_POSITION_SECTION_SPEAKERS")},
        {{{"command", "CHECK_ALLOWED_TO_ADD_CIRCUIT_TO_USER_GROUP"},
          {"circuitGuid", circuit},
          {"userGroupGuid", "Empty"}},
         {{"command", "AT_CHECK_ALLOWED_TO_ADD_CIRCUIT_TO_USER_GROUP"},
          {"allowed", true},
          {"reasons", QJsonArray()},
          {"status", 200}}},
        {{{"command", "CHECK_ALLOWED_TO_REMOVE_CIRCUIT_FROM_USER_GROUP"},
          {"circuitGuid", circuit},
          {"userGroupGuid", "none"}},
         {{"command", "AT_CHECK_ALLOWED_TO_REMOVE_CIRCUIT_FROM_USER_GROUP"},
          {"error", "User group not found"},
          {"status", 400}}},
        {{{"command", "CHECK_ALLOWED_TO_DELETE_USER_GROUP"}, {"userGroupGuid", "Empty"}},
         allowed("CHECK_ALLOWED_TO_DELETE_USER_GROUP")},
    };
    // The first and the last position: SG-P4 is the one the questions about deleting it or having
    // fewer positions would have cost.
    const QStringList before = SpeakerIds("SG-P1") + SpeakerIds("SG-P4");
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.request), c.reply) << QJsonDocument(c.request).toJson().toStdString();
    EXPECT_EQ(SpeakerIds("SG-P1") + SpeakerIds("SG-P4"), before);
    EXPECT_EQ(Related("system_group", "SG", "position").size(), 4u);
}

// Each request names SG-P1 only, and the effect is checked in SG-P2 too, since AllSame links the
// two.
TEST_F(StructureTopicCase, OrientationAndSectionReplacementEditEveryLinkedPosition)
{
    // Point-source positions have an orientation (array positions are always columns); AllSame
    // links them.
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 2, PointType, 2, AllSame)), Done("CREATE_SYS_GROUPS"));
    const auto isRow = [&](const char* position) {
        return Read<bool>([&] { return Layer().GetPosition(position)->IsRow(); });
    };
    // The start has to be a column, or the first turn to a row would change nothing and prove
    // nothing.
    ASSERT_FALSE(isRow("SG-P1"));
    const auto orientation = [&](int value) {
        return Ask({{"command", "CHANGE_POSITION_ORIENTATION"},
                    {"orientationData", QJsonObject{{"positionId", "SG-P1"}, {"orientation", value}}}});
    };
    // Linked positions turn together; the same orientation again changes nothing.
    EXPECT_EQ(orientation(1), Done("CHANGE_POSITION_ORIENTATION"));
    EXPECT_TRUE(isRow("SG-P1"));
    EXPECT_TRUE(isRow("SG-P2"));
    // Made after the first turn and just before the repeated one, so the line counted belongs to
    // the repeat. One line is expected although two positions are linked: the request is dropped
    // as a whole and not once per position.
    LogDelta same("UpdatePositionOrientation() ignored since setting to same value", 'D');
    EXPECT_EQ(orientation(1), Done("CHANGE_POSITION_ORIENTATION"));
    EXPECT_EQ(same.Count(), 1);
    EXPECT_EQ(orientation(0), Done("CHANGE_POSITION_ORIENTATION"));
    // Checked on the position that was not named, as turning back must reach linked positions as
    // well.
    EXPECT_FALSE(isRow("SG-P2"));

    // The section's speakers of both positions are replaced by as many new ones, with devices,
    // relations and EQ circuits; the old ones and their devices are gone.
    const QStringList before = SpeakerIds("SG-P1") + SpeakerIds("SG-P2");
    // Two positions of two speakers. The old ids are collected now because the replacement leaves
    // no way to ask for them later.
    ASSERT_EQ(before.size(), 4);
    EXPECT_EQ(Ask({{"command", "REPLACE_POSITION_SECTION_SPEAKERS"},
                   {"replacementData",
                    QJsonObject{{"section", 1}, {"speakerType", PointType}, {"positionIds", QJsonArray{"SG-P1"}}}}}),
              Done("REPLACE_POSITION_SECTION_SPEAKERS"));
    for (const char* position : {"SG-P1", "SG-P2"}) {
        const QStringList now = SpeakerIds(position);
        EXPECT_EQ(now.size(), 2) << position;
        // Exactly the new speakers: an old one left in the relation would fail here even if its
        // device were gone.
        EXPECT_EQ(Related("position", position, "circuit"), std::set<QString>(now.begin(), now.end())) << position;
        for (const QString& speaker : now) {
            EXPECT_FALSE(before.contains(speaker)) << position;
            EXPECT_TRUE(Read<bool>([&] { return devices->HasDevice(speaker.toStdString()); }));
            // The EQ service keeps its own circuits for a position, apart from the relations, so
            // it has to be asked separately whether the new speaker is among them.
            EXPECT_EQ(Read<int>([&] {
                          return static_cast<int>(EQBandAllocationService::GetInstance()
                                                      .GetCircuitsForGroup(position, GroupLevel::Position)
                                                      .contains(speaker));
                      }),
                      1)
                << position;
        }
    }
    // The old speakers of both positions are checked, including those of SG-P2, which the request
    // did not name.
    for (const QString& gone : before) {
        EXPECT_FALSE(Read<bool>([&] { return devices->HasDevice(gone.toStdString()); })) << gone.toStdString();
        EXPECT_EQ(BindingsOf(gone), 0) << gone.toStdString();
    }
}

// Mixes entries for two groups in one request, to show that they are sorted to the right group and
// that a bad entry at the end does not undo the good ones before it.
TEST_F(StructureTopicCase, PositionsAddedAcrossTwoGroupsAndDevicesRemovedByTheWordAlone)
{
    ASSERT_EQ(CreateGroup(Group("A", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(CreateGroup(Group("B", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    // The one whose group does not exist is refused; the reply says so and what was done.
    EXPECT_EQ(Ask({{"command", "ADD_POSITIONS"},
                   {"positions", QJsonArray{Position("A-P2", "A"), Position("B-P2", "B"), Position("A-P3", "A"),
                                            Position("lost", "none")}}}),
              (QJsonObject{{"command", "AT_ADD_POSITIONS"},
                           {"error", "3 of 4 positions added; refused: position \"lost\": no system group \"none\""},
                           {"status", 400}}));
    EXPECT_EQ(Related("system_group", "A", "position"), (std::set<QString>{"A-P1", "A-P2", "A-P3"}));
    EXPECT_EQ(Related("system_group", "B", "position"), (std::set<QString>{"B-P1", "B-P2"}));
    // The entries came as A, B, A. Each group's list keeps its own first position in front and
    // then the order of the request.
    EXPECT_EQ(VenueValue("venue/systemgroups/A/positions"), "A-P1,A-P2,A-P3");
    EXPECT_EQ(VenueValue("venue/systemgroups/B/positions"), "B-P1,B-P2");
    // The refused position must not exist without a group either, so the layer is asked for it
    // directly.
    EXPECT_EQ(Read<bool>([] { return Layer().GetPosition("lost") != nullptr; }), false);
    // Each group's new positions follow its first: one speaker each, with its device.
    for (const char* position : {"A-P2", "A-P3", "B-P2"}) {
        const QStringList speakers = SpeakerIds(position);
        ASSERT_EQ(speakers.size(), 1) << position;
        EXPECT_TRUE(Read<bool>([&] { return devices->HasDevice(speakers[0].toStdString()); })) << position;
    }

    // REMOVE_DEVICES only reads its list: the speakers stay.
    const QStringList speakers = SpeakerIds("A-P1");
    // One entry names a real speaker and has a key more than usual, the other is empty. Both are
    // accepted, and the answer is the plain "done".
    EXPECT_EQ(Ask({{"command", "REMOVE_DEVICES"},
                   {"speakers", QJsonArray{QJsonObject{{"speakerGuid", speakers[0]}, {"qnid", "q"}}, QJsonObject{}}}}),
              Done("REMOVE_DEVICES"));
    EXPECT_EQ(SpeakerIds("A-P1"), speakers);
    EXPECT_TRUE(Read<bool>([&] { return devices->HasDevice(speakers[0].toStdString()); }));
}

// Asks about several groups in one request. The reply joins the single answers: "allowed" turns
// false at the first refusal, which also ends the walk, and the refactor flag is true if any group
// allowed before that point needs one.
TEST_F(StructureTopicCase, ListChecksStopAtTheFirstRefusalAndCombineTheRefactorFlag)
{
    // "Hot": InsideOut would flag a refactor and is refused, a speaker of its first position
    // holding +25 in its own slot and -10 in a user group's. "Cool": flagged, allowed. "Same":
    // AllSame columns go InsideOut without a refactor.
    ASSERT_EQ(CreateGroup(Group("Hot", RepeatingArray, 2, ArrayType, 1)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(CreateGroup(Group("Cool", RepeatingArray, 2, ArrayType, 1)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(CreateGroup(Group("Same", RepeatingArray, 2, ArrayType, 1, AllSame)), Done("CREATE_SYS_GROUPS"));
    const QString hot = SpeakerIds("Hot-P1").at(0);
    ASSERT_EQ(Ask({{"command", "CREATE_USER_GROUP"},
                   {"groupData",
                    QJsonObject{{"userGroupGuid", "Release"}, {"name", "Release"}, {"speakerList", QJsonArray{hot}}}}}),
              Done("CREATE_USER_GROUP"));
    // Writes a gain into the slot that a group has on the speaker's device. The ASSERTs in here
    // only leave this function, not the case: after a failure the case goes on, but is marked as
    // failed.
    const auto setGain = [&](const QString& group, double value) {
        const int index = Read<int>(
            [&] { return ContributionGroupService::GetInstance().GetAssignedIndex(hot, group).value_or(-1); });
        ASSERT_GE(index, 0) << group.toStdString();
        // The slot number is assigned by the service, so it is looked up and not assumed. Index 3
        // gives "/Audio/User/Gain/Group 3/Actual Level" and, next to it, "Enable".
        const std::string slot = "/Audio/User/Gain/Group " + std::to_string(index) + "/";
        ASSERT_TRUE(Read<bool>([&] {
            // The slot is enabled only if the level was written, since && stops at the first
            // failure. Either failure makes the assertion fail.
            return devices->SetParameter(hot.toStdString(), slot + "Actual Level", std::to_string(value), "number") &&
                   devices->SetParameter(hot.toStdString(), slot + "Enable", "1", "number");
        }));
    };
    // The speaker's own slot is found by using its id as the group's id.
    setGain(hot, 25);
    setGain("Release", -10);

    const auto check = [&](QStringList groups) {
        return Ask({{"command", "CHECK_ALLOWED_TO_CHANGE_SYS_GROUP_SYMMETRY"},
                    {"symmetryType", 1},
                    {"systemGroupGuids", QJsonArray::fromStringList(groups)}});
    };
    const auto reply = [](bool allowed, bool refactor) {
        return QJsonObject{{"command", "AT_CHECK_ALLOWED_TO_CHANGE_SYS_GROUP_SYMMETRY"},
                           {"allowed", allowed},
                           {"symmetryRefactorRequired", refactor},
                           {"status", 200}};
    };
    // Traced for "Cool" and "Hot": Cool is allowed and sets the flag, Hot refuses, so the reply is
    // false with the flag true. The other way round, Hot ends the walk before Cool is asked, and
    // the flag stays false. An unknown group in front neither refuses nor ends the walk, as the
    // last case shows.
    const struct {
        QStringList groups;
        QJsonObject reply;
    } cases[] = {
        {{"Same"}, reply(true, false)},
        {{"Cool"}, reply(true, true)},
        {{"Same", "Cool"}, reply(true, true)},
        {{"Cool", "Same"}, reply(true, true)},
        {{"Hot"}, reply(false, false)},
        // The refusal's own flag is not taken; a flag before it is.
        {{"Cool", "Hot"}, reply(false, true)},
        // Nothing after the refusal is asked.
        {{"Hot", "Cool"}, reply(false, false)},
        {{"none", "Cool"}, reply(true, true)},
    };
    // All cases use the same three groups, one after the other. That works because a check leaves
    // the symmetry of the groups as it was.
    for (const auto& c : cases)
        EXPECT_EQ(check(c.groups), c.reply) << c.groups.join(",").toStdString();
}

} // namespace
