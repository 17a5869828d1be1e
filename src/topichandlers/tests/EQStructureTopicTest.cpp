// The EQ side of "VENUE_STRUCTURE" over a WebSocket on loopback, through the real EQ system: the
// coordinator's scopes and resyncs, the "EQ_STRUCTURE" push, copy, paste and reset of bands read
// back from simulated loudspeakers, and the subscriptions' clean-up. The venue and the
// action-group controller are as start-up makes them, afresh for each case (see
// structuretopicfixture.h).
#include "topichandlers_testsupport/structuretopicfixture.h"

#include "eq/eqbandpoolservice.h"
#include "eq/eqcircuitregistry.h"
#include "eq/eqcopypasteservice.h"
#include "eq/eqinfo.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace StructureTopicTest;
using VenueTest::LogDelta;

namespace {

const char* const Resyncs = "EQSystemCoordinator::SyncAllEQState: scanning all groups in venue";

class EQTopicCase : public StructureTopicFixture {
protected:
    static EQActionGroupManager& Manager() { return *EQSystemCoordinator::GetInstance().GetEQActionGroupManager(); }
    static EQBandAllocationService& Bands() { return EQBandAllocationService::GetInstance(); }

    QJsonObject AskAs(TestClient& client, QJsonObject data)
    {
        return client.Ask("VENUE_STRUCTURE", "e" + QString::number(++requests), data);
    }
    static QJsonObject Band(const char* command, const QString& group, const QString& type, int vb)
    {
        return {{"command", command}, {"groupID", group}, {"bandType", type}, {"virtualBandNumber", vb}};
    }
    static QJsonObject Named(const char* command, const QString& group)
    {
        return {{"command", command}, {"groupID", group}};
    }
    static QJsonObject Failed(const char* command, const char* error)
    {
        return {{"command", QString("AT_") + command}, {"error", error}, {"status", 400}};
    }

    // The group's bands of one type by VB#: "a" allocated, "r" a read-only copy, "f" free.
    std::string BandsOf(const QString& group, const char* type)
    {
        return Read<std::string>([&] {
            std::string text;
            for (const VirtualBand& band : Bands().GetAllBands(group, type))
                text += std::to_string(band.vbNumber) + (!band.isAllocated ? "f" : band.isReadOnly ? "r" : "a") + " ";
            return text;
        });
    }
    // VB#s of the group's allocated read-write bands of the type.
    std::vector<int32_t> Allocated(const QString& group, const char* type)
    {
        return Read<std::vector<int32_t>>([&] {
            std::vector<int32_t> numbers;
            for (const VirtualBand& band : Bands().GetAllocatedReadWriteBands(group, type))
                numbers.push_back(band.vbNumber);
            return numbers;
        });
    }
    std::vector<PBAssignment> Assignments(const QString& group, const char* type, int32_t vb)
    {
        return Read<std::vector<PBAssignment>>([&] {
            const std::optional<VirtualBand> band = Bands().GetAllocatedBandStore().FindBand(group, type, vb);
            return band ? band->assignments : std::vector<PBAssignment>();
        });
    }
    // The device path of a band parameter of a circuit.
    std::string BandPath(const QString& circuit, const char* type, int32_t physicalIndex, const char* key)
    {
        return Read<std::string>([&] {
            const VALSpeakerPtr speaker = Layer().GetSpeaker(circuit);
            if (!speaker)
                return std::string();
            const QString pool = EQBandPoolService::GetBandPoolName(type);
            return EQBandPoolService::BuildParameterPath(
                       CapabilityLibraryService::GetInstance(), speaker->GetClassName(), pool,
                       QString(type) == "PEQ" ? std::optional<int32_t>(physicalIndex) : std::nullopt, key)
                .toStdString();
        });
    }
    std::string BandValue(const QString& circuit, const char* type, int32_t index, const char* key,
                          const char* format = "number")
    {
        const std::string path = BandPath(circuit, type, index, key);
        return Read<std::string>([&] { return devices->Value(circuit.toStdString(), path, format); });
    }
    double BandNumber(const QString& circuit, const char* type, int32_t index, const char* key)
    {
        return std::stod(BandValue(circuit, type, index, key));
    }
    void SetBand(const QString& circuit, const char* type, int32_t index, const char* key, const std::string& value,
                 const char* format = "number")
    {
        const std::string path = BandPath(circuit, type, index, key);
        ASSERT_FALSE(path.empty()) << key;
        ASSERT_TRUE(Read<bool>([&] { return devices->SetParameter(circuit.toStdString(), path, value, format); }))
            << key;
    }
    // The one symmetric set the position belongs to, or "".
    QString SetOf(const QString& position)
    {
        const std::set<QString> sets = Related("position", position, "symmetric_set");
        return sets.size() == 1 ? *sets.begin() : QString();
    }
    std::vector<QJsonObject> EQPushes(const TestClient& client, const QString& group)
    {
        std::vector<QJsonObject> pushes;
        for (const QJsonObject& push : PushTest::Pushes(client, "EQ_STRUCTURE"))
            if (push.value("data").toObject().value("groupID").toString() == group)
                pushes.push_back(push);
        return pushes;
    }
    // The structure of the group's last push to the client, after waiting for `count` of them.
    QJsonObject Structure(const TestClient& client, const QString& group, std::size_t count = 1)
    {
        EXPECT_TRUE(WaitForQt([&] { return EQPushes(client, group).size() >= count; })) << group.toStdString();
        const std::vector<QJsonObject> pushes = EQPushes(client, group);
        return pushes.empty() ? QJsonObject() : pushes.back().value("data").toObject().value("structure").toObject();
    }
    QJsonObject Subscribe(TestClient& client, const QString& group, const QString& level)
    {
        return AskAs(client, {{"command", "SUBSCRIBE_TO_EQ_STRUCTURE"}, {"groupID", group}, {"level", level}});
    }
    std::set<QString> GroupEnableScopes()
    {
        return Read<std::set<QString>>([] {
            std::set<QString> scopes;
            for (const auto& [scope, info] : Manager().GroupEnableAGs())
                scopes.insert(scope);
            return scopes;
        });
    }
    int BindingCount(const QString& agPath)
    {
        return Read<int>([&] {
            return ActionGroupExecutor::GetInstance().GetBindingCount(EQActionGroupManager::AGInfoKey(agPath));
        });
    }
    bool HasActionGroup(const QString& agPath)
    {
        return Read<bool>(
            [&] { return ActionGroupExecutor::GetInstance().HasActionGroup(EQActionGroupManager::AGInfoKey(agPath)); });
    }
    static QJsonObject Ok(const char* command) { return Done(command); }
    // A set of three positions of two array speakers each, all alike.
    void ThreeLinkedPositions()
    {
        ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 3, ArrayType, 2, AllSame)), Done("CREATE_SYS_GROUPS"));
        set = SetOf("SG-P1");
        ASSERT_FALSE(set.isEmpty());
        ASSERT_EQ(Related("symmetric_set", set, "position"), (std::set<QString>{"SG-P1", "SG-P2", "SG-P3"}));
    }

    QString set;
};

// The 15 action groups of PEQ VB# 2 in scope S and the 5 of an HPF band, written out in full.
const QJsonObject PeqBandTwoPaths{
    {"frequency_String", "AG/S/PEQ/Band 2/Frequency_String"},
    {"frequency_Number", "AG/S/PEQ/Band 2/Frequency_Number"},
    {"gain_String", "AG/S/PEQ/Band 2/Gain_String"},
    {"gain_Number", "AG/S/PEQ/Band 2/Gain_Number"},
    {"q_String", "AG/S/PEQ/Band 2/Q_String"},
    {"q_Number", "AG/S/PEQ/Band 2/Q_Number"},
    {"octave_String", "AG/S/PEQ/Band 2/Octave_String"},
    {"octave_Number", "AG/S/PEQ/Band 2/Octave_Number"},
    {"type_String", "AG/S/PEQ/Band 2/Type_String"},
    {"type_Number", "AG/S/PEQ/Band 2/Type_Number"},
    {"slope_String", "AG/S/PEQ/Band 2/Slope_String"},
    {"slope_Number", "AG/S/PEQ/Band 2/Slope_Number"},
    {"enable_Number", "AG/S/PEQ/Band 2/Enable_Number"},
    {"active_Number", "AG/S/PEQ/Band 2/Active_Number"},
    {"filterStatus_Number", "AG/S/PEQ/Band 2/Filter_Status_Number"},
};
const QJsonObject HpfPaths{
    {"frequency_String", "AG/S/HPF/Frequency_String"},
    {"frequency_Number", "AG/S/HPF/Frequency_Number"},
    {"enable_Number", "AG/S/HPF/Enable_Number"},
    {"active_Number", "AG/S/HPF/Active_Number"},
    {"filterStatus_Number", "AG/S/HPF/Filter_Status_Number"},
};

// The paths above for another scope and PEQ VB#.
QJsonObject PathsFor(const QJsonObject& paths, const QString& scope, int vb = 2)
{
    QJsonObject result;
    for (auto it = paths.begin(); it != paths.end(); ++it)
        result.insert(it.key(), it.value()
                                    .toString()
                                    .replace("AG/S/", "AG/" + scope + "/")
                                    .replace("Band 2/", "Band " + QString::number(vb) + "/"));
    return result;
}

