// The group registry on its own: reverses, cascading removal, batches and their net differences
// with the snapshot, pruning, immediate notifications outside a batch, and the dump.
#include "GroupRelations/groupregistry.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Ids = std::set<QString>;

// One notification as a per-entity observer received it. The snapshot is reduced to whether there
// was one, and the bool argument is not kept.
struct Heard {
    QString from, entity, to;
    Ids added, removed;
    bool withSnapshot;
};

// Each test gets an empty registry without observers. Tests that listen put their starting
// relations in first and subscribe afterwards, so the build-up is not in what they hear.
class GroupRegistryTest : public ::testing::Test {
protected:
    // Every subscription made here appends to the same `heard`, so a test that listens to two
    // types can also check the order between them.
    void Listen(const QString& from, const QString& to)
    {
        registry.Subscribe(from, to,
                           [this](const QString& f, const QString& e, const QString& t, const Ids& a, const Ids& r,
                                  bool, const std::optional<RelationSnapshot>& s) {
                               heard.push_back({f, e, t, a, r, bool(s)});
                           });
    }
    std::string Dump() const
    {
        std::ostringstream out;
        registry.WriteAllRelationships(out);
        return out.str();
    }
    // The dump's entity lines, in order.
    std::vector<std::string> EntityLines() const
    {
        // The indentation alone would also let through "  Total entities: 1"; the bracket in
        // "venue[VENUE_GUID]" is what marks an entity line.
        std::vector<std::string> lines;
        std::istringstream in(Dump());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("  ", 0) == 0 && line.find('[') != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Group G with two positions, each with speakers in both sections, a symmetric set over both
    // positions and one symmetric circuit per speaker pair; user group U holds S1 and S3.
    void BuildVenue()
    {
        registry.BeginBatch();
        registry.AddRelations("venue", "VENUE_GUID", "system_group", {"G"});
        registry.ReplaceRelations("system_group", "G", "position", {"P1", "P2"});
        registry.ReplaceRelations("position", "P1", "subsection", {"P1_MAINS", "P1_SUBS"});
        registry.ReplaceRelations("position", "P2", "subsection", {"P2_MAINS", "P2_SUBS"});
        registry.ReplaceRelations("subsection", "P1_MAINS", "circuit", {"S1"});
        registry.ReplaceRelations("subsection", "P1_SUBS", "circuit", {"S2"});
        registry.ReplaceRelations("subsection", "P2_MAINS", "circuit", {"S3"});
        registry.ReplaceRelations("subsection", "P2_SUBS", "circuit", {"S4"});
        // A position's circuits are stated directly as well as through its subsections, so both
        // routes from P1 lead to S1 and S2, and a removal has to clear both.
        registry.ReplaceRelations("position", "P1", "circuit", {"S1", "S2"});
        registry.ReplaceRelations("position", "P2", "circuit", {"S3", "S4"});
        registry.ReplaceRelations("symmetric_set", "SET", "position", {"P1", "P2"});
        registry.ReplaceRelations("system_group", "G", "symmetric_set", {"SET"});
        // Partners sit at the same place in different positions: S1 and S3 are the mains of P1 and
        // P2, S2 and S4 their subs.
        registry.ReplaceRelations("symmetric_circuit", "SC1", "circuit", {"S1", "S3"});
        registry.ReplaceRelations("symmetric_circuit", "SC2", "circuit", {"S2", "S4"});
        registry.ReplaceRelations("system_group", "G", "symmetric_circuit", {"SC1", "SC2"});
        registry.AddRelations("venue", "VENUE_GUID", "user_group", {"U"});
        // U reaches across both positions but not to S2 and S4, so after G is gone S1 and S3 still
        // have a relation to show and the other two have none.
        registry.ReplaceRelations("user_group", "U", "circuit", {"S1", "S3"});
        registry.EndBatch();
    }

    GroupRegistry registry;
    std::vector<Heard> heard;
};

TEST_F(GroupRegistryTest, MirroredTypesKeepTheirReverseAndTheVenueHasNone)
{
    // Only the forward direction is written here; the reverse read on the next line is the
    // registry's own work, and so is its removal below.
    registry.AddRelations("user_group", "U", "circuit", {"S1"});
    EXPECT_EQ(registry.GetRelated("circuit", "S1", "user_group"), Ids{"U"});
    registry.RemoveRelations("user_group", "U", "circuit", {"S1"});
    EXPECT_TRUE(registry.GetRelated("circuit", "S1", "user_group").empty());
    EXPECT_TRUE(registry.GetRelated("user_group", "U", "circuit").empty());

    registry.AddRelations("venue", "VENUE_GUID", "system_group", {"G"});
    EXPECT_EQ(registry.GetRelated("venue", "VENUE_GUID", "system_group"), Ids{"G"});
    // Checked in the dump because asking GetRelated can itself create an entry. A type stays
    // listed once it exists, so a missing heading means the reverse was never made.
    EXPECT_EQ(Dump().find("Relationship: system_group -> venue"), std::string::npos);
}

TEST_F(GroupRegistryTest, RemovingASystemGroupTakesEverythingBelowItAndLeavesUserGroups)
{
    BuildVenue();
    registry.BeginBatch();
    // One relation is removed by hand; positions, subsections, the symmetric set and the symmetric
    // circuits have to follow from it.
    registry.RemoveRelations("venue", "VENUE_GUID", "system_group", {"G"});
    registry.EndBatch();
    // The whole remaining content is compared, so a leftover at any level fails the test. S2 and
    // S4 are gone completely, since the group's relations were all they had, while S1 and S3 keep
    // their link to U. Entries left empty do not show up because the end of the batch prunes them.
    EXPECT_EQ(EntityLines(), (std::vector<std::string>{
                                 "  circuit[S1] -> {U} (1 connections)",
                                 "  circuit[S3] -> {U} (1 connections)",
                                 "  user_group[U] -> {S1, S3} (2 connections)",
                                 "  venue[VENUE_GUID] -> {U} (1 connections)",
                             }))
        << Dump();
}

TEST_F(GroupRegistryTest, ABatchReportsOnlyTheNetChangeWithItsSnapshot)
{
    // Put in before Listen, so it counts as the state before the batch and is not heard.
    registry.AddRelations("system_group", "G", "position", {"X1", "X2"});
    Listen("system_group", "position");
    registry.BeginBatch();
    // X1 and X2 go and come back within the batch. From {X1, X2} at the start to {X1, X2, X3} at
    // the end, the difference is X3 added and nothing removed.
    registry.RemoveRelations("system_group", "G", "position", {"X1", "X2"});
    registry.AddRelations("system_group", "G", "position", {"X1", "X2", "X3"});
    EXPECT_TRUE(heard.empty()) << "nothing is told inside a batch";
    registry.EndBatch();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].entity, "G");
    EXPECT_EQ(heard[0].added, Ids{"X3"});
    EXPECT_TRUE(heard[0].removed.empty());
    EXPECT_TRUE(heard[0].withSnapshot);

    // Unchanged in the next batch: nothing at all.
    heard.clear();
    // The comparison is with the set as the previous batch left it, which already includes X3.
    registry.BeginBatch();
    registry.ReplaceRelations("system_group", "G", "position", {"X1", "X2", "X3"});
    registry.EndBatch();
    EXPECT_TRUE(heard.empty());
}

