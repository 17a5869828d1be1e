// The structure coordinator on the real venue services and simulated loudspeakers built from the
// project's files: refused ids, positions removed with and without their empty group, user groups
// kept closed under symmetry, and the realignment after a load. Each case runs twice in a process of
// its own (see venueservicesfixture.h).
#include "venue_testsupport/venueservicesfixture.h"

#include "GroupRelations/groupregistry.h"
#include "GroupRelations/grouprelationbuilder.h"
#include "GroupRelations/grouprelationservice.h"
#include "Structure/venuestructurecoordinator.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

// Records what the coordinator tells its neighbours, in order, with the state it could see then.
class Calls : public IEQVenueReload, public ISystemGroupsChangedListener {
public:
    // Each entry joins who was told with the number of system groups related to the venue at that
    // moment. "eq 2" thus means that the EQ was told when two groups were already in the registry,
    // so one log shows both the order of the calls and what was ready before them.
    void InitializeAfterVenueDataModelChange() override { log.push_back("eq " + Relations()); }
    void OnWorkspaceSystemGroupsChanged() override { log.push_back("sgf " + Relations()); }
    static std::string Relations()
    {
        return std::to_string(GroupRegistry::GetInstance().GetRelated("venue", "VENUE_GUID", "system_group").size());
    }
    std::vector<std::string> log;
};

class VenueStructureCoordinatorTest : public VenueServicesWithEQFixture {
protected:
    // The base fixture comes first, since the layer and the EQ used here are its own. The services
    // are read, extended by three entries and set again, so that those the base installed stay in
    // place.
    void SetUp() override
    {
        VenueServicesWithEQFixture::SetUp();
        AbstractLayerServices services = layer().GetServices();
        services.eqBands = &eq();
        services.groupRelationBuilder = &GroupRelationBuilder::GetInstance();
        services.groupRelationService = &GroupRelationService::GetInstance();
        layer().SetServices(services);
        // The coordinator is a singleton that outlives the fixture, while calls is a member of it.
        // TearDown therefore has to take both pointers back before the member is destroyed.
        coordinator().SetEQVenueReload(&calls);
        coordinator().SetSystemGroupsChangedListener(&calls);
    }
    void TearDown() override
    {
        coordinator().SetEQVenueReload(nullptr);
        coordinator().SetSystemGroupsChangedListener(nullptr);
        // The layer is shut down before the relations are rebuilt, so that the rebuild does not
        // start from this test's groups, and both happen before the base fixture takes its
        // services down.
        layer().Shutdown();
        GroupRelationBuilder::GetInstance().RebuildAllRelations();
        VenueServicesWithEQFixture::TearDown();
    }
    static VenueStructureCoordinator& coordinator() { return VenueStructureCoordinator::GetInstance(); }

    static NewPositionData Position(const QString& id, const QString& group)
    {
        NewPositionData data;
        data.id = id;
        data.systemGroupId = group;
        data.name = "Position " + id;
        return data;
    }
    // The speaker count is per position: 2 positions and 2 speakers ask for 4 loudspeakers.
    // Position ids are built from the group id and count from 1, so group G gets G-P1 and G-P2,
    // the names the tests use directly.
    static NewSystemGroupData Group(const QString& id, SystemGroupType type, int positions, int speakers,
                                    const QString& speakerType = "POINT-MODEL-A", int32_t symmetry = 0)
    {
        NewSystemGroupData data;
        data.id = id;
        data.name = "Group " + id;
        data.groupType = static_cast<int32_t>(type);
        data.symmetry = symmetry;
        for (int i = 1; i <= positions; ++i)
            data.positions.push_back(Position(id + "-P" + QString::number(i), id));
        data.speakerType = speakerType;
        data.sectionType = SectionType::MAINS;
        data.speakerCount = speakers;
        return data;
    }
    static QStringList Ids(const VALSpeakerList& speakers)
    {
        QStringList ids;
        for (const VALSpeakerPtr& speaker : speakers)
            ids.append(speaker->GetGuid());
        return ids;
    }
    // Gives -1 when the model has no such entry, as after the group is deleted. That keeps a
    // missing group apart from 6, the value stored for a group without a valid configuration.
    static int Configuration(const QString& group)
    {
        return ParameterService::GetInstance()
            .GetAsInteger(VenueModelId, ("venue/systemgroups/" + group + "/configuration").toStdString())
            .value_or(-1);
    }

    Calls calls;
};

