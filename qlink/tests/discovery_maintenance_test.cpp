// The maintenance pass with an injected clock: request timeouts, wanted connections, keep-alives,
// proxy routes, the disco broadcast and lost devices; and the cycle on a real timer while
// connections come and go on other threads.

#include "discovery_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace DiscoveryTest {
namespace {

using TransportTest::WaitUntil;

// The service with its time tables open to the tests.
class Probe : public Quenta::DiscoveryService {
public:
    using DiscoveryService::DiscoveryService;
    enum Table { Requests, TcpReplies, UdpReplies };
    void Record(Table table, const std::string& guid, int64_t time) { Registry().RecordTime(Pick(table), guid, time); }
    void Forget(Table table, const std::string& guid) { Registry().ForgetTime(Pick(table), guid); }
    std::size_t Pairs(Table table) { return Registry().TimePairs(Pick(table)); }
    void AddProxy(const std::string& router, const std::string& device) { Registry().AddProxy(router, device); }
    std::size_t Proxies() { return Registry().ProxyCount(); }

private:
    static Quenta::DeviceRegistry::Times Pick(Table table)
    {
        using Times = Quenta::DeviceRegistry::Times;
        return table == Requests ? Times::Requests : table == TcpReplies ? Times::TcpReplies : Times::UdpReplies;
    }
};

class MaintenanceTest : public DiscoveryFixture {
protected:
    void SetUp() override
    {
        DiscoveryFixture::SetUp();
        service->Stop();
        probe = std::make_shared<Probe>(&driver, storage);
        probe->Initialize();
        service = probe;
        probe->SetClock([this] { return clock.load(); });
    }

    std::shared_ptr<RecordingDeviceImpl> Device(const char* guid, const char* name, bool connected,
                                                const char* mode = "device")
    {
        boost::uuids::uuid id{};
        EXPECT_TRUE(Quenta::DiscoveryService::ParseGuid(guid, id));
        Quenta::DeviceInfo info(id);
        info.values.name = name;
        info.values.classname = "ab.cd";
        info.values.mode = mode;
        auto device = std::dynamic_pointer_cast<RecordingDeviceImpl>(probe->AddDiscoveredDevice(info));
        EXPECT_TRUE(device);
        std::lock_guard<std::mutex> lock(device->mutex);
        device->primaryConnected = connected;
        device->state = connected ? Quenta::NetStateConnected : Quenta::NetStateNew;
        return device;
    }
    void PassAt(int64_t now)
    {
        clock.store(now);
        probe->RunDiscoveryMaintenance();
    }

    static constexpr const char* kA = "5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182";
    static constexpr const char* kB = "6f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182";
    std::atomic<int64_t> clock{1000};
    std::shared_ptr<Probe> probe;
};

TEST_F(MaintenanceTest, LockStepTimeoutDisconnectsAfterFiveSecondsUnlessAScriptRuns)
{
    probe->SetLockStepTimeout(5000);
    const auto device = Device(kA, "Left", true);
    device->SetWantsConnections(true);
    probe->Record(Probe::Requests, kA, 1000);
    PassAt(1004);
    EXPECT_EQ(device->Count("Disconnect(new)"), 0);
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->runningScript = true;
    }
    PassAt(1010);
    EXPECT_EQ(device->Count("Disconnect(new)"), 0);
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->runningScript = false;
    }
    PassAt(1011);
    EXPECT_EQ(device->Count("Disconnect(new)"), 1);
    EXPECT_TRUE(LogCapture::Has("DISC QN2043I Device lock-step timeout " + std::string(kA) + " (Left)"));
    // No reply timeout: the device is never made unresponsive.
    EXPECT_EQ(device->GetNetState(), Quenta::NetStateConnected);
}

TEST_F(MaintenanceTest, UnansweredDeviceBecomesUnresponsiveAndComesBack)
{
    probe->SetReplyTimeout(3000);
    const auto device = Device(kA, "Left", true);
    probe->Record(Probe::Requests, kA, 1000);
    PassAt(1002);
    EXPECT_EQ(device->GetNetState(), Quenta::NetStateConnected);
    PassAt(1003);
    EXPECT_EQ(device->GetNetState(), Quenta::NetStateUnresponsive);
    EXPECT_EQ(device->Count("Disconnect"), 0);
    // The answer: the pending request is released and the device is connected again.
    probe->Forget(Probe::Requests, kA);
    device->SetNetState(Quenta::NetStateConnected);
    PassAt(1004);
    EXPECT_EQ(probe->Pairs(Probe::Requests), 0u);
    EXPECT_EQ(device->GetNetState(), Quenta::NetStateConnected);
    // A request of a device that is no longer connected is dropped.
    probe->Record(Probe::Requests, kA, 1005);
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->primaryConnected = false;
    }
    PassAt(1009);
    EXPECT_EQ(probe->Pairs(Probe::Requests), 0u);
}

