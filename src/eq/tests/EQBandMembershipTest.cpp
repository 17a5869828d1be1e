// The EQ band allocation installed in the real venue abstract layer, with the real venue executor
// and simulated loudspeakers: speakers entering and leaving positions and user groups, bands
// allocated and freed at each level, values read back from the devices, and seeded random sequences
// checked after every step. Each case runs twice in a process of its own (see
// venueservicesfixture.h).
#include "eqbandallocationservice.h"

#include "venue_testsupport/eqbandsfixture.h"

#include "venue/VenueDataModel/vdmutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using namespace EQTest;
using VenueTest::LogDelta;

namespace {

using EQMembershipTest = EQTest::EQBandsFixture;

// One speaker in an empty venue is enough to bring four groups into being: the venue, the system
// group, the position and the position's MAINS section. Add gets no section here, and MAINS is the
// one that appears. Each group is checked alike, as each keeps its own list of virtual bands over
// the same physical bands.
TEST_F(EQMembershipTest, AFirstSpeakerGivesItsFourGroupsEveryBand)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    for (const char* group : {"VENUE_GUID", "G", "P", "P_MAINS"}) {
        SCOPED_TRACE(group);
        EXPECT_TRUE(eq().HasGroupLevel(group));
        const std::vector<VirtualBand> peq = available().GetBands(group, "PEQ");
        ASSERT_EQ(Numbers(peq), Range(1, 24));
        for (const VirtualBand& band : peq)
            EXPECT_EQ(PBOf(band, "S1"), band.vbNumber);
        EXPECT_EQ(Numbers(available().GetBands(group, "HPF")), Range(1, 1));
        EXPECT_EQ(Numbers(available().GetBands(group, "LPF")), Range(1, 1));
        // All 24 PEQ bands of S1 already sit in virtual bands 1 to 24, so none is left over in the
        // free pool. The pool holds only physical bands that no virtual band of the group could
        // use.
        EXPECT_EQ(available().GetFreePBCount(group, "S1", "PEQ"), 0);
        EXPECT_TRUE(allocated().GetBands(group, "PEQ").empty());
    }
    EXPECT_EQ(eq().GetGroupLevel("P_MAINS"), GroupLevel::Section);

    // A second speaker: VB# n holds band n of both.
    Add(position, "S2");
    // The second speaker fills the virtual bands that exist instead of adding new ones, so the
    // count stays at 24 and each band gains one more assignment.
    for (const VirtualBand& band : available().GetBands("P", "PEQ"))
        EXPECT_EQ(PBOf(band, "S2"), band.vbNumber);
    // Registering it again (not a load) is refused and changes nothing.
    LogDelta twice("EQBandAllocationService::AddCircuit: circuit already registered", 'W');
    eq().AddCircuit(layer().GetSpeaker("S2"), false);
    EXPECT_EQ(twice.Count(), 1);
    EXPECT_EQ(available().GetBandCount("P", "PEQ"), 24);
    ExpectInvariants("after two speakers");
}