TEST_F(VenueStructureCoordinatorTest, IdsThatCannotNameAModelEntryOrAreTakenCreateNothing)
{
    coordinator().CreateSystemGroup(Group("G", SystemGroupType::POINT_SOURCE, 1, 1));
    UserGroupData taken;
    taken.userGroupGuid = "U";
    coordinator().CreateUserGroup(taken);
    // One text for everything a refused request could disturb: the group list, G's positions, the
    // user groups, the speakers in the layer and the devices built. The build count also catches a
    // loudspeaker that was made and then thrown away.
    const auto state = [this] {
        return executor().GetParameterString("venue/systemgroups") + "|" +
               executor().GetParameterString("venue/systemgroups/G/positions") + "|" +
               executor().GetParameterString("venue/usergroups") + "|" +
               QString::number(layer().GetAllSpeakers().size()) + "|" + QString::number(model->builds.size());
    };
    const QString before = state();
    ASSERT_EQ(before, "G|G-P1|U|1|1");

    // Joined from parts because a plain literal would end at the null character and give just "a".
    const QString nul = QString("a") + QChar(u'\0') + "b";
    // Empty, with a slash, with a comma, with an embedded null, 300 characters long, and already
    // in use. A slash would split the parameter path, where the id is one segment, as in
    // venue/systemgroups/G/positions.
    for (const QString& id : {QString(), QString("a/b"), QString("x,y"), nul, QString(300, 'x'), QString("G")}) {
        const LogDelta refused("refused: its id is unusable or taken", 'C');
        // Two speakers are asked for, so a group made in spite of the refusal would change the
        // speaker and build counts as well as the group list.
        coordinator().CreateSystemGroup(Group(id, SystemGroupType::POINT_SOURCE, 1, 2));
        EXPECT_EQ(refused.Count(), 1) << id.toStdString();
        EXPECT_EQ(state(), before) << id.toStdString();
    }
    // A position id is a key of the layer across all groups; "G-P1" is G's.
    coordinator().CreateSystemGroup(Group("H", SystemGroupType::POINT_SOURCE, 0, 0));
    // Taken afresh, because H now belongs to the group list and the first snapshot no longer fits.
    const QString withH = state();
    for (const QString& id : {QString(), QString("p/q"), QString("p,q"), nul, QString("G-P1")}) {
        const LogDelta refused("refused: its id is unusable or taken", 'C');
        coordinator().AddPositions({Position(id, "H")});
        EXPECT_EQ(refused.Count(), 1) << id.toStdString();
        EXPECT_EQ(state(), withH) << id.toStdString();
        // The snapshot lists the positions of G only, so H has to be looked at separately.
        EXPECT_EQ(layer().GetSystemGroup("H")->GetPositionCount(), 0) << id.toStdString();
    }
    for (const QString& id : {QString(), QString("u/v"), QString("u,v"), nul, QString("U")}) {
        const LogDelta refused("refused: its id is unusable or taken", 'C');
        UserGroupData data;
        data.userGroupGuid = id;
        // G's speaker is offered with each id. For the taken id "U" this shows that the existing
        // user group is not filled by the refused request: it stays at 0 speakers.
        data.speakerList = Ids(layer().GetAllSpeakers());
        coordinator().CreateUserGroup(data);
        EXPECT_EQ(refused.Count(), 1) << id.toStdString();
        EXPECT_EQ(state(), withH) << id.toStdString();
        EXPECT_EQ(layer().GetUserGroup("U")->GetSpeakerCount(), 0) << id.toStdString();
    }
    // A group whose one position is refused is still made, without that position.
    NewSystemGroupData mixed = Group("K", SystemGroupType::POINT_SOURCE, 0, 0);
    // The second id belongs to G and the third repeats the first, so K ends with K-P1 alone,
    // listed once.
    mixed.positions = {Position("K-P1", "K"), Position("G-P1", "K"), Position("K-P1", "K")};
    coordinator().CreateSystemGroup(mixed);
    EXPECT_EQ(executor().GetParameterString("venue/systemgroups/K/positions"), "K-P1");
}

