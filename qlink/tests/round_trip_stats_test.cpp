// The round-trip figures of a device handle: least, most and mean over the samples, a sample
// that ends before it starts left out, and a consistent view while threads add samples.

#include "transport/roundtripstats.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using Quenta::RoundTripStats;

TEST(RoundTripStats, LeastMostAndMeanInSeconds)
{
    RoundTripStats stats;
    EXPECT_EQ(stats.Count(), 0u);
    EXPECT_DOUBLE_EQ(stats.Average(), 0.0);
    stats.Add(1000, 1000 + 5000000); // 0.5 s
    stats.Add(0, 10000000);          // 1 s
    stats.Add(50, 40);               // ends before it starts
    stats.Add(7, 7 + 1500000);       // 0.15 s
    EXPECT_EQ(stats.Count(), 3u);
    EXPECT_DOUBLE_EQ(stats.Min(), 0.15);
    EXPECT_DOUBLE_EQ(stats.Max(), 1.0);
    EXPECT_DOUBLE_EQ(stats.Average(), 1.65 / 3);
}

TEST(RoundTripStats, SamplesFromManyThreadsAreAllCounted)
{
    RoundTripStats stats;
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) {
        threads.emplace_back([&stats, t] {
            for (int i = 0; i < 1000; ++i)
                stats.Add(0, t * 1000000);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(stats.Count(), 4000u);
    EXPECT_DOUBLE_EQ(stats.Min(), 0.1);
    EXPECT_DOUBLE_EQ(stats.Max(), 0.4);
    EXPECT_NEAR(stats.Average(), 0.25, 1e-9);
}

} // namespace
