// The "VENUE_STRUCTURE" topic over a WebSocket on loopback, against the real venue services and
// simulated loudspeakers (see structuretopicfixture.h); each child test runs in a process of its
// own.
#include "topichandlers_testsupport/structuretopicfixture.h"

#include "testsupport/childprocess.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace StructureTopicTest;
using VenueTest::LogDelta;

namespace {

const char* const ArrayType = "ARRAY-MODEL-A";
const char* const PointType = "POINT-MODEL-A";
constexpr int RepeatingArray = 0;
constexpr int PointSource = 3;

class StructureTopicChild : public StructureTopicFixture {};

TEST_F(StructureTopicChild, DISABLED_CreatingAGroupMakesMutedDevicesRelationsAndActionGroups)
{
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 4, ArrayType, 3)), Done("CREATE_SYS_GROUPS"));

    QStringList all;
    std::set<QString> positions;
    for (int p = 1; p <= 4; ++p) {
        const QString position = "SG-P" + QString::number(p);
        positions.insert(position);
        const QStringList speakers = SpeakerIds(position);
        ASSERT_EQ(speakers.size(), 3) << position.toStdString();
        EXPECT_EQ(Related("position", position, "circuit"), std::set<QString>(speakers.begin(), speakers.end()));
        all += speakers;
    }
    EXPECT_EQ(std::set<QString>(all.begin(), all.end()).size(), 12u);
    for (const QString& speaker : all) {
        const std::string id = speaker.toStdString();
        EXPECT_EQ(std::stod(DeviceValue(speaker, "/Audio/User/Ch-1/Mute/Mute", "number")), 1.0) << id;
        EXPECT_EQ(std::stod(DeviceValue(speaker, "/Audio/User/Ch-2/Mute/Mute", "number")), 1.0) << id;
        EXPECT_EQ(Written(speaker, "/Audio/User/Delay/Actual Ambient TempC"), std::vector<std::string>{"22.000000"})
            << id;
        EXPECT_EQ(Written(speaker, "/Audio/User/Delay/Actual Ambient TempF"), std::vector<std::string>{"71.600000"})
            << id;
        EXPECT_EQ(DeviceValue(speaker, "/Speaker/Mode"), "SA") << id;
        EXPECT_GT(BindingsOf(speaker), 0) << id;
    }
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

