// Band copies of the EQ band allocation for a position that follows a reference, on the real venue
// abstract layer with simulated loudspeakers: allocating as many bands as the reference has,
// renumbering to the reference's layout (children's read-only copies following), what happens to
// bands without a counterpart, and freeing all of a group's bands. Each case runs twice in a
// process of its own (see venueservicesfixture.h).
#include "eqbandallocationservice.h"

#include "venue_testsupport/eqbandsfixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using namespace EQTest;
using VenueTest::LogDelta;

namespace {

using EQCopiesTest = EQTest::EQBandsFixture;

std::set<int32_t> ParentNumbers(const std::vector<VirtualBand>& bands, const QString& parent)
{
    std::set<int32_t> numbers;
    for (const VirtualBand& band : bands)
        if (band.isReadOnly && band.parentGroupId == parent)
            numbers.insert(band.parentVBNumber.value_or(0));
    return numbers;
}

TEST_F(EQCopiesTest, BandsOrderFollowsTheReferenceAndChildrenFollowTheirBands)
{
    struct Case {
        const char* what;
        std::vector<int32_t> referenceBands, newBands;
    };
    int run = 0;
    for (const Case& c : {Case{"two moves", {2, 5}, {1, 3}}, Case{"a chain of moves", {2, 5}, {1, 2}},
                          Case{"nothing moves", {1, 4}, {1, 4}}}) {
        SCOPED_TRACE(c.what);
        // Fresh speaker ids per case: a removed speaker's device may still be going when the
        // next case starts.
        ++run;
        const QString s1 = QString("S1-%1").arg(run), s2 = QString("S2-%1").arg(run);
        const VALSystemGroupPtr group = MakeGroup("G");
        const VALPositionPtr reference = AddPosition(group, "P1");
        const VALPositionPtr follower = AddPosition(group, "P2");
        Add(reference, s1);
        Add(follower, s2);
        for (int32_t vb : c.referenceBands)
            ASSERT_TRUE(eq().ConvertAvailableToAllocated("P1", GroupLevel::Position, "PEQ", vb, true));
        for (int32_t vb : c.newBands)
            ASSERT_TRUE(eq().ConvertAvailableToAllocated("P2", GroupLevel::Position, "PEQ", vb, true));
        // Each new band's physical band, by its old number.
        std::vector<int32_t> physical;
        for (int32_t vb : c.newBands)
            physical.push_back(PBOf(*allocated().FindBand("P2", "PEQ", vb), s2));

        eq().CopyBandsOrder("P1", "P2", GroupLevel::Position);
        const std::vector<VirtualBand> bands = eq().GetAllocatedReadWriteBands("P2", "PEQ");
        EXPECT_EQ(Numbers(bands), c.referenceBands);
        for (std::size_t i = 0; i < bands.size() && i < physical.size(); ++i)
            EXPECT_EQ(PBOf(bands[i], s2), physical[i]);
        // The available bands take the reference's free numbers, in their old order.
        std::vector<int32_t> expected;
        for (int32_t vb = 1; vb <= 24; ++vb)
            if (!allocated().FindBand("P1", "PEQ", vb))
                expected.push_back(vb);
        EXPECT_EQ(Numbers(available().GetBands("P2", "PEQ")), expected);
        EXPECT_EQ(ParentNumbers(allocated().GetBands("P2_MAINS", "PEQ"), "P2"),
                  std::set<int32_t>(c.referenceBands.begin(), c.referenceBands.end()));
        ExpectInvariants(c.what);

        layer().RemoveSystemGroup(group, false);
        circuits.clear();
        ASSERT_TRUE(KnownGroups(eq()).isEmpty());
    }
}

TEST_F(EQCopiesTest, AllocatedBandsAreCopiedUnderTheSourcesNumbersWhereTheTargetOffersThem)
{
    const VALPositionPtr source = AddPosition(MakeGroup("G1"), "P1");
    const VALSystemGroupPtr g2 = MakeGroup("G2");
    const VALPositionPtr target = AddPosition(g2, "P2");
    Add(source, "S1");
    Add(target, "S2");
    for (int32_t vb : {3, 7})
        ASSERT_TRUE(eq().ConvertAvailableToAllocated("P1", GroupLevel::Position, "PEQ", vb, true));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P2", GroupLevel::Position, "PEQ", 3, true));
    // The target holds 3 itself: that band takes the lowest number left; 7 keeps its number, and
    // on the new speaker its physical band.
    LogDelta first("EQBAS: Successfully allocated VB#1in target group (copying from source VB#3)", 'D');
    LogDelta second("EQBAS: Successfully allocated VB#7in target group (copying from source VB#7)", 'D');
    EXPECT_TRUE(eq().CopyAllocatedReadWriteBands("P1", GroupLevel::Position, "P2", GroupLevel::Position));
    EXPECT_EQ(first.Count(), 1);
    EXPECT_EQ(second.Count(), 1);
    EXPECT_EQ(Numbers(eq().GetAllocatedReadWriteBands("P2", "PEQ")), (std::vector<int32_t>{1, 3, 7}));
    EXPECT_EQ(Device("S2", 1, "Group ID"), "P2");
    EXPECT_EQ(Device("S2", 7, "Group ID"), "P2");
    EXPECT_EQ(Device("S2", 2, "Group ID"), "");

    // The target's system group owns its HPF: no HPF to allocate, the PEQ bands still come, now
    // under the source's own numbers.
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("G2", GroupLevel::SystemGroup, "HPF", 1, true));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P1", GroupLevel::Position, "HPF", 1, true));
    ASSERT_TRUE(eq().DeallocateAllBandsForGroup("P2", GroupLevel::Position));
    LogDelta short_("EQBAS: Target group does not have enough available bands -need1but only have0forHPF", 'W');
    EXPECT_FALSE(eq().CopyAllocatedReadWriteBands("P1", GroupLevel::Position, "P2", GroupLevel::Position));
    EXPECT_EQ(short_.Count(), 1);
    EXPECT_EQ(Numbers(eq().GetAllocatedReadWriteBands("P2", "PEQ")), (std::vector<int32_t>{3, 7}));
    EXPECT_TRUE(eq().GetAllocatedReadWriteBands("P2", "HPF").empty());
    ExpectInvariants("after the copies");