// The venue's band is allocated while S1 is the only speaker, so S2 can get it only through the
// join. S2 goes to a section that did not exist before, which covers both the device writes for a
// newcomer and the copies made for a new group.
TEST_F(EQMembershipTest, ASpeakerJoiningUnderAVenueBandTakesItsBandAndTheCopy)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    ASSERT_TRUE(eq().ConvertAvailableToAllocated(VenueId, GroupLevel::Venue, "PEQ", 1, true));
    EXPECT_EQ(Device("S1", 1, "Group ID"), "VENUE_GUID");
    // A SUBS speaker: its section is new and copies the venue's band.
    Add(position, "S2", SectionType::SUBS);
    EXPECT_EQ(Device("S2", 1, "Group ID"), "VENUE_GUID");
    EXPECT_EQ(Device("S2", 1, "Group Name"), "Venue");
    EXPECT_EQ(DeviceNumber("S2", 1, "Active"), 1);
    EXPECT_EQ(DeviceNumber("S2", 1, "Enable"), 1);
    const std::optional<VirtualBand> venueBand = allocated().FindBand(VenueId, "PEQ", 1);
    ASSERT_TRUE(venueBand);
    // The join extends the venue's own band as well as the copies: virtual band 1 now holds
    // physical band 1 of S2.
    EXPECT_EQ(PBOf(*venueBand, "S2"), 1);
    struct Case {
        const char* group;
        int32_t copies;
    };
    // Every group below the venue must hold a read-only copy that points back to the venue's band
    // by group id and number. Each copy uses up one of the group's bands, so 24 available bands
    // become 23.
    for (const Case& c : {Case{"G", 1}, Case{"P", 1}, Case{"P_MAINS", 1}, Case{"P_SUBS", 1}}) {
        SCOPED_TRACE(c.group);
        const std::optional<VirtualBand> copy = allocated().FindBand(c.group, "PEQ", 1);
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->isReadOnly);
        EXPECT_EQ(copy->parentGroupId.value_or(""), VenueId);
        EXPECT_EQ(copy->parentVBNumber.value_or(0), 1);
        EXPECT_EQ(available().GetBandCount(c.group, "PEQ"), 23);
    }
    EXPECT_EQ(PBOf(*allocated().FindBand("P_SUBS", "PEQ", 1), "S2"), 1);
    EXPECT_EQ(PBOf(*allocated().FindBand("P", "PEQ", 1), "S2"), 1);
    // A copy carries only the speakers of its own group. S2 is in SUBS, so the MAINS copy has no
    // assignment for it, which PBOf reports as 0, while the copies in P and P_SUBS hold its band
    // 1.
    EXPECT_EQ(PBOf(*allocated().FindBand("P_MAINS", "PEQ", 1), "S2"), 0);
    ExpectInvariants("after the join");
}

// A band available to a group needs a free physical band from every speaker in it, so the speaker
// with the fewest free bands sets how many the group can offer.
TEST_F(EQMembershipTest, AUserGroupJoinDissolvesTheBandTheNewSpeakerCannotFill)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr p1 = AddPosition(group, "P1");
    const VALPositionPtr p2 = AddPosition(group, "P2");
    const VALSpeakerPtr s1 = Add(p1, "S1");
    const VALSpeakerPtr s2 = Add(p2, "S2");
    // This takes physical band 1 of S2 before the user group exists, which leaves S2 with 23 free
    // PEQ bands, 2 to 24, when it joins.
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P2", GroupLevel::Position, "PEQ", 1, true));
    const VALUserGroupPtr ug = MakeUserGroup("U", "Fills");
    ug->AddSpeaker(s1, true, false);
    ASSERT_EQ(Numbers(available().GetBands("U", "PEQ")), Range(1, 24));
    ug->AddSpeaker(s2, true, false);
    const std::vector<VirtualBand> bands = available().GetBands("U", "PEQ");
    ASSERT_EQ(Numbers(bands), Range(1, 23));
    // The free bands are paired in ascending order, not by equal number: virtual band 1 holds S1's
    // 1 and S2's 2, and virtual band 23 holds S1's 23 and S2's 24. Nothing of S2 is left for
    // virtual band 24, so that band goes.
    for (const VirtualBand& band : bands) {
        EXPECT_EQ(PBOf(band, "S1"), band.vbNumber);
        EXPECT_EQ(PBOf(band, "S2"), band.vbNumber + 1);
    }
    // Band 24 of S1 came from the dissolved virtual band. It is not lost but waits in the user
    // group's free pool, as its only entry for S1.
    EXPECT_TRUE(available().HasFreePB("U", "S1", "PEQ", 24));
    EXPECT_EQ(available().GetFreePBCount("U", "S1", "PEQ"), 1);
    ExpectInvariants("after the join");
}