TEST_F(StructureTopicChild, DISABLED_RefusedIdsAndOversizedListsChangeNothing)
{
    ASSERT_EQ(CreateGroup(Group("Taken", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const QStringList before = SpeakerIds("Taken-P1");
    ASSERT_EQ(before.size(), 1);
    const auto state = [&] {
        return VenueValue("venue/systemgroups") + "|" + VenueValue("venue/usergroups") + "|" +
               VenueValue("venue/systemgroups/Taken/positions") + "|" +
               QString::number(Read<int>([] { return static_cast<int>(Layer().GetAllSpeakers().size()); }));
    };
    const QString unchanged = state();

    QJsonArray many;
    for (int i = 0; i <= VenueStructureHandler::MaxListEntries; ++i)
        many.append(QJsonObject{{"positionId", "many" + QString::number(i)}});
    QJsonObject tooManySpeakers = Group("Big", PointSource, 2, PointType, 3000);
    const struct {
        const char* name;
        QJsonObject request;
        int status;
    } cases[] = {
        {"empty group id",
         {{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("", PointSource, 1, PointType, 1)}},
         200},
        {"slash", {{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("a/b", PointSource, 1, PointType, 1)}}, 200},
        {"comma", {{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("x,y", PointSource, 1, PointType, 1)}}, 200},
        {"NUL",
         {{"command", "CREATE_SYS_GROUPS"},
          {"groupData", Group(QString("n") + QChar(u'\0'), PointSource, 1, PointType, 1)}},
         200},
        {"taken group",
         {{"command", "CREATE_SYS_GROUPS"}, {"groupData", Group("Taken", PointSource, 1, PointType, 1)}},
         200},
        {"taken position",
         {{"command", "ADD_POSITIONS"}, {"positions", QJsonArray{Position("Taken-P1", "Taken")}}},
         200},
        {"slash position", {{"command", "ADD_POSITIONS"}, {"positions", QJsonArray{Position("p/q", "Taken")}}}, 200},
        {"empty user group",
         {{"command", "CREATE_USER_GROUP"},
          {"groupData", QJsonObject{{"userGroupGuid", ""}, {"name", "U"}, {"speakerList", QJsonArray{before[0]}}}}},
         200},
        {"comma user group",
         {{"command", "CREATE_USER_GROUP"},
          {"groupData", QJsonObject{{"userGroupGuid", "u,v"}, {"name", "U"}, {"speakerList", QJsonArray{before[0]}}}}},
         200},
        {"too many positions to add", {{"command", "ADD_POSITIONS"}, {"positions", many}}, 400},
        {"too many positions to remove", {{"command", "REMOVE_POSITIONS"}, {"positions", many}}, 400},
        {"too many speakers to remove", {{"command", "REMOVE_DEVICES_LINKED"}, {"speakers", many}}, 400},
        {"too many speakers asked for", {{"command", "CREATE_SYS_GROUPS"}, {"groupData", tooManySpeakers}}, 400},
        {"too many linked speakers",
         {{"command", "ADD_SPEAKERS_LINKED"},
          {"speakerData",
           QJsonObject{
               {"positionId", "Taken-P1"}, {"speakerType", PointType}, {"section", 1}, {"speakerCount", 100000}}}},
         400},
    };
    for (const auto& c : cases) {
        const QJsonObject reply = Ask(c.request);
        EXPECT_EQ(reply.value("status").toInt(), c.status) << c.name;
        EXPECT_EQ(reply.value("command").toString(), "AT_" + c.request.value("command").toString()) << c.name;
        EXPECT_EQ(state(), unchanged) << c.name;
        EXPECT_EQ(SpeakerIds("Taken-P1"), before) << c.name;
    }
}

TEST_F(StructureTopicChild, DISABLED_UnknownWordsNoActionWordsAndEQWords)
{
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
         Done("DELETE_SYS_GROUPS")},
        {{{"command", "DELETE_USER_GROUP"}}, Done("DELETE_USER_GROUP")},
        {{{"command", "ADD_POSITIONS"}, {"positions", QJsonArray{QJsonObject{{"x", 1}}}}}, Done("ADD_POSITIONS")},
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

    // Until the EQ system fills the seam, its words say so.
    for (const char* word : {"ALLOCATE_EQ_BAND", "DEALLOCATE_EQ_BAND", "EQ_COPY_BAND", "EQ_COPY_GROUP",
                             "EQ_PASTE_TO_EXISTING", "EQ_PASTE_AS_NEW", "EQ_PASTE_ALL", "EQ_RESET_BAND",
                             "EQ_RESET_GROUP", "SUBSCRIBE_TO_EQ_STRUCTURE", "UNSUBSCRIBE_FROM_EQ_STRUCTURE"}) {
        const QJsonObject reply = Ask({{"command", word}, {"groupID", "VENUE_GUID"}});
        EXPECT_EQ(reply.value("status").toInt(), 501) << word;
        EXPECT_EQ(reply.value("error").toString(), "EQ commands are not built yet") << word;
    }
}

TEST_F(StructureTopicChild, DISABLED_SymmetryChangesKeepTheConfigurationAndRelinkSpeakers)
{
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 4, ArrayType, 2)), Done("CREATE_SYS_GROUPS"));
    const auto symmetricSets = [&] { return Related("system_group", "SG", "symmetric_set").size(); };
    const auto symmetricCircuits = [&] { return Related("system_group", "SG", "symmetric_circuit").size(); };
    // Off: each position and circuit stands alone.
    EXPECT_EQ(symmetricSets(), 4u);
    EXPECT_EQ(symmetricCircuits(), 8u);
    // A marker in place of the configuration shows whether it was rewritten.
    ASSERT_TRUE(Read<bool>([] {
        return ParameterService::GetInstance().SetIntegerValue(VenueModelId, "venue/systemgroups/SG/configuration", 3);
    }));
    ASSERT_EQ(VenueInt("venue/systemgroups/SG/configuration"), 3);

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

