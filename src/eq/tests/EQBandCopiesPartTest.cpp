// Band copies with the EQ band parts wired over stores, registry, caches and name subscriptions of
// the test's own (not the service's), on the real venue abstract layer with real simulated
// loudspeakers: a position allocates as many of its lowest available bands as another holds
// read-write, a type short of bands is skipped, and freeing all gives every read-write band back.
// Each case runs twice in a process of its own (see venueservicesfixture.h).
#include "eqavailablebands.h"
#include "eqbandconversions.h"
#include "eqbandcopies.h"
#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "eqgroupnames.h"
#include "eqreadonlybands.h"
#include "eqtestservices.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "eqbandstext.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VenueServicesTest;

namespace {

// Positions "P" (S1, S2) and "Q" (S3, S4) of system group "G", all registered; each position
// offers PEQ bands 1 to 3 and HPF band 1 of its speakers, Q only PEQ bands 1 and 2.
class EQBandCopiesPartTest : public VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        const VALSystemGroupPtr group = MakeGroup("G");
        const VALPositionPtr p = AddPosition(group, "P");
        const VALPositionPtr q = AddPosition(group, "Q");
        AddSpeaker(p, "S1", "Speaker 1");
        AddSpeaker(p, "S2", "Speaker 2");
        AddSpeaker(q, "S3", "Speaker 3");
        AddSpeaker(q, "S4", "Speaker 4");
        for (const char* circuit : {"S1", "S2", "S3", "S4"})
            registry.AddCircuit(circuit);
        levels.Set("G", GroupLevel::SystemGroup);
        Offer("P", {"S1", "S2"}, "PEQ", 3);
        Offer("P", {"S1", "S2"}, "HPF", 1);
        Offer("Q", {"S3", "S4"}, "PEQ", 2);
    }
    void TearDown() override
    {
        names.Clear();
        VenueServicesFixture::TearDown();
    }
    void Offer(const QString& position, const QStringList& circuits, const QString& type, int32_t count)
    {
        levels.Set(position, GroupLevel::Position);
        for (const QString& circuit : circuits)
            for (int32_t index = 1; index <= count; ++index)
                available.AddFreePB(position, circuit, type, index);
        availableLogic.TryCreateAvailableVBsFromFreedPBs(position, GroupLevel::Position, type);
    }
    std::string Available(const QString& group, const char* type = "PEQ") const
    {
        return BandsText(available.GetBands(group, type));
    }
    std::string Allocated(const QString& group, const char* type = "PEQ") const
    {
        return BandsText(allocated.GetBands(group, type));
    }

    // The log capture goes in before the parts below log for the first time.
    const bool logCaptured = (HLoggerOutput::Get(), true);
    EQCircuitRegistry registry{ParameterService::GetInstance()};
    AvailableVirtualBandStore available;
    AllocatedVirtualBandStore allocated;
    EQGroupLevels levels;
    EQGroupHierarchy hierarchy{registry, EQTest::ProcessServices()};
    EQGroupNames names{ParameterService::GetInstance(), hierarchy, levels, allocated};
    EQAvailableBands availableLogic{registry, available, allocated, levels, hierarchy};
    EQReadOnlyBands readOnly{allocated, available, levels, hierarchy, availableLogic};
    EQBandConversions conversions{registry, available, allocated, hierarchy, availableLogic, readOnly, names};
    EQBandCopies copies{available, allocated, levels, hierarchy, conversions, readOnly};
};

TEST_F(EQBandCopiesPartTest, ACopyTakesTheLowestAvailableBandsAndSkipsATypeShortOfThem)
{
    ASSERT_TRUE(conversions.ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, false));
    ASSERT_TRUE(conversions.ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 3, false));
    ASSERT_TRUE(conversions.ConvertAvailableToAllocated("P", GroupLevel::Position, "HPF", 1, false));

    // Two PEQ bands fit; Q has no HPF band to take, so the copy reports a failure.
    EXPECT_FALSE(copies.CopyAllocatedReadWriteBands("P", GroupLevel::Position, "Q", GroupLevel::Position));
    EXPECT_EQ(Allocated("Q"), "1{S3:1,S4:1,} 2{S3:2,S4:2,} ");
    EXPECT_EQ(Available("Q"), "");
    EXPECT_EQ(Allocated("Q", "HPF"), "");
    // The source keeps its bands.
    EXPECT_EQ(Allocated("P"), "1{S1:1,S2:1,} 3{S1:3,S2:3,} ");

    // Three read-write bands of P into Q's empty store: none fits, none taken.
    EXPECT_TRUE(copies.DeallocateAllBandsForGroup("Q", GroupLevel::Position));
    EXPECT_EQ(Available("Q"), "1{S3:1,S4:1,} 2{S3:2,S4:2,} ");
    ASSERT_TRUE(conversions.ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, false));
    EXPECT_FALSE(copies.CopyAllocatedReadWriteBands("P", GroupLevel::Position, "Q", GroupLevel::Position));
    EXPECT_EQ(Allocated("Q"), "");
    EXPECT_EQ(Available("Q"), "1{S3:1,S4:1,} 2{S3:2,S4:2,} ");
}

TEST_F(EQBandCopiesPartTest, DeallocatingAllGivesEveryReadWriteBandBack)
{
    ASSERT_TRUE(conversions.ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, false));
    ASSERT_TRUE(conversions.ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 3, false));
    ASSERT_TRUE(conversions.ConvertAvailableToAllocated("P", GroupLevel::Position, "HPF", 1, false));
    EXPECT_EQ(names.GetNameSubscriptionCount("P"), 3);

    EXPECT_TRUE(copies.DeallocateAllBandsForGroup("P", GroupLevel::Position));
    EXPECT_EQ(Allocated("P"), "");
    EXPECT_EQ(Allocated("P", "HPF"), "");
    EXPECT_EQ(Available("P"), "1{S1:1,S2:1,} 2{S1:2,S2:2,} 3{S1:3,S2:3,} ");
    EXPECT_EQ(Available("P", "HPF"), "1{S1:1,S2:1,} ");
    EXPECT_EQ(names.GetNameSubscriptionCount("P"), 0);
    // Nothing left: still a success.
    EXPECT_TRUE(copies.DeallocateAllBandsForGroup("P", GroupLevel::Position));
}

} // namespace