TEST_F(EQTopicCase, GoldenStructureMessages)
{
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const QString scope = SetOf("SG-P1"); // a position alone still has a set of its own
    ASSERT_FALSE(scope.isEmpty());
    ASSERT_EQ(Ask({{"command", "CREATE_USER_GROUP"},
                   {"groupData", QJsonObject{{"userGroupGuid", "Empty"}, {"name", "Nobody"}}}}),
              Done("CREATE_USER_GROUP"));
    // The system group's VB# 1 shows below as a read-only copy; the position allocates its own next.
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "SG", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
    const std::string before = BandsOf("SG-P1", "PEQ");
    ASSERT_EQ(before.substr(0, 6), "1r 2f ") << before;
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "SG-P1", "PEQ", 2)), Done("ALLOCATE_EQ_BAND"));

    // An empty group: the whole message.
    ASSERT_EQ(Subscribe(*connection, "Empty", "UserGroup"),
              (QJsonObject{{"command", "AT_SUBSCRIBE_TO_EQ_STRUCTURE"},
                           {"message", "EQ structure subscription succeeded"},
                           {"status", 200}}));
    ASSERT_TRUE(WaitForQt([&] { return EQPushes(*connection, "Empty").size() == 1; }));
    QJsonObject empty = EQPushes(*connection, "Empty").front();
    empty.remove("connectionId");
    EXPECT_EQ(empty,
              (QJsonObject{
                  {"topic", "EQ_STRUCTURE"},
                  {"data", QJsonObject{{"command", "publish"},
                                       {"publishType", "STRUCTURE_CHANGE"},
                                       {"groupID", "Empty"},
                                       {"structure", QJsonObject{{"groupID", "Empty"},
                                                                 {"level", "UserGroup"},
                                                                 {"groupLevelAGs",
                                                                  QJsonObject{{"groupEnable", "AG/Empty/"
                                                                                              "GroupEnable_Number"}}},
                                                                 {"bandTypes", QJsonObject()}}}}}}));

    // The position: a read-only copy, its own band and a free one, each with its paths.
    ASSERT_EQ(Subscribe(*connection, "SG-P1", "Position").value("status").toInt(), 200);
    const QJsonObject structure = Structure(*connection, "SG-P1");
    EXPECT_EQ(structure.value("groupID"), "SG-P1");
    EXPECT_EQ(structure.value("level"), "Position");
    EXPECT_EQ(structure.value("groupLevelAGs"), (QJsonObject{{"groupEnable", "AG/" + scope + "/GroupEnable_Number"}}));
    const QJsonObject bandTypes = structure.value("bandTypes").toObject();
    EXPECT_EQ(bandTypes.keys(), (QStringList{"HPF", "LPF", "PEQ"}));
    const QJsonArray peq = bandTypes.value("PEQ").toArray();
    ASSERT_EQ(peq.size(), 24);
    const struct {
        int index;
        QJsonObject band;
    } cases[] = {
        {0,
         {{"vbNumber", 1},
          {"isReadOnly", true},
          {"parentGroupName", "Group SG"},
          {"agPaths", PathsFor(PeqBandTwoPaths, scope, 1)}}},
        {1, {{"vbNumber", 2}, {"isReadOnly", false}, {"agPaths", PathsFor(PeqBandTwoPaths, scope)}}},
        {2, {{"vbNumber", 3}, {"isReadOnly", false}, {"agPaths", PathsFor(PeqBandTwoPaths, scope, 3)}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(peq.at(c.index).toObject(), c.band) << c.index;
    EXPECT_EQ(peq.at(1).toObject().value("agPaths").toObject().size(), 15);
    EXPECT_EQ(
        bandTypes.value("HPF").toArray(),
        (QJsonArray{QJsonObject{{"vbNumber", 1}, {"isReadOnly", false}, {"agPaths", PathsFor(HpfPaths, scope)}}}));
    EXPECT_EQ(PathsFor(HpfPaths, scope).size(), 5);
    EXPECT_EQ(bandTypes.value("LPF").toArray().at(0).toObject().value("agPaths").toObject().value("enable_Number"),
              "AG/" + scope + "/LPF/Enable_Number");
    // Every path the page is given names an action group that exists.
    for (const auto& c : cases)
        for (const QJsonValue& path : c.band.value("agPaths").toObject())
            EXPECT_TRUE(HasActionGroup(path.toString())) << path.toString().toStdString();

    // A second subscriber to the group: both get the structure again.
    TestClient second;
    ASSERT_TRUE(second.Connect(port));
    ASSERT_EQ(Subscribe(second, "SG-P1", "Position").value("status").toInt(), 200);
    EXPECT_EQ(Structure(second, "SG-P1"), structure);
    EXPECT_EQ(Structure(*connection, "SG-P1", 2), structure);
}

TEST_F(EQTopicCase, AllocatingAtTheVenueGivesReadOnlyCopiesBelow)
{
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 2, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const QString speaker = SpeakerIds("SG-P1").at(0);
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "VENUE_GUID", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
    EXPECT_EQ(Allocated("VENUE_GUID", "PEQ"), std::vector<int32_t>{1});
    for (const char* group : {"SG", "SG-P1", "SG-P2", "SG-P1_MAINS"})
        EXPECT_EQ(BandsOf(group, "PEQ").substr(0, 3), "1r ") << group;
    EXPECT_EQ(BindingCount("AG/VENUE_GUID/GroupEnable_Number"), 2);
    EXPECT_EQ(BindingCount("AG/VENUE_GUID/PEQ/Band 1/Gain_Number"), 2);

    ASSERT_EQ(Subscribe(*connection, "SG-P2", "Position").value("status").toInt(), 200);
    const QJsonObject first =
        Structure(*connection, "SG-P2").value("bandTypes").toObject().value("PEQ").toArray().at(0).toObject();
    EXPECT_EQ(first.value("isReadOnly"), true);
    EXPECT_EQ(first.value("parentGroupName"), "Venue");

    // Freed: the copies become free bands again and the speaker's band is reset as unused.
    const std::vector<PBAssignment> held = Assignments("VENUE_GUID", "PEQ", 1);
    ASSERT_EQ(held.size(), 2u);
    ASSERT_EQ(Ask(Band("DEALLOCATE_EQ_BAND", "VENUE_GUID", "PEQ", 1)), Done("DEALLOCATE_EQ_BAND"));
    EXPECT_TRUE(Allocated("VENUE_GUID", "PEQ").empty());
    EXPECT_EQ(BandsOf("SG-P1", "PEQ").substr(0, 3), "1f ");
    for (const PBAssignment& a : held)
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "frequency"), 1000.0) << speaker.toStdString();
    EXPECT_EQ(BindingCount("AG/VENUE_GUID/GroupEnable_Number"), 0);
}

TEST_F(EQTopicCase, APositionOfASetActsOnTheWholeSetByIdOrder)
{
    ThreeLinkedPositions();
    for (const char* requested : {"SG-P1", "SG-P2", "SG-P3"}) {
        SCOPED_TRACE(requested);
        LogDelta three("EQSystemCoordinator: Allocating VB#1on3group(s)", 'D');
        LogDelta order("EQSystemCoordinator::ResolveScopeAndGroups: Position" + std::string(requested) +
                           "in symmetric set" + set.toStdString() + "with3positions",
                       'D');
        ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", requested, "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
        EXPECT_EQ(three.Count(), 1);
        EXPECT_GE(order.Count(), 1);
        for (const char* position : {"SG-P1", "SG-P2", "SG-P3"})
            EXPECT_EQ(Allocated(position, "PEQ"), std::vector<int32_t>{1}) << position;
        // One set of action groups for the set: six circuits under its scope, none under a position.
        EXPECT_EQ(BindingCount("AG/" + set + "/GroupEnable_Number"), 6);
        EXPECT_EQ(BindingCount("AG/" + set + "/PEQ/Band 1/Gain_Number"), 6);
        EXPECT_FALSE(HasActionGroup(QString("AG/") + requested + "/GroupEnable_Number"));
        ASSERT_EQ(Ask(Band("DEALLOCATE_EQ_BAND", requested, "PEQ", 1)), Done("DEALLOCATE_EQ_BAND"));
        for (const char* position : {"SG-P1", "SG-P2", "SG-P3"})
            EXPECT_TRUE(Allocated(position, "PEQ").empty()) << position;
    }

    // A MAINS section acts on every MAINS section of the set, under the set's MAINS scope.
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "SG-P3_MAINS", "HPF", 1)), Done("ALLOCATE_EQ_BAND"));
    for (const char* section : {"SG-P1_MAINS", "SG-P2_MAINS", "SG-P3_MAINS"})
        EXPECT_EQ(Allocated(section, "HPF"), std::vector<int32_t>{1}) << section;
    EXPECT_EQ(BindingCount("AG/" + set + "_MAINS/GroupEnable_Number"), 6);
    EXPECT_EQ(BindingCount("AG/" + set + "_MAINS/HPF/Frequency_Number"), 6);

    // The scopes a full resync scans: the venue, the group, one position scope from three
    // positions, the set's MAINS sections, no user group yet.
    LogDelta scanned("EQSystemCoordinator::SyncAllEQState: scanned -1 venue,1system groups,1position scopes (from3"
                     "positions),1section scopes,0user groups- total valid scopes:4",
                     'D');
    ASSERT_TRUE(OnProcessingThread([] { EQSystemCoordinator::GetInstance().SyncAllEQState(); }));
    EXPECT_EQ(scanned.Count(), 1);
    EXPECT_EQ(GroupEnableScopes(), (std::set<QString>{"VENUE_GUID", "SG", set, set + "_MAINS"}));
}