    // A source with only read-only bands copies nothing and succeeds.
    // The earlier call logged the same line; it must not land in the count.
    VenueTest::SettleLog();
    LogDelta none("EQBAS: No non-read-only allocated bands to copy for", 'D');
    EXPECT_TRUE(eq().CopyAllocatedReadWriteBands("P2_MAINS", GroupLevel::Section, "P1_MAINS", GroupLevel::Section));
    EXPECT_EQ(none.Count(), 3);
}

TEST_F(EQCopiesTest, BandsWithoutACounterpartKeepTheirPhysicalBands)
{
    const VALPositionPtr reference = AddPosition(MakeGroup("G1"), "P1");
    const VALPositionPtr follower = AddPosition(MakeGroup("G2"), "P2");
    const VALSpeakerPtr s1 = Add(reference, "S1");
    Add(follower, "S2");
    // The reference loses three bands to a user group: the new position has one available more.
    const VALUserGroupPtr ug = MakeUserGroup("U", "Fills");
    ug->AddSpeaker(s1, true, false);
    for (int32_t vb : {1, 2, 3})
        ASSERT_TRUE(eq().ConvertAvailableToAllocated("U", GroupLevel::UserGroup, "PEQ", vb, true));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated(VenueId, GroupLevel::Venue, "PEQ", 4, true));
    // A copy of its system group's band, which the reference lacks, and a band of its own.
    const int32_t systemGroupVB = available().GetBands("G2", "PEQ").front().vbNumber;
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("G2", GroupLevel::SystemGroup, "PEQ", systemGroupVB, true));
    const int32_t ownVB = available().GetBands("P2", "PEQ").back().vbNumber;
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P2", GroupLevel::Position, "PEQ", ownVB, true));
    const int32_t ownPB = PBOf(*allocated().FindBand("P2", "PEQ", ownVB), "S2");
    ASSERT_TRUE(model->SetParameter("S2", PBPath("PEQ", ownPB, "Frequency"), "250", "number"));
    ExpectInvariants("before");

    LogDelta extraAvailable("EQBAS::CopyBandsOrder() - New position has1extra available bands", 'W');
    LogDelta extraOwn("EQBAS::CopyBandsOrder() - New position has1extra RW allocated bands", 'W');
    LogDelta unmatched("but new position doesn't have matching RO band!", 'W');
    eq().CopyBandsOrder("P1", "P2", GroupLevel::Position);
    EXPECT_EQ(extraAvailable.Count(), 1);
    EXPECT_EQ(extraOwn.Count(), 1);
    EXPECT_EQ(unmatched.Count(), 0);

    // Every number taken once, nothing lost: the venue's copy under the reference's number, the
    // system group's copy kept, the own band freed the usual way.
    EXPECT_EQ(Numbers(eq().GetAllBands("P2", "PEQ")), Range(1, 24));
    const std::vector<VirtualBand> venueCopy = allocated().GetBands("P1", "PEQ");
    ASSERT_EQ(venueCopy.size(), 1u);
    EXPECT_EQ(ParentNumbers(allocated().GetBands("P2", "PEQ"), VenueId), std::set<int32_t>{4});
    EXPECT_TRUE(allocated().FindBand("P2", "PEQ", venueCopy.front().vbNumber));
    EXPECT_EQ(ParentNumbers(allocated().GetBands("P2", "PEQ"), "G2"), std::set<int32_t>{systemGroupVB});
    EXPECT_TRUE(eq().GetAllocatedReadWriteBands("P2", "PEQ").empty());
    EXPECT_EQ(Device("S2", ownPB, "Group ID"), "");
    EXPECT_EQ(DeviceNumber("S2", ownPB, "Frequency"), 1000);
    EXPECT_EQ(eq().GetNameSubscriptionCount("P2"), 0);
    ExpectInvariants("after the copy");
}

