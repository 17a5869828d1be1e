// The registry of discovered devices on its own: a report makes or refreshes one record per GUID,
// records handed out stay the ones filed, and walks see a snapshot while others change the map.

#include "bridge/devicerecordregistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Veyra::CDiscoveredDevice;
using Veyra::DeviceRecordRegistry;

Quenta::DeviceValues Report(const std::string& guid, const std::string& name, const std::string& ip)
{
    Quenta::DeviceValues reply;
    reply.guid = guid;
    reply.name = name;
    reply.ip = ip;
    return reply;
}

TEST(DeviceRecordRegistry, AReportMakesOneRecordPerGuidAndLaterReportsRefreshIt)
{
    DeviceRecordRegistry registry;
    EXPECT_EQ(registry.Find("a"), nullptr);
    const auto first = registry.Refresh(Report("a", "Left", "10.0.0.1"), false);
    ASSERT_NE(first, nullptr);
    first->checksum = "kept"; // what the bridge keeps besides survives a refresh
    const auto again = registry.Refresh(Report("a", "Left top", "10.0.0.2"), true);
    EXPECT_EQ(again, first);
    EXPECT_EQ(registry.Size(), 1U);
    EXPECT_EQ(again->name, "Left top");
    EXPECT_EQ(again->ip, "10.0.0.2");
    EXPECT_EQ(again->previousIp, "10.0.0.1");
    EXPECT_TRUE(again->connected);
    EXPECT_EQ(again->checksum, "kept");
    EXPECT_EQ(registry.Find("a"), first);
}

TEST(DeviceRecordRegistry, PutReplacesByGuidIgnoresNullAndEraseAndClearForget)
{
    DeviceRecordRegistry registry;
    registry.Refresh(Report("a", "Left", "10.0.0.1"), true);
    auto replacement = std::make_shared<CDiscoveredDevice>("a");
    replacement->name = "Console";
    registry.Put(replacement);
    registry.Put(nullptr);
    registry.Put(std::make_shared<CDiscoveredDevice>("b"));
    EXPECT_EQ(registry.Size(), 2U);
    EXPECT_EQ(registry.Find("a"), replacement);
    EXPECT_TRUE(registry.Contains("b"));

    EXPECT_TRUE(registry.Erase("b"));
    EXPECT_FALSE(registry.Erase("b"));
    EXPECT_FALSE(registry.Contains("b"));
    registry.Clear();
    EXPECT_EQ(registry.Size(), 0U);
    EXPECT_EQ(registry.Find("a"), nullptr);
    EXPECT_TRUE(registry.All().empty());
}

TEST(DeviceRecordRegistry, FindByNameGivesTheGuidOfTheNamedDeviceOrNothing)
{
    DeviceRecordRegistry registry;
    registry.Refresh(Report("a", "Left", "10.0.0.1"), true);
    registry.Refresh(Report("b", "Right", "10.0.0.2"), true);
    EXPECT_EQ(registry.FindByName("Right"), "b");
    EXPECT_EQ(registry.FindByName("Left"), "a");
    EXPECT_EQ(registry.FindByName("Sub"), "");
}

TEST(DeviceRecordRegistry, AWalkOverASnapshotMayChangeTheRegistryAsItGoes)
{
    DeviceRecordRegistry registry;
    for (int i = 0; i < 5; ++i)
        registry.Refresh(Report("d" + std::to_string(i), "n", "ip"), true);
    std::size_t seen = 0;
    for (const auto& record : registry.All()) {
        registry.Erase(record->guid); // would deadlock or invalidate a walk under the lock
        ++seen;
    }
    EXPECT_EQ(seen, 5U);
    EXPECT_EQ(registry.Size(), 0U);
}

TEST(DeviceRecordRegistry, ThreadsFilingAndWalkingAtOnceLoseNoRecord)
{
    // Each thread reports devices of its own (a record's fields belong to whoever holds the
    // bridge's lock), while all of them walk and count the whole map.
    DeviceRecordRegistry registry;
    constexpr int kThreads = 4;
    constexpr int kDevices = 50;
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDevices; ++i) {
                const std::string guid = "d" + std::to_string(t) + "-" + std::to_string(i);
                const auto record = registry.Refresh(Report(guid, "n", "ip"), true);
                if (registry.Find(guid) != record)
                    ++misses;
                for (const auto& each : registry.All())
                    if (!each)
                        ++misses;
                registry.Size();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(registry.Size(), static_cast<std::size_t>(kThreads * kDevices));
}

TEST(DeviceRecordRegistry, ConnectedIsReadWithTheRegistrysLockWhileAnotherThreadChangesIt)
{
    // The model asks whether a device is connected without the bridge's lock, as the driver
    // thread's reports change it: both go through the registry's own lock.
    DeviceRecordRegistry registry;
    EXPECT_FALSE(registry.IsConnected("a"));
    const auto record = registry.Refresh(Report("a", "Left", "10.0.0.1"), true);
    EXPECT_TRUE(registry.IsConnected("a"));
    registry.SetConnected(nullptr, false); // ignored
    std::atomic<bool> done{false};
    std::thread reports([&] {
        for (int i = 0; i < 2000; ++i)
            registry.SetConnected(record, i % 2 == 1);
        done = true;
    });
    // The race detector's run of this test is the check that the two never meet unguarded.
    while (!done)
        registry.IsConnected("a");
    reports.join();
    EXPECT_TRUE(registry.IsConnected("a")); // the last change was to connected
    registry.SetConnected(record, false);
    EXPECT_FALSE(record->connected);
    EXPECT_FALSE(registry.IsConnected("a"));
    registry.Erase("a");
    EXPECT_FALSE(registry.IsConnected("a"));
}

} // namespace