TEST_F(EQTopicCase, ScopesOfSetsSectionsAndUnknownGroups)
{
    ThreeLinkedPositions();
    // A second set with an id that sorts first takes SG-P2 and its sections.
    const QString first = "!first";
    ASSERT_TRUE(OnProcessingThread(
        [&] { GroupRegistry::GetInstance().AddRelations("symmetric_set", first, "position", {"SG-P2"}); }));
    const struct {
        const char* group;
        GroupLevel level;
        QString scope;
        QStringList groups;
    } cases[] = {
        {"SG-P1", GroupLevel::Position, set, {"SG-P1", "SG-P2", "SG-P3"}},
        {"SG-P2", GroupLevel::Position, first, {"SG-P2"}},
        {"SG-P1_SUBS", GroupLevel::Section, set + "_SUBS", {"SG-P1_SUBS", "SG-P2_SUBS", "SG-P3_SUBS"}},
        {"SG-P2_MAINS", GroupLevel::Section, first + "_MAINS", {"SG-P2_MAINS"}},
        {"SG-P1_", GroupLevel::Section, "SG-P1_", {"SG-P1_"}},
        {"SG", GroupLevel::SystemGroup, "SG", {"SG"}},
        {"SG-P1", GroupLevel::Circuit, "SG-P1", {"SG-P1"}},
        {"x", GroupLevel::Unknown, "x", {"x"}},
    };
    for (const auto& c : cases) {
        const ScopeAndGroups scope = Read<ScopeAndGroups>(
            [&] { return EQSystemCoordinator::GetInstance().ResolveScopeAndGroups(c.group, c.level); });
        EXPECT_EQ(scope.scopeId, c.scope) << c.group;
        EXPECT_EQ(scope.groupIds, c.groups) << c.group;
        // The push names the same scope.
        const QString pushed = Read<QString>([&] { return EQInfo(c.group, c.level, Manager()).GetScopeId(); });
        EXPECT_EQ(pushed, c.scope) << c.group;
    }
    ASSERT_TRUE(OnProcessingThread(
        [&] { GroupRegistry::GetInstance().RemoveRelations("symmetric_set", first, "position", {"SG-P2"}); }));

    // A group band allocation has no level for: nothing changes and no resync runs.
    LogDelta resyncs(Resyncs, 'D');
    LogDelta unknown("EQSystemCoordinator: Unknown group level for groupIDnobody", 'W');
    EXPECT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "nobody", "PEQ", 1)),
              Failed("ALLOCATE_EQ_BAND", "Failed to allocate EQ band"));
    EXPECT_EQ(Ask(Band("DEALLOCATE_EQ_BAND", "nobody", "PEQ", 1)),
              Failed("DEALLOCATE_EQ_BAND", "Failed to deallocate EQ band"));
    EXPECT_EQ(unknown.Count(), 2);
    EXPECT_EQ(resyncs.Count(), 0);
}

TEST_F(EQTopicCase, APositionJoiningASetLosesItsOwnGroups)
{
    ASSERT_EQ(CreateGroup(Group("SG", RepeatingArray, 2, ArrayType, 2)), Done("CREATE_SYS_GROUPS"));
    const QString own1 = SetOf("SG-P1"), own2 = SetOf("SG-P2");
    ASSERT_NE(own1, own2);
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "SG-P1", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
    EXPECT_EQ(GroupEnableScopes(),
              (std::set<QString>{"VENUE_GUID", "SG", own1, own2, own1 + "_MAINS", own2 + "_MAINS"}));
    ASSERT_TRUE(HasActionGroup("AG/" + own1 + "/PEQ/Band 1/Gain_Number"));

    const auto symmetry = [&](int value) {
        return Ask({{"command", "CHANGE_SYS_GROUP_SYMMETRY"},
                    {"symmetryData", QJsonObject{{"systemGroupGuid", "SG"}, {"symmetry", value}}}});
    };
    ASSERT_EQ(symmetry(AllSame), Done("CHANGE_SYS_GROUP_SYMMETRY"));
    const QString joint = SetOf("SG-P1");
    ASSERT_EQ(SetOf("SG-P2"), joint);
    EXPECT_EQ(GroupEnableScopes(), (std::set<QString>{"VENUE_GUID", "SG", joint, joint + "_MAINS"}));
    // The set keeps one of the ids it had; the other position's scope is gone.
    const QString gone = joint == own1 ? own2 : own1;
    ASSERT_TRUE(joint == own1 || joint == own2);
    {
        EXPECT_FALSE(HasActionGroup("AG/" + gone + "/GroupEnable_Number")) << gone.toStdString();
        EXPECT_FALSE(HasActionGroup("AG/" + gone + "/PEQ/Band 1/Gain_Number")) << gone.toStdString();
    }
    EXPECT_TRUE(HasActionGroup("AG/" + joint + "/PEQ/Band 1/Gain_Number"));

    // Leaving again: each position is a scope of its own once more.
    ASSERT_EQ(symmetry(0), Done("CHANGE_SYS_GROUP_SYMMETRY"));
    const QString back1 = SetOf("SG-P1"), back2 = SetOf("SG-P2");
    EXPECT_EQ(GroupEnableScopes(),
              (std::set<QString>{"VENUE_GUID", "SG", back1, back2, back1 + "_MAINS", back2 + "_MAINS"}));
    EXPECT_TRUE(HasActionGroup("AG/" + back1 + "/GroupEnable_Number"));
    EXPECT_TRUE(HasActionGroup("AG/" + back2 + "/GroupEnable_Number"));
    if (joint != back1 && joint != back2) {
        EXPECT_FALSE(HasActionGroup("AG/" + joint + "/GroupEnable_Number"));
    }
}

