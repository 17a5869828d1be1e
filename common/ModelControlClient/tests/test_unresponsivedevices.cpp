// The unresponsive devices on their own, on a clock of the test's: a device is handed to the cull
// once it has been unresponsive longer than the threshold, and any other report forgets it.

#include "bridge/unresponsivedevices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Veyra::UnresponsiveDevices;

TEST(UnresponsiveDevices, OnlyThoseUnresponsiveLongerThanTheThresholdAreTakenOnce)
{
    std::int64_t now = 1000;
    UnresponsiveDevices devices;
    devices.SetClock([&] { return now; });
    devices.Report("{a}", true);
    now = 3000;
    devices.Report("{b}", true);
    devices.Report("{c}", true);
    devices.Report("{c}", false); // answered again
    EXPECT_EQ(devices.Count(), 2u);

    now = 6000; // {a} 5000 ms: not longer than the threshold yet
    EXPECT_TRUE(devices.TakeExpired(5000).empty());
    now = 6001;
    EXPECT_EQ(devices.TakeExpired(5000), (std::vector<std::string>{"{a}"}));
    EXPECT_TRUE(devices.TakeExpired(5000).empty()); // taken once
    devices.Report("{b}", true);                    // reported again: counted from now
    now = 9000;
    EXPECT_TRUE(devices.TakeExpired(5000).empty());
    now = 20000;
    EXPECT_EQ(devices.TakeExpired(5000), (std::vector<std::string>{"{b}"}));
    EXPECT_EQ(devices.Count(), 0u);
}

TEST(UnresponsiveDevices, WithoutAClockOfItsOwnTheSteadyClockCounts)
{
    UnresponsiveDevices devices;
    devices.Report("{a}", true);
    EXPECT_TRUE(devices.TakeExpired(60000).empty());
    EXPECT_EQ(devices.TakeExpired(-1), (std::vector<std::string>{"{a}"}));
}

} // namespace