TEST_F(StructureTopicChild, DISABLED_LinkedSpeakersComeAndGoInEveryLinkedPosition)
{
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 3, ArrayType, 2)), Done("CREATE_SYS_GROUPS"));
    EXPECT_EQ(
        Ask({{"command", "ADD_SPEAKERS_LINKED"},
             {"speakerData",
              QJsonObject{{"positionId", "SG-P2"}, {"speakerType", ArrayType}, {"section", 1}, {"speakerCount", 1}}}}),
        Done("ADD_SPEAKERS_LINKED"));
    for (const char* position : {"SG-P1", "SG-P2", "SG-P3"})
        EXPECT_EQ(SpeakerIds(position).size(), 3) << position;

    // A speaker and its partner in the next position: the first entry takes both.
    const QString first = SpeakerIds("SG-P1").at(1);
    const QString partner = SpeakerIds("SG-P2").at(1);
    EXPECT_EQ(
        Ask({{"command", "REMOVE_DEVICES_LINKED"},
             {"speakers", QJsonArray{QJsonObject{{"speakerGuid", first}}, QJsonObject{{"speakerGuid", partner}}}}}),
        Done("REMOVE_DEVICES_LINKED"));
    for (const char* position : {"SG-P1", "SG-P2", "SG-P3"}) {
        const QStringList left = SpeakerIds(position);
        EXPECT_EQ(left.size(), 2) << position;
        EXPECT_FALSE(left.contains(first) || left.contains(partner)) << position;
    }
    for (const QString& gone : {first, partner}) {
        EXPECT_FALSE(Read<bool>([&] { return devices->HasDevice(gone.toStdString()); })) << gone.toStdString();
        EXPECT_EQ(BindingsOf(gone), 0) << gone.toStdString();
        EXPECT_EQ(Owners().count(gone), 0u) << gone.toStdString();
    }
    EXPECT_EQ(Related("position", "SG-P1", "circuit").size(), 2u);
    EXPECT_EQ(VenueInt("venue/systemgroups/SG/positions/SG-P1/devicecountla"), 2);
}

TEST_F(StructureTopicChild, DISABLED_RemovingEveryPositionDeletesTheGroup)
{
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 2, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const QStringList speakers = SpeakerIds("SG-P1") + SpeakerIds("SG-P2");
    ASSERT_EQ(speakers.size(), 2);
    EXPECT_EQ(
        Ask({{"command", "REMOVE_POSITIONS"},
             {"positions", QJsonArray{QJsonObject{{"positionId", "SG-P1"}}, QJsonObject{{"positionId", "SG-P1"}}}}}),
        Done("REMOVE_POSITIONS"));
    EXPECT_EQ(VenueValue("venue/systemgroups/SG/positions"), "SG-P2");
    EXPECT_EQ(Related("system_group", "SG", "position"), std::set<QString>{"SG-P2"});
    EXPECT_EQ(Ask({{"command", "REMOVE_POSITIONS"}, {"positions", QJsonArray{QJsonObject{{"positionId", "SG-P2"}}}}}),
              Done("REMOVE_POSITIONS"));
    EXPECT_EQ(VenueValue("venue/systemgroups"), "");
    EXPECT_TRUE(Related("venue", "VENUE_GUID", "system_group").empty());
    for (const QString& speaker : speakers)
        EXPECT_FALSE(Read<bool>([&] { return devices->HasDevice(speaker.toStdString()); }));
}

TEST_F(StructureTopicChild, DISABLED_ASubLeavingAMixedPositionTakesItsPartnerAndEveryBinding)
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
    ASSERT_GT(BindingsOf(sub), 0);

    EXPECT_EQ(Ask({{"command", "REMOVE_DEVICES_LINKED"}, {"speakers", QJsonArray{QJsonObject{{"speakerGuid", sub}}}}}),
              Done("REMOVE_DEVICES_LINKED"));
    for (const QString& gone : {sub, partner}) {
        EXPECT_EQ(BindingsOf(gone), 0) << gone.toStdString();
        EXPECT_EQ(Owners().count(gone), 0u) << gone.toStdString();
        EXPECT_FALSE(Read<bool>([&] { return devices->HasDevice(gone.toStdString()); })) << gone.toStdString();
    }
    EXPECT_EQ(SpeakerIds("SG-P1").size(), 2);
    EXPECT_EQ(VenueInt("venue/systemgroups/SG/configuration"), 0);
}