TEST_F(EQTopicCase, CopyAndPasteCases)
{
    // A set of two array positions (two speakers each), a point position (three speakers) and a
    // second point position to paste into.
    ASSERT_EQ(CreateGroup(Group("A", RepeatingArray, 2, ArrayType, 2, AllSame)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(CreateGroup(Group("P", PointSource, 2, PointType, 3)), Done("CREATE_SYS_GROUPS"));
    const QStringList source = SpeakerIds("P-P1");
    ASSERT_EQ(source.size(), 3);
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "P-P1", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
    const std::vector<PBAssignment> band = Assignments("P-P1", "PEQ", 1);
    ASSERT_EQ(band.size(), 3u);
    // Each circuit of the band holds other values: only the first one's are copied.
    for (std::size_t i = 0; i < band.size(); ++i) {
        const PBAssignment& a = band[i];
        SetBand(a.circuitId, "PEQ", a.physicalIndex, "frequency", std::to_string(100 * (i + 1)));
        SetBand(a.circuitId, "PEQ", a.physicalIndex, "q", std::to_string(i + 2));
        SetBand(a.circuitId, "PEQ", a.physicalIndex, "gain", std::to_string(-3 - static_cast<int>(i)));
        SetBand(a.circuitId, "PEQ", a.physicalIndex, "type", std::to_string(i + 1));
    }
    const PBAssignment& head = band.front();
    const std::string gain = BandValue(head.circuitId, "PEQ", head.physicalIndex, "gain", "string");
    const std::string typeText = BandValue(head.circuitId, "PEQ", head.physicalIndex, "type", "string");

    // First assignment only, pasted into every circuit of the new band.
    QJsonObject copied = Ask(Band("EQ_COPY_BAND", "P-P1", "PEQ", 1));
    EXPECT_EQ(copied, (QJsonObject{{"command", "AT_EQ_COPY_BAND"},
                                   {"peqCount", 1},
                                   {"hpfCount", 0},
                                   {"lpfCount", 0},
                                   {"peqType", QString::fromStdString(typeText)},
                                   {"status", 200}}));
    ASSERT_EQ(Ask(Named("EQ_PASTE_AS_NEW", "P-P2")), Done("EQ_PASTE_AS_NEW"));
    ASSERT_EQ(Allocated("P-P2", "PEQ"), std::vector<int32_t>{1});
    for (const PBAssignment& a : Assignments("P-P2", "PEQ", 1)) {
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "frequency"), 100.0);
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "q"), 2.0);
        EXPECT_EQ(BandValue(a.circuitId, "PEQ", a.physicalIndex, "gain", "string"), gain);
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "type"), 1.0);
    }
    // The new band has its action groups at once.
    EXPECT_EQ(BindingCount("AG/" + SetOf("P-P2") + "/GroupEnable_Number"), 3);

    // Onto the existing band of every position of a set, and only of the type copied.
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "A-P1", "PEQ", 4)), Done("ALLOCATE_EQ_BAND"));
    ASSERT_EQ(Ask(Band("EQ_PASTE_TO_EXISTING", "A-P2", "PEQ", 4)), Done("EQ_PASTE_TO_EXISTING"));
    for (const char* position : {"A-P1", "A-P2"})
        for (const PBAssignment& a : Assignments(position, "PEQ", 4))
            EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "frequency"), 100.0) << position;
    EXPECT_EQ(Ask(Band("EQ_PASTE_TO_EXISTING", "A-P2", "HPF", 1)),
              Failed("EQ_PASTE_TO_EXISTING", "Failed to paste to existing band"));

    // An HPF copy, then a PEQ paste onto an existing band fails.
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "P-P1", "HPF", 1)), Done("ALLOCATE_EQ_BAND"));
    SetBand(Assignments("P-P1", "HPF", 1).front().circuitId, "HPF", 0, "frequency", "80");
    copied = Ask(Band("EQ_COPY_BAND", "P-P1", "HPF", 1));
    EXPECT_EQ(copied, (QJsonObject{{"command", "AT_EQ_COPY_BAND"},
                                   {"peqCount", 0},
                                   {"hpfCount", 1},
                                   {"lpfCount", 0},
                                   {"peqType", ""},
                                   {"status", 200}}));
    LogDelta noCopy("EQCopyPasteService::PasteValuesToExisting: No copied individual band data for band typePEQ", 'W');
    EXPECT_EQ(Ask(Band("EQ_PASTE_TO_EXISTING", "P-P2", "PEQ", 1)),
              Failed("EQ_PASTE_TO_EXISTING", "Failed to paste to existing band"));
    EXPECT_EQ(noCopy.Count(), 1);
    // A scope where no group has the band: each is warned about, and the paste still succeeds.
    LogDelta missing("EQCopyPasteService::PasteValuesToExisting: Virtual band not found in groupA-P", 'W');
    EXPECT_EQ(Ask(Band("EQ_PASTE_TO_EXISTING", "A-P1", "HPF", 1)), Done("EQ_PASTE_TO_EXISTING"));
    EXPECT_EQ(missing.Count(), 2);

    // A failed copy empties the buffer: the paste allocates nothing, still resyncs, succeeds.
    copied = Ask(Band("EQ_COPY_BAND", "P-P1", "PEQ", 20));
    EXPECT_EQ(copied.value("peqCount"), 0);
    EXPECT_EQ(copied.value("hpfCount"), 0);
    const std::string p2Before = BandsOf("P-P2", "PEQ");
    LogDelta resync(Resyncs, 'D');
    EXPECT_EQ(Ask(Named("EQ_PASTE_AS_NEW", "P-P2")), Done("EQ_PASTE_AS_NEW"));
    EXPECT_EQ(BandsOf("P-P2", "PEQ"), p2Before);
    EXPECT_EQ(resync.Count(), 1);

    // Read-only bands are not copied: a position that only shows its group's band copies nothing.
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "A", "LPF", 1)), Done("ALLOCATE_EQ_BAND"));
    ASSERT_EQ(BandsOf("A-P1", "LPF"), "1r ");
    copied = Ask(Named("EQ_COPY_GROUP", "A-P1"));
    EXPECT_EQ(copied.value("peqCount"), 1); // its own VB# 4
    EXPECT_EQ(copied.value("lpfCount"), 0);
    EXPECT_FALSE(copied.contains("peqType"));

    // The set has no free LPF band left: a group copy holding one fails before allocating.
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "P-P1", "LPF", 1)), Done("ALLOCATE_EQ_BAND"));
    copied = Ask(Named("EQ_COPY_GROUP", "P-P1"));
    EXPECT_EQ(
        copied,
        (QJsonObject{
            {"command", "AT_EQ_COPY_GROUP"}, {"peqCount", 1}, {"hpfCount", 1}, {"lpfCount", 1}, {"status", 200}}));
    const std::string a1 = BandsOf("A-P1", "PEQ") + BandsOf("A-P1", "HPF");
    const std::string a2 = BandsOf("A-P2", "PEQ") + BandsOf("A-P2", "HPF");
    LogDelta short_("EQCopyPasteService::PasteAsNewBandsInternal: Not enough available bands in groupA-P1- Need PEQ:1"
                    "have:23Need HPF:1have:1Need LPF:1have:0",
                    'W');
    EXPECT_EQ(Ask(Named("EQ_PASTE_ALL", "A-P2")), Failed("EQ_PASTE_ALL", "Failed to paste all bands"));
    EXPECT_EQ(short_.Count(), 1);
    EXPECT_EQ(BandsOf("A-P1", "PEQ") + BandsOf("A-P1", "HPF"), a1);
    EXPECT_EQ(BandsOf("A-P2", "PEQ") + BandsOf("A-P2", "HPF"), a2);
}

TEST_F(EQTopicCase, PastedBandsTakeTheLowestFreeNumbersInOrder)
{
    ASSERT_EQ(CreateGroup(Group("P", PointSource, 2, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    // Three source bands, each with its own frequency.
    for (int vb : {1, 2, 3}) {
        ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "P-P1", "PEQ", vb)), Done("ALLOCATE_EQ_BAND"));
        const PBAssignment a = Assignments("P-P1", "PEQ", vb).at(0);
        SetBand(a.circuitId, "PEQ", a.physicalIndex, "frequency", std::to_string(1000 * vb));
    }
    // The target keeps only 2, 5 and 7 free.
    ASSERT_TRUE(OnProcessingThread([] {
        for (int vb = 1; vb <= 24; ++vb) {
            if (vb != 2 && vb != 5 && vb != 7) {
                ASSERT_TRUE(Bands().ConvertAvailableToAllocated("P-P2", GroupLevel::Position, "PEQ", vb, true)) << vb;
            }
        }
    }));
    ASSERT_EQ(Ask(Named("EQ_COPY_GROUP", "P-P1")).value("peqCount"), 3);
    ASSERT_EQ(Ask(Named("EQ_PASTE_ALL", "P-P2")), Done("EQ_PASTE_ALL"));
    EXPECT_EQ(Allocated("P-P2", "PEQ").size(), 24u);
    const struct {
        int vb;
        double frequency;
    } cases[] = {{2, 1000}, {5, 2000}, {7, 3000}};
    for (const auto& c : cases) {
        const PBAssignment a = Assignments("P-P2", "PEQ", c.vb).at(0);
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "frequency"), c.frequency) << c.vb;
    }
    // Full now: the next paste fails before allocating anything.
    EXPECT_EQ(Ask(Named("EQ_PASTE_ALL", "P-P2")), Failed("EQ_PASTE_ALL", "Failed to paste all bands"));
}

TEST_F(EQTopicCase, APositionAddedToASetHoldingBandsTakesItsNumbering)
{
    // A point-source pair under AllSame, one speaker each; the set's MAINS sections hold PEQ 11.
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 2, PointType, 1, AllSame)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "SG-P1_MAINS", "PEQ", 11)), Done("ALLOCATE_EQ_BAND"));
    for (const char* section : {"SG-P1_MAINS", "SG-P2_MAINS"})
        ASSERT_EQ(Assignments(section, "PEQ", 11).at(0).physicalIndex, 11) << section;

    ASSERT_EQ(Ask({{"command", "ADD_POSITIONS"}, {"positions", QJsonArray{Position("SG-N1", "SG")}}}),
              Done("ADD_POSITIONS"));
    set = SetOf("SG-P1");
    ASSERT_EQ(Related("symmetric_set", set, "position"), (std::set<QString>{"SG-N1", "SG-P1", "SG-P2"}));
    ASSERT_EQ(SpeakerIds("SG-N1").size(), 1);
    const QStringList members{"SG-P1", "SG-P2", "SG-N1"};
    // Every member shows the same numbering, position and section, of every band type; the new
    // section holds its band on the same physical band as the others.
    const auto same = [&](const char* what) {
        for (const char* type : {"PEQ", "HPF", "LPF"})
            for (const QString& suffix : {QString(), QString("_MAINS")}) {
                const std::string reference = BandsOf("SG-P1" + suffix, type);
                for (const QString& member : members)
                    EXPECT_EQ(BandsOf(member + suffix, type), reference)
                        << what << " " << member.toStdString() << suffix.toStdString() << " " << type;
            }
    };
    same("after ADD_POSITIONS");
    EXPECT_EQ(Assignments("SG-N1_MAINS", "PEQ", 11).at(0).physicalIndex, 11);

    // A band allocated on the set is on every member's speaker, claimed on the device, and the
    // set's action group of that band reaches all three.
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "SG-P1", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
    for (const QString& member : members) {
        ASSERT_EQ(Allocated(member, "PEQ"), std::vector<int32_t>{1}) << member.toStdString();
        const PBAssignment a = Assignments(member, "PEQ", 1).at(0);
        EXPECT_EQ(a.circuitId, SpeakerIds(member).at(0));
        EXPECT_EQ(BandValue(a.circuitId, "PEQ", a.physicalIndex, "groupId", "string"), member.toStdString());
    }
    EXPECT_EQ(BindingCount("AG/" + set + "/PEQ/Band 1/Gain_Number"), 3);
    EXPECT_EQ(BindingCount("AG/" + set + "/GroupEnable_Number"), 3);
    same("after ALLOCATE_EQ_BAND");

    // A copy pasted as new takes one number common to the set.
    ASSERT_EQ(Ask(Band("EQ_COPY_BAND", "SG-P1", "PEQ", 1)).value("peqCount"), 1);
    ASSERT_EQ(Ask(Named("EQ_PASTE_AS_NEW", "SG-N1")), Done("EQ_PASTE_AS_NEW"));
    const std::vector<int32_t> pasted = Allocated("SG-P1", "PEQ");
    ASSERT_EQ(pasted.size(), 2u);
    for (const QString& member : members)
        EXPECT_EQ(Allocated(member, "PEQ"), pasted) << member.toStdString();
    EXPECT_EQ(BindingCount("AG/" + set + "/PEQ/Band " + QString::number(pasted[1]) + "/Gain_Number"), 3);
    same("after EQ_PASTE_AS_NEW");
}