// Allocation in a section works upward by taking away: the position, the system group and the
// venue lose the physical band but get no allocated copy. Copies go only downward, from a group to
// the groups below it.
TEST_F(EQMembershipTest, ASectionAllocatingTakesBandsFromItsParentsWithoutCopies)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    Add(position, "S2", SectionType::SUBS);
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P_MAINS", GroupLevel::Section, "PEQ", 3, true));
    EXPECT_EQ(Device("S1", 3, "Group ID"), "P_MAINS");
    EXPECT_EQ(Device("S1", 3, "Group Name"), "Position P MAINS");
    for (const char* group : {"VENUE_GUID", "G", "P"}) {
        SCOPED_TRACE(group);
        // The parents' virtual band 3 held band 3 of both speakers. With S1's band gone it can no
        // longer be filled, so it is dissolved and each parent drops from 24 to 23.
        EXPECT_EQ(available().GetBandCount(group, "PEQ"), 23);
        for (const VirtualBand& band : available().GetBands(group, "PEQ"))
            EXPECT_NE(PBOf(band, "S1"), 3) << "VB " << band.vbNumber;
        EXPECT_TRUE(allocated().GetBands(group, "PEQ").empty());
        // The other speaker's band 3 waits in the free pool.
        EXPECT_TRUE(available().HasFreePB(group, "S2", "PEQ", 3));
    }
    // The sibling section shares no speaker with P_MAINS, so it neither gets a copy nor loses a
    // band.
    EXPECT_TRUE(allocated().GetBands("P_SUBS", "PEQ").empty());
    EXPECT_EQ(available().GetBandCount("P_SUBS", "PEQ"), 24);
    // Freeing keeps the VB# and gives the parents their band back.
    ASSERT_TRUE(eq().ConvertAllocatedToAvailable("P_MAINS", GroupLevel::Section, "PEQ", 3, true));
    EXPECT_EQ(PBOf(*available().FindBand("P_MAINS", "PEQ", 3), "S1"), 3);
    // The freed band 3 of S1 meets band 3 of S2, which was waiting in the pool, and the two make a
    // full virtual band again. That brings each parent from 23 back to 24.
    for (const char* group : {"VENUE_GUID", "G", "P"})
        EXPECT_EQ(available().GetBandCount(group, "PEQ"), 24) << group;
    ExpectInvariants("after allocating and freeing");
}

TEST_F(EQMembershipTest, LeavingAUserGroupWritesTheFreeingValues)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerPtr s1 = Add(position, "S1");
    const VALSpeakerPtr s2 = Add(position, "S2");
    const VALUserGroupPtr ug = MakeUserGroup("U", "Fills");
    ug->AddSpeaker(s1, true, false);
    ug->AddSpeaker(s2, true, false);
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("U", GroupLevel::UserGroup, "PEQ", 1, true));
    EXPECT_EQ(Device("S1", 1, "Group Name"), "Fills");
    // The user group's band holds band 1 of both speakers, so their position can offer only the
    // other 23.
    EXPECT_EQ(available().GetBandCount("P", "PEQ"), 23);
    // Frequency and Group Enable are moved off the values expected after the speaker leaves, 1000
    // and 1. Without this the checks below could pass though nothing had been written.
    ASSERT_TRUE(model->SetParameter("S1", EQTest::PBPath("PEQ", 1, "Frequency"), "250", "number"));
    ASSERT_TRUE(model->SetParameter("S1", EQTest::PBPath("PEQ", 1, "Group Enable"), "0", "number"));

    ug->RemoveSpeaker(s1, true, false);
    // A null text marks a value that is compared as a number. An empty string is not null: it
    // means that the device must report empty text.
    struct Case {
        const char* leaf;
        const char* text;
        double number;
    };
    for (const Case& c :
         {Case{"Group ID", "", 0}, Case{"Group Name", "", 0}, Case{"Active", nullptr, 0}, Case{"Enable", nullptr, 0},
          Case{"Frequency", nullptr, 1000}, Case{"Group Enable", nullptr, 1}}) {
        SCOPED_TRACE(c.leaf);
        if (c.text)
            EXPECT_EQ(Device("S1", 1, c.leaf), c.text);
        else
            EXPECT_EQ(DeviceNumber("S1", 1, c.leaf), c.number);
    }
    // Only the speaker that leaves is reset. The band stays allocated in the user group with S2
    // alone, and S1 has no assignment in it any more, which PBOf shows as 0.
    EXPECT_EQ(Device("S2", 1, "Group ID"), "U");
    // S1's band 1 is free again for its position; S2's is still the user group's.
    EXPECT_TRUE(available().HasFreePB("P", "S1", "PEQ", 1));
    EXPECT_EQ(PBOf(*allocated().FindBand("U", "PEQ", 1), "S1"), 0);
    ExpectInvariants("after leaving");
}