// What a venue's relations, contribution slots and action groups look like, with the symmetric
// ids (new after every rebuild) replaced by their place among their kind.
struct VenueState {
    std::map<std::string, std::set<std::string>> relations;
    std::map<std::string, int> slotIndices;
    std::map<std::string, std::set<std::string>> actionGroups;
    bool operator==(const VenueState&) const = default;
};

VenueState Capture()
{
    VenueState state;
    GroupRegistry& registry = GroupRegistry::GetInstance();
    VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    std::map<QString, QString> symmetric;
    for (const VALSystemGroupPtr& group : layer.GetSystemGroups()) {
        const QString id = group->GetGuid();
        for (const char* kind : {"symmetric_set", "symmetric_circuit"}) {
            // Named by what they hold, so that the same set gets the same name after a rebuild.
            for (const QString& set : registry.GetRelated("system_group", id, kind)) {
                const char* member = QString(kind) == "symmetric_set" ? "position" : "circuit";
                const std::set<QString> members = registry.GetRelated(kind, set, member);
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
        const auto record = [&](const char* from, const QString& fromId, const char* to) {
            std::set<std::string> ids;
            for (const QString& related : registry.GetRelated(from, fromId, to))
                ids.insert(symmetric.count(related) ? symmetric[related].toStdString() : related.toStdString());
            state.relations[std::string(from) + ":" + fromId.toStdString() + ">" + to] = ids;
        };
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
        QStringList groups{"VENUE_GUID", speaker->GetSystemGroup()->GetGuid(), speaker->GetPosition()->GetGuid(),
                           speaker->GetGuid()};
        for (const VALUserGroupPtr& userGroup : speaker->GetUserGroups())
            groups.append(userGroup->GetGuid());
        for (const QString& group : groups)
            state.slotIndices[speaker->GetGuid().toStdString() + "@" + group.toStdString()] =
                ContributionGroupService::GetInstance().GetAssignedIndex(speaker->GetGuid(), group).value_or(-1);
    }
    ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
    for (const QString& name : executor.GroupNames()) {
        QString stable = name;
        for (const auto& [id, replacement] : symmetric)
            stable.replace(id, replacement);
        std::set<std::string> keys;
        if (const ActionGroup* group = executor.FindActionGroup(name))
            for (const auto& [key, binding] : group->GetBindings())
                keys.insert(key.toStdString());
        state.actionGroups[stable.toStdString()] = keys;
    }
    return state;
}

TEST_F(StructureTopicChild, DISABLED_AfterALoadTheServicesMatchTheVenueAsItWasSaved)
{
    ASSERT_EQ(CreateGroup(Group("RA", RepeatingArray, 4, ArrayType, 2, 1)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(CreateGroup(Group("PS", PointSource, 2, PointType, 1, 2, false)), Done("CREATE_SYS_GROUPS"));
    const QStringList members = SpeakerIds("RA-P1") + SpeakerIds("PS-P2");
    ASSERT_EQ(Ask({{"command", "CREATE_USER_GROUP"},
                   {"groupData", QJsonObject{{"userGroupGuid", "UG"},
                                             {"name", "Front"},
                                             {"speakerList", QJsonArray::fromStringList(members)}}}}),
              Done("CREATE_USER_GROUP"));
    const VenueState saved = Read<VenueState>(Capture);
    ASSERT_FALSE(saved.actionGroups.empty());
    ASSERT_EQ(saved.relations.at("user_group:UG").size(), 6u) << "the symmetry partners joined";

    // The model stays as it was saved; everything the services built from it goes, then the load's
    // realignment builds it again.
    ASSERT_TRUE(OnProcessingThread([] {
        Layer().Shutdown();
        GroupRelationBuilder::GetInstance().RebuildAllRelations();
        ContributionGroupService::GetInstance().InitializeFromVenue();
        VenueStructureCoordinator::GetInstance().InitializeAfterVenueLoad();
    }));
    EXPECT_EQ(Read<VenueState>(Capture), saved);
}

TEST_F(StructureTopicChild, DISABLED_ChecksOnARealGroupAnswerWithoutChangingIt)
{
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 4, ArrayType, 2)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(Ask({{"command", "CREATE_USER_GROUP"},
                   {"groupData", QJsonObject{{"userGroupGuid", "Empty"}, {"name", "Nobody"}}}}),
              Done("CREATE_USER_GROUP"));
    const QString circuit = SpeakerIds("SG-P1").at(0);
    const auto allowed = [](const char* command, bool refactor = false) {
        QJsonObject reply{{"command", QString("AT_") + command}, {"allowed", true}, {"status", 200}};
        if (refactor)
            reply.insert("symmetryRefactorRequired", false);
        return reply;
    };
    const auto positionCount = [](int count) {
        return QJsonArray{QJsonObject{{"systemGroupGuid", "SG"}, {"newCount", count}},
                          QJsonObject{{"systemGroupGuid", "none"}, {"newCount", 9}}};
    };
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
    const QStringList before = SpeakerIds("SG-P1") + SpeakerIds("SG-P4");
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.request), c.reply) << QJsonDocument(c.request).toJson().toStdString();
    EXPECT_EQ(SpeakerIds("SG-P1") + SpeakerIds("SG-P4"), before);
    EXPECT_EQ(Related("system_group", "SG", "position").size(), 4u);
}

// What the EQ system will be handed, recorded on the processing thread and read there.
class RecordedEQCommands : public IVenueStructureEQCommands {
public:
    void ProcessEQCommand(const QString& command, HandlerResponse& response, const MessageInfo& info,
                          const QJsonObject& data) override
    {
        calls.push_back(command.toStdString() + " " + info.connectionId + " " +
                        data.value("groupID").toString().toStdString());
        response.response.insert("handled", true);
    }
    void ClientDisconnected(const std::string& connectionId) override { calls.push_back("gone " + connectionId); }
    void Reset() override { calls.push_back("reset"); }
    std::vector<std::string> calls;
};

TEST_F(StructureTopicChild, DISABLED_TheEQWordsAndDisconnectsReachTheInstalledEQSystem)
{
    RecordedEQCommands eq;
    ASSERT_TRUE(OnProcessingThread([&] { VenueStructureHandler::GetInstance().SetEQCommands(&eq); }));
    const std::string id = connection->id.toStdString();
    EXPECT_EQ(Ask({{"command", "ALLOCATE_EQ_BAND"}, {"groupID", "VENUE_GUID"}}),
              (QJsonObject{{"command", "AT_ALLOCATE_EQ_BAND"}, {"handled", true}, {"status", 200}}));
    EXPECT_EQ(Ask({{"command", "SUBSCRIBE_TO_EQ_STRUCTURE"}, {"groupID", "SG"}}).value("handled"), true);
    // Not an EQ system's word: answered here.
    EXPECT_EQ(Ask({{"command", "GET_EQ_BAND_AVAILABILITY"}}), Done("GET_EQ_BAND_AVAILABILITY"));
    connection.reset();
    const auto calls = [&] { return Read<std::vector<std::string>>([&] { return eq.calls; }); };
    EXPECT_TRUE(WaitForQt([&] { return calls().size() == 3; }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"ALLOCATE_EQ_BAND " + id + " VENUE_GUID",
                                                 "SUBSCRIBE_TO_EQ_STRUCTURE " + id + " SG", "gone " + id}));
    ASSERT_TRUE(OnProcessingThread([&] { VenueStructureHandler::GetInstance().SetEQCommands(nullptr); }));
}

TEST(VenueStructureHandlerTest, RunsInAProcessOfItsOwn)
{
    CoreTest::ExpectChildTestsPass("StructureTopicChild.*");
}

} // namespace