TEST_F(EQTopicCase, AnAllocationOneMemberOfASetCannotTakeChangesNothing)
{
    ThreeLinkedPositions();
    // The second position holds VB# 3 already, taken past the set.
    ASSERT_TRUE(OnProcessingThread(
        [] { ASSERT_TRUE(Bands().ConvertAvailableToAllocated("SG-P2", GroupLevel::Position, "PEQ", 3, true)); }));
    std::map<QString, std::string> before;
    for (const char* group : {"SG-P1", "SG-P2", "SG-P3", "SG", "VENUE_GUID", "SG-P1_MAINS"})
        before[group] = BandsOf(group, "PEQ");
    const std::size_t writes = Read<std::size_t>([&] { return devices->writeLog.size(); });
    LogDelta failed("EQSystemCoordinator: Failed to allocate VB#3on groupSG-P2", 'W');
    LogDelta resyncs(Resyncs, 'D');
    EXPECT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "SG-P1", "PEQ", 3)),
              Failed("ALLOCATE_EQ_BAND", "Failed to allocate EQ band"));
    EXPECT_EQ(failed.Count(), 1);
    EXPECT_EQ(resyncs.Count(), 0);
    for (const auto& [group, bands] : before)
        EXPECT_EQ(BandsOf(group, "PEQ"), bands) << group.toStdString();
    EXPECT_EQ(Read<std::size_t>([&] { return devices->writeLog.size(); }), writes); // no device touched

    // Freeing a band one member does not hold is refused the same way.
    LogDelta notHeld("EQSystemCoordinator: Failed to deallocate VB#3on groupSG-P1", 'W');
    EXPECT_EQ(Ask(Band("DEALLOCATE_EQ_BAND", "SG-P3", "PEQ", 3)),
              Failed("DEALLOCATE_EQ_BAND", "Failed to deallocate EQ band"));
    EXPECT_EQ(notHeld.Count(), 1);
    EXPECT_EQ(Allocated("SG-P2", "PEQ"), std::vector<int32_t>{3});
}

TEST_F(EQTopicCase, AReloadKeepsTheNumbersOfReadOnlyCopies)
{
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const QString speaker = SpeakerIds("SG-P1").at(0);
    // The venue's band first, then the position's: the section shows the venue's copy at VB# 1
    // (physical band 1) and the position's at VB# 2 (physical band 2).
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "VENUE_GUID", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
    ASSERT_EQ(BandsOf("SG-P1", "PEQ").substr(0, 6), "1r 2f ");
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "SG-P1", "PEQ", 2)), Done("ALLOCATE_EQ_BAND"));
    const QString section = "SG-P1_MAINS";
    // A copy by its number: its parent, its parent's band and its physical band.
    const auto copies = [&] {
        return Read<std::string>([&] {
            std::string text;
            for (const VirtualBand& band : Bands().GetAllocatedBandStore().GetBands(section, "PEQ"))
                if (band.isReadOnly)
                    text += std::to_string(band.vbNumber) + ":" + band.parentGroupId.value_or("").toStdString() + "/" +
                            std::to_string(band.parentVBNumber.value_or(0)) + "@" +
                            std::to_string(band.assignments.at(0).physicalIndex) + " ";
            return text;
        });
    };
    const std::string live = copies();
    ASSERT_EQ(live, "1:VENUE_GUID/1@1 2:SG-P1/2@2 ");
    // The copies are kept with the venue, by number and parent band.
    EXPECT_EQ(VenueValue("venue/eq/groups/" + section + "/bandtypes/PEQ/readonlybands/1/parentgroup"), "VENUE_GUID");
    EXPECT_EQ(VenueValue("venue/eq/groups/" + section + "/bandtypes/PEQ/readonlybands/2/parentgroup"), "SG-P1");

    // The section's scope (a set of its own position, whose id a reload renews) drives VB# 1 on
    // physical band 1.
    const auto gainBinding = [&](int vb) {
        const QString scope = SetOf("SG-P1") + "_MAINS";
        return Read<std::string>([&] {
            // Read as the page would: a per-band action group binds at its first use.
            ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
            const QString name =
                EQActionGroupManager::AGInfoKey("AG/" + scope + "/PEQ/Band " + QString::number(vb) + "/Gain_Number");
            QString value;
            executor.GetActionGroupValue(name, value);
            const ActionGroup* group = executor.FindActionGroup(name);
            if (!group || group->GetBindings().size() != 1)
                return std::string();
            return group->GetBindings().begin()->first.toStdString();
        });
    };
    const std::string bandOne = gainBinding(1);
    ASSERT_EQ(bandOne, speaker.toStdString() + ":" + BandPath(speaker, "PEQ", 1, "gain") + ":number");

    const std::string tree = Read<std::string>(
        [] { return VenueModelExecutor::GetInstance().GetChildNames("venue/eq/groups").join(" ").toStdString(); });
    ASSERT_TRUE(OnProcessingThread([] { VenueStructureCoordinator::GetInstance().InitializeAfterVenueLoad(); }));
    EXPECT_EQ(copies(), live);
    EXPECT_EQ(gainBinding(1), bandOne);
    EXPECT_EQ(gainBinding(2), speaker.toStdString() + ":" + BandPath(speaker, "PEQ", 2, "gain") + ":number");
    EXPECT_EQ(Read<std::string>([] {
                  return VenueModelExecutor::GetInstance().GetChildNames("venue/eq/groups").join(" ").toStdString();
              }),
              tree);
}

