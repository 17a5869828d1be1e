// Live device logging and log downloads against a recording peer of the bridge and its devices,
// storing into a real log store in a temporary folder.

#include "devicelog_peer.h"

#include "devicelogs/devicelogdownload.h"
#include "devicelogs/devicelogmanager.h"

#include "devicelogstore/logstore/logcsv.h"
#include "devicelogstore/logstore/logstore.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Veyra;
using DeviceLogTest::PeerBridge;
using TestSupport::WaitFor;

std::vector<uint64_t> StoredSeqs(LogStore& store, const std::string& guid)
{
    std::vector<uint64_t> seqs;
    for (const auto& item : store.GetAll()) {
        if (item.senderGuid == guid)
            seqs.push_back(static_cast<uint64_t>(item.seqNumber));
    }
    return seqs;
}

std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

class DeviceLogs : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        bridge.AddDevice("DEV-A", "Left", "T4");
        bridge.AddDevice("DEV-B", "Right", "T8");
        store = LogStore::Create((folder / "qnlog.db").string(), &bridge, "APP");
        manager = DeviceLogManagerImpl::Create(&bridge, &bridge, &bridge, store);
        manager->SetLogLevel(4);
    }
    void TearDown() override { manager.reset(); }

    // Rows reach the store on the driver thread.
    bool Stored(const std::string& guid, const std::vector<uint64_t>& seqs)
    {
        return WaitFor([&] { return StoredSeqs(*store, guid) == seqs; });
    }

    PeerBridge bridge;
    std::shared_ptr<LogStore> store;
    std::shared_ptr<DeviceLogManagerImpl> manager;
};

TEST(DeviceLogger, CreateNamesTheFirstMissingPart)
{
    PeerBridge bridge;
    TestSupport::TempFolder temp;
    auto store = LogStore::Create((temp / "qnlog.db").string());
    auto message = [&](quentaLogger* l, quentaDriverEvents* e, std::shared_ptr<LogStore> s) {
        try {
            DeviceLoggerImpl::Create(l, e, std::move(s), "DEV");
        } catch (const std::invalid_argument& failure) {
            return std::string(failure.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(nullptr, nullptr, nullptr), "QNLogger must be set");
    EXPECT_EQ(message(&bridge, nullptr, store), "QNEvents must be set");
    EXPECT_EQ(message(&bridge, &bridge, nullptr), "LogStore must be set");
    auto logger = DeviceLoggerImpl::Create(&bridge, &bridge, store, "DEV");
    EXPECT_EQ(logger->GetState(), DeviceLoggerImpl::Stopped);
    EXPECT_EQ(logger->GetPriority(), 2);
}

TEST_F(DeviceLogs, RowsOfAMatchedDeviceArriveLiveStoredAndConsumed)
{
    std::mutex lock;
    std::vector<DeviceLogMessage> consumed;
    auto subscription = manager->Subscribe([&](const DeviceLogMessage& message) {
        std::lock_guard<std::mutex> guard(lock);
        consumed.push_back(message);
    });
    bridge.Log("DEV-A", 2, "before matching");
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "Amp hot");
    bridge.Log("DEV-B", 2, "unmatched device");
    ASSERT_TRUE(Stored("DEV-A", {2}));
    EXPECT_TRUE(StoredSeqs(*store, "DEV-B").empty());

    const auto items = store->GetAll();
    EXPECT_EQ(items[0].qnid, "Left");
    EXPECT_EQ(items[0].deviceType, "T4");
    EXPECT_EQ(items[0].event, "Amp hot");
    // The consumer is called after the row is stored.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        return !consumed.empty();
    }));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(consumed.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<DeviceLogEntry>(consumed[0]));
    EXPECT_EQ(std::get<DeviceLogEntry>(consumed[0]).event, "Amp hot");
    EXPECT_EQ(std::get<DeviceLogEntry>(consumed[0]).time, 1700000001);
}

TEST_F(DeviceLogs, AStoringFailureReachesTheConsumerAsItsText)
{
    std::vector<DeviceLogMessage> consumed;
    std::mutex lock;
    auto failing = store->OnLogStored().Do(
        [](LogStore*, const OnLogStoredEventArgs&) { throw std::runtime_error("push failed"); });
    auto subscription = manager->Subscribe([&](const DeviceLogMessage& message) {
        std::lock_guard<std::mutex> guard(lock);
        consumed.push_back(message);
    });
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "row");
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        return consumed.size() == 1;
    }));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_TRUE(std::holds_alternative<std::string>(consumed[0]));
    EXPECT_EQ(std::get<std::string>(consumed[0]), "push failed");
}