TEST_F(MaintenanceTest, SilentDevicesAreLostUnlessConnected)
{
    const auto connected = Device(kA, "Left", true);
    const auto silent = Device(kB, "Right", false);
    probe->Record(Probe::UdpReplies, kA, 1000);
    probe->Record(Probe::UdpReplies, kB, 1000);
    PassAt(1059);
    EXPECT_TRUE(probe->GetDeviceByGuid(kB));
    LogCapture::Clear();
    PassAt(1060);
    EXPECT_EQ(probe->GetDeviceByGuid(kA), connected);
    EXPECT_FALSE(probe->GetDeviceByGuid(kB));
    EXPECT_EQ(silent->GetNetState(), Quenta::NetStateLost);
    EXPECT_TRUE(LogCapture::Has("DISC QN2051I Device lost " + std::string(kB) + " (Right)"));
    EXPECT_FALSE(LogCapture::Has("QN2051I Device lost " + std::string(kA)));
    // A later reply keeps a device that an older pair would have dropped.
    const auto late = Device("7f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182", "Late", false);
    probe->Record(Probe::UdpReplies, late->Guid(), 1000);
    probe->Record(Probe::UdpReplies, late->Guid(), 1050);
    PassAt(1070);
    EXPECT_TRUE(probe->GetDeviceByGuid(late->Guid()));
}

TEST_F(MaintenanceTest, KeepAliveGoesOncePerRecordedReply)
{
    const auto device = Device(kA, "Left", true);
    device->SetAccessCode("code");
    probe->Record(Probe::TcpReplies, kA, 1000);
    PassAt(1009);
    EXPECT_EQ(device->Count("KeepAlive code"), 0);
    PassAt(1010);
    EXPECT_EQ(device->Count("KeepAlive code"), 1);
    PassAt(1030);
    PassAt(1060);
    EXPECT_EQ(device->Count("KeepAlive code"), 1);
    probe->Record(Probe::TcpReplies, kA, 1061);
    PassAt(1071);
    EXPECT_EQ(device->Count("KeepAlive code"), 2);
}

TEST_F(MaintenanceTest, ProxyEntriesGoWhenTheRouterLeavesRouterMode)
{
    const auto router = Device(kA, "Router", true, "router");
    const auto behind = Device(kB, "Behind", false);
    behind->SetRouter(router);
    ASSERT_EQ(behind->GetRouterName(), "Router");
    probe->AddProxy(kA, kB);
    PassAt(1001);
    EXPECT_EQ(probe->Proxies(), 1u);
    {
        std::lock_guard<std::mutex> lock(router->mutex);
        router->info.values.mode = "controller";
    }
    PassAt(1005); // before the next proxy check
    EXPECT_EQ(probe->Proxies(), 1u);
    PassAt(1012);
    EXPECT_EQ(probe->Proxies(), 0u);
    EXPECT_EQ(behind->GetRouterName(), "");
    EXPECT_TRUE(probe->GetDeviceByGuid(kB)); // the device itself stays
    EXPECT_TRUE(LogCapture::Has("DISC QN2049I Proxied device count was 1 is 0"));
}

TEST_F(MaintenanceTest, TimedStepsRunFirstThenByTheirPeriods)
{
    probe->SetController(true);
    driver.ClearSent();
    PassAt(1000);
    EXPECT_EQ(driver.Sent("all").size(), 1u);
    EXPECT_TRUE(LogCapture::Has("DISC QN2046I Static routes serviced"));
    PassAt(1023);
    EXPECT_EQ(driver.Sent("all").size(), 1u);
    PassAt(1024);
    EXPECT_EQ(driver.Sent("all").size(), 2u);
    const auto notes = driver.Notes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "RefreshInterfaces"), 2); // at 1000 and 1023
    // A node that is no controller and answers on 4197 sends nothing.
    probe->SetController(false);
    driver.ClearSent();
    PassAt(2000);
    EXPECT_TRUE(driver.Sent("all").empty());
}

TEST_F(MaintenanceTest, WantedConnectionsAreMadeWithoutHoldingTheTables)
{
    const auto device = Device(kA, "Left", false);
    // As the device handle does: Connect and Disconnect update the want set.
    std::weak_ptr<Probe> weak = probe;
    device->onConnectCall = [weak](bool connect) {
        if (auto self = weak.lock())
            self->SetWantsConnection(kA, connect);
    };
    probe->SetWantsConnection(kA, true);
    PassAt(1000);
    EXPECT_EQ(device->Count("Connect"), 1);
    EXPECT_TRUE(device->GetWantsConnections());
    probe->SetLockStepTimeout(5000);
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->primaryConnected = true;
    }
    probe->Record(Probe::Requests, kA, 1000);
    PassAt(1006);
    EXPECT_EQ(device->Count("Disconnect(new)"), 1);
}