TEST_F(EQMembershipTest, AllocatingNeedsANameAndFreeingACopyIsRefused)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerPtr s1 = Add(position, "S1");
    // The user group has a speaker and bands but an empty name. Allocation writes the group's name
    // to the devices, so it is refused, and it must be refused before any band leaves the
    // available store: the count is still 24 afterwards.
    const VALUserGroupPtr ug = MakeUserGroup("U", "");
    ug->AddSpeaker(s1, true, false);
    LogDelta noName("EQBAS: Cannot convert - failed to get group name", 'W');
    EXPECT_FALSE(eq().ConvertAvailableToAllocated("U", GroupLevel::UserGroup, "PEQ", 1, true));
    EXPECT_EQ(noName.Count(), 1);
    EXPECT_EQ(available().GetBandCount("U", "PEQ"), 24);

    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, true));
    // Band 2 of P moved to the allocated store with the first call, so the second call finds no
    // available band of that number and fails there.
    LogDelta twice("EQBAS: Cannot convert - VB#2not found in available bands for groupP", 'W');
    EXPECT_FALSE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, true));
    EXPECT_EQ(twice.Count(), 1);
    LogDelta readOnly("EQBAS: ConvertAllocatedToAvailable failed since band is readonly", 'C');
    // The copy of P's band 2 has number 1 in P_MAINS. A copy is numbered within its own group, so
    // its number need not match its parent's.
    ASSERT_TRUE(allocated().FindBand("P_MAINS", "PEQ", 1));
    // A copy can go only through the group that owns the band. Freed on its own, it would put a
    // physical band that P still holds back on offer in P_MAINS.
    EXPECT_FALSE(eq().ConvertAllocatedToAvailable("P_MAINS", GroupLevel::Section, "PEQ", 1, true));
    EXPECT_EQ(readOnly.Count(), 1);
    EXPECT_TRUE(allocated().FindBand("P_MAINS", "PEQ", 1)->isReadOnly);
    ExpectInvariants("after the refusals");
}

TEST_F(EQMembershipTest, UnknownSpeakersChangeNothing)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they can call eq() only because it needs no fixture
        // object. A case that uses fixture members would have to capture this.
        std::function<void()> call;
        const char* warning;
    };
    for (const Case& c : {
             Case{"no speaker", [] { eq().AddCircuit(nullptr, false); },
                  "EQBandAllocationService::AddCircuit: null circuit or position"},
             Case{"a speaker the layer does not know", [] { eq().AddCircuitToUserGroup("S9", "U", false); },
                  "EQBAS::AddCircuitToUserGroup: Circuit not found:S9"},
         }) {
        SCOPED_TRACE(c.what);
        LogDelta warned(c.warning, 'W');
        c.call();
        EXPECT_EQ(warned.Count(), 1);
        // The refused call names user group U, and that must not register the group as a side
        // effect. The four known groups are those that S1 brought in.
        EXPECT_FALSE(eq().HasGroupLevel("U"));
        EXPECT_EQ(KnownGroups(eq()).size(), 4);
        EXPECT_EQ(eq().GetCircuitRegistry().GetCircuit("S9"), nullptr);
    }
    ExpectInvariants("after the refusals");
}

