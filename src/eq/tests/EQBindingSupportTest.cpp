// What the EQ action-group manager's parts share: action-group names, band parameter paths, the
// cache of device classes that outlives a speaker, and rescan requests taken once.
#include "eqbindingsupport.h"
#include "eqtestservices.h"

#include "eqpartsfixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace EQTest;

namespace {

class EQBindingSupportCases : public EQPartsFixture {};

TEST_F(EQBindingSupportCases, BandParameterPathsIndexPEQBandsOnly)
{
    ThreeCircuits();
    const EQBindingSupport support{EQTest::ProcessServices()};
    struct Case {
        const char* type;
        int32_t index;
        const char* parameter;
        std::string expected;
    };
    const Case cases[] = {
        {"PEQ", 2, "gain", PBPath("PEQ", 2, "Gain")},
        {"PEQ", 24, "groupEnable", PBPath("PEQ", 24, "Group Enable")},
        // Filters have one band each: the index is not part of the path.
        {"HPF", 7, "frequency", PBPath("HPF", 0, "Frequency")},
        {"LPF", 1, "groupEnable", PBPath("LPF", 0, "Group Enable")},
        // A parameter the pool lacks, or a class without pools, gives no path.
        {"PEQ", 2, "nosuch", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.parameter);
        EXPECT_EQ(support.BandParameterPath(Model(), c.type, c.index, c.parameter).toStdString(), c.expected);
    }
    EXPECT_TRUE(support.BandParameterPath("no.such.class", "PEQ", 1, "gain").isEmpty());
    EXPECT_EQ(EQBindingSupport::AGInfoKey("AG/P/GroupEnable_Number"),
              ActionGroupController::SourceId + ":AG/P/GroupEnable_Number");
}

TEST_F(EQBindingSupportCases, ADeviceClassIsCachedUntilItsSpeakerHasLeftAndIsCleanedUp)
{
    ThreeCircuits();
    const QString model = Model();
    EQBindingSupport support{EQTest::ProcessServices()};
    EXPECT_EQ(support.CacheDeviceClass("S1"), model);
    EXPECT_EQ(support.CacheDeviceClass("S2"), model);
    // No such speaker: nothing cached.
    EXPECT_FALSE(support.CacheDeviceClass("S9"));
    EXPECT_EQ(support.CachedDeviceClass("S9"), nullptr);
    ASSERT_EQ(support.DeviceClassCache().size(), 2u);

    // The class stays readable after the speaker left, until the clean-up.
    position->RemoveSpeakers({layer().GetSpeaker("S1")}, true, false);
    ASSERT_EQ(layer().GetSpeaker("S1"), nullptr);
    ASSERT_NE(support.CachedDeviceClass("S1"), nullptr);
    EXPECT_EQ(*support.CachedDeviceClass("S1"), model);
    support.CleanupDeletedCircuits();
    EXPECT_EQ(support.CachedDeviceClass("S1"), nullptr);
    ASSERT_NE(support.CachedDeviceClass("S2"), nullptr);
    support.ClearDeviceClasses();
    EXPECT_TRUE(support.DeviceClassCache().empty());
}

TEST(EQBindingSupportTest, RescanRequestsAreTakenOnce)
{
    EQBindingSupport support{EQTest::ProcessServices()};
    EXPECT_TRUE(support.TakeScopesToRescan().empty());
    support.RequestRescan("P");
    support.RequestRescan("VENUE_GUID");
    support.RequestRescan("P");
    EXPECT_EQ(support.TakeScopesToRescan(), (std::set<QString>{"P", "VENUE_GUID"}));
    EXPECT_TRUE(support.TakeScopesToRescan().empty());
}

} // namespace
