// The device registry on its own: the keys a device is filed under and their removal, the bound
// and the room made for an asked address, the bulk drops, the sweeps' view of a reply heard
// meanwhile, and devices that call back into the registry while it is being used elsewhere.

#include "discovery/device_registry.h"
#include "discovery/device_state_relay.h"
#include "discovery/discovery_settings.h"
#include "discovery_test_support.h"
#include "transport/networkruleexclusionhandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace DiscoveryTest {
namespace {

using Quenta::DeviceRegistry;
using TransportTest::WaitUntil;

// A driver whose devices, on Connect and Disconnect, look the registry up and change its want
// set, as the device handle does.
class CallingBackDriver : public RecordingQuentaDriver {
public:
    Quenta::DiscoveryDeviceHandle CreateDevice(const Quenta::DeviceInfo& info) override
    {
        auto handle = RecordingQuentaDriver::CreateDevice(info);
        auto device = std::dynamic_pointer_cast<RecordingDeviceImpl>(handle);
        if (device && registry) {
            std::weak_ptr<RecordingDeviceImpl> weak = device;
            device->onConnectCall = [this, weak](bool connect) {
                const auto self = weak.lock();
                if (!self)
                    return;
                const auto info = self->GetDeviceInfo();
                registry->ByEndpoint(info.ip, info.values.port);
                registry->SetWants(DeviceRegistry::Want::Connection, self->Guid(), connect);
                registry->Snapshot();
                callbacks.fetch_add(1);
            };
        }
        return handle;
    }
    DeviceRegistry* registry = nullptr;
    std::atomic<int> callbacks{0};
};

class DeviceRegistryTest : public DiscoveryFixture {
protected:
    Quenta::DeviceInfo Info(int n, const std::string& name, const char* ip = "127.0.0.20")
    {
        boost::uuids::uuid id{};
        EXPECT_TRUE(DeviceRegistry::ParseGuid(NumberedGuidFor(n).c_str(), id));
        Quenta::DeviceInfo info(id);
        info.values.name = name;
        info.values.classname = "ab.cd";
        info.ip = Ip(ip);
        info.values.port = static_cast<uint16_t>(5000 + n);
        return info;
    }
    std::shared_ptr<RecordingDeviceImpl> Recording(const Quenta::DiscoveryDeviceHandle& device)
    {
        return std::dynamic_pointer_cast<RecordingDeviceImpl>(device);
    }

    CallingBackDriver calling;
    Quenta::DiscoverySettings settings;
    std::shared_ptr<Quenta::DeviceStateRelay> relay = std::make_shared<Quenta::DeviceStateRelay>(&calling);
    DeviceRegistry registry{&calling, settings, *relay};
};

TEST_F(DeviceRegistryTest, FilesADeviceUnderEveryKeyAndRemoveForgetsThemAll)
{
    auto [ours, peer] = Connection();
    const auto device = registry.AddConnected(Info(1, "Left"), ours, nullptr);
    ASSERT_TRUE(device);
    const std::string guid = NumberedGuidFor(1);
    // A connected device gets its names from its first disco reply.
    EXPECT_FALSE(registry.FindByName("Left"));
    registry.FileReply(guid, device, device->GetDeviceInfo(), true, "Left", "ab.cd", ours);
    EXPECT_EQ(registry.ByGuid(guid), device);
    EXPECT_EQ(registry.FindByName("Left"), device);
    EXPECT_EQ(registry.ForConnection(ours), device);
    EXPECT_EQ(registry.ByEndpoint(ours->GetRemoteIP(), ours->GetRemotePort()), device);
    EXPECT_TRUE(registry.KnowsConnection(Quenta::ConnectionId(ours)));
    EXPECT_EQ(registry.Matching(Quenta::NetworkRuleExclusionHandler::ClassName, {"ab.cd"}).size(), 1u);
    EXPECT_EQ(registry.Matching(Quenta::NetworkRuleExclusionHandler::Guid, {guid}).size(), 1u);
    EXPECT_EQ(registry.Count(), 1u);
    EXPECT_EQ(Recording(device)->GetNetState(), Quenta::NetStateConnected);

    registry.Remove(device);
    EXPECT_FALSE(registry.ByGuid(guid));
    EXPECT_FALSE(registry.FindByName("Left"));
    EXPECT_FALSE(registry.ForConnection(ours));
    EXPECT_FALSE(registry.ByEndpoint(ours->GetRemoteIP(), ours->GetRemotePort()));
    EXPECT_FALSE(registry.KnowsConnection(Quenta::ConnectionId(ours)));
    EXPECT_TRUE(registry.Matching(Quenta::NetworkRuleExclusionHandler::Name, {"Left"}).empty());
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_EQ(Recording(device)->Count("Finalize"), 1);
    // Marks of a removed device are refused: its GUID is no longer known.
    registry.SetWants(DeviceRegistry::Want::Connection, guid, true);
    std::size_t before = 0, after = 0;
    EXPECT_TRUE(registry.Wanted(DeviceRegistry::Want::Connection, before, after).empty());
}

TEST_F(DeviceRegistryTest, ARenamedDeviceIsFoundUnderItsNewNameOnly)
{
    const auto device = registry.AddDiscovered(Info(2, "Old"), nullptr);
    ASSERT_TRUE(device);
    const auto known = device->GetDeviceInfo();
    registry.FileReply(NumberedGuidFor(2), device, known, true, "New", "ef.gh", nullptr);
    EXPECT_EQ(registry.FindByName("New"), device);
    EXPECT_FALSE(registry.FindByName("Old"));
    EXPECT_TRUE(registry.Matching(Quenta::NetworkRuleExclusionHandler::ClassName, {"ab.cd"}).empty());
    EXPECT_EQ(registry.Matching(Quenta::NetworkRuleExclusionHandler::ClassName, {"ef.gh"}).size(), 1u);
}

TEST_F(DeviceRegistryTest, AFullRegistryMakesRoomOnlyForAnAddressThisSideAsked)
{
    struct Case {
        const char* what;
        bool asked;
        int64_t askedAt;
        bool added;
    };
    const Case cases[] = {
        {"never asked", false, 0, false},
        {"asked lately", true, 1000, true},
        {"asked too long ago", true, 1000 - DeviceRegistry::kAskedWindowSeconds - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRegistry bounded{&calling, settings, *relay};
        settings.SetClock([] { return int64_t{1000}; });
        bounded.SetMaxDevices(1);
        const auto first = bounded.AddDiscovered(Info(3, "First"), nullptr);
        ASSERT_TRUE(first);
        bounded.RecordReplyTime(NumberedGuidFor(3), 990, false);
        if (c.asked)
            bounded.NoteAskedAddress(Ip("127.0.0.30"), c.askedAt);
        const auto second = bounded.AddDiscovered(Info(4, "Second", "127.0.0.30"), nullptr);
        EXPECT_EQ(second != nullptr, c.added);
        EXPECT_EQ(bounded.Count(), 1u);
        EXPECT_EQ(bounded.ByGuid(NumberedGuidFor(3)) != nullptr, !c.added);
        if (c.added) {
            EXPECT_EQ(Recording(first)->GetNetState(), Quenta::NetStateLost);
        }
    }
}

TEST_F(DeviceRegistryTest, KeepOnlyFilesTheKeptDeviceAgainAndHandsBackTheRest)
{
    auto [ours, peer] = Connection();
    const auto kept = registry.AddConnected(Info(5, "Kept"), ours, nullptr);
    const auto dropped = registry.AddDiscovered(Info(6, "Dropped"), nullptr);
    ASSERT_TRUE(kept && dropped);
    registry.AddProxy(NumberedGuidFor(5), NumberedGuidFor(6));

    const auto out = registry.KeepOnly(ours.get());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], dropped);
    EXPECT_EQ(registry.Count(), 1u);
    EXPECT_EQ(registry.ByGuid(NumberedGuidFor(5)), kept);
    EXPECT_EQ(registry.FindByName("Kept"), kept);
    EXPECT_EQ(registry.ForConnection(ours), kept);
    EXPECT_FALSE(registry.ByGuid(NumberedGuidFor(6)));
    EXPECT_EQ(registry.ProxyCount(), 0u);

