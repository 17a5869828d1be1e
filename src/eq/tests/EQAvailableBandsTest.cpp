// Available EQ bands and group names on the real venue abstract layer with real simulated
// loudspeakers: numbering a group's first bands, backfilling from the free pools, dissolving bands
// that lost a circuit, and the group's name written to its bands' devices when it is renamed. The
// stores and registry are filled by the tests themselves. Each case runs twice in a process of its
// own (see venueservicesfixture.h).
#include "eqbandallocationservice.h"
#include "venue/VenueLogic/ContributionGroups/namesynchronizer.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "venue/VenueDataModel/venuemodelid.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

std::vector<int32_t> Numbers(const std::vector<VirtualBand>& bands)
{
    std::vector<int32_t> numbers;
    for (const VirtualBand& band : bands)
        numbers.push_back(band.vbNumber);
    return numbers;
}

std::vector<int32_t> Range(int32_t first, int32_t last)
{
    std::vector<int32_t> numbers;
    for (int32_t n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

VirtualBand Band(const QString& group, const QString& type, int32_t vb, std::vector<PBAssignment> assignments,
                 bool allocated, bool readOnly = false)
{
    VirtualBand band;
    band.groupId = group;
    band.bandType = type;
    band.vbNumber = vb;
    band.assignments = std::move(assignments);
    band.isAllocated = allocated;
    band.isReadOnly = readOnly;
    return band;
}

class EQAvailableBandsTest : public VenueServicesWithEQFixture {
protected:
    AvailableVirtualBandStore& available() { return eq().GetAvailableBandStore(); }
    AllocatedVirtualBandStore& allocated() { return eq().GetAllocatedBandStore(); }

    // Position "P" of group "G" with MAINS speakers S1..Sn, each registered for EQ.
    void Speakers(int count, bool registered = true)
    {
        group = MakeGroup("G");
        position = AddPosition(group, "P");
        for (int i = 1; i <= count; ++i) {
            const QString id = "S" + QString::number(i);
            speakers.push_back(AddSpeaker(position, id, "Speaker " + QString::number(i)));
            if (registered)
                eq().GetCircuitRegistry().AddCircuit(id);
        }
        eq().SetGroupLevel("P", GroupLevel::Position);
    }
    // Speakers S1 and S2 of position "P", both in user group "U" at its level.
    void SpeakersInAUserGroup()
    {
        Speakers(2);
        MakeUserGroup("U", "Fills")->AddSpeaker(speakers[0], true, false);
        layer().GetUserGroup("U")->AddSpeaker(speakers[1], true, false);
        eq().SetGroupLevel("U", GroupLevel::UserGroup);
    }
    // Claims physical bands of a circuit for another group.
    void Own(const QString& circuit, std::vector<int32_t> indices)
    {
        for (int32_t index : indices)
            eq().GetCircuitRegistry().AssignPhysicalBand(circuit, "PEQ", index, "VENUE_GUID", "Venue", true, false,
                                                         false);
    }
    std::string GroupName(const char* circuit, int32_t band)
    {
        return model->Value(circuit, "/Audio/User/PEQ/Band " + std::to_string(band) + "/Group Name");
    }
    void Rename(const QString& path, const char* name)
    {
        ASSERT_TRUE(executor().SetParameter(VenueModelId, path.toStdString(), "string", name));
    }

    VALSystemGroupPtr group;
    VALPositionPtr position;
    std::vector<VALSpeakerPtr> speakers;
};

TEST_F(EQAvailableBandsTest, AGroupsFirstBandsSkipItsAllocatedNumbers)
{
    Speakers(2);
    Own("S1", {1, 2});
    // Read-only copies of the venue's VB# 1 and 2 on S1's bands 1 and 2.
    for (int32_t vb : {1, 2})
        allocated().AddBand(Band("P_MAINS", "PEQ", vb, {{"S1", vb}}, true, true), false);
    eq().CreateAvailableVirtualBands("P_MAINS", GroupLevel::Section, speakers[0]);
    EXPECT_EQ(eq().GetGroupLevel("P_MAINS"), GroupLevel::Section);
    EXPECT_EQ(Numbers(available().GetBands("P_MAINS", "PEQ")), Range(3, 24));
    EXPECT_EQ(Numbers(available().GetBands("P_MAINS", "HPF")), Range(1, 1));
    EXPECT_EQ(Numbers(available().GetBands("P_MAINS", "LPF")), Range(1, 1));
    EXPECT_TRUE(available().GetBands("P_MAINS", "PEQ").front().assignments.empty());

    // After a load: S1 with 22 free PEQ bands and S2 with 24 give VB# 1 to 22.
    LogDelta none("EQBAS::CreateAvailableVirtualBandsForFileLoad() - No circuits for group", 'D');
    eq().CreateAvailableVirtualBandsForFileLoad("P", GroupLevel::Position);
    EXPECT_EQ(Numbers(available().GetBands("P", "PEQ")), Range(1, 22));
    EXPECT_EQ(available().GetBandCount("P", "HPF"), 1);
    // The circuits then join them as the load's AddCircuit has them do: every band holds one free
    // band of each, and S2's two highest free bands wait in the group's pool.
    for (const char* circuit : {"S1", "S2"})
        eq().AddCircuitToGroupVirtualBands(circuit, "P", GroupLevel::Position, false, true, false);
    const std::vector<VirtualBand> joined = available().GetBands("P", "PEQ");
    ASSERT_EQ(Numbers(joined), Range(1, 22));
    for (const VirtualBand& band : joined) {
        std::map<QString, int32_t> held;
        for (const PBAssignment& assignment : band.assignments)
            held[assignment.circuitId] = assignment.physicalIndex;
        EXPECT_EQ(held, (std::map<QString, int32_t>{{"S1", band.vbNumber + 2}, {"S2", band.vbNumber}}))
            << "VB#" << band.vbNumber;
    }
    EXPECT_EQ(available().GetFreePBCount("P", "S1", "PEQ"), 0);
    EXPECT_EQ(available().GetFreePBCount("P", "S2", "PEQ"), 2);
    EXPECT_TRUE(available().HasFreePB("P", "S2", "PEQ", 23));
    EXPECT_TRUE(available().HasFreePB("P", "S2", "PEQ", 24));
    eq().CreateAvailableVirtualBandsForFileLoad("U9", GroupLevel::UserGroup);
    EXPECT_EQ(none.Count(), 1);
    EXPECT_TRUE(available().GetBands("U9", "PEQ").empty());

    // A list whose first circuit is not registered makes nothing.
    eq().CreateAvailableBandsForCircuits("X", {"S9", "S1"});
    EXPECT_TRUE(available().GetGroupIds().filter("X").isEmpty());
}

// A circuit joining allocated bands it cannot take part in: each case is warned of as critical
// and the band is left without the circuit, the rest of the join going on.
TEST_F(EQAvailableBandsTest, AJoinThatCannotFillAnAllocatedBandWarnsAndSkipsIt)
{
    struct Case {
        const char* name;
        std::vector<VirtualBand> bands; // in the allocated store before the join
        std::vector<int32_t> owned;     // S1's bands another group holds
        const char* warning;
    };
    VirtualBand orphan = Band("P", "PEQ", 1, {}, true, true);
    orphan.parentGroupId = QStringLiteral("VENUE_GUID");
    orphan.parentVBNumber = 9;
    VirtualBand copy = Band("P", "PEQ", 1, {}, true, true);
    copy.parentGroupId = QStringLiteral("VENUE_GUID");
    copy.parentVBNumber = 5;
    const std::vector<Case> cases{
        {"the read-only band's parent band is missing",
         {orphan},
         {},
         "EQBAS::AddCircuitToGroupVirtualBands: **CRITICAL** RO band's parent not found!"},
        {"the parent band lacks the circuit",
         {Band("VENUE_GUID", "PEQ", 5, {{"S9", 5}}, true), copy},
         {},
         "EQBAS::AddCircuitToGroupVirtualBands: **CRITICAL** Parent band doesn't have assignment for circuit!"},
        {"no free band is left",
         {Band("P", "PEQ", 1, {}, true)},
         Range(1, 24),
         "EQBAS::AddCircuitToGroupVirtualBands: **CRITICAL** No available PB for allocated VB#1"},
    };
    Speakers(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        allocated().Clear();
        eq().GetCircuitRegistry().RemoveCircuit("S1");
        eq().GetCircuitRegistry().AddCircuit("S1");
        Own("S1", c.owned);
        for (const VirtualBand& band : c.bands)
            allocated().AddBand(band, false);
        LogDelta critical(c.warning, 'W');
        eq().AddCircuitToGroupVirtualBands("S1", "P", GroupLevel::Position, true, false, false);
        EXPECT_EQ(critical.Count(), 1);
        const std::optional<VirtualBand> band = allocated().FindBand("P", "PEQ", 1);
        ASSERT_TRUE(band);
        EXPECT_TRUE(band->assignments.empty());
    }
}

// Bands given back to peers that have no registered circuits go nowhere, and say so.
TEST_F(EQAvailableBandsTest, BandsGivenBackSkipPeersWithoutCircuits)
{
    Speakers(1, false);
    MakeUserGroup("U", "Fills")->AddSpeaker(speakers[0], true, false);
    eq().SetGroupLevel("U", GroupLevel::UserGroup);
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "registered" : "not registered");
        if (registered)
            eq().GetCircuitRegistry().AddCircuit("S1");
        LogDelta position("EQBandAllocationService: No circuits in peerP\"", 'D');
        LogDelta section("EQBandAllocationService: No circuits in peerP_MAINS\"", 'D');
        eq().RestoreBandToPeerGroups("U", GroupLevel::UserGroup, "PEQ", {{"S1", 5}});
        EXPECT_EQ(position.Count(), registered ? 0 : 1);
        EXPECT_EQ(section.Count(), registered ? 0 : 1);
        // With its circuit the position takes the band back: a band of its own from the pool.
        bool offered = available().HasFreePB("P", "S1", "PEQ", 5);
        for (const VirtualBand& band : available().GetBands("P", "PEQ"))
            for (const PBAssignment& assignment : band.assignments)
                offered |= assignment.circuitId == "S1" && assignment.physicalIndex == 5;
        EXPECT_EQ(offered, registered);
    }
}