TEST_F(EQTopicCase, AGroupCopyHoldsNoMoreThanOneGroupsBands)
{
    // A store holding more PEQ bands than a group can have (a speaker has 24): the copy stops there.
    ASSERT_EQ(CreateGroup(Group("P", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const QString speaker = SpeakerIds("P-P1").at(0);
    ASSERT_TRUE(OnProcessingThread([&] {
        for (int vb = 30; vb < 60; ++vb) {
            VirtualBand band;
            band.groupId = "P-P1";
            band.bandType = "PEQ";
            band.vbNumber = vb;
            band.isAllocated = true;
            band.assignments = {{speaker, 1 + vb % 24}};
            Bands().GetAllocatedBandStore().AddBand(band, false);
        }
    }));
    LogDelta bounded("EQCopyPasteService::CopyAll: more bands than a group holds, the rest not copied:PEQ", 'W');
    EXPECT_EQ(Ask(Named("EQ_COPY_GROUP", "P-P1")),
              (QJsonObject{{"command", "AT_EQ_COPY_GROUP"},
                           {"peqCount", static_cast<int>(EQCopyPasteService::MaxCopiedPEQBands)},
                           {"hpfCount", 0},
                           {"lpfCount", 0},
                           {"status", 200}}));
    EXPECT_EQ(bounded.Count(), 1);
    EXPECT_EQ(Read<std::size_t>([] { return EQCopyPasteService::GetInstance().CopiedGroup().peqBands.size(); }),
              EQCopyPasteService::MaxCopiedPEQBands);
}

TEST_F(EQTopicCase, APasteOneMemberOfASetCannotTakeAllocatesNothing)
{
    // The second position of the set has no name, so no band can be allocated to it: the paste is
    // refused before the first is given one.
    ASSERT_EQ(CreateGroup(Group("A", RepeatingArray, 2, ArrayType, 2, AllSame)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(CreateGroup(Group("P", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "P-P1", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
    ASSERT_EQ(Ask(Band("EQ_COPY_BAND", "P-P1", "PEQ", 1)).value("peqCount"), 1);
    ASSERT_TRUE(Read<bool>([] {
        return ParameterService::GetInstance().SetStringValue(VenueModelId, "venue/systemgroups/A/positions/A-P2/name",
                                                              "");
    }));
    const QString scope = SetOf("A-P1");
    ASSERT_EQ(BindingCount("AG/" + scope + "/GroupEnable_Number"), 0);

    LogDelta failed("EQCopyPasteService::PasteAsNewBandsInternal: Failed to allocate band: groupA-P2has no name", 'W');
    LogDelta resync(Resyncs, 'D');
    EXPECT_EQ(Ask(Named("EQ_PASTE_AS_NEW", "A-P1")), Failed("EQ_PASTE_AS_NEW", "Failed to paste as new band"));
    EXPECT_EQ(failed.Count(), 1);
    EXPECT_EQ(resync.Count(), 0);
    for (const char* position : {"A-P1", "A-P2"})
        EXPECT_TRUE(Allocated(position, "PEQ").empty()) << position;
    EXPECT_EQ(BindingCount("AG/" + scope + "/GroupEnable_Number"), 0);
}

TEST_F(EQTopicCase, AResyncRescansOnlyTheScopesAnEditTouched)
{
    ASSERT_EQ(CreateGroup(Group("SA", PointSource, 1, PointType, 2)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(CreateGroup(Group("SB", PointSource, 1, PointType, 2)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "SA-P1", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
    const QString setA = SetOf("SA-P1"), setB = SetOf("SB-P1");
    const QString bandOfA = "AG/" + setA + "/PEQ/Band 1/Gain_Number";
    ASSERT_EQ(BindingCount(bandOfA), 2);
    const auto rescans = [](const QString& scope) {
        return LogDelta("EQSystemCoordinator::SyncEQStateForScope: scopeID=" + scope.toStdString() + "groups to scan:",
                        'D');
    };

    // A user group of SB's speakers: new, it is scanned; SA's scopes saw nothing and are left, bound.
    QJsonArray members;
    for (const QString& id : SpeakerIds("SB-P1"))
        members.append(id);
    {
        LogDelta resync(Resyncs, 'D');
        LogDelta ofUserGroup = rescans("U"), ofSetA = rescans(setA), ofGroupA = rescans("SA");
        ASSERT_EQ(
            Ask({{"command", "CREATE_USER_GROUP"},
                 {"groupData", QJsonObject{{"userGroupGuid", "U"}, {"name", "Fills"}, {"speakerList", members}}}}),
            Done("CREATE_USER_GROUP"));
        ASSERT_GE(resync.Count(), 1);
        EXPECT_GE(ofUserGroup.Count(), 1);
        EXPECT_EQ(ofSetA.Count(), 0);
        EXPECT_EQ(ofGroupA.Count(), 0);
    }
    EXPECT_EQ(BindingCount(bandOfA), 2);

    // A band allocated on the user group takes SB's physical band from SB's scopes, which are
    // rescanned; SA's still are not.
    {
        LogDelta ofSetA = rescans(setA), ofSetB = rescans(setB);
        ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "U", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
        EXPECT_EQ(BindingCount("AG/U/PEQ/Band 1/Gain_Number"), 2);
        EXPECT_EQ(BindingCount("AG/U/GroupEnable_Number"), 2);
        EXPECT_EQ(ofSetA.Count(), 0);
        EXPECT_GE(ofSetB.Count(), 1);
    }

    // Deleted, the user group's action groups go although nothing rescans a scope that is gone;
    // SB's scopes take their bands back, SA's are untouched.
    {
        LogDelta ofSetA = rescans(setA), ofSetB = rescans(setB);
        ASSERT_EQ(Ask({{"command", "DELETE_USER_GROUP"}, {"groupData", QJsonObject{{"userGroupGuid", "U"}}}}),
                  Done("DELETE_USER_GROUP"));
        EXPECT_FALSE(HasActionGroup("AG/U/PEQ/Band 1/Gain_Number"));
        EXPECT_FALSE(HasActionGroup("AG/U/GroupEnable_Number"));
        EXPECT_EQ(ofSetA.Count(), 0);
        EXPECT_GE(ofSetB.Count(), 1);
    }
    EXPECT_EQ(BindingCount(bandOfA), 2);
    EXPECT_EQ(BindingCount("AG/" + setA + "/GroupEnable_Number"), 2);

    // A band freed on SA is rescanned there: its speakers leave the scope's group enable.
    {
        LogDelta ofSetA = rescans(setA);
        ASSERT_EQ(Ask(Band("DEALLOCATE_EQ_BAND", "SA-P1", "PEQ", 1)), Done("DEALLOCATE_EQ_BAND"));
        EXPECT_GE(ofSetA.Count(), 1);
    }
    EXPECT_TRUE(Allocated("SA-P1", "PEQ").empty());
    EXPECT_EQ(BindingCount("AG/" + setA + "/GroupEnable_Number"), 0);
}

// Deleted, a user group loses its own action groups before its members leave it: the contribution
// slots reset on each member reach no binding that is about to be dropped. The members' EQ band
// still goes back to their position, and the registry keeps nothing of the group.
TEST_F(EQTopicCase, AUserGroupsActionGroupsGoBeforeItsMembersLeave)
{
    ASSERT_EQ(CreateGroup(Group("SO", PointSource, 1, PointType, 2)), Done("CREATE_SYS_GROUPS"));
    QJsonArray members;
    for (const QString& id : SpeakerIds("SO-P1"))
        members.append(id);
    ASSERT_EQ(
        Ask({{"command", "CREATE_USER_GROUP"},
             {"groupData", QJsonObject{{"userGroupGuid", "U-order"}, {"name", "Order"}, {"speakerList", members}}}}),
        Done("CREATE_USER_GROUP"));
    const std::string positionBands = BandsOf("SO-P1", "PEQ");
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "U-order", "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
    ASSERT_NE(BandsOf("SO-P1", "PEQ"), positionBands);
    const QString gain = "AG/U-order/UserGroupGain";
    ASSERT_EQ(BindingCount(gain), 2);

    std::size_t dropped = std::string::npos, left = std::string::npos;
    {
        const VenueTest::TraceLogging trace;
        VenueTest::SettleLog();
        const std::size_t from = HLoggerOutput::Get().Size();
        ASSERT_EQ(Ask({{"command", "DELETE_USER_GROUP"}, {"groupData", QJsonObject{{"userGroupGuid", "U-order"}}}}),
                  Done("DELETE_USER_GROUP"));
        VenueTest::SettleLog();
        dropped =
            HLoggerOutput::Get().Find("AGC: Deleting AG " + EQActionGroupManager::AGInfoKey(gain).toStdString(), from);
        left = HLoggerOutput::Get().Find("from UserGroup Order (U-order)", from);
        ASSERT_NE(dropped, std::string::npos);
        ASSERT_NE(left, std::string::npos);
    }
    EXPECT_LT(dropped, left);
    EXPECT_FALSE(HasActionGroup(gain));
    EXPECT_FALSE(HasActionGroup("AG/U-order/PEQ/Band 1/Gain_Number"));
    EXPECT_EQ(Read<int>([] { return Layer().GetUserGroup("U-order") ? 1 : 0; }), 0);
    EXPECT_TRUE(Allocated("U-order", "PEQ").empty());
    EXPECT_EQ(BandsOf("SO-P1", "PEQ"), positionBands);
    EXPECT_FALSE(Related("venue", "VENUE_GUID", "user_group").contains("U-order"));
    EXPECT_TRUE(Related("user_group", "U-order", "circuit").empty());
}

// Two system groups alike, each with a user group of all its speakers holding a PEQ band and the
// HPF: speakers leave one user group in one request and the other one request each. Each side's
// groups end alike: band numbers and physical bands, the venue's bands, the freed bands' device
// parameters, the per-band action groups' circuits and the group-enable bindings.
TEST_F(EQTopicCase, MembersLeavingTogetherEndAsLeavingOneByOne)
{
    const auto makeSide = [&](const QString& group, const QString& user) {
        ASSERT_EQ(CreateGroup(Group(group, PointSource, 2, PointType, 3, 0, false)), Done("CREATE_SYS_GROUPS"));
        QJsonArray members;
        for (const QString& id : SpeakerIds(group + "-P1") + SpeakerIds(group + "-P2"))
            members.append(id);
        ASSERT_EQ(Ask({{"command", "CREATE_USER_GROUP"},
                       {"groupData",
                        QJsonObject{{"userGroupGuid", user}, {"name", "Fills " + user}, {"speakerList", members}}}}),
                  Done("CREATE_USER_GROUP"));
        ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", user, "PEQ", 1)), Done("ALLOCATE_EQ_BAND"));
        ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", user, "HPF", 1)), Done("ALLOCATE_EQ_BAND"));
    };
    ASSERT_NO_FATAL_FAILURE(makeSide("GA", "UA"));
    ASSERT_NO_FATAL_FAILURE(makeSide("GB", "UB"));

    // One side as text, its speakers by their place and its groups without the side's letter.
    const auto side = [&](const QString& group, const QString& user) {
        const QStringList speakers = SpeakerIds(group + "-P1") + SpeakerIds(group + "-P2");
        return Read<std::string>([&] {
            std::map<QString, int> place;
            for (int i = 0; i < speakers.size(); ++i)
                place[speakers[i]] = i;
            const auto circuit = [&](const QString& id) {
                const auto found = place.find(id);
                return found == place.end() ? std::string("?") : std::to_string(found->second);
            };
            std::string text;
            QStringList groups{group, user};
            for (const char* position : {"-P1", "-P2"})
                groups << group + position << VDMUtils::GetPositionSectionId(group + position, SectionType::MAINS);
            for (const QString& id : groups) {
                const QString shown = id == group ? "G" : id == user ? "U" : QString(id).replace(group, "G");
                for (const char* type : {"PEQ", "HPF", "LPF"})
                    for (const VirtualBand& band : Bands().GetAllBands(id, type)) {
                        text += shown.toStdString() + " " + type + std::to_string(band.vbNumber) +
                                (!band.isAllocated ? "f"
                                 : band.isReadOnly ? "r"
                                                   : "a") +
                                ":";
                        for (const PBAssignment& a : band.assignments)
                            if (place.contains(a.circuitId))
                                text += " " + circuit(a.circuitId) + "/" + std::to_string(a.physicalIndex);
                        text += "\n";
                    }
                const auto scope = Manager().PerBandAGsByScope().find(id);
                if (scope != Manager().PerBandAGsByScope().end())
                    for (const auto& [key, paths] : scope->second) {
                        text += shown.toStdString() + " AGs " + key.bandType.toStdString() +
                                std::to_string(key.vbNumber) + " x" + std::to_string(paths.size()) + ":";
                        // By the speakers' places: the record is ordered by id.
                        std::map<int, int32_t> byPlace;
                        if (const std::map<QString, int32_t>* circuits = Manager().BandCircuits(id, key))
                            for (const auto& [c, pb] : *circuits)
                                if (place.contains(c))
                                    byPlace[place.at(c)] = pb;
                        for (const auto& [at, pb] : byPlace)
                            text += " " + std::to_string(at) + "/" + std::to_string(pb);
                        text += "\n";
                    }
                const int enable = ActionGroupExecutor::GetInstance().GetBindingCount(
                    EQActionGroupManager::AGInfoKey("AG/" + id + "/GroupEnable_Number"));
                text += shown.toStdString() + " enable " + std::to_string(enable) + "\n";
            }
            // Every physical band's parameters on every speaker of the side.
            for (const QString& speaker : speakers) {
                const VALSpeakerPtr s = Layer().GetSpeaker(speaker);
                if (!s)
                    continue;
                const auto value = [&](const char* type, std::optional<int32_t> index, const char* key) {
                    const QString path = EQBandPoolService::BuildParameterPath(
                        CapabilityLibraryService::GetInstance(), s->GetClassName(),
                        EQBandPoolService::GetBandPoolName(type), index, key);
                    return devices->Value(speaker.toStdString(), path.toStdString(), "string");
                };
                text += circuit(speaker) + " HPF " + value("HPF", std::nullopt, "frequency") + " " +
                        value("HPF", std::nullopt, "enable") + "\n";
                for (int32_t pb = 1; pb <= EQCircuitRegistry::PeqBandCount; ++pb) {
                    text += circuit(speaker) + " PEQ" + std::to_string(pb);
                    for (const char* key : {"frequency", "gain", "q", "slope", "type", "enable", "groupEnable"})
                        text += " " + value("PEQ", pb, key);
                    text += "\n";
                }
            }
            return text;
        });
    };
    // The venue is both sides' peer, its bands pairing them as the edits came: its bands of each
    // type, and how many hold every speaker of both sides, with a record of them all.
    const auto venue = [&] {
        const QStringList speakers =
            SpeakerIds("GA-P1") + SpeakerIds("GA-P2") + SpeakerIds("GB-P1") + SpeakerIds("GB-P2");
        return Read<std::string>([&] {
            std::string text;
            for (const char* type : {"PEQ", "HPF", "LPF"}) {
                const std::vector<VirtualBand> bands = Bands().GetAllBands("VENUE_GUID", type);
                int whole = 0;
                for (const VirtualBand& band : bands) {
                    std::set<QString> held;
                    for (const PBAssignment& a : band.assignments)
                        held.insert(a.circuitId);
                    const std::map<QString, int32_t>* recorded =
                        Manager().BandCircuits("VENUE_GUID", EQBandKey{type, band.vbNumber});
                    whole += held == std::set<QString>(speakers.begin(), speakers.end()) &&
                             band.assignments.size() == held.size() && recorded && recorded->size() == held.size();
                }
                text += std::string(type) + " " + std::to_string(bands.size()) + "/" + std::to_string(whole) + " ";
            }
            return text;
        });
    };
    // Both user groups' speakers hold a PEQ band and the HPF: the venue has one PEQ band fewer.
    EXPECT_EQ(venue(), "PEQ 23/23 HPF 0/0 LPF 1/1 ");
    const std::string allocated = side("GA", "UA");
    ASSERT_EQ(side("GB", "UB"), allocated);
    ASSERT_NE(allocated.find("U PEQ1a: 0/"), std::string::npos) << allocated;

    // All but the last speaker leave UA in one request, UB's one request each, in the same order.
    const QStringList leavingA = (SpeakerIds("GA-P1") + SpeakerIds("GA-P2")).mid(0, 5);
    const QStringList leavingB = (SpeakerIds("GB-P1") + SpeakerIds("GB-P2")).mid(0, 5);
    const auto edit = [&](const QString& user, const QStringList& speakers) {
        QJsonArray list;
        for (const QString& id : speakers)
            list.append(id);
        return Ask({{"command", "EDIT_USER_GROUP"},
                    {"editData", QJsonObject{{"userGroupGuid", user}, {"speakersToRemove", list}}}})
            .value("status")
            .toInt();
    };
    ASSERT_EQ(edit("UA", leavingA), 200);
    for (const QString& id : leavingB)
        ASSERT_EQ(edit("UB", {id}), 200) << id.toStdString();
    const std::string left = side("GA", "UA");
    EXPECT_EQ(side("GB", "UB"), left);
    EXPECT_NE(left, allocated);
    EXPECT_NE(left.find("U PEQ1a: 5/"), std::string::npos) << left;
    EXPECT_EQ(venue(), "PEQ 23/23 HPF 0/0 LPF 1/1 ");

    // The last speakers go, UA's group deleted whole and UB's left empty: every freed band is back.
    ASSERT_EQ(Ask({{"command", "DELETE_USER_GROUP"}, {"groupData", QJsonObject{{"userGroupGuid", "UA"}}}}),
              Done("DELETE_USER_GROUP"));
    ASSERT_EQ(edit("UB", {(SpeakerIds("GB-P1") + SpeakerIds("GB-P2")).at(5)}), 200);
    const std::string gone = side("GA", "UA");
    EXPECT_EQ(side("GB", "UB"), gone);
    EXPECT_EQ(gone.find("U PEQ"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("U AGs"), std::string::npos) << gone;
    EXPECT_EQ(venue(), "PEQ 24/24 HPF 1/1 LPF 1/1 ");
}

TEST_F(EQTopicCase, ResetsReadBackFromTheDevices)
{
    ASSERT_EQ(CreateGroup(Group("A", RepeatingArray, 2, ArrayType, 2, AllSame)), Done("CREATE_SYS_GROUPS"));
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "A-P1", "PEQ", 3)), Done("ALLOCATE_EQ_BAND"));
    ASSERT_EQ(Ask(Band("ALLOCATE_EQ_BAND", "A", "HPF", 1)), Done("ALLOCATE_EQ_BAND"));
    ASSERT_EQ(BandsOf("A-P1", "HPF"), "1r ");
    std::vector<PBAssignment> peq;
    for (const char* position : {"A-P1", "A-P2"})
        for (const PBAssignment& a : Assignments(position, "PEQ", 3))
            peq.push_back(a);
    ASSERT_EQ(peq.size(), 4u);
    const auto scramble = [&] {
        for (const PBAssignment& a : peq)
            for (const char* key : {"enable", "groupEnable", "type"})
                SetBand(a.circuitId, "PEQ", a.physicalIndex, key, key == std::string("type") ? "2" : "0");
        for (const PBAssignment& a : peq) {
            SetBand(a.circuitId, "PEQ", a.physicalIndex, "frequency", "500");
            SetBand(a.circuitId, "PEQ", a.physicalIndex, "q", "1");
            SetBand(a.circuitId, "PEQ", a.physicalIndex, "slope", "3");
            SetBand(a.circuitId, "PEQ", a.physicalIndex, "gain", "-6");
            SetBand(a.circuitId, "HPF", 0, "frequency", "120");
            SetBand(a.circuitId, "HPF", 0, "enable", "0");
        }
    };
    scramble();
    const std::string flat = BandValue(peq[0].circuitId, "PEQ", 24, "gain", "string");

    // A PEQ band of a position resets in every position of the set: enable, flat values; group
    // enable and type stay.
    EXPECT_EQ(Ask(Band("EQ_RESET_BAND", "A-P2", "PEQ", 3)), Done("EQ_RESET_BAND"));
    for (const PBAssignment& a : peq) {
        SCOPED_TRACE(a.circuitId.toStdString());
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "enable"), 1.0);
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "frequency"), 20.0);
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "q"), 4.0);
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "slope"), 6.0);
        EXPECT_EQ(BandValue(a.circuitId, "PEQ", a.physicalIndex, "gain", "string"), flat);
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "groupEnable"), 0.0);
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "type"), 2.0);
        // Not asked for: the HPF keeps its values.
        EXPECT_EQ(BandNumber(a.circuitId, "HPF", 0, "frequency"), 120.0);
    }
    // A read-only copy is reset when named by its band...
    EXPECT_EQ(Ask(Band("EQ_RESET_BAND", "A-P1", "HPF", 1)), Done("EQ_RESET_BAND"));
    for (const PBAssignment& a : peq) {
        EXPECT_EQ(BandNumber(a.circuitId, "HPF", 0, "frequency"), 20.0);
        EXPECT_EQ(BandNumber(a.circuitId, "HPF", 0, "enable"), 1.0);
    }
    // ...but a group reset leaves it and resets only the position's own bands.
    scramble();
    LogDelta skipped("EQCopyPasteService::ResetGroup - Skipping read-only VB#1", 'D');
    EXPECT_EQ(Ask(Named("EQ_RESET_GROUP", "A-P1")), Done("EQ_RESET_GROUP"));
    EXPECT_EQ(skipped.Count(), 2); // in both positions of the set
    for (const PBAssignment& a : peq) {
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "frequency"), 20.0);
        EXPECT_EQ(BandNumber(a.circuitId, "HPF", 0, "frequency"), 120.0);
    }

    // A band whose circuit left the venue: the others are still reset.
    scramble();
    ASSERT_TRUE(OnProcessingThread([] {
        ASSERT_TRUE(Bands().GetAllocatedBandStore().SetAssignment("A-P1", "PEQ", 3, {"gone", 3}));
    }));
    LogDelta gone("EQCopyPasteService::ResetPhysicalBand: Speaker not found for circuitgone", 'W');
    EXPECT_EQ(Ask(Band("EQ_RESET_BAND", "A-P1", "PEQ", 3)), Done("EQ_RESET_BAND"));
    EXPECT_EQ(gone.Count(), 1);
    for (const PBAssignment& a : peq)
        EXPECT_EQ(BandNumber(a.circuitId, "PEQ", a.physicalIndex, "frequency"), 20.0);
    // A group without a level resets nothing.
    LogDelta unknown("EQCopyPasteService::ResetBand: Unknown group level for groupIDnobody", 'W');
    EXPECT_EQ(Ask(Band("EQ_RESET_BAND", "nobody", "PEQ", 3)), Done("EQ_RESET_BAND"));
    EXPECT_EQ(unknown.Count(), 1);
}