TEST_F(EQMembershipTest, ASecondBandTakesTheGroupEnableOfTheFirst)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    Add(position, "S2");
    // Nothing to hand on yet: the devices keep their values.
    ASSERT_TRUE(model->SetParameter("S2", EQTest::PBPath("PEQ", 1, "Group Enable"), "0", "number"));
    // This is the group's first PEQ band, so there is no earlier one to take a group enable from,
    // and S2 keeps the 0 set above even though the call asks for the value to be applied.
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, true));
    EXPECT_EQ(DeviceNumber("S2", 1, "Group Enable"), 0);
    // The first circuit of the first band decides, whatever the second circuit holds.
    ASSERT_TRUE(model->SetParameter("S1", EQTest::PBPath("PEQ", 1, "Group Enable"), "0", "number"));
    ASSERT_TRUE(model->SetParameter("S2", EQTest::PBPath("PEQ", 1, "Group Enable"), "1", "number"));
    // Band 2 of S1 starts at 1, so the 0 read afterwards must have been written by the allocation.
    // S1's band 1 holds 0 and S2's holds 1, which shows which circuit the value came from.
    ASSERT_TRUE(model->SetParameter("S1", EQTest::PBPath("PEQ", 2, "Group Enable"), "1", "number"));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, true));
    EXPECT_EQ(DeviceNumber("S1", 2, "Group Enable"), 0);
    EXPECT_EQ(DeviceNumber("S2", 2, "Group Enable"), 0);
    // Without applyGroupEnable nothing is written.
    const double before = DeviceNumber("S1", 3, "Group Enable");
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 3, false));
    EXPECT_EQ(DeviceNumber("S1", 3, "Group Enable"), before);
}

// The group enable handed on is the first band's value truncated toward zero, not rounded.
TEST_F(EQMembershipTest, AFractionalGroupEnableIsHandedOnTruncated)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, true));
    // These loudspeakers keep whole numbers only: the first band's device reports the fraction.
    model->numberReadings["S1" + EQTest::PBPath("PEQ", 1, "Group Enable")] = "0.75";
    // Band 2 is set to 1 so that a missing write shows too. A reading of 0.75 truncates to 0,
    // while rounding it, or writing nothing, would leave 1.
    ASSERT_TRUE(model->SetParameter("S1", EQTest::PBPath("PEQ", 2, "Group Enable"), "1", "number"));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, true));
    EXPECT_EQ(DeviceNumber("S1", 2, "Group Enable"), 0);
}

// The checker itself: a physical band held read-write by two groups is a fault, whichever of the
// two the registry and the device name, and in whatever order the groups are visited.
TEST_F(EQMembershipTest, TheCheckerFlagsASecondReadWriteOwnerInAnotherGroup)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerPtr speaker = Add(position, "S1");
    MakeUserGroup("U", "Fills")->AddSpeaker(speaker, true, false);
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, true));
    // The state has to be free of faults here, so that the fault found later can come only from
    // the band added by hand.
    ExpectInvariants("after the allocation");

    // S1's band 1 also in a read-write band of the user group, as a lost peer update would leave it.
    VirtualBand second;
    second.groupId = "U";
    second.bandType = "PEQ";
    // Number 40 lies outside the 1 to 24 in normal use, so the added band clashes with no band the
    // user group already has. The shared physical band is what the checker must notice.
    second.vbNumber = 40;
    second.assignments = {{"S1", 1}};
    second.isAllocated = true;
    // The band goes straight into the store, past the service, so the registry and the device
    // still name P as the owner.
    allocated().AddBand(second, false);
    const std::vector<std::string> faults = CheckInvariants(eq(), *model, circuits);
    // Either order of the two groups is accepted, but the pair must be reported exactly once.
    // Other faults caused by the added band are allowed and are printed if the count is wrong.
    const auto twice = std::count_if(faults.begin(), faults.end(), [](const std::string& fault) {
        return fault == "PEQ S1 PB 1: read-write in both P and U" || fault == "PEQ S1 PB 1: read-write in both U and P";
    });
    EXPECT_EQ(twice, 1) << Faults(faults);
}