TEST_F(EQAvailableBandsTest, BackfillingFormsCompleteBandsInTheLowestFreeNumbers)
{
    Speakers(2);
    struct Case {
        const char* what;
        std::vector<int32_t> allocatedVBs, availableVBs, pool1, pool2;
        std::vector<int32_t> made; // new VB#s, in order
        int32_t left1, left2;
    };
    for (const Case& c : {
             Case{"gaps first", {1, 2}, {3, 5}, {7, 8}, {7, 9}, {4, 6}, 0, 0},
             Case{"pools of 2 and 1", {}, {}, {10, 11}, {12}, {1}, 1, 0},
             Case{"an empty pool", {}, {}, {10}, {}, {}, 1, 0},
         }) {
        SCOPED_TRACE(c.what);
        eq().ClearAllState();
        for (const char* circuit : {"S1", "S2"})
            eq().GetCircuitRegistry().AddCircuit(circuit);
        eq().SetGroupLevel("P", GroupLevel::Position);
        for (int32_t vb : c.allocatedVBs)
            allocated().AddBand(Band("P", "PEQ", vb, {{"S1", vb}, {"S2", vb}}, true), false);
        for (int32_t vb : c.availableVBs)
            available().AddBand(Band("P", "PEQ", vb, {{"S1", vb}, {"S2", vb}}, false));
        for (int32_t index : c.pool1)
            available().AddFreePB("P", "S1", "PEQ", index);
        for (int32_t index : c.pool2)
            available().AddFreePB("P", "S2", "PEQ", index);

        eq().TryCreateAvailableVBsFromFreedPBs("P", GroupLevel::Position, "PEQ");
        std::vector<int32_t> made;
        for (const VirtualBand& band : available().GetBands("P", "PEQ")) {
            if (std::find(c.availableVBs.begin(), c.availableVBs.end(), band.vbNumber) != c.availableVBs.end())
                continue;
            made.push_back(band.vbNumber);
            // One physical band of each circuit, in circuit order, from its pool.
            ASSERT_EQ(band.assignments.size(), 2u);
            EXPECT_EQ(band.assignments[0].circuitId, "S1");
            EXPECT_EQ(band.assignments[1].circuitId, "S2");
            EXPECT_EQ(available().FindVBForPB("P", "PEQ", "S2", band.assignments[1].physicalIndex), band.vbNumber);
        }
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(available().GetFreePBCount("P", "S1", "PEQ"), c.left1);
        EXPECT_EQ(available().GetFreePBCount("P", "S2", "PEQ"), c.left2);
    }

    LogDelta nobody("EQBAS::TryCreateAvailableVBsFromFreedPBs: No circuits remaining in groupU1", 'D');
    eq().TryCreateAvailableVBsFromFreedPBs("U1", GroupLevel::UserGroup, "PEQ");
    EXPECT_EQ(nobody.Count(), 1);
}

