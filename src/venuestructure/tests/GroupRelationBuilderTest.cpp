// The group relation builder on the real venue abstract layer with simulated loudspeakers: the
// symmetric sets of each symmetry, ids kept across unchanged updates and handed on when symmetry
// changes, the ids written to and read back from the venue model, user groups and the rebuild. The
// venue model executor lives for the process, so each case runs in a process of its own, twice, to
// show that its fixture leaves nothing behind for the next.
#include "GroupRelations/grouprelationbuilder.h"
#include "GroupRelations/groupregistry.h"

#include "controlapi/parameters/parameterservice.h"

#include "venue_testsupport/venueservicesfixture.h"
#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Ids = std::set<QString>;

// Stands in for the EQ state sync and counts the calls, so tests can tell how often an update
// asked for one.
class RecordingEQSync : public IEQStateSync {
public:
    void SyncAllEQState() override { ++calls; }
    int calls = 0;
};

// Runs the builder against a registry of the fixture's own while the positions and speakers live
// in the real venue model. Results can therefore be checked in two places: the relations in the
// registry and the ids stored in the model.
class GroupRelationBuilderTest : public VenueServicesTest::VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        builder.SetEQStateSync(&eq);
        // Ids are id-1, id-2 and so on and do not repeat within a test, so an id that turns up
        // again was kept and not made anew by chance.
        builder.SetIdSource([this] { return QStringLiteral("id-%1").arg(++nextId); });
        // Every type the action-group controller watches.
        const std::vector<std::pair<const char*, const char*>> observed{
            {"venue", "system_group"},        {"system_group", "position"},      {"position", "circuit"},
            {"subsection", "circuit"},        {"system_group", "symmetric_set"}, {"symmetric_set", "position"},
            {"symmetric_circuit", "circuit"}, {"venue", "user_group"},           {"user_group", "circuit"}};
        // Counts what observers are told, whatever the type. It shows whether an update changed
        // anything an observer would act on.
        for (const auto& [from, to] : observed)
            registry.Subscribe(from, to,
                               [this](const QString&, const QString&, const QString&, const Ids&, const Ids&, bool,
                                      const std::optional<RelationSnapshot>&) { ++notifications; });
    }

    // Four positions of two main speakers each.
    VALSystemGroupPtr MakeFourPositions(const QString& id, int32_t symmetry)
    {
        // For "io" the ids run from io-p1 to io-p4, with speakers such as io-p1-s1 and io-p1-s2.
        // The tests build their expected ids from this pattern.
        const VALSystemGroupPtr group = MakeGroup(id);
        group->SetSymmetryType(symmetry);
        for (int p = 1; p <= 4; ++p) {
            const VALPositionPtr position = AddPosition(group, QStringLiteral("%1-p%2").arg(id).arg(p));
            for (int s = 1; s <= 2; ++s) {
                const QString speaker = QStringLiteral("%1-p%2-s%3").arg(id).arg(p).arg(s);
                AddSpeaker(position, speaker, speaker);
            }
        }
        return group;
    }
    Ids SetIds(const VALSystemGroupPtr& group)
    {
        return registry.GetRelated("system_group", group->GetGuid(), "symmetric_set");
    }
    QString Stored(const VALPositionPtr& position)
    {
        // Reads the venue model by its parameter path and not the registry, so it shows that the
        // builder really wrote the id there.
        return executor().GetParameterString(position->GetParamPath("symmetricpositionguid"));
    }
    QString Stored(const VALSpeakerPtr& speaker)
    {
        return executor().GetParameterString(speaker->GetParamPath("symmetriccircuitguid"));
    }
    // Position ids of each symmetric set of the group.
    std::set<Ids> Sets(const VALSystemGroupPtr& group)
    {
        // Compares sets by the positions in them, so the expectations need not know the generated
        // ids or their order.
        std::set<Ids> sets;
        for (const QString& set : SetIds(group))
            sets.insert(registry.GetRelated("symmetric_set", set, "position"));
        return sets;
    }

    // Has to stay above `builder`: members are initialised in the order of declaration, and the
    // builder is constructed with the registry.
    GroupRegistry registry;
    GroupRelationBuilder builder{registry, layer(), ParameterService::GetInstance()};
    RecordingEQSync eq;
    int nextId = 0;
    int notifications = 0;
};