// A batch observer hears every entity's net change of its type in one call, the same changes in
// the same order the per-entity observers hear one by one, after them; outside a batch each change
// alone, at once.
TEST_F(GroupRegistryTest, ABatchObserverHearsTheBatchsChangesInOneCallAfterThePerEntityOnes)
{
    BuildVenue();
    Listen("position", "circuit");
    std::vector<std::vector<RelationChange>> calls;
    // Compared with the final size of `heard`: if the two are equal, the batch observer was called
    // after the last per-entity notification.
    std::vector<std::size_t> heardBefore; // per-entity notifications already made at each call
    bool withSnapshot = false;
    registry.SubscribeChanges("position", "circuit",
                              [&](const QString& from, const QString& to, const std::vector<RelationChange>& changes,
                                  const std::optional<RelationSnapshot>& snapshot) {
                                  EXPECT_EQ(from, "position");
                                  EXPECT_EQ(to, "circuit");
                                  calls.push_back(changes);
                                  heardBefore.push_back(heard.size());
                                  withSnapshot = snapshot.has_value();
                              });
    registry.BeginBatch();
    // Edits system_group -> position, yet the observed type changes too: P1 loses its circuits S1
    // and S2 through the cascade.
    registry.RemoveRelations("system_group", "G", "position", {"P1"});
    // P2 held {S3, S4}, so the net change is S5 added and S4 removed; S3 appears in neither set.
    registry.ReplaceRelations("position", "P2", "circuit", {"S3", "S5"});
    // P3 gains S6 and loses it again in the same batch. Its net change is empty, so it must be
    // missing from both kinds of notification.
    registry.AddRelations("position", "P3", "circuit", {"S6"});
    registry.RemoveRelations("position", "P3", "circuit", {"S6"});
    registry.EndBatch();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(withSnapshot);
    ASSERT_EQ(calls[0].size(), heard.size());
    EXPECT_EQ(heardBefore[0], heard.size());
    // Entity, added, removed, in the order of notification. The loop checks the one call and the
    // single notifications against this same list, which proves that their order matches.
    const std::vector<std::tuple<QString, Ids, Ids>> expected{{"P1", {}, {"S1", "S2"}}, {"P2", {"S5"}, {"S4"}}};
    ASSERT_EQ(calls[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [entity, added, removed] = expected[i];
        EXPECT_EQ(calls[0][i].entityId, entity) << i;
        EXPECT_EQ(calls[0][i].added, added) << i;
        EXPECT_EQ(calls[0][i].removed, removed) << i;
        EXPECT_EQ(heard[i].entity, entity) << i;
        EXPECT_EQ(heard[i].added, added) << i;
        EXPECT_EQ(heard[i].removed, removed) << i;
    }

    // Outside a batch: one call per change, with it alone, and none for an unobserved type.
    calls.clear();
    registry.AddRelations("position", "P2", "circuit", {"S7"});
    // A change of a type that SubscribeChanges was not asked for; the count of one below belongs
    // to the S7 added to P2.
    registry.AddRelations("user_group", "U", "circuit", {"S7"});
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 1u);
    EXPECT_EQ(calls[0][0].entityId, "P2");
    EXPECT_EQ(calls[0][0].added, Ids{"S7"});
    EXPECT_TRUE(calls[0][0].removed.empty());
    EXPECT_FALSE(withSnapshot);

    // A batch that changes nothing of the type calls nobody.
    calls.clear();
    registry.BeginBatch();
    // Exactly what P2 holds by now: S3 and S5 from the batch and S7 added after it.
    registry.ReplaceRelations("position", "P2", "circuit", {"S3", "S5", "S7"});
    registry.EndBatch();
    EXPECT_TRUE(calls.empty());
}