TEST_F(DeviceLogs, PausedRowsAreNeverFetchedAndResumingFetchesOnlyNewOnes)
{
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "one");
    ASSERT_TRUE(Stored("DEV-A", {1}));
    manager->Pause();
    manager->Pause();
    bridge.Drain();
    bridge.Log("DEV-A", 2, "while paused");
    manager->Resume();
    manager->Resume();
    bridge.Drain();
    bridge.Log("DEV-A", 2, "after");
    ASSERT_TRUE(Stored("DEV-A", {1, 3}));
    EXPECT_EQ(bridge.Snapshot("DEV-A").lastMark, 0);
}

TEST_F(DeviceLogs, UnmatchPausesAndRematchResumesFromNow)
{
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "one");
    ASSERT_TRUE(Stored("DEV-A", {1}));
    bridge.RaiseMatch("DEV-A", false);
    EXPECT_EQ(manager->FindLogger("DEV-A")->GetState(), DeviceLoggerImpl::Paused);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "unmatched");
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    EXPECT_EQ(manager->FindLogger("DEV-A")->GetState(), DeviceLoggerImpl::Running);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "rematched");
    ASSERT_TRUE(Stored("DEV-A", {1, 3}));
}

TEST_F(DeviceLogs, RowsLoggedWhileADeviceWasAwayArriveWhenItReturns)
{
    int raised = 0;
    auto counting = store->OnLogStored().Do([&](LogStore*, const OnLogStoredEventArgs&) { ++raised; });
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "one");
    bridge.Log("DEV-A", 2, "two");
    ASSERT_TRUE(Stored("DEV-A", {1, 2}));
    bridge.RaiseConnection("DEV-A", false);
    EXPECT_EQ(manager->FindLogger("DEV-A")->GetState(), DeviceLoggerImpl::Waiting);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "away");
    bridge.RaiseConnection("DEV-B", true); // another device changes nothing
    bridge.RaiseConnection("DEV-A", true);
    ASSERT_TRUE(Stored("DEV-A", {1, 2, 3}));
    bridge.Drain();
    // The last row seen came again (mark 2) and was refused as a duplicate.
    EXPECT_EQ(bridge.Snapshot("DEV-A").lastMark, 2);
    EXPECT_EQ(raised, 3);
}

TEST_F(DeviceLogs, TheLevelSetsTheSubscribedPriority)
{
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    manager->SetLogLevel(5);
    bridge.Drain();
    EXPECT_EQ(bridge.Snapshot("DEV-A").priority, 4);
    bridge.Log("DEV-A", 3, "error");
    bridge.Log("DEV-A", 4, "audit");
    ASSERT_TRUE(Stored("DEV-A", {2}));

    manager->SetLogLevel(0); // priority 255: refused by the device
    bridge.Drain();
    EXPECT_FALSE(bridge.Snapshot("DEV-A").subscribed);
    manager->Pause();
    manager->SetLogLevel(1);
    EXPECT_EQ(manager->FindLogger("DEV-A")->GetPriority(), 3);
    bridge.Drain();
    EXPECT_FALSE(bridge.Snapshot("DEV-A").subscribed);
}

TEST_F(DeviceLogs, ADeviceMatchedWhilePausedStartsOnResume)
{
    manager->Pause();
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    EXPECT_EQ(manager->FindLogger("DEV-A")->GetState(), DeviceLoggerImpl::Stopped);
    manager->Resume();
    EXPECT_EQ(manager->FindLogger("DEV-A")->GetState(), DeviceLoggerImpl::Running);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "row");
    ASSERT_TRUE(Stored("DEV-A", {1}));
}

TEST_F(DeviceLogs, ReleasingTheConsumerSubscriptionStopsTheLoggers)
{
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    auto subscription = manager->Subscribe([](const DeviceLogMessage&) {});
    EXPECT_EQ(manager->FindLogger("DEV-A")->GetState(), DeviceLoggerImpl::Running);
    subscription.Unsubscribe();
    EXPECT_EQ(manager->FindLogger("DEV-A")->GetState(), DeviceLoggerImpl::Stopped);
    EXPECT_FALSE(manager->FindLogger("DEV-A")->IsStarted());
}

TEST_F(DeviceLogs, AUserPausedLoggerStaysPausedAfterADownload)
{
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    auto logger = manager->FindLogger("DEV-A");
    logger->Pause();
    logger->PauseForDownload();
    logger->ResumeAfterDownload();
    EXPECT_EQ(logger->GetState(), DeviceLoggerImpl::Paused);
    logger->Resume();
    logger->PauseForDownload();
    // Held by a download: the user's operations are ignored.
    logger->Start();
    logger->Pause();
    logger->Resume();
    EXPECT_EQ(logger->GetState(), DeviceLoggerImpl::Paused);
    logger->ResumeAfterDownload();
    EXPECT_EQ(logger->GetState(), DeviceLoggerImpl::Running);
}