TEST_F(GroupRelationBuilderTest, EachSymmetryGivesItsSymmetricSets)
{
    // With four positions, symmetry 1 pairs from the outside in (p1 with p4, p2 with p3), 2 puts
    // all of them into one set, and 0 gives each position a set of its own.
    const struct {
        const char* id;
        int32_t symmetry;
        std::set<Ids> sets;
    } cases[] = {
        {"io", 1, {{"io-p1", "io-p4"}, {"io-p2", "io-p3"}}},
        {"all", 2, {{"all-p1", "all-p2", "all-p3", "all-p4"}}},
        {"off", 0, {{"off-p1"}, {"off-p2"}, {"off-p3"}, {"off-p4"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const VALSystemGroupPtr group = MakeFourPositions(c.id, c.symmetry);
        builder.UpdateSystemGroupRelations(group, true);
        EXPECT_EQ(Sets(group), c.sets);
        // Tested with count because the cases share one registry: by the third case the venue
        // holds "io", "all" and "off".
        EXPECT_EQ(registry.GetRelated("venue", "VENUE_GUID", "system_group").count(c.id), 1u);
        for (const VALPositionPtr& position : group->GetPositions()) {
            const QString guid = position->GetGuid();
            // All the speakers are mains, so each position has one subsection, named by its own id
            // plus "_MAINS", and none for subs.
            EXPECT_EQ(registry.GetRelated("position", guid, "subsection"), Ids{guid + "_MAINS"});
            EXPECT_EQ(registry.GetRelated("subsection", guid + "_MAINS", "circuit"), (Ids{guid + "-s1", guid + "-s2"}));
            // The stored id is the set's, read back through the venue model.
            const Ids set = registry.GetRelated("position", guid, "symmetric_set");
            // A position belongs to exactly one set, also with symmetry off; the assertion also
            // guards the dereference of begin() on the next line.
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(Stored(position), *set.begin());
            for (const VALSpeakerPtr& speaker : position->GetSpeakers()) {
                const Ids circuit = registry.GetRelated("circuit", speaker->GetGuid(), "symmetric_circuit");
                ASSERT_EQ(circuit.size(), 1u);
                EXPECT_EQ(Stored(speaker), *circuit.begin());
            }
        }
    }
    // One EQ sync per updated group: three cases, three calls.
    EXPECT_EQ(eq.calls, 3);
}

TEST_F(GroupRelationBuilderTest, AnUnchangedUpdateKeepsEveryIdAndTellsNothing)
{
    const VALSystemGroupPtr group = MakeFourPositions("same", 1);
    builder.UpdateSystemGroupRelations(group, true);
    const Ids sets = SetIds(group);
    const Ids circuits = registry.GetRelated("system_group", "same", "symmetric_circuit");
    // These three checks make sure the first update produced something; otherwise the comparisons
    // below would hold for empty sets and a silent builder.
    ASSERT_EQ(sets.size(), 2u);
    ASSERT_FALSE(circuits.empty());
    ASSERT_GT(notifications, 0);

    notifications = 0;
    // The builder has to find the existing ids again and reuse them: new ids for the same
    // positions would show up as removals and additions to the observers.
    builder.UpdateSystemGroupRelations(group, true);
    EXPECT_EQ(SetIds(group), sets);
    EXPECT_EQ(registry.GetRelated("system_group", "same", "symmetric_circuit"), circuits);
    EXPECT_EQ(notifications, 0);
    // The EQ sync runs on both updates, even though the second changed no relation.
    EXPECT_EQ(eq.calls, 2);
}

TEST_F(GroupRelationBuilderTest, FromAllSameToOffTheFirstPositionKeepsTheSetId)
{
    const VALSystemGroupPtr group = MakeFourPositions("sym", 2);
    builder.UpdateSystemGroupRelations(group, true);
    // With all positions in one set, the id stored at the first is the id of the whole group's
    // set.
    const QString shared = Stored(group->GetPositions().front());
    ASSERT_EQ(SetIds(group), Ids{shared});

    group->SetSymmetryType(0);
    builder.UpdateSystemGroupRelations(group, true);
    const VALPositionList positions = group->GetPositions();
    // The old set's id passes to the first position instead of being dropped, so whatever refers
    // to that id still finds a set.
    EXPECT_EQ(Stored(positions[0]), shared);
    Ids others;
    // Starts at 1 to leave out the first position. Three distinct ids, none of them the old one,
    // show that the remaining positions do not share a set any more.
    for (int i = 1; i < positions.size(); ++i)
        others.insert(Stored(positions[i]));
    EXPECT_EQ(others.size(), 3u);
    EXPECT_EQ(others.count(shared), 0u);
    EXPECT_EQ(SetIds(group).size(), 4u);
}

TEST_F(GroupRelationBuilderTest, ARebuildRenewsEveryIdAndDumpsOncePerUserGroup)
{
    const VALSystemGroupPtr group = MakeFourPositions("rb", 1);
    builder.UpdateSystemGroupRelations(group, true);
    // Taken before both rebuilds below. As the id source does not repeat itself, an id found here
    // and again afterwards could only have been kept.
    const Ids before = SetIds(group);
    for (int u = 1; u <= 3; ++u) {
        const VALUserGroupPtr userGroup = MakeUserGroup(QStringLiteral("u%1").arg(u), QStringLiteral("User %1").arg(u));
        // The same speaker joins all three groups, so its circuit must list u1, u2 and u3 after
        // the rebuild.
        userGroup->AddSpeaker(group->GetSpeakers().front(), true, false);
    }

    // The dumps go to the log at Trace level, not to standard output, and only when Trace is on.
    {
        const VenueTest::LogDelta off("=== GroupRegistry - All Relationships ===");
        builder.RebuildAllRelations();
        EXPECT_EQ(off.Count(), 0);
    }
    // Stays in force until the end of the test, which the count of the last two dumps depends on.
    const VenueTest::TraceLogging trace;
    const VenueTest::LogDelta dumps("=== GroupRegistry - All Relationships ===", 'T');
    testing::internal::CaptureStdout();
    builder.RebuildAllRelations();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("GroupRegistry"), std::string::npos);
    // One dump for each of the three user groups; the system group adds none.
    EXPECT_EQ(dumps.Count(), 3);

    const Ids after = SetIds(group);
    EXPECT_EQ(after.size(), 2u);
    for (const QString& id : after)
        EXPECT_EQ(before.count(id), 0u) << "renewed";
    EXPECT_EQ(registry.GetRelated("venue", "VENUE_GUID", "user_group"), (Ids{"u1", "u2", "u3"}));
    EXPECT_EQ(registry.GetRelated("circuit", group->GetSpeakers().front()->GetGuid(), "user_group"),
              (Ids{"u1", "u2", "u3"}));

    // A user group without speakers stays with the venue; removing one dumps once.
    const VALUserGroupPtr empty = MakeUserGroup("u4", "Empty");
    // Counts the closing line of a dump this time: one from the membership update of u4 and one
    // from the removal of u1.
    const VenueTest::LogDelta ends("=== End of Relationships ===", 'T');
    builder.UpdateUserGroupMembership(empty, true);
    builder.RemoveUserGroupRelations(layer().GetUserGroup("u1"));
    // u4 stays listed although it has no speakers, unlike a system group, which leaves the venue's
    // relations when it has none.
    EXPECT_EQ(registry.GetRelated("venue", "VENUE_GUID", "user_group"), (Ids{"u2", "u3", "u4"}));
    EXPECT_EQ(ends.Count(), 2);
}

TEST_F(GroupRelationBuilderTest, AGroupWithoutSpeakersLeavesTheRegistry)
{
    const VALSystemGroupPtr group = MakeGroup("bare");
    // The group has a position but no speaker in it; a position alone does not keep the group in
    // the registry.
    AddPosition(group, "bare-p1");
    builder.UpdateSystemGroupRelations(group, true);
    EXPECT_EQ(registry.GetRelated("venue", "VENUE_GUID", "system_group").count("bare"), 0u);
    EXPECT_TRUE(SetIds(group).empty());
    EXPECT_TRUE(Stored(group->GetPositions().front()).isEmpty()) << "no id is written for it";
}

} // namespace