TEST_F(GroupRegistryTest, OutsideABatchEveryChangeIsToldAtOnceEvenWhenNothingChanged)
{
    // Made before both subscriptions, so the five notifications below come from the replacement
    // alone.
    registry.AddRelations("system_group", "G", "position", {"P1", "P2"});
    Listen("system_group", "position");
    Listen("position", "system_group");
    registry.ReplaceRelations("system_group", "G", "position", {"P1", "P2"});
    // One notification for G in the forward direction, then four in the reverse: P1 and P2 each
    // lose G and each get it back.
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[0].added, (Ids{"P1", "P2"}));
    // Outside a batch no difference is taken: the complete old set is reported as removed and the
    // complete new set as added, even though they are equal. An observer must not read `removed`
    // here as the members that are gone.
    EXPECT_EQ(heard[0].removed, (Ids{"P1", "P2"}));
    EXPECT_FALSE(heard[0].withSnapshot);
    // The reverse: each member removed, then each added.
    const std::vector<std::pair<QString, bool>> reverse{{"P1", false}, {"P2", false}, {"P1", true}, {"P2", true}};
    for (std::size_t i = 0; i < reverse.size(); ++i) {
        // The index is shifted by one because heard[0] is the forward notification.
        EXPECT_EQ(heard[i + 1].entity, reverse[i].first) << i;
        EXPECT_EQ(heard[i + 1].added.size(), reverse[i].second ? 1u : 0u) << i;
        EXPECT_EQ(heard[i + 1].removed.size(), reverse[i].second ? 0u : 1u) << i;
    }
    // The last reverse notification added G again, so the relation ends up intact.
    EXPECT_EQ(registry.GetRelated("position", "P2", "system_group"), Ids{"G"});
}

