// Device event logs against simulated loudspeakers on loopback: the bridge runs the real driver and
// connects the devices; the log manager follows the matched ones through the bridge's status events
// and log subscriptions, files their rows in a real store, and downloads a device's log into a CSV
// file.

#include "devicelogstore/logstore/logcsv.h"
#include "devicelogstore/logstore/logstore.h"
#include "devicesim/simulator.h"
#include "facadesimulator.h"
#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/devicelogs/devicelogmanager.h"

#include "qlink/device/program_access.h"

#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TestSupport::WaitFor;

class DeviceLogsOnSimulator : public FacadeTest::FacadeOnSimulatorFixture {
protected:
    void BeforeFacade() override
    {
        store = Veyra::LogStore::Create((folder / "qnlog.db").string(), bridge.get(), kGatewayGuid);
        manager = Veyra::DeviceLogManagerImpl::Create(bridge.get(), bridge.get(), bridge.get(), store);
        manager->SetLogLevel(4); // every row
    }
    void AfterFacadeStop() override { manager.reset(); }

    // Pairs the device as the facade's match does; the log manager hears the match event.
    void Match(std::size_t index)
    {
        ASSERT_TRUE(bridge->MatchDiscoveredDevice(devices[index].guid, "{sim-" + std::to_string(index) + "}", nullptr));
    }

    // Waits until every "sublog"/"unsublog" posted so far has left on the driver thread, and gives
    // the device a moment to take it in.
    void LetTheDriverSend()
    {
        std::promise<void> sent;
        ASSERT_TRUE(bridge->PostedCall([&sent](Quenta::IQuentaDriver&) { sent.set_value(); }));
        ASSERT_EQ(sent.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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

    std::shared_ptr<Veyra::LogStore> store;
    std::shared_ptr<Veyra::DeviceLogManagerImpl> manager;
};

TEST_F(DeviceLogsOnSimulator, AMatchedDevicesRowsReachTheStoreLiveNamedFromItsRecord)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    ASSERT_TRUE(simulator->AddLogRow(1, 3, "System", "Connected, not matched"));
    ASSERT_NO_FATAL_FAILURE(Match(0));
    ASSERT_TRUE(LogUntilStored(0, "Amplifier warm")) << "no live row of the matched device reached the store";
    ASSERT_TRUE(simulator->AddLogRow(1, 3, "System", "Still not matched"));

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
    EXPECT_TRUE(RowsOf(devices[1].guid).empty()) << "a connected device that is not matched is not followed";
    EXPECT_EQ(manager->FindLogger(devices[1].guid), nullptr);

    // Paused, the device's rows stop; resumed, they come again.
    manager->Pause();
    const auto logger = manager->FindLogger(devices[0].guid);
    ASSERT_NE(logger, nullptr);
    ASSERT_NO_FATAL_FAILURE(LetTheDriverSend());
    ASSERT_TRUE(simulator->AddLogRow(0, 3, "System", "While paused"));
    manager->Resume();
    ASSERT_TRUE(LogUntilStored(0, "After resume"));
    for (const auto& row : RowsOf(devices[0].guid))
        EXPECT_NE(row.event, "While paused");
}

// Unmatched, a device's logger pauses (its rows are no longer fetched); matched again, it resumes
// from then on: rows logged in between never arrive.
TEST_F(DeviceLogsOnSimulator, AnUnmatchedDeviceStopsLoggingAndARematchBringsOnlyNewRows)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    ASSERT_NO_FATAL_FAILURE(Match(0));
    ASSERT_TRUE(LogUntilStored(0, "While matched"));

    std::vector<bool> matchEvents;
    std::mutex eventsMutex;
    auto heard = bridge->GetMatchStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::MatchStatusChangedEventArgs& args) {
            std::lock_guard<std::mutex> lock(eventsMutex);
            if (args.guid == devices[0].guid)
                matchEvents.push_back(args.matched);
        });
    ASSERT_TRUE(bridge->UnMatchDiscoveredDevice(devices[0].guid));
    ASSERT_NO_FATAL_FAILURE(LetTheDriverSend());
    ASSERT_TRUE(simulator->AddLogRow(0, 3, "System", "While unmatched"));
    ASSERT_NO_FATAL_FAILURE(Match(0));
    ASSERT_TRUE(LogUntilStored(0, "Matched again"));
    for (const auto& row : RowsOf(devices[0].guid))
        EXPECT_NE(row.event, "While unmatched");
    std::lock_guard<std::mutex> lock(eventsMutex);
    EXPECT_EQ(matchEvents, (std::vector<bool>{false, true}));
}

// Online and offline reach the logger through the online event: offline, the log is released; a
// device that comes online again is followed again. (The online state is set as going online and
// offline set it: on plain TCP the subscription of "/" that going online makes is answered with a
// line longer than an unauthenticated link takes, which closes the connection.)
TEST_F(DeviceLogsOnSimulator, AMatchedDeviceGoingOfflineAndOnlineIsFollowedThroughTheOnlineEvent)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    ASSERT_NO_FATAL_FAILURE(Match(1));
    std::vector<bool> onlineEvents;
    std::mutex eventsMutex;
    auto heard = bridge->GetOnlineStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::OnlineStatusChangedEventArgs& args) {
            // Raised without the bridge's mutex: another thread can read the bridge meanwhile.
            auto lookup = std::async(std::launch::async, [&] { return bridge->ContainsMatch(args.guid); });
            ASSERT_EQ(lookup.wait_for(std::chrono::seconds(5)), std::future_status::ready);
            EXPECT_EQ(lookup.get(), args.online);
            std::lock_guard<std::mutex> lock(eventsMutex);
            onlineEvents.push_back(args.online);
        });
    bridge->SetOnlineStatus(devices[1].guid, true);
    ASSERT_TRUE(LogUntilStored(1, "Online"));
    bridge->SetOnlineStatus(devices[1].guid, false);
    const auto logger = manager->FindLogger(devices[1].guid);
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->GetState(), Veyra::DeviceLoggerImpl::Waiting);
    ASSERT_NO_FATAL_FAILURE(LetTheDriverSend());
    ASSERT_TRUE(simulator->AddLogRow(1, 3, "System", "While offline"));
    bridge->SetOnlineStatus(devices[1].guid, true);
    EXPECT_EQ(logger->GetState(), Veyra::DeviceLoggerImpl::Running);
    // Followed again from the last row seen: what the device logged meanwhile arrives too.
    EXPECT_TRUE(PumpUntil([&] {
        for (const auto& row : RowsOf(devices[1].guid))
            if (row.event == "While offline")
                return true;
        return false;
    }));
    std::lock_guard<std::mutex> lock(eventsMutex);
    EXPECT_EQ(onlineEvents, (std::vector<bool>{true, false, true}));
}

TEST_F(DeviceLogsOnSimulator, ADisconnectedDeviceStopsLoggingAndPicksUpAgainOnceReconnected)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    ASSERT_NO_FATAL_FAILURE(Match(1));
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
    ASSERT_NO_FATAL_FAILURE(Match(1));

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
    for (std::size_t i = 0; i < devices.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(Match(i));
    // The connection reports follow the connection on the bridge's thread; the match reports come
    // with the matches: a connection and a match per device.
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