TEST_F(MaintenanceTest, StaticRoutesConnectOnceAndSkipBadEntries)
{
    auto route = [](const std::string& fields) { return "{\".kind\":\"obj\"" + fields + "}"; };
    auto param = [](const std::string& value) {
        return "{\".kind\":\"param\",\".type\":\"string\",\".value\":\"" + value + "\"}";
    };
    const std::string routes = ",\"routes\":{\".kind\":\"obj\",\".size\":" + param("4") +
                               ",\"1\":" + route(",\"port\":" + param("0") + ",\"ipaddress\":" + param("127.0.0.5")) +
                               ",\"2\":" + route(",\"port\":" + param("70000") + ",\"ip\":" + param("127.0.0.6")) +
                               ",\"3\":" + route(",\"port\":" + param("4500") + ",\"ip\":" + param("127.0.0.7")) +
                               ",\"4\":" + route(",\"port\":" + param("4501") + ",\"ipaddress\":" + param("name")) +
                               "}";
    std::string document = StorageDocument(kOwnGuid, "Controller");
    const std::string anchor = "\"network\":{\".kind\":\"obj\"";
    const auto at = document.find(anchor);
    ASSERT_NE(at, std::string::npos);
    document.insert(at + anchor.size(), routes);
    storage = std::make_shared<Quenta::JsonModel>(document);
    probe->Stop();
    probe = std::make_shared<Probe>(&driver, storage);
    probe->Initialize();
    service = probe;
    probe->SetClock([this] { return clock.load(); });

    PassAt(1000);
    auto created = driver.Created();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->Count("Connect"), 1);
    EXPECT_EQ(probe->GetDeviceByEndpoint(Ip("127.0.0.7"), 4500), created[0]);
    PassAt(1011); // not connected yet: asked again
    EXPECT_EQ(created[0]->Count("Connect"), 2);
    {
        std::lock_guard<std::mutex> lock(created[0]->mutex);
        created[0]->primaryConnected = true;
    }
    PassAt(1022);
    EXPECT_EQ(created[0]->Count("Connect"), 2);
    EXPECT_EQ(driver.Created().size(), 1u);
}

// The cycle on its timer while connections are admitted and closed and devices come and go on
// other threads; run under ThreadSanitizer by the sanitizer build.
TEST_F(MaintenanceTest, CycleRunsAgainstConnectsAndDisconnects)
{
    probe->SetClock(nullptr);
    probe->SetReplyTimeout(1000);
    probe->SetLockStepTimeout(5000);
    probe->SetKeepAliveDiscoInterval(0);
    driver.ioContext = &io;
    auto [admitted, peer] = Connection();
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!done.load()) {
            Quenta::ConnectionResult result;
            result.connection = admitted.get();
            result.handle = admitted;
            result.connected = true;
            driver.connectionResults.Emit(result);
            result.connected = false;
            driver.connectionResults.Emit(result);
        }
    });
    threads.emplace_back([&] {
        int n = 0;
        while (!done.load()) {
            char guid[40];
            std::snprintf(guid, sizeof guid, "00000000-0000-4000-8000-%012d", n++ % 8);
            boost::uuids::uuid id{};
            Quenta::DiscoveryService::ParseGuid(guid, id);
            Quenta::DeviceInfo info(id);
            info.values.name = "D";
            info.values.classname = "ab.cd";
            if (auto device = probe->AddDiscoveredDevice(info)) {
                std::weak_ptr<Probe> weak = probe;
                const std::string text = guid;
                const auto recording = std::dynamic_pointer_cast<RecordingDeviceImpl>(device);
                std::lock_guard<std::mutex> lock(recording->mutex);
                recording->onConnectCall = [weak, text](bool on) {
                    if (auto self = weak.lock())
                        self->SetWantsConnection(text, on);
                };
                probe->SetWantsConnection(guid, true);
                probe->Record(Probe::Requests, guid, probe->Now() - 10);
                probe->Record(Probe::TcpReplies, guid, probe->Now() - 10);
                probe->Record(Probe::UdpReplies, guid, probe->Now() - 100);
            }
            probe->RemoveDeviceByGuid(guid);
        }
    });
    probe->StartMaintenance();
    // Long enough for the timer to run passes of its own on the I/O thread as well.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3200);
    while (std::chrono::steady_clock::now() < until) {
        probe->RunDiscoveryMaintenance();
        probe->IsValidConnection(admitted.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.store(true);
    for (auto& thread : threads)
        thread.join();
    probe->DisconnectAllExcept(nullptr);
    probe->Stop();
    EXPECT_TRUE(LogCapture::Has("DISC QN2052I UDP disco reply map size was"));
}

} // namespace
} // namespace DiscoveryTest