TEST_F(GroupRegistryTest, AnObserverOfARemovedPositionFindsItsCircuitsInTheSnapshot)
{
    BuildVenue();
    Ids former;
    // Starts with a value so that an empty set at the end proves the observer ran and read the
    // registry; a callback that was never called would leave this text in place.
    Ids live{"not read"};
    registry.Subscribe("system_group", "position",
                       [&](const QString&, const QString&, const QString&, const Ids&, const Ids& removed, bool,
                           const std::optional<RelationSnapshot>& snapshot) {
                           ASSERT_TRUE(snapshot);
                           ASSERT_TRUE(removed.count("P1"));
                           // Snapshot keys have the form "from->to", with the entities of that
                           // type below them. The relations are already gone from the registry
                           // when observers run, so the snapshot is the place where P1's former
                           // circuits can still be found.
                           former = snapshot->at("position->circuit").at("P1");
                           live = registry.GetRelated("position", "P1", "circuit");
                       });
    registry.BeginBatch();
    // P1 is not named: it leaves G through the cascade, and the observer of system_group ->
    // position hears of it all the same.
    registry.RemoveRelations("venue", "VENUE_GUID", "system_group", {"G"});
    registry.EndBatch();
    EXPECT_EQ(former, (Ids{"S1", "S2"}));
    EXPECT_TRUE(live.empty());
}