    EXPECT_EQ(registry.TakeAll().size(), 1u);
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_FALSE(registry.ForConnection(ours));
}

TEST_F(DeviceRegistryTest, TheSweepKeepsADeviceHeardWhileItWasBeingJudged)
{
    for (const bool heardMeanwhile : {false, true}) {
        SCOPED_TRACE(heardMeanwhile ? "heard meanwhile" : "silent");
        DeviceRegistry tables{&calling, settings, *relay};
        const auto device = tables.AddDiscovered(Info(7, "Quiet"), nullptr);
        ASSERT_TRUE(device);
        const std::string guid = NumberedGuidFor(7);
        tables.RecordReplyTime(guid, 100, false);
        std::size_t before = 0;
        const auto due = tables.CollectDue(DeviceRegistry::Times::UdpReplies, 200, before);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(before, 1u);
        EXPECT_EQ(due[0].device, device);
        if (heardMeanwhile)
            tables.RecordReplyTime(guid, 150, false);
        std::size_t after = 0;
        const auto lost = tables.TakeLost({{&due[0], true}}, after);
        EXPECT_EQ(lost.size(), heardMeanwhile ? 0u : 1u);
        // The walked pair is gone either way; a reply heard meanwhile left its own.
        EXPECT_EQ(after, heardMeanwhile ? 1u : 0u);
    }
}

TEST_F(DeviceRegistryTest, ADeviceThatCallsBackFromConnectFindsTheRegistryFree)
{
    calling.registry = &registry;
    registry.ConnectToEndpoint(Ip("127.0.0.40"), 6000);
    ASSERT_EQ(calling.Created().size(), 1u);
    const auto device = calling.Created()[0];
    EXPECT_EQ(device->Count("Connect"), 1);
    EXPECT_EQ(calling.callbacks.load(), 1);
    EXPECT_EQ(registry.ByEndpoint(Ip("127.0.0.40"), 6000), device);
    ASSERT_EQ(device->Endpoints().size(), 1u);
    EXPECT_EQ(device->Endpoints()[0].port, 6000);
}

TEST_F(DeviceRegistryTest, ThreadsAddLookUpAndRemoveAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            for (const auto& device : registry.Snapshot())
                device->GetDeviceInfo();
            registry.FindByName("Device 3");
            registry.Matching(Quenta::NetworkRuleExclusionHandler::ClassName, {"ab.cd"});
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const int n = 100 + t * kEach + i;
                const auto device = registry.AddDiscovered(Info(n, "Device " + std::to_string(n)), nullptr);
                registry.RecordReplyTime(NumberedGuidFor(n), n, false);
                if (i % 2 == 0)
                    registry.Remove(device);
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(registry.Count(), static_cast<std::size_t>(kThreads * kEach / 2));
    EXPECT_EQ(registry.Snapshot().size(), registry.Count());
}

} // namespace
} // namespace DiscoveryTest
