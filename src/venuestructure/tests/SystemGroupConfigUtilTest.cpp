// A system group's configuration as read from a real venue model: repeating arrays by what their
// first position holds, distributed subwoofers by count and orientation, point sources, and the
// types and inputs that give Invalid. The venue model executor registers itself for the life of the
// process, so each case runs in a process of its own, twice, to show that its fixture leaves
// nothing behind for the next.
#include "Structure/systemgroupconfigutil.h"

#include "venue/VenueDataModel/venuemodelexecutor.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterservice.h"

#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"
#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using VenueTest::LogDelta;

namespace {

struct PositionSetup {
    const char* id;
    int32_t mains;
    int32_t subs;
    int32_t orientation;
};

class SystemGroupConfigUtilTest : public VenueTest::VenueFixture {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        VenueFixture::SetUp();
        executor().LoadVenueDefinition(QString::fromStdString(temp.Path()), ":/venue-model.json");
    }
    void TearDown() override
    {
        executor().Shutdown();
        VenueFixture::TearDown();
    }
    static VenueModelExecutor& executor() { return VenueModelExecutor::GetInstance(); }

    // A group of that type with the positions in order; arraycount is the number of positions unless
    // given.
    void MakeGroup(const QString& id, int32_t type, const std::vector<PositionSetup>& positions, int arrayCount = -1)
    {
        NewSystemGroupData group;
        group.id = id;
        group.name = id;
        group.groupType = type;
        executor().CreateSystemGroup(group);
        ASSERT_TRUE(executor().SetParameterInt(VDMUtils::GetSystemGroupParamPath(id, "grouptype"), type));
        for (const PositionSetup& setup : positions) {
            NewPositionData position;
            position.id = setup.id;
            position.systemGroupId = id;
            position.name = setup.id;
            position.orientation = setup.orientation;
            executor().CreatePosition(position);
            ASSERT_TRUE(
                executor().SetParameterInt(VDMUtils::GetPositionParamPath(id, setup.id, "devicecountla"), setup.mains));
            ASSERT_TRUE(
                executor().SetParameterInt(VDMUtils::GetPositionParamPath(id, setup.id, "devicecountsub"), setup.subs));
        }
        ASSERT_TRUE(executor().SetParameterInt(VDMUtils::GetSystemGroupParamPath(id, "arraycount"),
                                               arrayCount >= 0 ? arrayCount : static_cast<int>(positions.size())));
    }

    TestSupport::TempFolder temp;
};

TEST_F(SystemGroupConfigUtilTest, EachKindOfGroupHasItsConfiguration)
{
    const struct {
        const char* name;
        int32_t type;
        std::vector<PositionSetup> positions;
        int arrayCount;
        int32_t expected;
        const char* warning; // followed by " for ID: <group>" or the group id, or nothing
    } cases[] = {
        {"mains", 0, {{"p1", 4, 0, 0}}, -1, 0, nullptr},
        {"mixed", 0, {{"p1", 4, 2, 0}}, -1, 1, nullptr},
        {"suspended", 0, {{"p1", 0, 2, 0}}, -1, 2, nullptr},
        {"empty", 0, {{"p1", 0, 0, 0}}, -1, 6, "Error in position quantities for ID: "},
        {"nopositions", 0, {}, -1, 6, "Unable to Retrieve Positions for ID: "},
        // Only the first position counts, whatever the second holds.
        {"firstonly", 0, {{"p1", 4, 0, 0}, {"p2", 0, 3, 0}}, -1, 0, nullptr},
        {"firstempty", 0, {{"p1", 0, 0, 0}, {"p2", 4, 3, 0}}, -1, 6, "Error in position quantities for ID: "},
        {"dist3", 1, {{"p1", 0, 1, 1}, {"p2", 0, 1, 1}, {"p3", 0, 1, 1}}, -1, 4, nullptr},
        {"distrow", 1, {{"p1", 0, 1, 1}}, -1, 3, nullptr},
        {"distcolumn", 1, {{"p1", 0, 1, 0}}, -1, 4, nullptr},
        {"distzero", 1, {{"p1", 0, 1, 1}}, 0, 3, nullptr},
        {"disttwoids", 1, {{"p1", 0, 1, 1}, {"p2", 0, 1, 1}}, 1, 6, "Invalid position field for ID: "},
        {"point", 3, {{"p1", 0, 0, 0}}, -1, 5, nullptr},
        {"type2", 2, {{"p1", 4, 0, 0}}, -1, 6, "Unsupported system group type: 2 for ID: "},
        {"type7", 7, {{"p1", 4, 0, 0}}, -1, 6, "Invalid system group type value: 7 for ID: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(MakeGroup(c.name, c.type, c.positions, c.arrayCount));
        const std::string warning = c.warning ? std::string(c.warning) + c.name : std::string("for ID: ") + c.name;
        const LogDelta warned(warning, 'W');
        EXPECT_EQ(SystemGroupConfigUtil::InspectConfiguration(ParameterService::GetInstance(), c.name), c.expected);
        EXPECT_EQ(warned.Count(), c.warning ? 1 : 0) << warning;
    }

    const LogDelta unknown("Failed to retrieve system group type for ID: nowhere", 'W');
    EXPECT_EQ(SystemGroupConfigUtil::InspectConfiguration(ParameterService::GetInstance(), "nowhere"),
              SystemGroupConfigUtil::Invalid);
    EXPECT_EQ(unknown.Count(), 1);
}

TEST_F(SystemGroupConfigUtilTest, ARepeatingArrayFollowsItsFirstPositionThroughEdits)
{
    ASSERT_NO_FATAL_FAILURE(MakeGroup("g", 0, {{"p1", 4, 0, 0}}));
    const QString mains = VDMUtils::GetPositionParamPath("g", "p1", "devicecountla");
    const QString subs = VDMUtils::GetPositionParamPath("g", "p1", "devicecountsub");
    const LogDelta debug("SGF Adding speakers. mains 4 subs 0");
    EXPECT_EQ(SystemGroupConfigUtil::InspectConfiguration(ParameterService::GetInstance(), "g"),
              SystemGroupConfigUtil::Mains);
    EXPECT_EQ(debug.Count(), 1);
    ASSERT_TRUE(executor().SetParameterInt(subs, 2));
    EXPECT_EQ(SystemGroupConfigUtil::InspectConfiguration(ParameterService::GetInstance(), "g"),
              SystemGroupConfigUtil::Mixed);
    ASSERT_TRUE(executor().SetParameterInt(mains, 0));
    EXPECT_EQ(SystemGroupConfigUtil::InspectConfiguration(ParameterService::GetInstance(), "g"),
              SystemGroupConfigUtil::SubsSuspended);

    // The same group read as distributed subwoofers: one column position.
    ASSERT_TRUE(executor().SetParameterInt(VDMUtils::GetSystemGroupParamPath("g", "grouptype"), 1));
    ASSERT_TRUE(executor().SetParameterInt(VDMUtils::GetSystemGroupParamPath("g", "arraycount"), 1));
    EXPECT_EQ(SystemGroupConfigUtil::InspectConfiguration(ParameterService::GetInstance(), "g"),
              SystemGroupConfigUtil::SubsDist);
}

} // namespace