TEST_F(EQCopiesTest, DeallocatingAllFreesOnlyTheGroupsOwnBands)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    for (int32_t vb : {1, 2, 4})
        ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", vb, true));
    // The venue's band takes the position's lowest free number for its copy: 3.
    ASSERT_TRUE(eq().ConvertAvailableToAllocated(VenueId, GroupLevel::Venue, "PEQ", 3, true));
    ASSERT_TRUE(allocated().FindBand("P", "PEQ", 3) && allocated().FindBand("P", "PEQ", 3)->isReadOnly);
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "LPF", 1, true));
    EXPECT_TRUE(eq().DeallocateAllBandsForGroup("P", GroupLevel::Position));
    EXPECT_TRUE(eq().GetAllocatedReadWriteBands("P", "PEQ").empty());
    EXPECT_TRUE(eq().GetAllocatedReadWriteBands("P", "LPF").empty());
    EXPECT_EQ(ParentNumbers(allocated().GetBands("P", "PEQ"), VenueId), std::set<int32_t>{3});
    EXPECT_TRUE(allocated().GetBands("P_MAINS", "LPF").empty());
    EXPECT_EQ(model->Value("S1", PBPath("LPF", 1, "Group ID")), "");
    ExpectInvariants("after freeing");

    // The earlier call logged the same line; it must not land in the count.
    VenueTest::SettleLog();
    LogDelta none("EQBAS: No allocated bands to deallocate for", 'D');
    EXPECT_TRUE(eq().DeallocateAllBandsForGroup("P_MAINS", GroupLevel::Section));
    EXPECT_EQ(none.Count(), 3);
}

} // namespace