TEST_F(EQMembershipTest, DeletingGroupsLeavesNoTraceOfTheirIds)
{
    const VALSystemGroupPtr g1 = MakeGroup("G1");
    const VALSystemGroupPtr g2 = MakeGroup("G2");
    const VALPositionPtr p1 = AddPosition(g1, "P1");
    const VALPositionPtr p2 = AddPosition(g2, "P2");
    const VALSpeakerPtr s1 = Add(p1, "S1");
    Add(p1, "S2", SectionType::SUBS);
    const VALSpeakerPtr s3 = Add(p2, "S3");
    const VALUserGroupPtr ug = MakeUserGroup("U", "Fills");
    ug->AddSpeaker(s1, true, false);
    ug->AddSpeaker(s3, true, false);
    // Four bands are allocated at four different levels, from the user group to the venue, so the
    // ids to be removed are spread over stores, registry and devices before any deletion starts.
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("U", GroupLevel::UserGroup, "PEQ", 1, true));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("G1", GroupLevel::SystemGroup, "PEQ", 2, true));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P1_SUBS", GroupLevel::Section, "HPF", 1, true));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated(VenueId, GroupLevel::Venue, "LPF", 1, true));
    ExpectInvariants("after building");

    // An id may linger in three places: the group levels, the groups known to the service and the
    // circuit registry. The last matters for speaker ids, so one lambda serves groups and speakers
    // alike.
    auto holds = [&](const QString& id) {
        return eq().HasGroupLevel(id) || EQTest::KnownGroups(eq()).contains(id) ||
               eq().GetCircuitRegistry().GetCircuit(id) != nullptr;
    };
    layer().RemoveUserGroup(ug, true);
    EXPECT_FALSE(holds("U"));
    // S1 outlives the user group, so here its device must be written to clear the group id, unlike
    // the speakers deleted further down.
    EXPECT_EQ(Device("S1", 1, "Group ID"), "");
    ExpectInvariants("after deleting the user group");

    // Deleted speakers get no EQ writes: their bands are only forgotten.
    model->writeLog.clear();
    layer().RemoveSystemGroup(g1, false);
    for (const auto& write : model->writeLog)
        EXPECT_FALSE((write.guid == "S1" || write.guid == "S2") && write.path.rfind("/Audio/User/PEQ", 0) == 0)
            << write.guid << " " << write.path;
    // The test keeps the fixture's circuit list itself. The checker is given that list, so deleted
    // speakers must be taken out before the next check.
    circuits.removeAll("S1");
    circuits.removeAll("S2");
    for (const char* id : {"G1", "P1", "P1_MAINS", "P1_SUBS", "S1", "S2"})
        EXPECT_FALSE(holds(id)) << id;
    EXPECT_TRUE(holds("P2") && holds("S3"));
    ExpectInvariants("after deleting the system group");
    // The venue's band stays on the remaining speaker.
    EXPECT_EQ(Device("S3", 1, "Group ID"), "");
    // Device takes no band type, so the LPF band is read through its full path. The venue's band
    // outlives the loss of S1 and S2 because S3 still fills it.
    EXPECT_EQ(model->Value("S3", EQTest::PBPath("LPF", 1, "Group ID")), "VENUE_GUID");
}

// ---- seeded random sequences