// The same removal is run with and without deleting the emptied group. In each case the positions,
// their speakers, the simulated devices and the position relations must go; what differs is
// whether the group and its configuration remain.
TEST_F(VenueStructureCoordinatorTest, RemovingTheLastPositionDeletesTheGroupOnlyWhenAsked)
{
    // With deletion the configuration entry vanishes (-1), and the listener is told once, when the
    // registry already counts 0 groups. Without it the group stays, nobody is told, and the
    // configuration is 5 for a point source, which does not depend on positions.
    const struct {
        bool deleteEmptyGroups;
        SystemGroupType type;
        const char* groups;
        int configuration;
        std::vector<std::string> told;
    } cases[] = {
        {true, SystemGroupType::POINT_SOURCE, "", -1, {"sgf 0"}},
        {false, SystemGroupType::POINT_SOURCE, "G", 5, {}},
        // A repeating array without positions has no configuration to give.
        {false, SystemGroupType::REPEATING_ARRAY, "G", 6, {}},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.deleteEmptyGroups) + "/" + std::to_string(int(c.type));
        coordinator().CreateSystemGroup(
            Group("G", c.type, 2, 1, c.type == SystemGroupType::REPEATING_ARRAY ? "ARRAY-MODEL-A" : "POINT-MODEL-A"));
        ASSERT_EQ(layer().GetAllSpeakers().size(), 2) << name;
        // The ids are saved before the removal, as the layer can no longer list these speakers
        // afterwards.
        const QStringList speakers = Ids(layer().GetAllSpeakers());
        // Drops whatever the creation logged, so that the comparison below covers the removal
        // alone.
        calls.log.clear();
        // The second naming of a removed position is skipped.
        coordinator().RemovePositions({"G-P1", "G-P2", "G-P1", "none"}, c.deleteEmptyGroups);
        EXPECT_EQ(executor().GetParameterString("venue/systemgroups"), c.groups) << name;
        EXPECT_EQ(Configuration("G"), c.configuration) << name;
        EXPECT_EQ(calls.log, c.told) << name;
        for (const QString& speaker : speakers)
            EXPECT_FALSE(model->HasDevice(speaker.toStdString())) << name;
        EXPECT_TRUE(GroupRegistry::GetInstance().GetRelated("system_group", "G", "position").empty()) << name;
        // Clears G away for the next case, whose creation would otherwise be refused because the
        // id is taken.
        coordinator().DeleteSystemGroup(layer().GetSystemGroup("G"));
    }
}

// Speakers point back at their positions and positions at their groups; none of that may keep a
// removed group's objects alive, whatever section its speakers were asked for (the request's
// section number is taken as it comes) and whether the group goes whole or position by position.
TEST_F(VenueStructureCoordinatorTest, RemovingAGroupFreesItsPositionsAndSpeakers)
{
    // The values 2 and 7 are cast on purpose to match no named section. Such speakers must be
    // found and released like those in the two known sections, by either way of removal.
    const struct {
        const char* name;
        SectionType section;
        bool byPositions;
    } cases[] = {
        {"mains", SectionType::MAINS, false},
        {"subs", SectionType::SUBS, false},
        {"a section number that is neither", static_cast<SectionType>(2), false},
        {"mains, position by position", SectionType::MAINS, true},
        {"neither, position by position", static_cast<SectionType>(7), true},
    };
    for (const auto& c : cases) {
        NewSystemGroupData data = Group("G", SystemGroupType::POINT_SOURCE, 2, 3);
        data.sectionType = c.section;
        coordinator().CreateSystemGroup(data);
        // Weak pointers watch the objects without keeping them alive; a shared pointer held here
        // would itself make the test fail.
        std::weak_ptr<VALSystemGroup> group = layer().GetSystemGroup("G");
        ASSERT_FALSE(group.expired()) << c.name;
        std::vector<std::weak_ptr<VALPosition>> positions;
        std::vector<std::weak_ptr<VALSpeaker>> speakers;
        QStringList speakerIds;
        for (const VALPositionPtr& position : group.lock()->GetPositions()) {
            positions.push_back(position);
            for (const VALSpeakerPtr& speaker : position->GetSpeakersForSection(c.section)) {
                speakers.push_back(speaker);
                speakerIds.append(speaker->GetGuid());
            }
        }
        // Two positions of three speakers give 6. Without these counts, empty lists would let the
        // loops below pass without checking anything.
        ASSERT_EQ(positions.size(), 2u) << c.name;
        ASSERT_EQ(speakers.size(), 6u) << c.name;

        if (c.byPositions)
            coordinator().RemovePositions({"G-P1", "G-P2"}, true);
        else
            coordinator().DeleteSystemGroup(group.lock());

        // The shared pointer handed to the deletion was a temporary that ended with that
        // statement, so nothing in the test still holds the group here.
        EXPECT_TRUE(group.expired()) << c.name;
        for (const auto& position : positions)
            EXPECT_TRUE(position.expired()) << c.name;
        for (const auto& speaker : speakers)
            EXPECT_TRUE(speaker.expired()) << c.name;
        // Expired objects show that the memory is released; the lookups by id show that neither
        // the layer nor the simulated model still lists the speaker.
        for (const QString& id : speakerIds) {
            EXPECT_FALSE(layer().GetSpeaker(id)) << c.name;
            EXPECT_FALSE(model->HasDevice(id.toStdString())) << c.name;
        }
        EXPECT_TRUE(layer().GetAllPositions().isEmpty()) << c.name;
        EXPECT_EQ(executor().GetParameterString("venue/systemgroups"), "") << c.name;
    }
}

