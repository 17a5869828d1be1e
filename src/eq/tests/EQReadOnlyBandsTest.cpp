// The read-only copies and available bands parts of the EQ bands, wired over stores, registry,
// level cache and hierarchy of the test's own (not the service's), on the real venue abstract
// layer: a child's bands formed from its free pools, a parent's band copied into the child in the
// child's numbering (the child stops offering the parent's physical bands), the copy handed back as
// an available band, and the copies following the parent's renumbering. Each case runs twice in a
// process of its own (see venueservicesfixture.h).
#include "eqreadonlybands.h"
#include "eqavailablebands.h"
#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "eqtestservices.h"
#include "venue/VenueDataModel/vdmutils.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "eqbandstext.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VenueServicesTest;

namespace {

VirtualBand ParentBand(int32_t vb, int32_t physical)
{
    VirtualBand band;
    band.groupId = "P";
    band.bandType = "PEQ";
    band.vbNumber = vb;
    band.assignments = {{"S1", physical}, {"S2", physical}};
    band.isAllocated = true;
    return band;
}

// Position "P" of system group "G" with S1 and S2 in MAINS, both registered; the section's pools
// hold PEQ bands 1 to 3 of each.
class EQReadOnlyBandsTest : public VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
        AddSpeaker(position, "S1", "Speaker 1");
        AddSpeaker(position, "S2", "Speaker 2");
        registry.AddCircuit("S1");
        registry.AddCircuit("S2");
        levels.Set("P", GroupLevel::Position);
        levels.Set(Mains(), GroupLevel::Section);
        for (const char* circuit : {"S1", "S2"})
            for (int32_t index : {1, 2, 3})
                available.AddFreePB(Mains(), circuit, "PEQ", index);
        availableLogic.TryCreateAvailableVBsFromFreedPBs(Mains(), GroupLevel::Section, "PEQ");
    }
    static QString Mains() { return VDMUtils::GetPositionSectionId("P", SectionType::MAINS); }
    std::string Available() const { return BandsText(available.GetBands(Mains(), "PEQ")); }
    std::string Allocated() const { return BandsText(allocated.GetBands(Mains(), "PEQ")); }
    void ParentAllocates(int32_t vb, int32_t physical)
    {
        allocated.AddBand(ParentBand(vb, physical), false);
        readOnly.CreateReadOnlyBandsForChildren("P", GroupLevel::Position, "PEQ", vb);
    }

    // The log capture goes in before the parts below log for the first time.
    const bool logCaptured = (HLoggerOutput::Get(), true);
    EQCircuitRegistry registry{ParameterService::GetInstance()};
    AvailableVirtualBandStore available;
    AllocatedVirtualBandStore allocated;
    EQGroupLevels levels;
    EQGroupHierarchy hierarchy{registry, EQTest::ProcessServices()};
    EQAvailableBands availableLogic{registry, available, allocated, levels, hierarchy};
    EQReadOnlyBands readOnly{allocated, available, levels, hierarchy, availableLogic};
};

TEST_F(EQReadOnlyBandsTest, ACopyTakesTheLowestNumberAndThePoolsFormTheRest)
{
    EXPECT_EQ(Available(), "1{S1:1,S2:1,} 2{S1:2,S2:2,} 3{S1:3,S2:3,} ");
    EXPECT_EQ(available.GetFreePBCount(Mains(), "S1", "PEQ"), 0);

    // The parent claims band 2 of both: the child's VB# 2 loses it, VB# 1 becomes the copy, and
    // band 1 of both is formed anew under the lowest free number.
    ParentAllocates(1, 2);
    EXPECT_EQ(Allocated(), "1{S1:2,S2:2,}^1 ");
    EXPECT_EQ(Available(), "2{S1:1,S2:1,} 3{S1:3,S2:3,} ");
    // The parent's own store entry is untouched, and nothing else got a copy.
    EXPECT_EQ(BandsText(allocated.GetBands("P", "PEQ")), "1{S1:2,S2:2,} ");
    EXPECT_TRUE(allocated.GetBands("G", "PEQ").empty());

    // The parent frees it: the copy becomes an available band under its own number.
    readOnly.RemoveReadOnlyBandsForChildren("P", GroupLevel::Position, "PEQ", 1);
    EXPECT_EQ(Allocated(), "");
    EXPECT_EQ(Available(), "1{S1:2,S2:2,} 2{S1:1,S2:1,} 3{S1:3,S2:3,} ");
    // A parent band without copies changes nothing.
    readOnly.RemoveReadOnlyBandsForChildren("P", GroupLevel::Position, "PEQ", 9);
    EXPECT_EQ(Available(), "1{S1:2,S2:2,} 2{S1:1,S2:1,} 3{S1:3,S2:3,} ");
}

TEST_F(EQReadOnlyBandsTest, CopiesFollowTheParentsNumbersEachOnce)
{
    ParentAllocates(1, 2);
    ParentAllocates(2, 3);
    EXPECT_EQ(Allocated(), "1{S1:2,S2:2,}^1 2{S1:3,S2:3,}^2 ");
    EXPECT_EQ(Available(), "3{S1:1,S2:1,} ");

    // A chain: 1 -> 2 and 2 -> 5 move each copy once.
    readOnly.RenumberParentVBsInChildren("P", GroupLevel::Position, "PEQ", {{1, 2}, {2, 5}});
    EXPECT_EQ(Allocated(), "1{S1:2,S2:2,}^2 2{S1:3,S2:3,}^5 ");
    // One change at a time touches only the copies of the old number.
    readOnly.UpdateParentVBNumberInChildren("P", GroupLevel::Position, "PEQ", 2, 7);
    EXPECT_EQ(Allocated(), "1{S1:2,S2:2,}^7 2{S1:3,S2:3,}^5 ");
}

TEST_F(EQReadOnlyBandsTest, AChildJoiningLaterGetsCopiesOfEveryParentBand)
{
    // The system group holds a band on band 3 of both speakers; a fresh child (no bands yet) of
    // the position takes copies in the first gaps of its allocated numbers, the position's first.
    VirtualBand system = ParentBand(4, 3);
    system.groupId = "G";
    allocated.AddBand(system, false);
    allocated.AddBand(ParentBand(1, 2), false);
    const QString fresh = VDMUtils::GetPositionSectionId("P", SectionType::SUBS);
    readOnly.InitializeReadOnlyBandsFromParents(fresh, GroupLevel::Section);
    EXPECT_EQ(levels.Find(fresh), GroupLevel::Section);
    // The SUBS section holds no speakers: nothing in common, no copies.
    EXPECT_TRUE(allocated.GetBands(fresh, "PEQ").empty());

    allocated.RemoveAllBands(Mains(), "PEQ");
    available.RemoveAllBands(Mains(), "PEQ");
    readOnly.InitializeReadOnlyBandsFromParents(Mains(), GroupLevel::Section);
    EXPECT_EQ(Allocated(), "1{S1:2,S2:2,}^1 2{S1:3,S2:3,}^4 ");
}

} // namespace