TEST_F(EQAvailableBandsTest, OnlyIncompleteBandsAreDissolvedAndRebuilt)
{
    Speakers(2);
    const QStringList both{"S1", "S2"};
    // Complete bands and full pools: nothing is rebuilt, the pools stay.
    available().AddBand(Band("P", "PEQ", 1, {{"S1", 1}, {"S2", 1}}, false));
    available().AddBand(Band("P", "PEQ", 2, {{"S1", 2}, {"S2", 2}, {"S9", 5}}, false)); // S9 has left
    for (const char* circuit : {"S1", "S2"})
        for (int32_t index : {20, 21})
            available().AddFreePB("P", circuit, "PEQ", index);
    EXPECT_TRUE(eq().DissolveAndRebuildIncompleteVBs("P", GroupLevel::Position, "PEQ"));
    EXPECT_EQ(Numbers(available().GetBands("P", "PEQ")), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(available().GetFreePBCount("P", "S1", "PEQ"), 2);

    // A peer took S2's band 1: VB# 1 goes back to the pools and is formed anew from them.
    ASSERT_TRUE(available().RemovePBFromAvailableBand("P", "PEQ", "S2", 1));
    EXPECT_EQ(available().GetIncompleteBands("P", "PEQ", both), (std::vector<int32_t>{1}));
    EXPECT_TRUE(eq().DissolveAndRebuildIncompleteVBs("P", GroupLevel::Position, "PEQ"));
    EXPECT_TRUE(available().GetIncompleteBands("P", "PEQ", both).empty());
    // S1 had 20, 21 and its band 1 back; S2 had 20, 21: two bands, VB# 1 and 3.
    EXPECT_EQ(Numbers(available().GetBands("P", "PEQ")), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(available().GetFreePBCount("P", "S1", "PEQ"), 1);
    EXPECT_EQ(available().GetFreePBCount("P", "S2", "PEQ"), 0);
    EXPECT_FALSE(available().FindVBForPB("P", "PEQ", "S2", 1));
}

// A member leaving a user group in a batch gives up its free-band shares when the batch ends; the
// last ones leaving take the group's bands whole, and the look-up of their physical bands with them.
TEST_F(EQAvailableBandsTest, MembersLeavingInABatchGiveUpTheirFreeBandSharesAtItsEnd)
{
    Speakers(3);
    const VALUserGroupPtr fills = MakeUserGroup("U", "Fills");
    // The layer's list and the EQ membership, each by hand.
    const auto join = [&](int i) {
        fills->AddSpeaker(speakers[i], false, false);
        eq().AddCircuitToUserGroup(speakers[i]->GetGuid(), "U", false);
    };
    const auto leave = [&](int i) {
        fills->RemoveSpeaker(speakers[i], false, false);
        eq().RemoveCircuitFromUserGroup(speakers[i]->GetGuid(), "U", false);
    };
    for (int i = 0; i < 3; ++i)
        join(i);
    const std::vector<VirtualBand> formed = available().GetBands("U", "PEQ");
    ASSERT_FALSE(formed.empty());
    const auto share = [&](const QString& circuit) -> std::optional<int32_t> {
        for (const PBAssignment& assignment : formed.front().assignments)
            if (assignment.circuitId == circuit)
                return assignment.physicalIndex;
        return std::nullopt;
    };
    const std::optional<int32_t> s1 = share("S1"), s3 = share("S3");
    ASSERT_TRUE(s1 && s3);
    ASSERT_EQ(available().FindVBForPB("U", "PEQ", "S3", *s3), formed.front().vbNumber);

    eq().BeginMembershipBatch();
    leave(2);
    eq().EndMembershipBatch();
    for (const VirtualBand& band : available().GetBands("U", "PEQ"))
        for (const PBAssignment& assignment : band.assignments)
            EXPECT_NE(assignment.circuitId, "S3") << band.vbNumber;
    EXPECT_FALSE(available().FindVBForPB("U", "PEQ", "S3", *s3));
    EXPECT_EQ(available().GetFreePBCount("U", "S3", "PEQ"), 0);
    EXPECT_EQ(available().FindVBForPB("U", "PEQ", "S1", *s1), formed.front().vbNumber);

    // Back in a later batch and out again in the same one: nothing of it is left.
    eq().BeginMembershipBatch();
    join(2);
    leave(2);
    eq().EndMembershipBatch();
    for (const VirtualBand& band : available().GetBands("U", "PEQ"))
        for (const PBAssignment& assignment : band.assignments)
            EXPECT_NE(assignment.circuitId, "S3") << band.vbNumber;

    eq().BeginMembershipBatch();
    leave(0);
    leave(1);
    eq().EndMembershipBatch();
    EXPECT_TRUE(available().GetBands("U", "PEQ").empty());
    EXPECT_FALSE(available().FindVBForPB("U", "PEQ", "S1", *s1));
    EXPECT_EQ(available().GetFreePBCount("U", "S1", "PEQ"), 0);
}

TEST_F(EQAvailableBandsTest, InAMembershipBatchPeersAreRebuiltOnceAtItsEnd)
{
    SpeakersInAUserGroup();
    // A rebuild of the position walks its circuits once per band it tries to form (a trace line).
    const VenueTest::TraceLogging trace;
    const std::string walk = "Free PBs for PEQ in circuit S1 in group P:";

    // The user group's circuits give back physical band 5 one by one, as they leave it: at once,
    // the first one cannot form a band yet, the second one does.
    LogDelta atOnce(walk, 'T');
    eq().RestoreBandToPeerGroups("U", GroupLevel::UserGroup, "PEQ", {{"S1", 5}});
    EXPECT_TRUE(available().GetBands("P", "PEQ").empty());
    eq().RestoreBandToPeerGroups("U", GroupLevel::UserGroup, "PEQ", {{"S2", 5}});
    ASSERT_EQ(Numbers(available().GetBands("P", "PEQ")), std::vector<int32_t>{1});
    EXPECT_EQ(atOnce.Count(), 3);
    const std::vector<PBAssignment> formed = available().GetBands("P", "PEQ").front().assignments;

    // In a batch, nested as the structure edits nest them, nothing is rebuilt before the outer end,
    // and then once: the same band from the same pools.
    ASSERT_TRUE(available().TakeBand("P", "PEQ", 1));
    LogDelta batched(walk, 'T');
    eq().BeginMembershipBatch();
    eq().BeginMembershipBatch();
    eq().RestoreBandToPeerGroups("U", GroupLevel::UserGroup, "PEQ", {{"S1", 5}});
    eq().EndMembershipBatch();
    eq().RestoreBandToPeerGroups("U", GroupLevel::UserGroup, "PEQ", {{"S2", 5}});
    EXPECT_TRUE(available().GetBands("P", "PEQ").empty());
    EXPECT_EQ(available().GetFreePBCount("P", "S1", "PEQ"), 1);
    EXPECT_EQ(available().GetFreePBCount("P", "S2", "PEQ"), 1);
    eq().EndMembershipBatch();
    ASSERT_EQ(Numbers(available().GetBands("P", "PEQ")), std::vector<int32_t>{1});
    const std::vector<PBAssignment> again = available().GetBands("P", "PEQ").front().assignments;
    ASSERT_EQ(again.size(), formed.size());
    for (std::size_t i = 0; i < formed.size(); ++i) {
        EXPECT_EQ(again[i].circuitId, formed[i].circuitId);
        EXPECT_EQ(again[i].physicalIndex, formed[i].physicalIndex);
    }
    EXPECT_EQ(available().GetFreePBCount("P", "S1", "PEQ"), 0);
    EXPECT_EQ(batched.Count(), 2);

    // A peer losing two bands in a batch is dissolved once: its incomplete band goes back to the
    // pools and is formed anew at the end, not in between.
    LogDelta dissolved("EQBandAllocationService: Starting Type 2 backfilling for groupPbandTypePEQ", 'D');
    available().AddFreePB("P", "S1", "PEQ", 6);
    available().AddFreePB("P", "S2", "PEQ", 6);
    eq().TryCreateAvailableVBsFromFreedPBs("P", GroupLevel::Position, "PEQ");
    ASSERT_EQ(Numbers(available().GetBands("P", "PEQ")), (std::vector<int32_t>{1, 2}));
    eq().BeginMembershipBatch();
    eq().RemoveBandFromPeerGroups("U", GroupLevel::UserGroup, "PEQ", {{"S1", 5}});
    eq().RemoveBandFromPeerGroups("U", GroupLevel::UserGroup, "PEQ", {{"S2", 6}});
    EXPECT_EQ(dissolved.Count(), 0);
    eq().EndMembershipBatch();
    EXPECT_EQ(dissolved.Count(), 1);
    // S1 keeps 6 and S2 keeps 5: one complete band again, in the lowest number.
    ASSERT_EQ(Numbers(available().GetBands("P", "PEQ")), std::vector<int32_t>{1});
    EXPECT_TRUE(available().GetIncompleteBands("P", "PEQ", {"S1", "S2"}).empty());
}

// At a batch's end a peer waiting for bands of every type reads its circuits once, and forms the
// same bands as it would one type at a time.
TEST_F(EQAvailableBandsTest, APeerRebuiltAtABatchsEndReadsItsCircuitsOnceForEveryBandType)
{
    SpeakersInAUserGroup();
    const VenueTest::TraceLogging trace;
    const QStringList types{"PEQ", "HPF", "LPF"};

    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "in a batch" : "at once");
        for (const QString& type : types)
            for (const VirtualBand& band : available().GetBands("P", type))
                available().TakeBand("P", type, band.vbNumber);
        LogDelta reads("GetCircuitsForGroup: PositionPhas2speakers", 'D');
        if (batched)
            eq().BeginMembershipBatch();
        for (const QString& type : types)
            eq().RestoreBandToPeerGroups("U", GroupLevel::UserGroup, type, {{"S1", 1}, {"S2", 1}});
        if (batched)
            eq().EndMembershipBatch();
        EXPECT_EQ(reads.Count(), batched ? 1 : 3);
        for (const QString& type : types) {
            const std::vector<VirtualBand> bands = available().GetBands("P", type);
            ASSERT_EQ(Numbers(bands), std::vector<int32_t>{1}) << type.toStdString();
            ASSERT_EQ(bands.front().assignments.size(), 2u);
            EXPECT_EQ(bands.front().assignments[0].circuitId, "S1");
            EXPECT_EQ(bands.front().assignments[1].physicalIndex, 1);
            EXPECT_EQ(available().GetFreePBCount("P", "S1", type), 0);
        }
    }
}