TEST_F(VenueStructureCoordinatorTest, UserGroupsTakeAndReleaseSymmetryPartnersTogether)
{
    // All-same over two positions of one speaker each: the two speakers are partners.
    coordinator().CreateSystemGroup(Group("G", SystemGroupType::POINT_SOURCE, 2, 1, "POINT-MODEL-A", 2));
    const QStringList speakers = Ids(layer().GetAllSpeakers());
    ASSERT_EQ(speakers.size(), 2);
    // Naming one speaker brings in its partner with a message. Naming both, in either order, needs
    // no message. An unknown id is passed over, and the partner of the known one is still added.
    // The user group has 2 speakers in each case.
    const struct {
        QStringList list;
        int partnerMessages;
    } cases[] = {{{speakers[0]}, 1}, {{speakers[1], speakers[0]}, 0}, {{speakers[0], "none"}, 1}};
    for (const auto& c : cases) {
        const LogDelta partners("didn't include all the symmetry linked speakers", 'C');
        UserGroupData data;
        data.userGroupGuid = "U";
        data.name = "Front";
        data.speakerList = c.list;
        coordinator().CreateUserGroup(data);
        const VALUserGroupPtr group = layer().GetUserGroup("U");
        ASSERT_TRUE(group) << c.list.join(",").toStdString();
        EXPECT_EQ(group->GetSpeakerCount(), 2) << c.list.join(",").toStdString();
        EXPECT_EQ(GroupRegistry::GetInstance().GetRelated("user_group", "U", "circuit").size(), 2u);
        EXPECT_EQ(partners.Count(), c.partnerMessages) << c.list.join(",").toStdString();

        // Removing one takes its partner too; the group left empty goes.
        const LogDelta deleted("EditUserGroup() removed all user group speakers. Going to delete.", 'C');
        UserGroupEditData edit;
        edit.userGroupGuid = "U";
        // Only the second speaker is named. The first leaves with it as its partner, so the group
        // becomes empty and must vanish from the layer, the model and the registry. This also
        // frees the id "U" for the next case.
        edit.speakersToRemove = {speakers[1]};
        coordinator().EditUserGroup(edit);
        EXPECT_EQ(deleted.Count(), 1);
        EXPECT_FALSE(layer().GetUserGroup("U"));
        EXPECT_EQ(executor().GetParameterString("venue/usergroups"), "");
        EXPECT_TRUE(GroupRegistry::GetInstance().GetRelated("venue", "VENUE_GUID", "user_group").empty());
    }
}

TEST_F(VenueStructureCoordinatorTest, ALoadWritesConfigurationsThenRelationsThenTellsTheEQAndTheImport)
{
    // A holds 1 speaker and B holds 2 positions of 2, which gives the 5 speakers expected after
    // the load.
    coordinator().CreateSystemGroup(Group("A", SystemGroupType::POINT_SOURCE, 1, 1));
    coordinator().CreateSystemGroup(Group("B", SystemGroupType::REPEATING_ARRAY, 2, 2, "ARRAY-MODEL-A"));
    // Stale values, as a file may hold them.
    ParameterService& parameters = ParameterService::GetInstance();
    ASSERT_TRUE(parameters.SetIntegerValue(VenueModelId, "venue/systemgroups/A/configuration", 2));
    ASSERT_TRUE(parameters.SetIntegerValue(VenueModelId, "venue/systemgroups/B/configuration", 6));
    // Confirms that the wrong values are really stored. Otherwise the checks after the load could
    // pass on the values written when the groups were created.
    ASSERT_EQ(Configuration("A"), 2);
    ASSERT_EQ(Configuration("B"), 6);
    // Brings about the state before a load is processed: the venue model keeps its entries, while
    // the layer's objects and the relations have to be made again from them.
    layer().Shutdown();
    GroupRelationBuilder::GetInstance().RebuildAllRelations();
    calls.log.clear();

    coordinator().InitializeAfterVenueLoad();
    // The stored 2 and 6 are replaced by what the groups really are: 5 for a point source and 0
    // for a repeating array with mains only.
    EXPECT_EQ(Configuration("A"), 5);
    EXPECT_EQ(Configuration("B"), 0);
    // The EQ comes before the import listener, and the 2 in its entry shows that both groups were
    // already related to the venue when it was told.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"eq 2", "sgf 2"}));
    // 1 speaker of A and 4 of B, so each is present once after the load and none is doubled.
    EXPECT_EQ(layer().GetAllSpeakers().size(), 5);
    EXPECT_EQ(GroupRegistry::GetInstance().GetRelated("system_group", "B", "position"),
              (std::set<QString>{"B-P1", "B-P2"}));
}

} // namespace