TEST_F(EQMembershipTest, RandomSequencesKeepEveryInvariant)
{
    const std::vector<QString> types{"PEQ", "HPF", "LPF"};
    // Each seed gives a fixed sequence of up to 60 steps, so a failure can be repeated from its
    // seed with the same standard library.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // The count must be at least 1: with 0 the range would run from 0 to -1, which the
        // distribution does not allow. This is why the steps test for empty lists before they
        // draw.
        auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
        std::vector<std::string> steps;
        const VALSystemGroupPtr g1 = MakeGroup("G1");
        const VALSystemGroupPtr g2 = MakeGroup("G2");
        std::vector<VALPositionPtr> positions{AddPosition(g1, "P1"), AddPosition(g1, "P2"), AddPosition(g2, "P3")};
        // The layer deletes a user group that its last speaker's deletion empties; a join makes it anew.
        const std::vector<std::pair<QString, QString>> userGroups{{"U1", "Fills"}, {"U2", "Delays"}};
        auto userGroup = [&](const std::pair<QString, QString>& group) {
            const VALUserGroupPtr found = layer().GetUserGroup(group.first);
            return found ? found : MakeUserGroup(group.first, group.second);
        };
        // Ids are never reused in the process: a deleted speaker's device keeps its band values.
        static int next = 1;
        bool failed = false;
        for (int step = 0; step < 60 && !failed; ++step) {
            // The list is read anew in each step, since earlier steps add and delete speakers.
            const std::vector<VALSpeakerPtr> speakers = [&] {
                std::vector<VALSpeakerPtr> all;
                for (const VALSpeakerPtr& s : layer().GetAllSpeakers())
                    all.push_back(s);
                return all;
            }();
            const int action = pick(8);
            // Two of the eight actions add a speaker, so adding is drawn twice as often as
            // deleting. With seven speakers present these actions match no other branch and end in
            // the final continue.
            if (action <= 1 && speakers.size() < 7) {
                const VALPositionPtr& position = positions[pick(3)];
                const QString id = "R" + QString::number(next++);
                const SectionType section = pick(3) == 0 ? SectionType::SUBS : SectionType::MAINS;
                steps.push_back("add " + id.toStdString() + " to " + position->GetGuid().toStdString() +
                                (section == SectionType::SUBS ? " SUBS" : " MAINS"));
                Add(position, id, section);
            } else if (action == 2 && !speakers.empty()) {
                const VALSpeakerPtr speaker = speakers[pick(int(speakers.size()))];
                steps.push_back("delete " + speaker->GetGuid().toStdString());
                circuits.removeAll(speaker->GetGuid());
                speaker->GetPosition()->RemoveSpeakers({speaker}, true, false);
            } else if (action == 3 && !speakers.empty()) {
                const VALSpeakerPtr speaker = speakers[pick(int(speakers.size()))];
                const VALUserGroupPtr ug = userGroup(userGroups[pick(2)]);
                // One action covers both directions: a member of the drawn user group leaves it,
                // and any other speaker joins.
                if (ug->HasSpeaker(speaker)) {
                    steps.push_back(speaker->GetGuid().toStdString() + " leaves " + ug->GetGuid().toStdString());
                    ug->RemoveSpeaker(speaker, true, false);
                } else {
                    // What the range checks let through: a free band for each of the group's own bands.
                    bool fits = true;
                    const CircuitState* state = eq().GetCircuitRegistry().GetCircuit(speaker->GetGuid());
                    for (const QString& type : types) {
                        int32_t free = 0;
                        // Each true condition adds 1, so this counts bands that no group holds or
                        // that are inactive. With 1 free PEQ band against 2 PEQ bands owned by the
                        // group, the speaker does not fit, and one failing type is enough to skip
                        // the join.
                        for (const PhysicalBand& pb : state->bands.at(type))
                            free += pb.groupId.isEmpty() || !pb.active;
                        fits &= free >= int32_t(eq().GetAllocatedReadWriteBands(ug->GetGuid(), type).size());
                    }
                    if (!fits)
                        continue;
                    steps.push_back(speaker->GetGuid().toStdString() + " joins " + ug->GetGuid().toStdString());
                    ug->AddSpeaker(speaker, true, false);
                }
            } else if (action == 4 || action == 5) {
                const QStringList groups = EQTest::KnownGroups(eq()).values();
                if (groups.isEmpty())
                    continue;
                QStringList sorted = groups;
                // Sorting makes the draw depend on the ids alone and not on the order in which the
                // container yields them, which a repeatable sequence needs.
                sorted.sort();
                const QString group = sorted[pick(int(sorted.size()))];
                const QString type = types[pick(3)];
                const std::vector<VirtualBand> bands = available().GetBands(group, type);
                // Three read-write bands of one type are the limit for a group in this sequence.
                // Read-only copies do not count towards it.
                if (bands.empty() || eq().GetAllocatedReadWriteBands(group, type).size() >= 3)
                    continue;
                // The number is read from the drawn band, not taken from its index, because the
                // numbers may have gaps after earlier allocations.
                const int32_t vb = bands[pick(int(bands.size()))].vbNumber;
                steps.push_back("allocate " + group.toStdString() + " " + type.toStdString() + " " +
                                std::to_string(vb));
                EXPECT_TRUE(eq().ConvertAvailableToAllocated(group, eq().GetGroupLevel(group), type, vb, true));
            } else if (action == 6) {
                QStringList groups = EQTest::KnownGroups(eq()).values();
                groups.sort();
                std::vector<std::pair<QString, VirtualBand>> bands;
                // Only read-write bands are gathered, since freeing a copy is refused and would
                // fail the expectation below.
                for (const QString& group : groups)
                    for (const QString& type : types)
                        for (const VirtualBand& band : eq().GetAllocatedReadWriteBands(group, type))
                            bands.push_back({group, band});
                if (bands.empty())
                    continue;
                const auto& [group, band] = bands[pick(int(bands.size()))];
                steps.push_back("free " + group.toStdString() + " " + band.bandType.toStdString() + " " +
                                std::to_string(band.vbNumber));
                EXPECT_TRUE(eq().ConvertAllocatedToAvailable(group, eq().GetGroupLevel(group), band.bandType,
                                                             band.vbNumber, true));
            } else if (action == 7) {
                // A position follows another, as the group relations make linked positions do.
                const VALPositionPtr& reference = positions[pick(3)];
                const VALPositionPtr& follower = positions[pick(3)];
                // A position without speakers is unknown to the service and can neither lead nor
                // follow, and a position cannot follow itself.
                if (reference == follower || !eq().HasGroupLevel(reference->GetGuid()) ||
                    !eq().HasGroupLevel(follower->GetGuid()))
                    continue;
                const QString ref = reference->GetGuid();
                const QString fol = follower->GetGuid();
                steps.push_back(fol.toStdString() + " follows " + ref.toStdString());
                // The follower's own bands go first, at the position and then in each section that
                // has speakers, so that the bands copied afterwards find their physical bands
                // free.
                eq().DeallocateAllBandsForGroup(fol, GroupLevel::Position);
                for (SectionType section : VDMUtils::GetAllSectionTypes())
                    if (follower->GetSpeakerCountForSection(section) > 0)
                        eq().DeallocateAllBandsForGroup(VDMUtils::GetPositionSectionId(fol, section),
                                                        GroupLevel::Section);
                eq().CopyAllocatedReadWriteBands(ref, GroupLevel::Position, fol, GroupLevel::Position);
                // The order is copied after the bands, since it can only arrange bands the
                // follower already has.
                eq().CopyBandsOrder(ref, fol, GroupLevel::Position);
                for (SectionType section : VDMUtils::GetAllSectionTypes()) {
                    // A section is copied only if both positions have speakers in it. If the
                    // reference has SUBS and the follower has only MAINS, the SUBS bands are
                    // passed over.
                    if (reference->GetSpeakerCountForSection(section) == 0 ||
                        follower->GetSpeakerCountForSection(section) == 0)
                        continue;
                    const QString refSection = VDMUtils::GetPositionSectionId(ref, section);
                    const QString folSection = VDMUtils::GetPositionSectionId(fol, section);
                    eq().CopyAllocatedReadWriteBands(refSection, GroupLevel::Section, folSection, GroupLevel::Section);
                    eq().CopyBandsOrder(refSection, folSection, GroupLevel::Section);
                }
            } else {
                continue;
            }
            // The check runs after each step that did something. Steps that end in continue skip
            // it and add nothing to the trail, so the trail lists only actions that were carried
            // out.
            const std::vector<std::string> faults = EQTest::CheckInvariants(eq(), *model, circuits);
            if (!faults.empty()) {
                std::string trail;
                for (const std::string& s : steps)
                    trail += "  " + s + "\n";
                // ADD_FAILURE records the failure without leaving the test, so the clean-up below
                // still runs and the next seed can start.
                ADD_FAILURE() << "seed " << seed << " broke after:\n" << trail << Faults(faults);
                failed = true;
            }
        }
        // The next seed starts from an empty venue.
        for (const auto& group : userGroups)
            layer().RemoveUserGroup(layer().GetUserGroup(group.first), true);
        layer().RemoveSystemGroup(g1, false);
        layer().RemoveSystemGroup(g2, false);
        circuits.clear();
        // This is checked before ClearAllState, so it shows that the removals alone leave no group
        // behind. Clearing first would hide any that remained.
        EXPECT_TRUE(EQTest::KnownGroups(eq()).isEmpty());
        eq().ClearAllState();
    }
}

} // namespace
