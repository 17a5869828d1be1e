// The soak's own parts: its options bounded before anything starts, what it reads of a process
// from /proc, and the slope it reports of memory over time.

#include "soak/figures.h"
#include "soak/soakoptions.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Given = std::vector<std::pair<std::string, std::string>>;

// Puts the two required paths in front of the case's own options, so that a refusal can come only
// from the option under test.
Given Named(Given more)
{
    Given given{{"program", "/bin/malvent"}, {"simulator", "/bin/devicesim"}};
    given.insert(given.end(), more.begin(), more.end());
    return given;
}

TEST(SoakOptions, EveryFigureIsReadWithinItsLimitsAndRefusedOutside)
{
    // Bounds are inclusive: 1000 devices and 86400 seconds pass, 1001 and 86401 do not. Trailing
    // letters, an empty text and a number too large for an integer get the same message as a
    // figure out of range, with the text quoted as it was given.
    const struct {
        Given given;
        bool accepted;
        std::string problem;
    } cases[] = {
        {{{"devices", "200"}, {"seconds", "120"}, {"fault-period", "15"}}, true, ""},
        {{{"devices", "1000"}, {"seconds", "86400"}, {"meter-rate", "0"}}, true, ""},
        {{{"devices", "0"}}, false, "--devices must be 1..1000: '0'"},
        {{{"devices", "1001"}}, false, "--devices must be 1..1000: '1001'"},
        {{{"devices", "-5"}}, false, "--devices must be 1..1000: '-5'"},
        {{{"devices", "20x"}}, false, "--devices must be 1..1000: '20x'"},
        {{{"devices", ""}}, false, "--devices must be 1..1000: ''"},
        {{{"devices", "99999999999999999999"}}, false, "--devices must be 1..1000: '99999999999999999999'"},
        {{{"seconds", "86401"}}, false, "--seconds must be 1..86400: '86401'"},
        {{{"fault-period", "9"}}, false, "--fault-period must be 10..3600: '9'"},
        {{{"per-process", "251"}}, false, "--per-process must be 1..250: '251'"},
        {{{"meter-rate", "101"}}, false, "--meter-rate must be 0..100: '101'"},
        {{{"settle", "601"}}, false, "--settle must be 1..600: '601'"},
        {{{"sets-per-second", "101"}}, false, "--sets-per-second must be 0..100: '101'"},
        {{{"burst", "0"}}, false, "--burst must be 1..1000: '0'"},
        {{{"colour", "red"}}, false, "unknown option --colour"},
    };
    for (const auto& entry : cases) {
        // Fresh for each case, so neither a figure nor a message carries over from the one before.
        Soak::Options options;
        std::string problem;
        EXPECT_EQ(Soak::ReadOptions(Named(entry.given), options, problem), entry.accepted) << problem;
        EXPECT_EQ(problem, entry.problem);
    }
    Soak::Options options;
    std::string problem;
    // An empty value is accepted for "keep", which acts as a switch, though "devices" refuses one.
    ASSERT_TRUE(Soak::ReadOptions(Named({{"devices", "200"}, {"fault-period", "15"}, {"keep", ""}}), options, problem));
    EXPECT_EQ(options.devices, 200);
    EXPECT_EQ(options.faultPeriod, 15);
    EXPECT_EQ(options.seconds, 3600); // the hour unless asked
    EXPECT_TRUE(options.keep);
    EXPECT_EQ(options.program, "/bin/malvent");

    Soak::Options unnamed;
    // Passed without Named(), so both paths are absent although the one option given is valid.
    EXPECT_FALSE(Soak::ReadOptions({{"devices", "5"}}, unnamed, problem));
    EXPECT_EQ(problem, "the program and the simulator must be named");
}

TEST(SoakFigures, ResidentMemoryAndProcessorTimeAreReadFromProcTexts)
{
    // VmPeak stands ahead of VmRSS with a larger figure, so taking the first kB line would fail
    // the test.
    const std::string status = "Name:\tmalvent\nVmPeak:\t  900000 kB\nVmRSS:\t  524288 kB\nThreads:\t40\n";
    // A command name with a space and a parenthesis in it; utime 250 and stime 50 ticks.
    const std::string stat = "4242 (mal vent) x) S 1 4242 4242 0 -1 4194560 100 0 0 0 250 50 0 0 20 0 40 0";
    // The last argument is clock ticks per second: (250 + 50) / 100 gives 3.0 seconds. Fields have
    // to be counted from the last closing parenthesis, since the name itself holds one.
    const auto use = Soak::ParseProcessUse(status, stat, 100);
    ASSERT_TRUE(use.has_value());
    EXPECT_EQ(use->residentBytes, 524288ull * 1024);
    EXPECT_DOUBLE_EQ(use->cpuSeconds, 3.0);

    // Nothing is returned, rather than a partial figure, when the VmRSS line is absent, stat ends
    // before the times, the unit is not kB, or the tick rate is zero and cannot divide.
    EXPECT_FALSE(Soak::ParseProcessUse("Name:\tmalvent\n", stat, 100).has_value());
    EXPECT_FALSE(Soak::ParseProcessUse(status, "4242 (malvent) S 1 2", 100).has_value());
    EXPECT_FALSE(Soak::ParseProcessUse("x\nVmRSS:\t 12 MB\n", stat, 100).has_value());
    EXPECT_FALSE(Soak::ParseProcessUse(status, stat, 0).has_value());

    // This process, as the soak reads the program.
    const auto self = Soak::ReadProcessUse(::getpid());
    ASSERT_TRUE(self.has_value());
    // Live figures vary from run to run, so only lower bounds are checked; processor time may
    // still be zero ticks.
    EXPECT_GT(self->residentBytes, 1024u * 1024);
    EXPECT_GE(self->cpuSeconds, 0.0);
}

// With fewer than two distinct times the divisor of the fit is zero, and the slope is given as 0.
// In the noisy case the means are 1.5 and 6.75, so the slope is -10.5 / 5 = -2.1, where the end
// points alone would give -7 / 3, about -2.33.
TEST(SoakFigures, TheSlopeIsTheLeastSquaresLine)
{
    EXPECT_DOUBLE_EQ(Soak::Slope({}), 0.0);
    EXPECT_DOUBLE_EQ(Soak::Slope({{1, 5}}), 0.0);
    EXPECT_DOUBLE_EQ(Soak::Slope({{2, 5}, {2, 9}}), 0.0); // no spread in time
    EXPECT_DOUBLE_EQ(Soak::Slope({{0, 100}, {1, 100}, {2, 100}}), 0.0);
    EXPECT_DOUBLE_EQ(Soak::Slope({{0, 1}, {1, 3}, {2, 5}, {3, 7}}), 2.0);
    // Noise around a falling line: the fit, not the end points.
    EXPECT_NEAR(Soak::Slope({{0, 10}, {1, 7}, {2, 7}, {3, 3}}), -2.1, 1e-9);
}

} // namespace