TEST_F(DeviceLogs, ADownloadWritesTheLastRowsUpToTheNewestAndReplacesTheFileWhenDone)
{
    for (int i = 1; i <= 30; ++i)
        bridge.Log("DEV-A", i % 3 == 0 ? 3 : 0, "row \"" + std::to_string(i) + "\", ok");
    bridge.AddDevice("DEV-OFF", "Off", "T4", false);
    {
        std::ofstream old(folder / "a.csv");
        old << "old\n";
    }
    std::mutex lock;
    std::vector<double> progress;
    auto future = manager->DownloadLogs({{"DEV-A", folder / "a.csv", 4}, {"DEV-OFF", folder / "off.csv", 4}}, 20,
                                        std::make_shared<std::atomic<bool>>(false), 10, [&](const double value) {
                                            std::lock_guard<std::mutex> guard(lock);
                                            progress.push_back(value);
                                        });
    ASSERT_NO_THROW(future.get());

    const auto lines = Lines(folder / "a.csv");
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], LogCsvHeader);
    EXPECT_EQ(lines[1],
              "Left," + FormatLogTime((1700000000 + 10) * 1000LL) + ",\"row \"\"11\"\", ok\",Debug,DVC,T4,11");
    EXPECT_NE(lines[20].find(",Error,DVC,T4,30"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "a.csv.tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "off.csv"));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_FALSE(progress.empty());
    for (double value : progress) {
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
    }
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(DeviceLogs, TheLevelOfARequestFiltersTheRowsFetched)
{
    for (int i = 1; i <= 6; ++i)
        bridge.Log("DEV-A", i % 2 ? 0 : 3, "row");
    auto future = manager->DownloadLogs({{"DEV-A", folder / "a.csv", 1}}, 100,
                                        std::make_shared<std::atomic<bool>>(false), 10, nullptr);
    ASSERT_NO_THROW(future.get());
    const auto lines = Lines(folder / "a.csv");
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(",Error,"), std::string::npos);
}

TEST_F(DeviceLogs, OneCancelledDeviceFailsAloneAndKeepsItsOldFile)
{
    for (int i = 1; i <= 10; ++i) {
        bridge.Log("DEV-A", 2, "a");
        bridge.Log("DEV-B", 2, "b");
    }
    bridge.SetBacklogLimit("DEV-B", 5); // sends half its backlog, then nothing
    {
        std::ofstream old(folder / "b.csv");
        old << "old\n";
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::mutex lock;
    std::vector<double> progress;
    auto future = manager->DownloadLogs({{"DEV-A", folder / "a.csv", 4}, {"DEV-B", folder / "b.csv", 4}}, 10, cancel,
                                        10, [&](const double value) {
                                            std::lock_guard<std::mutex> guard(lock);
                                            progress.push_back(value);
                                        });
    // One device done (1.0), the other at half (0.5).
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        return std::find(progress.begin(), progress.end(), 0.75) != progress.end();
    }));
    cancel->store(true);
    try {
        future.get();
        FAIL() << "the cancelled device did not fail the download";
    } catch (const aggregate_exception& failure) {
        EXPECT_STREQ(failure.what(), "Task 0 threw: Operation has been cancelled\n");
    }
    EXPECT_EQ(Lines(folder / "a.csv").size(), 11u);
    EXPECT_EQ(Lines(folder / "b.csv"), (std::vector<std::string>{"old"}));
    EXPECT_EQ(Lines(folder / "b.csv.tmp").size(), 6u); // header and the rows written so far
}

TEST_F(DeviceLogs, ASilentDeviceTimesOut)
{
    // Nothing at or above Error: the target never arrives.
    bridge.Log("DEV-A", 0, "debug only");
    auto future = manager->DownloadLogs({{"DEV-A", folder / "a.csv", 1}}, 10,
                                        std::make_shared<std::atomic<bool>>(false), 1, nullptr);
    try {
        future.get();
        FAIL() << "no time-out";
    } catch (const aggregate_exception& failure) {
        EXPECT_STREQ(failure.what(), "Task 0 threw: Operation has timed out\n");
    }
}