TEST_F(GroupRegistryTest, EachBatchsSnapshotIsTheStateAtItsStartWhateverChangedBefore)
{
    BuildVenue();
    // Changed in a batch, then outside one, then read into being: the next batch's snapshot holds
    // each as it stood at that batch's start, the entities nothing touched as they were built.
    registry.BeginBatch();
    // P1 goes from {S1, S2} to {S1}. The later snapshot must show the new state, not the one
    // BuildVenue made.
    registry.ReplaceRelations("position", "P1", "circuit", {"S1"});
    registry.EndBatch();
    registry.AddRelations("system_group", "G", "position", {"P3"});
    // Empties U outside a batch, where nothing is pruned, so its empty entry lasts until the next
    // batch ends.
    registry.RemoveRelations("user_group", "U", "circuit", {"S1", "S3"});
    // The result is not used: the read itself creates an empty entry for P7.
    registry.GetRelated("position", "P7", "circuit");
    std::optional<RelationSnapshot> seen;
    std::vector<QString> told;
    registry.Subscribe("position", "circuit",
                       [&](const QString&, const QString& entity, const QString&, const Ids&, const Ids&, bool,
                           const std::optional<RelationSnapshot>& snapshot) {
                           told.push_back(entity);
                           seen = snapshot;
                       });
    registry.BeginBatch();
    registry.ReplaceRelations("position", "P2", "circuit", {"S3"});
    // P1 already holds just S1, so this replacement is no net change and P2 is the one entity
    // told.
    registry.ReplaceRelations("position", "P1", "circuit", {"S1"});
    registry.EndBatch();
    EXPECT_EQ(told, std::vector<QString>{"P2"});
    ASSERT_TRUE(seen);
    // Gives an empty set when either the type or the entity is missing, so the expectations for U,
    // S3 and P7 hold whether the snapshot has an empty entry for them or none.
    const auto read = [&](const char* key, const char* entity) {
        const auto type = seen->find(key);
        if (type == seen->end())
            return Ids();
        const auto found = type->second.find(entity);
        return found == type->second.end() ? Ids() : found->second;
    };
    EXPECT_EQ(read("position->circuit", "P1"), Ids{"S1"});
    // The batch itself took S4 from P2; the snapshot still has it because it shows the state
    // before the first edit.
    EXPECT_EQ(read("position->circuit", "P2"), (Ids{"S3", "S4"}));
    EXPECT_EQ(read("system_group->position", "G"), (Ids{"P1", "P2", "P3"}));
    // The reverse of the relation added outside a batch has to be in the snapshot as well, not
    // just the direction that was written.
    EXPECT_EQ(read("position->system_group", "P3"), Ids{"G"});
    EXPECT_TRUE(read("user_group->circuit", "U").empty());
    EXPECT_TRUE(read("circuit->user_group", "S3").empty());
    EXPECT_TRUE(read("position->circuit", "P7").empty());
    // Untouched since BuildVenue: replacing the circuits of position P2 does not reach into its
    // subsections.
    EXPECT_EQ(read("subsection->circuit", "P2_SUBS"), Ids{"S4"});
    // The entities left empty went at the batch's end, the one read into being too.
    for (const std::string& line : EntityLines()) {
        EXPECT_EQ(line.find("user_group[U]"), std::string::npos) << line;
        EXPECT_EQ(line.find("position[P7]"), std::string::npos) << line;
    }
}

TEST_F(GroupRegistryTest, EmptyEntriesStayUntilTheBatchEnds)
{
    // Asking for an unknown position is enough to make the dump list it with no connections.
    registry.GetRelated("position", "P9", "circuit");
    EXPECT_NE(Dump().find("  position[P9] -> (no connections) (0 connections)"), std::string::npos) << Dump();
    registry.AddRelations("user_group", "U", "circuit", {"S1"});
    registry.BeginBatch();
    registry.RemoveRelations("user_group", "U", "circuit", {"S1"});
    // Inside the batch the emptied entry is still listed; pruning waits for EndBatch.
    EXPECT_NE(Dump().find("  user_group[U] -> (no connections)"), std::string::npos);
    registry.EndBatch();
    // Pruning covers the whole registry, not just what the batch touched: P9, created before the
    // batch by a read, is gone too.
    EXPECT_TRUE(EntityLines().empty()) << Dump();
    EXPECT_NE(
        Dump().find("Relationship: position -> circuit\n  Total entities: 0\n  (No entities in this relationship)\n"),
        std::string::npos)
        << "types stay";
}

TEST_F(GroupRegistryTest, TheDumpOfAnEmptyRegistryAndOfOneRelation)
{
    EXPECT_EQ(Dump(), "=== GroupRegistry - All Relationships ===\n"
                      "Total relationship types: 0\n"
                      "\n"
                      "No relationships found.\n");
    // Given as U2, U1 and printed as U1, U2: the dump lists members in sorted order. It counts one
    // type since a venue relation gets no reverse.
    registry.AddRelations("venue", "VENUE_GUID", "user_group", {"U2", "U1"});
    EXPECT_EQ(Dump(), "=== GroupRegistry - All Relationships ===\n"
                      "Total relationship types: 1\n"
                      "\n"
                      "Relationship: venue -> user_group\n"
                      "  Total entities: 1\n"
                      "  venue[VENUE_GUID] -> {U1, U2} (2 connections)\n"
                      "\n"
                      "=== End of Relationships ===\n");
}

} // namespace
