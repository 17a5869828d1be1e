// The connection state of a device handle: every move of the table and none other, notification
// states reported and never stored, moves restricted to a list of states, and one report per
// move when threads race.

#include "device/net_state_tracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace Quenta;

const std::vector<DeviceNetState> kStored = {NetStateNone,         NetStateNew,          NetStateConnected,
                                             NetStateDisconnected, NetStateUnresponsive, NetStateConnecting,
                                             NetStateLost};

// The table in full: each state with the states it may move to.
const std::vector<std::pair<DeviceNetState, std::set<DeviceNetState>>> kTable = {
    {NetStateNone, {NetStateNew, NetStateConnected, NetStateConnecting}},
    {NetStateNew, {NetStateConnected, NetStateDisconnected, NetStateLost, NetStateConnecting}},
    {NetStateConnected, {NetStateNew, NetStateDisconnected, NetStateUnresponsive}},
    {NetStateDisconnected, {NetStateNew, NetStateConnected, NetStateLost, NetStateConnecting}},
    {NetStateUnresponsive, {NetStateConnected, NetStateDisconnected}},
    {NetStateConnecting, {NetStateNew, NetStateConnected, NetStateDisconnected, NetStateLost}},
    {NetStateLost, {}},
};

// A tracker standing at the state, reached through allowed moves.
void WalkTo(NetStateTracker& tracker, DeviceNetState state)
{
    const std::vector<DeviceNetState> road = state == NetStateNone           ? std::vector<DeviceNetState>{}
                                             : state == NetStateLost         ? std::vector{NetStateNew, NetStateLost}
                                             : state == NetStateDisconnected ? std::vector{NetStateNew, state}
                                             : state == NetStateUnresponsive ? std::vector{NetStateConnected, state}
                                                                             : std::vector{state};
    for (DeviceNetState step : road)
        tracker.Set(step);
    ASSERT_EQ(tracker.Get(), state);
}

TEST(NetStateTracker, MovesExactlyWhereTheTableAllows)
{
    for (const auto& [from, allowed] : kTable) {
        for (DeviceNetState to : kStored) {
            if (to == from)
                continue;
            NetStateTracker tracker;
            WalkTo(tracker, from);
            std::vector<std::pair<DeviceNetState, DeviceNetState>> reports;
            tracker.SetCallback([&](DeviceNetState now, DeviceNetState old) { reports.emplace_back(now, old); });
            tracker.Set(to);
            const bool moves = allowed.count(to) != 0;
            EXPECT_EQ(NetStateTracker::Allowed(from, to), moves) << from << "->" << to;
            EXPECT_EQ(tracker.Get(), moves ? to : from) << from << "->" << to;
            ASSERT_EQ(reports.size(), moves ? 1u : 0u) << from << "->" << to;
            if (moves) {
                EXPECT_EQ(reports[0], std::make_pair(to, from));
            }
        }
    }
}

TEST(NetStateTracker, NotificationStatesAreReportedAndNeverStored)
{
    for (DeviceNetState notice : {NetStateDiscoUpdate, NetStateDescriptorWanted}) {
        NetStateTracker tracker;
        WalkTo(tracker, NetStateUnresponsive);
        std::vector<std::pair<DeviceNetState, DeviceNetState>> reports;
        tracker.SetCallback([&](DeviceNetState now, DeviceNetState old) { reports.emplace_back(now, old); });
        tracker.Set(notice);
        tracker.Set(notice);
        EXPECT_EQ(tracker.Get(), NetStateUnresponsive);
        EXPECT_EQ(reports, (std::vector<std::pair<DeviceNetState, DeviceNetState>>(
                               2, std::make_pair(notice, NetStateUnresponsive))));
    }
}

TEST(NetStateTracker, StoreMovesOnlyFromTheListedStatesAndIgnoresTheTable)
{
    NetStateTracker tracker;
    WalkTo(tracker, NetStateLost);
    int reports = 0;
    tracker.SetCallback([&](DeviceNetState, DeviceNetState) { ++reports; });
    tracker.Store(NetStateConnected, {NetStateNew, NetStateConnecting});
    EXPECT_EQ(tracker.Get(), NetStateLost);
    // Lost leads nowhere in the table, but a listed state may be left for any.
    tracker.Store(NetStateConnected, {NetStateLost});
    EXPECT_EQ(tracker.Get(), NetStateConnected);
    EXPECT_EQ(reports, 1);
    // A cleared callback hears nothing.
    tracker.SetCallback(nullptr);
    tracker.Store(NetStateNew, {NetStateConnected});
    EXPECT_EQ(tracker.Get(), NetStateNew);
    EXPECT_EQ(reports, 1);
}

TEST(NetStateTracker, RacingSettersReportOneMoveOnce)
{
    for (int round = 0; round < 50; ++round) {
        NetStateTracker tracker;
        WalkTo(tracker, NetStateNew);
        std::atomic<int> reports{0};
        tracker.SetCallback([&](DeviceNetState now, DeviceNetState old) {
            if (now == NetStateConnected && old == NetStateNew)
                ++reports;
        });
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                while (!go.load()) {}
                tracker.Set(NetStateConnected);
            });
        }
        go.store(true);
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(tracker.Get(), NetStateConnected);
        EXPECT_EQ(reports.load(), 1);
    }
}

} // namespace
