// Device event logs against simulated loudspeakers on loopback: the bridge runs the real driver and
// connects the devices; the log manager follows them through the bridge's status events and log
// subscriptions, files their rows in a real store, and downloads a device's log into a CSV file.

#include "bridge/quentadriverinterface.h"
#include "devicelogs/devicelogmanager.h"
#include "facade/veyrainterface.h"
#include "gateway/gwmemorymodel.h"
#include "logstore/logcsv.h"
#include "logstore/logstore.h"
#include "simulator.h"

#include "device/program_access.h"
#include "discovery/discovery_service.h"
#include "driver/driver_services.h"
#include "driver/quentadriver.h"

#include "testsupport/freeport.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TestSupport::WaitFor;

constexpr const char* kOwnGuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

class DeviceLogsOnSimulator : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        Quenta::DriverServiceFactories::SetDiscovery({});
        DeviceSim::Options options;
        options.count = 2;
        options.workFolder = (folder / "sim").string();
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        devices = simulator->Devices();

        bridge = std::make_unique<Veyra::quentaDriverInterface>(Veyra::DriverLibrary::Qlink(),
                                                                std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                                                std::make_shared<Veyra::GWMemoryModel>());
        store = Veyra::LogStore::Create((folder / "qnlog.db").string(), bridge.get(), kOwnGuid);
        manager = Veyra::DeviceLogManagerImpl::Create(bridge.get(), bridge.get(), bridge.get(), store);
        manager->SetLogLevel(4); // every row
        facade = std::make_unique<veyraInterface>(*bridge);
        InterfaceConfiguration configuration;
        configuration.name = "Malvent";
        configuration.guid = kOwnGuid;
        configuration.className = "Malvent.Gateway";
        ASSERT_TRUE(facade->Configure(configuration)); // no autoconnect classes: every device
        facade->SubscribeDiscovery([this](const Veyra::CNetDeviceInfo& info, bool connected) {
            std::lock_guard<std::mutex> lock(mutex);
            seen[info.guid] = connected;
        });
        facade->Start(0);
        ASSERT_TRUE(bridge->IsRunning());
        port = TestSupport::FreeLoopbackPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", port));
    }

    void TearDown() override
    {
        if (facade) {
            facade->DisconnectAllEndpoints();
            facade->Stop();
        }
        manager.reset();
        facade.reset();
        bridge.reset();
        simulator.reset();
        TestSupport::WorkingFolderTest::TearDown();
    }

    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return WaitFor(
            [&] {
                facade->ProcessMeterQueue();
                facade->ProcessResponseQueue();
                return done();
            },
            limit);
    }

    void SendDirectedDisco()
    {
        const auto targets = devices;
        const std::uint16_t own = port;
        bridge->PostedCall([targets, own](Quenta::IQuentaDriver& driver) {
            const auto service = Quenta::DiscoveryServiceOf(driver);
            auto* library = dynamic_cast<Quenta::QuentaDriver*>(&driver);
            if (!service || !library)
                return;
            service->SetPort(std::to_string(own));
            const auto loopback = boost::asio::ip::make_address("127.0.0.1");
            const std::string network = library->FindNetworkNameForAddress(loopback);
            for (const auto& device : targets)
                service->SendDiscoRequestTo(boost::asio::ip::make_address(device.address), device.port, network);
        });
    }

    void DiscoverAndAutoconnect()
    {
        auto next = std::chrono::steady_clock::now();
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (std::chrono::steady_clock::now() >= next) {
                    SendDirectedDisco();
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                }
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& device : devices) {
                    const auto found = seen.find(device.guid);
                    if (found == seen.end() || !found->second)
                        return false;
                }
                return true;
            },
            std::chrono::seconds(30)))
            << "the bridge did not find and connect every device";
    }

    std::vector<Veyra::StoredLogItem> RowsOf(const std::string& guid)
    {
        std::vector<Veyra::StoredLogItem> rows;
        for (const auto& item : store->GetAll())
            if (item.senderGuid == guid)
                rows.push_back(item);
        return rows;
    }

    // Logs a row on the device every few hundred milliseconds until one reaches the store: rows
    // logged before the device's "sublog" is answered are not sent live.
    bool LogUntilStored(std::size_t index, const std::string& event)
    {
        auto next = std::chrono::steady_clock::now();
        int count = 0;
        return PumpUntil([&] {
            if (std::chrono::steady_clock::now() >= next) {
                simulator->AddLogRow(index, 3, "System", event + " " + std::to_string(++count));
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            }
            for (const auto& row : RowsOf(devices[index].guid))
                if (row.event.rfind(event, 0) == 0)
                    return true;
            return false;
        });
    }

    boost::asio::io_context io;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    std::shared_ptr<Veyra::LogStore> store;
    std::shared_ptr<Veyra::DeviceLogManagerImpl> manager;
    std::unique_ptr<veyraInterface> facade;
    std::uint16_t port = 0;
    std::mutex mutex;
    std::map<std::string, bool> seen;
};