TEST_F(EQAvailableBandsTest, ARenameWritesTheNameOnTheGroupsReadWriteBands)
{
    Speakers(4);
    const NameSynchronizer& names = eq().GetNameSynchronizer();
    eq().SetGroupLevel("VENUE_GUID", GroupLevel::Venue);
    for (int32_t vb : {1, 2}) {
        std::vector<PBAssignment> on;
        for (const char* circuit : {"S1", "S2", "S3", "S4"})
            on.push_back({circuit, vb + 4});
        allocated().AddBand(Band("P", "PEQ", vb, on, true), false);
        eq().AddNameSubscriptionHolder("P", GroupLevel::Position);
    }
    // A read-only copy on the venue's band 9 keeps the venue's name.
    allocated().AddBand(Band("P", "PEQ", 3, {{"S1", 9}}, true, true), false);
    EXPECT_EQ(eq().GetNameSubscriptionCount("P"), 2);
    EXPECT_EQ(names.SubscriptionCount(), 1u);

    LogDelta total("EQBAS: Updated8ParentGroupName parameters for groupP", 'D');
    Rename(position->GetParamPath("name"), "Stage left");
    EXPECT_EQ(total.Count(), 1);
    for (const char* circuit : {"S1", "S2", "S3", "S4"})
        for (int32_t band : {5, 6}) {
            SCOPED_TRACE(std::string(circuit) + " " + std::to_string(band));
            EXPECT_EQ(GroupName(circuit, band), "Stage left");
        }
    EXPECT_EQ(GroupName("S1", 9), "");
    EXPECT_EQ(GroupName("S1", 7), "");

    // Freeing both bands drops the subscription once; a third free takes nothing below 0.
    for (int i = 0; i < 3; ++i)
        eq().RemoveNameSubscriptionHolder("P", GroupLevel::Position);
    EXPECT_EQ(eq().GetNameSubscriptionCount("P"), 0);
    EXPECT_EQ(names.SubscriptionCount(), 0u);
    // A band restored by a load counts from 0 again and subscribes.
    eq().AddNameSubscriptionHolder("P", GroupLevel::Position);
    EXPECT_EQ(names.SubscriptionCount(), 1u);
    eq().RemoveNameSubscriptionHolder("P", GroupLevel::Position);
    EXPECT_EQ(names.SubscriptionCount(), 0u);
}