TEST_F(EQTopicCase, SubscriptionWordsAndTheirEdgeCases)
{
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 1, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    const auto subscribe = [](const QJsonValue& level, bool withLevel = true) {
        QJsonObject request{{"command", "SUBSCRIBE_TO_EQ_STRUCTURE"}, {"groupID", "G6"}};
        if (withLevel)
            request.insert("level", level);
        return request;
    };
    const QJsonObject subscribed{{"command", "AT_SUBSCRIBE_TO_EQ_STRUCTURE"},
                                 {"message", "EQ structure subscription succeeded"},
                                 {"status", 200}};
    const struct {
        const char* name;
        QJsonObject request;
        QJsonObject reply;
    } cases[] = {
        {"empty level", subscribe(""), subscribed},
        {"no level", subscribe(QJsonValue(), false), subscribed},
        {"a number", subscribe(3), subscribed},
        {"lower case",
         subscribe("position"),
         {{"command", "AT_SUBSCRIBE_TO_EQ_STRUCTURE"}, {"error", "Invalid group level"}, {"status", 400}}},
        {"unsubscribed",
         Named("UNSUBSCRIBE_FROM_EQ_STRUCTURE", "G6"),
         {{"command", "AT_UNSUBSCRIBE_FROM_EQ_STRUCTURE"},
          {"message", "EQ structure unsubscription succeeded"},
          {"status", 200}}},
        {"never subscribed",
         Named("UNSUBSCRIBE_FROM_EQ_STRUCTURE", "none"),
         {{"command", "AT_UNSUBSCRIBE_FROM_EQ_STRUCTURE"},
          {"message", "No active subscription found"},
          {"status", 200}}},
        {"availability",
         {{"command", "GET_EQ_BAND_AVAILABILITY"}, {"groupID", "SG"}},
         Done("GET_EQ_BAND_AVAILABILITY")},
        {"reset band", Band("EQ_RESET_BAND", "SG", "PEQ", 1), Done("EQ_RESET_BAND")},
        {"group copy of nobody",
         Named("EQ_COPY_GROUP", "nobody"),
         {{"command", "AT_EQ_COPY_GROUP"}, {"peqCount", 0}, {"hpfCount", 0}, {"lpfCount", 0}, {"status", 200}}},
        {"paste into nobody", Named("EQ_PASTE_ALL", "nobody"), Failed("EQ_PASTE_ALL", "Failed to paste all bands")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.request), c.reply) << c.name;
    // Every level that reads as none made one publisher, at level 6; it is reused at another level.
    EXPECT_EQ(Read<int>([] { return static_cast<int>(Manager().GetOrCreateEQInfo("G6", GroupLevel::Venue)->Level()); }),
              6);
    EXPECT_EQ(Structure(*connection, "G6").value("level"), "");

    // No "virtualBandNumber", or one that is no integer, asks for band 0.
    for (const QJsonValue& number : {QJsonValue(), QJsonValue(2.5)}) {
        QJsonObject request{{"command", "ALLOCATE_EQ_BAND"}, {"groupID", "SG"}, {"bandType", "PEQ"}};
        if (!number.isNull())
            request.insert("virtualBandNumber", number);
        LogDelta zero("VenueStructureHandler: ALLOCATE_EQ_BAND - groupID SG bandType PEQ virtualBandNumber 0", 'D');
        EXPECT_EQ(Ask(request), Failed("ALLOCATE_EQ_BAND", "Failed to allocate EQ band"));
        EXPECT_EQ(zero.Count(), 1);
    }
    EXPECT_TRUE(Allocated("SG", "PEQ").empty());

    // A connection that never subscribed may still unsubscribe.
    TestClient other;
    ASSERT_TRUE(other.Connect(port));
    EXPECT_EQ(AskAs(other, Named("UNSUBSCRIBE_FROM_EQ_STRUCTURE", "G6")).value("message"),
              "EQ structure unsubscription succeeded");

    // Before the handler has a manager, the subscription words answer 500 and the band words work.
    const auto direct = [&](const QJsonObject& request) {
        return Read<HandlerResponse>([&] {
            HandlerResponse response;
            VenueStructureHandler::GetInstance().ProcessMessage(
                response, MessageInfo{connection->id.toStdString(), "VENUE_STRUCTURE"}, request);
            return response;
        });
    };
    ASSERT_TRUE(OnProcessingThread([] {
        VenueStructureHandler::GetInstance().Initialize(ControlApiServer::GetInstance(), VenueWiring::StructureVenue(),
                                                        nullptr);
    }));
    for (const QJsonObject& request :
         {QJsonObject{{"command", "SUBSCRIBE_TO_EQ_STRUCTURE"}, {"groupID", "SG"}, {"level", "SystemGroup"}},
          Named("UNSUBSCRIBE_FROM_EQ_STRUCTURE", "G6")}) {
        const HandlerResponse response = direct(request);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.response.value("error"), "EQ subscription not initialized");
    }
    EXPECT_EQ(direct(Band("ALLOCATE_EQ_BAND", "SG", "PEQ", 1)).status, 200);
    ASSERT_TRUE(OnProcessingThread([] {
        VenueStructureHandler::GetInstance().Initialize(ControlApiServer::GetInstance(), VenueWiring::StructureVenue(),
                                                        &Manager());
    }));
    EXPECT_EQ(Allocated("SG", "PEQ"), std::vector<int32_t>{1});

    // A connection the server does not know: the publisher stays, the client is not registered.
    const HandlerResponse ghost = Read<HandlerResponse>([] {
        HandlerResponse response;
        VenueStructureHandler::GetInstance().ProcessMessage(
            response, MessageInfo{"ghost", "VENUE_STRUCTURE"},
            {{"command", "SUBSCRIBE_TO_EQ_STRUCTURE"}, {"groupID", "Ghosted"}, {"level", "Venue"}});
        return response;
    });
    EXPECT_EQ(ghost.status, 500);
    EXPECT_EQ(ghost.response.value("error"), "Failed to register client");
    EXPECT_TRUE(Read<bool>([] { return Manager().HasEQInfo("Ghosted"); }));
}

