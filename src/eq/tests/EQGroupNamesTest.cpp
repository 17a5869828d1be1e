// The group names part of the EQ bands, built over a hierarchy, level cache and allocated store of
// the test's own (not the service's), on the real venue abstract layer and real simulated
// loudspeakers: holders counted per group, one subscription per shared name path, and a rename
// written onto the physical bands of the renamed group's read-write bands by the part's own
// synchronizer. Each case runs twice in a process of its own (see venueservicesfixture.h).
#include "eqgroupnames.h"
#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "eqtestservices.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/ContributionGroups/namesynchronizer.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "venue/VenueDataModel/venuemodelid.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <string>

using namespace VenueServicesTest;

namespace {

VirtualBand Band(const QString& group, int32_t vb, std::vector<PBAssignment> assignments, bool readOnly = false)
{
    VirtualBand band;
    band.groupId = group;
    band.bandType = "PEQ";
    band.vbNumber = vb;
    band.assignments = std::move(assignments);
    band.isAllocated = true;
    band.isReadOnly = readOnly;
    return band;
}

// Position "P" of system group "G" with S1 and S2 in MAINS.
class EQGroupNamesTest : public VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        position = AddPosition(MakeGroup("G"), "P");
        AddSpeaker(position, "S1", "Speaker 1");
        AddSpeaker(position, "S2", "Speaker 2");
        levels.Set("P", GroupLevel::Position);
        levels.Set(Mains(), GroupLevel::Section);
        levels.Set("G", GroupLevel::SystemGroup);
    }
    void TearDown() override
    {
        names.Clear();
        VenueServicesFixture::TearDown();
    }
    static QString Mains() { return VDMUtils::GetPositionSectionId("P", SectionType::MAINS); }
    std::string GroupName(const char* circuit, int32_t band)
    {
        return model->Value(circuit, "/Audio/User/PEQ/Band " + std::to_string(band) + "/Group Name");
    }
    void Rename(const QString& path, const char* name)
    {
        ASSERT_TRUE(executor().SetParameter(VenueModelId, path.toStdString(), "string", name));
    }
    std::size_t Subscriptions() const { return names.GetNameSynchronizer().SubscriptionCount(); }

    VALPositionPtr position;
    // The log capture goes in before the parts below log for the first time.
    const bool logCaptured = (HLoggerOutput::Get(), true);
    EQCircuitRegistry registry{ParameterService::GetInstance()};
    EQGroupHierarchy hierarchy{registry, EQTest::ProcessServices()};
    EQGroupLevels levels;
    AllocatedVirtualBandStore allocated;
    EQGroupNames names{ParameterService::GetInstance(), hierarchy, levels, allocated};
};

TEST_F(EQGroupNamesTest, HoldersAreCountedAndTheLastOneUnsubscribes)
{
    names.AddNameSubscriptionHolder("G", GroupLevel::SystemGroup);
    names.AddNameSubscriptionHolder("G", GroupLevel::SystemGroup);
    EXPECT_EQ(names.GetNameSubscriptionCount("G"), 2);
    const QString path = hierarchy.GetGroupNameParameterPath("G", GroupLevel::SystemGroup);
    EXPECT_TRUE(names.GetNameSynchronizer().IsSubscribed(path));
    names.RemoveNameSubscriptionHolder("G", GroupLevel::SystemGroup);
    EXPECT_TRUE(names.GetNameSynchronizer().IsSubscribed(path));
    names.RemoveNameSubscriptionHolder("G", GroupLevel::SystemGroup);
    EXPECT_FALSE(names.GetNameSynchronizer().IsSubscribed(path));
    // Never below 0: a later holder subscribes again.
    names.RemoveNameSubscriptionHolder("G", GroupLevel::SystemGroup);
    EXPECT_EQ(names.GetNameSubscriptionCount("G"), 0);
    names.AddNameSubscriptionHolder("G", GroupLevel::SystemGroup);
    EXPECT_EQ(names.GetNameSubscriptionCount("G"), 1);
    EXPECT_TRUE(names.GetNameSynchronizer().IsSubscribed(path));

    // The venue has no name to follow, but its holders count.
    names.AddNameSubscriptionHolder("VENUE_GUID", GroupLevel::Venue);
    EXPECT_EQ(names.GetNameSubscriptionCount("VENUE_GUID"), 1);
    EXPECT_EQ(Subscriptions(), 1u);

    // Dropping takes every holder and the subscription at once; dropping again changes nothing.
    names.DropHolders("G", GroupLevel::SystemGroup);
    EXPECT_EQ(names.GetNameSubscriptionCount("G"), 0);
    EXPECT_FALSE(names.GetNameSynchronizer().IsSubscribed(path));
    names.DropHolders("G", GroupLevel::SystemGroup);
    EXPECT_EQ(Subscriptions(), 0u);

    names.AddNameSubscriptionHolder("G", GroupLevel::SystemGroup);
    names.Clear();
    EXPECT_EQ(names.GetNameSubscriptionCount("G"), 0);
    EXPECT_EQ(Subscriptions(), 0u);
}

TEST_F(EQGroupNamesTest, ARenameReachesTheReadWriteBandsOfThePositionAndItsSections)
{
    // P holds band 2 of both speakers; its section holds band 3 of S1 and a read-only copy on band 2.
    allocated.AddBand(Band("P", 1, {{"S1", 2}, {"S2", 2}}), false);
    allocated.AddBand(Band(Mains(), 1, {{"S1", 3}}), false);
    allocated.AddBand(Band(Mains(), 2, {{"S1", 2}}, true), false);
    names.AddNameSubscriptionHolder("P", GroupLevel::Position);
    names.AddNameSubscriptionHolder(Mains(), GroupLevel::Section);
    // One path for the position and its sections.
    EXPECT_EQ(Subscriptions(), 1u);

    Rename(position->GetParamPath("name"), "Stage left");
    EXPECT_EQ(GroupName("S1", 2), "Stage left");
    EXPECT_EQ(GroupName("S2", 2), "Stage left");
    EXPECT_EQ(GroupName("S1", 3), "Stage left " + VDMUtils::SectionTypeToString(SectionType::MAINS).toStdString());
    EXPECT_EQ(GroupName("S2", 3), "");

    // The position lets go; the section still follows the shared path.
    allocated.RemoveBand("P", "PEQ", 1);
    names.RemoveNameSubscriptionHolder("P", GroupLevel::Position);
    EXPECT_EQ(Subscriptions(), 1u);
    Rename(position->GetParamPath("name"), "Later");
    EXPECT_EQ(GroupName("S1", 3), "Later " + VDMUtils::SectionTypeToString(SectionType::MAINS).toStdString());
    // The freed band is not written any more.
    EXPECT_EQ(GroupName("S1", 2), "Stage left");

    names.RemoveNameSubscriptionHolder(Mains(), GroupLevel::Section);
    EXPECT_EQ(Subscriptions(), 0u);
    Rename(position->GetParamPath("name"), "Unheard");
    EXPECT_EQ(GroupName("S1", 3), "Later " + VDMUtils::SectionTypeToString(SectionType::MAINS).toStdString());
}

} // namespace