TEST_F(EQAvailableBandsTest, APositionAndItsSectionShareOneName)
{
    Speakers(2);
    const NameSynchronizer& names = eq().GetNameSynchronizer();
    eq().SetGroupLevel("P_MAINS", GroupLevel::Section);
    struct Case {
        const char* what;
        bool positionHoldsBands;
        bool sectionFirst;
    };
    int round = 0;
    for (const Case& c :
         {Case{"only the section holds bands", false, true}, Case{"the position subscribed first", true, false}}) {
        SCOPED_TRACE(c.what);
        const std::string name = "Stage " + std::to_string(++round);
        // The section holds band 1 of both speakers' band 3; the position, if at all, band 4.
        auto section = [&] {
            allocated().AddBand(Band("P_MAINS", "PEQ", 1, {{"S1", 3}, {"S2", 3}}, true), false);
            eq().AddNameSubscriptionHolder("P_MAINS", GroupLevel::Section);
        };
        auto positionBand = [&] {
            allocated().AddBand(Band("P", "PEQ", 1, {{"S1", 4}, {"S2", 4}}, true), false);
            eq().AddNameSubscriptionHolder("P", GroupLevel::Position);
        };
        if (c.sectionFirst) {
            section();
            if (c.positionHoldsBands)
                positionBand();
        } else {
            positionBand();
            section();
        }
        EXPECT_EQ(names.SubscriptionCount(), 1u);
        Rename(position->GetParamPath("name"), name.c_str());
        EXPECT_EQ(GroupName("S1", 3), name + " MAINS");
        EXPECT_EQ(GroupName("S2", 3), name + " MAINS");
        if (c.positionHoldsBands) {
            EXPECT_EQ(GroupName("S2", 4), name);
        }

        if (c.positionHoldsBands) {
            // The position frees its band: the section still needs the shared path.
            allocated().RemoveBand("P", "PEQ", 1);
            eq().RemoveNameSubscriptionHolder("P", GroupLevel::Position);
            EXPECT_EQ(names.SubscriptionCount(), 1u);
            Rename(position->GetParamPath("name"), "Later");
            EXPECT_EQ(GroupName("S1", 3), "Later MAINS");
        }
        allocated().RemoveBand("P_MAINS", "PEQ", 1);
        eq().RemoveNameSubscriptionHolder("P_MAINS", GroupLevel::Section);
        EXPECT_EQ(names.SubscriptionCount(), 0u);
    }
}