TEST_F(DeviceLogsOnSimulator, AConnectedDevicesRowsReachTheStoreLiveNamedFromItsRecord)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    ASSERT_TRUE(LogUntilStored(0, "Amplifier warm")) << "no live row of the device reached the store";

    const auto record = bridge->FindDeviceRecord(devices[0].guid);
    ASSERT_NE(record, nullptr);
    const auto rows = RowsOf(devices[0].guid);
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        EXPECT_EQ(row.qnid, devices[0].name);
        EXPECT_EQ(row.deviceType, record->model);
        EXPECT_EQ(row.category, "System");
        EXPECT_GT(row.seqNumber, 0);
    }
    EXPECT_TRUE(RowsOf(devices[1].guid).empty()) << "the other device logged nothing";

    // Paused, the device's rows stop; resumed, they come again.
    manager->Pause();
    const auto logger = manager->FindLogger(devices[0].guid);
    ASSERT_NE(logger, nullptr);
    // The "unsublog" leaves on the driver thread; give the device a moment to take it in.
    std::promise<void> sent;
    ASSERT_TRUE(bridge->PostedCall([&sent](Quenta::IQuentaDriver&) { sent.set_value(); }));
    ASSERT_EQ(sent.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(simulator->AddLogRow(0, 3, "System", "While paused"));
    manager->Resume();
    ASSERT_TRUE(LogUntilStored(0, "After resume"));
    for (const auto& row : RowsOf(devices[0].guid))
        EXPECT_NE(row.event, "While paused");
}

TEST_F(DeviceLogsOnSimulator, ADisconnectedDeviceStopsLoggingAndPicksUpAgainOnceReconnected)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    ASSERT_TRUE(LogUntilStored(1, "Before"));
    facade->DisconnectAllEndpoints();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !seen[devices[1].guid];
    }));
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    EXPECT_TRUE(LogUntilStored(1, "After reconnect")) << "the logger did not follow the reconnected device";
}

TEST_F(DeviceLogsOnSimulator, ADownloadWritesTheDevicesStoredRowsIntoTheCsvFile)
{
    ASSERT_TRUE(simulator->AddLogRow(0, 3, "System", "Stored, first"));
    ASSERT_TRUE(simulator->AddLogRow(0, 2, "Fan", "Stored second"));
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());

    const auto target = folder / "device0.csv";
    std::mutex progressMutex;
    std::vector<double> progress;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto done = manager->DownloadLogs({Veyra::DeviceLogDownloadRequest{devices[0].guid, target, 4}}, 10, cancel, 20,
                                      [&](double value) {
                                          std::lock_guard<std::mutex> lock(progressMutex);
                                          progress.push_back(value);
                                      });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(40)), std::future_status::ready);
    ASSERT_NO_THROW(done.get());

    std::ifstream file(target);
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    const std::string csv = text.str();
    EXPECT_EQ(csv.rfind(std::string(Veyra::LogCsvHeader) + "\n", 0), 0u) << csv;
    EXPECT_NE(csv.find(devices[0].name + ","), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"Stored, first\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"Stored second\""), std::string::npos) << csv;
    EXPECT_FALSE(std::filesystem::exists(folder / "device0.csv.tmp"));
    std::lock_guard<std::mutex> lock(progressMutex);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(DeviceLogsOnSimulator, ADownloadOfTwoDevicesWritesAFileForEach)
{
    ASSERT_TRUE(simulator->AddLogRow(0, 3, "System", "Row of the first"));
    ASSERT_TRUE(simulator->AddLogRow(1, 3, "System", "Row of the second"));
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());

    std::vector<Veyra::DeviceLogDownloadRequest> requests;
    for (std::size_t i = 0; i < devices.size(); ++i)
        requests.push_back({devices[i].guid, folder / ("device" + std::to_string(i) + ".csv"), 4});
    auto done = manager->DownloadLogs(requests, 10, std::make_shared<std::atomic<bool>>(false), 20, nullptr);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(40)), std::future_status::ready);
    ASSERT_NO_THROW(done.get());
    const char* expected[] = {"\"Row of the first\"", "\"Row of the second\""};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        std::ifstream file(requests[i].path);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find(expected[i]), std::string::npos) << text.str();
        EXPECT_EQ(text.str().find(expected[1 - i]), std::string::npos) << text.str();
    }
    // Live logging picks up again after the download.
    EXPECT_TRUE(LogUntilStored(1, "After the download"));
}

// A handler that waits on another thread which calls into the bridge would hang if the bridge
// raised its status events holding its mutex.
TEST_F(DeviceLogsOnSimulator, StatusEventsAreRaisedWithoutTheBridgesMutex)
{
    std::mutex answersMutex;
    std::vector<bool> answered;
    auto check = [&](const std::string& guid) {
        auto lookup = std::async(std::launch::async, [&, guid] { return bridge->FindDeviceRecord(guid) != nullptr; });
        const bool ready = lookup.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        std::lock_guard<std::mutex> lock(answersMutex);
        answered.push_back(ready && lookup.get());
    };
    auto connection = bridge->GetConnectionStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::ConnectionStatusChangedEventArgs& args) { check(args.guid); });
    auto match = bridge->GetMatchStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::MatchStatusChangedEventArgs& args) { check(args.guid); });
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    // The reports follow the connection on the bridge's thread: a connection and a match per device.
    const auto count = [&] {
        std::lock_guard<std::mutex> lock(answersMutex);
        return answered.size();
    };
    ASSERT_TRUE(WaitFor([&] { return count() >= 2 * devices.size(); }, std::chrono::seconds(15))) << count();
    std::lock_guard<std::mutex> lock(answersMutex);
    for (const bool each : answered)
        EXPECT_TRUE(each);
}

TEST_F(DeviceLogsOnSimulator, OnLogForAnUnknownDeviceOrWithTheDriverStoppedIsNotFound)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    EXPECT_TRUE(bridge->OnLog("no-such-device", 0, 0, nullptr).expired());
    const auto live = bridge->OnLog(devices[0].guid, 0, 0, nullptr);
    EXPECT_FALSE(live.expired());
    facade->Stop();
    EXPECT_TRUE(live.expired()) << "the driver's stop ends the device's log subscription";
    EXPECT_TRUE(bridge->OnLog(devices[0].guid, 0, 0, nullptr).expired());
}

} // namespace
