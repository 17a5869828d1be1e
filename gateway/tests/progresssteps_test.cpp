// The progress steps a script announces, walked on their own: the range from 20 to 100 shared by
// duration, and what each walk reports.
#include "scripthost/progresssteps.h"

#include "gateway_fixture.h"

#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

using GatewayTest::GatewayFixture;

namespace {

using Reports = std::vector<std::pair<std::string, unsigned>>;

class ProgressStepsTest : public GatewayFixture {
protected:
    ProgressSteps::Report Recorder()
    {
        return [this](const std::string& info, unsigned percent) { reports.emplace_back(info, percent); };
    }
    ProgressSteps steps;
    Reports reports;
};

TEST_F(ProgressStepsTest, StepsShareTheRangeFromTwentyByTheirDurations)
{
    steps.Create(10, "copy");
    steps.Create(30, "flash");
    // The first walk reports nothing and starts the first step.
    steps.Check(Recorder(), "dev-1");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(steps.Current().info, "copy");
    EXPECT_FLOAT_EQ(steps.Current().lastReported, 20);
    EXPECT_FLOAT_EQ(steps.Current().maxPercent, 40); // a quarter of the 80 points
    EXPECT_FLOAT_EQ(steps.Current().ratePerMs, 20.0f / 10000);
    // Each later walk reports where the step ended, then starts the next from there.
    steps.Check(Recorder(), "dev-1");
    EXPECT_EQ(reports, (Reports{{"copy", 40}}));
    EXPECT_EQ(steps.Current().info, "flash");
    EXPECT_FLOAT_EQ(steps.Current().lastReported, 40);
    EXPECT_FLOAT_EQ(steps.Current().maxPercent, 100);
    // Past the last step its end is reported again and nothing more starts.
    steps.Check(Recorder(), "dev-1");
    EXPECT_EQ(reports, (Reports{{"copy", 40}, {"flash", 100}}));
    EXPECT_TRUE(Logged("DEBUG FWUPGRADE: 0 progress steps exists for Upgrade: dev-1"));
}

TEST_F(ProgressStepsTest, WithoutADurationNoStepStarts)
{
    steps.Create(0, "instant");
    steps.Check(Recorder(), "dev-2");
    steps.Check(Recorder(), "dev-2");
    EXPECT_TRUE(Logged("DEBUG FWUPGRADE:_TotalDuration is 0 . Failed to report progress"));
    EXPECT_TRUE(steps.Current().info.empty());
    EXPECT_EQ(reports, (Reports{{"", 0}}));
}

TEST_F(ProgressStepsTest, TheListIsCappedButEveryDurationCounts)
{
    for (std::size_t i = 0; i < ProgressSteps::MaxSteps + 5; ++i)
        steps.Create(1, "s" + std::to_string(i));
    Writer().SetLevel(ERROR); // ten thousand walks need not fill the log
    std::size_t started = 0;
    for (std::size_t i = 0; i < ProgressSteps::MaxSteps + 5; ++i) {
        const std::string before = steps.Current().info;
        steps.Check({}, "dev-3");
        started += steps.Current().info != before ? 1 : 0;
    }
    EXPECT_EQ(started, ProgressSteps::MaxSteps);
    // The shares were made of all the durations announced, the refused ones too.
    EXPECT_LT(steps.Current().maxPercent, 100.0f);
}

} // namespace