// "S1:1 S2:1" for a band's assignments.
std::string Pbs(const std::optional<VirtualBand>& band)
{
    if (!band)
        return "<none>";
    std::string text;
    for (const PBAssignment& a : band->assignments)
        text += (text.empty() ? "" : " ") + a.circuitId.toStdString() + ":" + std::to_string(a.physicalIndex);
    return text;
}

TEST_F(EQAvailableBandsTest, AParentsBandShowsReadOnlyInItsChildren)
{
    Speakers(2);
    // The position's own VB# 1; available 2, 3 (on the bands the venue takes) and 4.
    allocated().AddBand(Band("P", "PEQ", 1, {{"S1", 4}, {"S2", 4}}, true), false);
    available().AddBand(Band("P", "PEQ", 2, {{"S1", 2}, {"S2", 2}}, false));
    available().AddBand(Band("P", "PEQ", 3, {{"S1", 1}, {"S2", 1}}, false));
    available().AddBand(Band("P", "PEQ", 4, {{"S1", 3}, {"S2", 3}}, false));
    allocated().AddBand(Band("VENUE_GUID", "PEQ", 1, {{"S1", 1}, {"S2", 1}}, true), false);

    LogDelta noRoom("EQBandAllocationService: Cannot create RO band - no available bands in child", 'W');
    eq().ReadOnlyBands().CreateReadOnlyBandsForChildren("VENUE_GUID", GroupLevel::Venue, "PEQ", 1);
    EXPECT_EQ(noRoom.Count(), 2); // the system group and the section have no available bands
    const std::optional<VirtualBand> copy = allocated().FindBand("P", "PEQ", 2);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isReadOnly && copy->isAllocated);
    EXPECT_EQ(copy->parentGroupId, "VENUE_GUID");
    EXPECT_EQ(copy->parentVBNumber, 1);
    EXPECT_EQ(Pbs(copy), "S1:1 S2:1");
    // VB# 3 lost the venue's bands and was dissolved; the old VB# 2 bands formed VB# 3 again.
    EXPECT_EQ(Numbers(available().GetBands("P", "PEQ")), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(Pbs(available().FindBand("P", "PEQ", 3)), "S1:2 S2:2");
    EXPECT_EQ(available().GetFreePBCount("P", "S1", "PEQ"), 0);
    LogDelta missing("EQBandAllocationService: Cannot create RO bands - parent VB not found", 'W');
    eq().ReadOnlyBands().CreateReadOnlyBandsForChildren("VENUE_GUID", GroupLevel::Venue, "PEQ", 7);
    EXPECT_EQ(missing.Count(), 1);

    // The venue frees its band: the copy becomes an available band under its own VB#.
    eq().ReadOnlyBands().RemoveReadOnlyBandsForChildren("VENUE_GUID", GroupLevel::Venue, "PEQ", 1);
    EXPECT_FALSE(allocated().FindBand("P", "PEQ", 2));
    const std::optional<VirtualBand> freed = available().FindBand("P", "PEQ", 2);
    ASSERT_TRUE(freed);
    EXPECT_FALSE(freed->isReadOnly || freed->isAllocated || freed->parentGroupId);
    EXPECT_EQ(Pbs(freed), "S1:1 S2:1");
    EXPECT_EQ(Numbers(eq().GetAllBands("P", "PEQ")), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(EQAvailableBandsTest, CopiesForANewGroupFillTheGapsParentByParent)
{
    Speakers(1);
    allocated().AddBand(Band("G", "PEQ", 1, {{"S1", 5}}, true), false);
    allocated().AddBand(Band("G", "PEQ", 3, {{"S1", 6}}, true), false);
    allocated().AddBand(Band("G", "PEQ", 2, {{"S1", 8}}, true, true), false); // a copy is not copied
    allocated().AddBand(Band("VENUE_GUID", "PEQ", 1, {{"S9", 1}, {"S1", 7}}, true), false);
    allocated().AddBand(Band("VENUE_GUID", "HPF", 1, {{"S9", 1}}, true), false); // no common circuit

    eq().ReadOnlyBands().InitializeReadOnlyBandsFromParents("P", GroupLevel::Position);
    EXPECT_TRUE(eq().HasGroupLevel("P"));
    struct Row {
        int32_t vb;
        const char* parent;
        int32_t parentVB;
        const char* pbs;
    };
    const std::vector<VirtualBand> copies = allocated().GetBands("P", "PEQ");
    ASSERT_EQ(copies.size(), 3u);
    std::size_t i = 0;
    for (const Row& r : {Row{1, "G", 1, "S1:5"}, Row{2, "G", 3, "S1:6"}, Row{3, "VENUE_GUID", 1, "S1:7"}}) {
        SCOPED_TRACE(r.vb);
        const VirtualBand& copy = copies[i++];
        EXPECT_EQ(copy.vbNumber, r.vb);
        EXPECT_EQ(copy.parentGroupId, r.parent);
        EXPECT_EQ(copy.parentVBNumber, r.parentVB);
        EXPECT_EQ(Pbs(copy), r.pbs);
    }
    EXPECT_TRUE(allocated().GetBands("P", "HPF").empty());

    // A child with its own 1, 2 and 4 gets the next copy at 3.
    for (int32_t vb : {1, 2, 4})
        allocated().AddBand(Band("P_MAINS", "LPF", vb, {}, true), false);
    eq().ReadOnlyBands().CreateReadOnlyBandForChildDirect("P_MAINS", GroupLevel::Section, "LPF", "P", "Position P", 9,
                                                          {{"S1", 1}});
    EXPECT_EQ(allocated().FindBand("P_MAINS", "LPF", 3)->parentVBNumber, 9);

    // Renumbering the system group's VB# 3 as 2 follows into the copy, which keeps its number.
    allocated().AddBand(Band("G", "PEQ", 2, {{"S1", 6}}, true), false);
    eq().ReadOnlyBands().UpdateParentVBNumberInChildren("G", GroupLevel::SystemGroup, "PEQ", 3, 2);
    EXPECT_EQ(allocated().FindBand("P", "PEQ", 2)->parentVBNumber, 2);
    EXPECT_EQ(allocated().FindBand("P", "PEQ", 1)->parentVBNumber, 1);
    EXPECT_EQ(allocated().FindBand("P", "PEQ", 3)->parentVBNumber, 1);
}

// The system group's VB# 5 renumbered as 2: every read-only copy of it, in the position and in
// its section, points at 2 and keeps its own number and bands; nothing else moves.
TEST_F(EQAvailableBandsTest, RenumberingAParentBandFollowsIntoEveryMatchingCopy)
{
    Speakers(2);
    struct Row {
        const char* what;
        const char* group;
        const char* type;
        int32_t vb;
        const char* parent;
        int32_t parentVB;
        bool readOnly;
        int32_t parentVBAfter;
    };
    const Row rows[] = {
        {"the position's copy", "P", "PEQ", 1, "G", 5, true, 2},
        {"the section's copy", "P_MAINS", "PEQ", 3, "G", 5, true, 2},
        {"a copy of another parent band", "P", "PEQ", 2, "G", 4, true, 4},
        {"a copy of the venue's VB# 5", "P", "PEQ", 4, "VENUE_GUID", 5, true, 5},
        {"a copy of another band type", "P", "HPF", 1, "G", 5, true, 5},
        {"a read-write band", "P", "PEQ", 6, "G", 5, false, 5},
    };
    int32_t physical = 10;
    for (const Row& r : rows) {
        VirtualBand band = Band(r.group, r.type, r.vb, {{"S1", physical}, {"S2", physical}}, true, r.readOnly);
        ++physical;
        band.parentGroupId = QString(r.parent);
        band.parentVBNumber = r.parentVB;
        allocated().AddBand(band, false);
    }

    LogDelta updated("EQBAS::UpdateParentVBNumberInChildren() - Updating child", 'D');
    eq().ReadOnlyBands().UpdateParentVBNumberInChildren("G", GroupLevel::SystemGroup, "PEQ", 5, 2);
    EXPECT_EQ(updated.Count(), 2);
    physical = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::optional<VirtualBand> band = allocated().FindBand(r.group, r.type, r.vb);
        ASSERT_TRUE(band);
        EXPECT_EQ(band->parentVBNumber, r.parentVBAfter);
        EXPECT_EQ(band->parentGroupId, QString(r.parent));
        EXPECT_EQ(band->isReadOnly, r.readOnly);
        EXPECT_EQ(Pbs(band), "S1:" + std::to_string(physical) + " S2:" + std::to_string(physical));
        ++physical;
    }
    EXPECT_EQ(Numbers(allocated().GetBands("P", "PEQ")), (std::vector<int32_t>{1, 2, 4, 6}));
    EXPECT_EQ(Numbers(allocated().GetBands("P_MAINS", "PEQ")), (std::vector<int32_t>{3}));

    // Nothing is left at 5 to move again.
    LogDelta again("EQBAS::UpdateParentVBNumberInChildren() - Updating child", 'D');
    eq().ReadOnlyBands().UpdateParentVBNumberInChildren("G", GroupLevel::SystemGroup, "PEQ", 5, 2);
    EXPECT_EQ(again.Count(), 0);
}

} // namespace