TEST_F(DeviceLogs, ADeviceBeingDownloadedIsRefusedAndItsLoggerHeldThenResumed)
{
    bridge.RaiseMatch("DEV-A", true);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "one");
    ASSERT_TRUE(Stored("DEV-A", {1}));
    bridge.Log("DEV-B", 0, "never at Error");
    auto future = manager->DownloadLogs({{"DEV-A", folder / "a.csv", 1}, {"DEV-B", folder / "b.csv", 1}}, 10,
                                        std::make_shared<std::atomic<bool>>(false), 1, nullptr);
    try {
        manager->DownloadLogs({{"DEV-B", folder / "b2.csv", 4}}, 10, std::make_shared<std::atomic<bool>>(false), 10,
                              nullptr);
        FAIL() << "second download accepted";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Device DEV-B is currently downloading. Multiple queries running on the same "
                                     "devices are not supported.");
    }
    // A device matched during the download starts when it ends.
    bridge.RaiseMatch("DEV-B", true);
    EXPECT_EQ(manager->FindLogger("DEV-B")->GetState(), DeviceLoggerImpl::Stopped);
    EXPECT_THROW(future.get(), aggregate_exception);
    EXPECT_EQ(manager->FindLogger("DEV-B")->GetState(), DeviceLoggerImpl::Running);
    EXPECT_EQ(manager->FindLogger("DEV-A")->GetState(), DeviceLoggerImpl::Running);
    bridge.Drain();
    bridge.Log("DEV-A", 2, "after download");
    ASSERT_TRUE(Stored("DEV-A", {1, 2}));
}

TEST_F(DeviceLogs, ADeviceListedTwiceIsFetchedOnce)
{
    bridge.Log("DEV-A", 2, "row");
    auto future = manager->DownloadLogs({{"DEV-A", folder / "a.csv", 4}, {"DEV-A", folder / "again.csv", 4}}, 10,
                                        std::make_shared<std::atomic<bool>>(false), 10, nullptr);
    ASSERT_NO_THROW(future.get());
    EXPECT_EQ(Lines(folder / "a.csv").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder / "again.csv"));
}

TEST_F(DeviceLogs, AFileThatCannotBeMadeFailsItsDeviceAtOnce)
{
    bridge.Log("DEV-A", 2, "a");
    bridge.Log("DEV-B", 2, "b");
    auto future = manager->DownloadLogs({{"DEV-A", folder / "missing" / "a.csv", 4}, {"DEV-B", folder / "b.csv", 4}},
                                        10, std::make_shared<std::atomic<bool>>(false), 10, nullptr);
    try {
        future.get();
        FAIL() << "no failure";
    } catch (const aggregate_exception& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Task 0 threw: Could not create ", 0), 0u);
    }
    EXPECT_EQ(Lines(folder / "b.csv").size(), 2u);
    EXPECT_EQ(bridge.Snapshot("DEV-A").sublogs, 0);
}

TEST_F(DeviceLogs, ACountOrTimeOutOfZeroFinishesAtOnceWithoutAFile)
{
    bridge.Log("DEV-A", 2, "row");
    for (auto [count, timeout] : {std::pair<int, int64_t>{0, 10}, {10, 0}}) {
        auto future = manager->DownloadLogs({{"DEV-A", folder / "a.csv", 4}}, count,
                                            std::make_shared<std::atomic<bool>>(false), timeout, nullptr);
        EXPECT_NO_THROW(future.get());
        EXPECT_FALSE(std::filesystem::exists(folder / "a.csv"));
    }
}

TEST(DeviceLogStream, RowsAfterTheStreamIsGoneAreDropped)
{
    PeerBridge bridge;
    bridge.AddDevice("DEV-A", "Left", "T4");
    bridge.Log("DEV-A", 2, "one");
    {
        QNDeviceLogStream stream(bridge, "DEV-A", -1, 0);
        ASSERT_TRUE(WaitFor([&] {
            DeviceLogEntry entry;
            return stream.TryRead(entry) && entry.seqNo == 1;
        }));
    }
    bridge.Drain();
    // The device still holds the released callback: a late row reaches nothing.
    const auto kept = bridge.Snapshot("DEV-A").callback;
    ASSERT_TRUE(kept);
    EXPECT_NO_THROW(kept(2, 0, 2, "DVC", "late"));
}

TEST(DeviceLogDownload, TheAggregateTextListsEveryFailureInOrder)
{
    std::vector<std::future<void>> futures;
    futures.push_back(std::async(std::launch::async, [] { throw timeout_exception(); }));
    futures.push_back(std::async(std::launch::async, [] {}));
    futures.push_back(std::async(std::launch::async, [] { throw std::runtime_error("disk full"); }));
    try {
        WaitAll(futures);
        FAIL() << "no aggregate";
    } catch (const aggregate_exception& failure) {
        EXPECT_STREQ(failure.what(), "Task 0 threw: Operation has timed out\nTask 1 threw: disk full\n");
    }
}

} // namespace