TEST_F(EQTopicCase, DisconnectingEndsThePushesAndResetDropsThePublishers)
{
    ASSERT_EQ(CreateGroup(Group("SG", PointSource, 2, PointType, 1)), Done("CREATE_SYS_GROUPS"));
    TestClient stays;
    ASSERT_TRUE(stays.Connect(port));
    const std::string gone = connection->id.toStdString();
    for (const char* group : {"SG", "SG-P1", "SG-P2"}) {
        ASSERT_EQ(Subscribe(*connection, group, group == std::string("SG") ? "SystemGroup" : "Position")
                      .value("status")
                      .toInt(),
                  200);
        ASSERT_EQ(Subscribe(stays, group, "Position").value("status").toInt(), 200);
    }
    const auto observing = [&](const std::string& id) {
        return Read<int>([&] {
            int count = 0;
            for (const auto& [group, info] : Manager().EQInfos())
                count += info->GetObserver(id) != nullptr;
            return count;
        });
    };
    ASSERT_EQ(observing(gone), 3);
    connection.reset();
    EXPECT_TRUE(WaitForQt([&] { return observing(gone) == 0; }));
    EXPECT_EQ(observing(stays.id.toStdString()), 3);
    // A new subscriber republishes to those left: the gone connection is not written to.
    TestClient late;
    ASSERT_TRUE(late.Connect(port));
    ASSERT_EQ(Subscribe(late, "SG-P1", "Position").value("status").toInt(), 200);
    EXPECT_FALSE(Structure(stays, "SG-P1", 2).isEmpty());
    EXPECT_EQ(observing(gone), 0);

    // Reset: every publisher goes; later subscriptions make new ones.
    ASSERT_TRUE(OnProcessingThread([] { VenueStructureHandler::GetInstance().Reset(); }));
    EXPECT_TRUE(Read<bool>([] { return Manager().EQInfos().empty(); }));
    EXPECT_EQ(AskAs(stays, Named("UNSUBSCRIBE_FROM_EQ_STRUCTURE", "SG-P1")).value("message"),
              "No active subscription found");
    ASSERT_EQ(Subscribe(stays, "SG-P2", "Position").value("status").toInt(), 200);
    EXPECT_EQ(Read<int>([] { return Manager().GetOrCreateEQInfo("SG-P2", GroupLevel::Venue)->ObserverCount(); }), 1);
}

} // namespace
