// Firmware requests end to end with the scripted host: the refusals of the registry, the barrier,
// the reports and how every request ends. Packages are real signed zips behind file URLs; the
// gateway's steps run on an I/O context of the test.

#include "gateway_fixture.h"
#include "gateway_testsupport/package_fixture.h"
#include "gateway_testsupport/scripthostdouble.h"

#include "gatewayentry.h"
#include "gatewayiocontext.h"
#include "upgradestatemachine.h"

#include "testsupport/waitfor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

using namespace GatewayTest;
using ::testing::ElementsAre;
using TestSupport::WaitFor;

namespace {

// The manifest carries the MD5 of this text and the archive the text itself, so both have to come
// from this one constant.
const std::string kScript = "function main() { return 0; }\n";

// Made on first use and kept for the whole run. Settings() hands out the public half and
// WritePackage signs with the private half, so both must get the same pair.
const SigningKey& Key()
{
    static const SigningKey made;
    return made;
}

// A package whose manifest is signed by the run's key (or damaged as asked).
void WritePackage(const std::filesystem::path& path, bool goodSignature = true)
{
    const std::string manifest = Manifest(Md5(kScript), "[]");
    // The damaged form is a real signature over the manifest plus one space: well formed, but it
    // does not match the manifest in the archive.
    WriteZip(path, {{"upgrade.js", kScript},
                    {"Manifest.json", manifest},
                    {"Manifest.json.sig", Key().Sign(goodSignature ? manifest : manifest + " ")}});
}

} // namespace

// Starts a gateway with a good package on disk and a thread that runs its I/O context. A test
// plans steps on the board, calls Upgrade(), waits until the registry runs nothing and then looks
// at reports, log and folders. The progress callbacks write into this object, so no request may
// outlive it.
class UpgradeTest : public GatewayFixture {
protected:
    void SetUp() override
    {
        GatewayFixture::SetUp();
        UseTree(Settings());
        board = std::make_unique<ScriptBoard>();
        // Takes the settings tree, so UseTree() comes before it. The I/O thread starts last, when
        // the board and the package are in place.
        QNXGW_Init(nullptr, tree.get(), io);
        WritePackage(folder / "pkg.zip");
        if (RunsIo())
            StartIo();
    }
    void TearDown() override
    {
        board.reset(); // every held script goes on and completes
        // Requests have to end while the gateway and the I/O thread still work, because their
        // callbacks use the members of this fixture.
        EXPECT_TRUE(WaitFor([] { return UpgradeRegistry::GetInstance().Running() == 0; }));
        // A test may have shut the gateway down itself, in which case this is the second call in a
        // row.
        QNXGW_DeInit();
        // Not joinable when a test never called StartIo(). The work guard still holds here, so
        // run() returns only because the context has been stopped by now.
        if (ioThread.joinable())
            ioThread.join();
        GatewayFixture::TearDown();
    }
    // Asked from SetUp(), after construction has finished, so the override of a derived fixture
    // takes effect.
    virtual bool RunsIo() const { return true; }
    void StartIo()
    {
        ioThread = std::thread([this] { io.run(); });
    }

    // Returns a fresh map on each call, so a test can change or erase single entries and pass the
    // result to UseTree().
    std::map<std::string, std::string> Settings() const
    {
        return {{"/gateway/crypto/algorithm", "RS256"},
                {"/gateway/crypto/publickey", Key().PublicPem()},
                {"/gateway/datapath", (folder / "data").string()},
                {"/gateway/filedownload/blocksize", "102400"}};
    }
    std::string PackageUrl() const { return "file://" + (folder / "pkg.zip").string(); }
    std::filesystem::path RequestsFolder() const { return folder / "data" / "duridiv"; }

    // Returns whether the request was accepted; how it went shows only in the reports and the
    // registry. An empty url stands for the good package of SetUp().
    bool Upgrade(std::vector<std::string> devices, const std::string& url = {})
    {
        return QNXGW_FWUprade(std::move(devices), url.empty() ? PackageUrl() : url, [this](std::string report) {
            std::lock_guard<std::mutex> guard(reportLock);
            reports.push_back(std::move(report));
        });
    }
    // Copies under the lock, so that a matcher can walk the list while callbacks go on adding to
    // the original.
    std::vector<std::string> Reports()
    {
        std::lock_guard<std::mutex> guard(reportLock);
        return reports;
    }
    bool Reported(const std::string& report)
    {
        const auto all = Reports();
        return std::find(all.begin(), all.end(), report) != all.end();
    }
    bool AllDone() { return UpgradeRegistry::GetInstance().Running() == 0; }
    // Missing and empty both count as removed. The existence test comes first because is_empty()
    // throws for a path that does not exist.
    bool NoRequestFolder()
    {
        return !std::filesystem::exists(RequestsFolder()) || std::filesystem::is_empty(RequestsFolder());
    }

    boost::asio::io_context io;
    // Keeps run() from returning while no request has work queued. Declared after io, so it is
    // destroyed before the context it refers to.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::thread ioThread;
    std::unique_ptr<ScriptBoard> board;
    // Guards reports, which callbacks fill while the test thread reads.
    std::mutex reportLock;
    std::vector<std::string> reports;
};

TEST_F(UpgradeTest, BusyDevicesAreRefusedAndCompletedOnesAreFreeAtOnce)
{
    board->Plan("dev-a", {{Step::Hold, "a"}});
    board->Plan("dev-b", {{Step::Hold, "b"}});
    ASSERT_TRUE(Upgrade({"dev-a", "dev-b"}));
    // Both scripts must be seen at their gates first; otherwise the count of started scripts
    // further down could still be growing for a good reason.
    ASSERT_TRUE(WaitFor([&] { return board->Started().size() == 2; }));

    struct Row {
        std::vector<std::string> devices;
        std::string refused; // the device named in the refusal
    };
    // In the second row dev-c is free, yet one busy device refuses the whole request.
    for (const Row& row : std::vector<Row>{{{"dev-a"}, "dev-a"}, {{"dev-c", "dev-b"}, "dev-b"}}) {
        SCOPED_TRACE(row.refused);
        EXPECT_FALSE(Upgrade(row.devices));
        EXPECT_TRUE(Logged("WARNING deviceId " + row.refused + " already upgrading."));
    }
    // Nothing of a refused request started.
    EXPECT_EQ(UpgradeRegistry::GetInstance().Running(), 1u);
    // Still the two scripts of the first request, so dev-c was not started although its own name
    // was free.
    EXPECT_EQ(board->Started().size(), 2u);

    // An empty list starts, runs no script and ends on its own.
    EXPECT_TRUE(Upgrade({}));
    // The count falls back to the one held request, not to zero.
    EXPECT_TRUE(WaitFor([] { return UpgradeRegistry::GetInstance().Running() == 1; }));

    // dev-a done while dev-b still runs: dev-a may be upgraded again, dev-b still not.
    board->Release("a");
    // The log line tells that dev-a is done while dev-b keeps the request open. The check for an
    // empty registry only ends the wait early if the whole request is gone.
    ASSERT_TRUE(
        WaitFor([&] { return !UpgradeRegistry::GetInstance().Running() || Mentions("completed for Device: dev-a"); }));
    // Devices are freed one by one and not with their request: dev-a is accepted again below while
    // the request it came from is still running.
    EXPECT_FALSE(Upgrade({"dev-b"}));
    EXPECT_TRUE(Upgrade({"dev-a"}));
    board->Release("b");
    EXPECT_TRUE(WaitFor([&] { return AllDone(); }));
    EXPECT_TRUE(NoRequestFolder());
}

TEST_F(UpgradeTest, TheSamePackageTwiceKeepsBothRequestsBusy)
{
    board->Plan("dev-1", {{Step::Hold, "1"}});
    board->Plan("dev-2", {{Step::Hold, "2"}});
    ASSERT_TRUE(Upgrade({"dev-1"}));
    ASSERT_TRUE(Upgrade({"dev-2"}));
    ASSERT_TRUE(WaitFor([&] { return board->Started().size() == 2; }));
    // Keyed by request, the second request of one package does not hide the first.
    EXPECT_FALSE(Upgrade({"dev-1"}));
    EXPECT_FALSE(Upgrade({"dev-2"}));
    board->Release("2");
    // One request has ended and the other is held, so the refusal below shows that the end of the
    // second request did not free the device of the first.
    ASSERT_TRUE(WaitFor([] { return UpgradeRegistry::GetInstance().Running() == 1; }));
    EXPECT_FALSE(Upgrade({"dev-1"}));
}

// The script stage treats equal names as one device, while a failure of the whole request is
// reported once for each name in the list.
TEST_F(UpgradeTest, ADeviceListedTwiceRunsOnceAndHearsRequestReportsTwice)
{
    ASSERT_TRUE(Upgrade({"dev-x", "dev-x"}));
    ASSERT_TRUE(WaitFor([&] { return AllDone(); }));
    EXPECT_THAT(board->Started(), ElementsAre("dev-x"));

    // Replaced only after the first request has ended, since that request reads the same file.
    WritePackage(folder / "pkg.zip", false);
    ASSERT_TRUE(Upgrade({"dev-y", "dev-y"}));
    ASSERT_TRUE(WaitFor([&] { return AllDone(); }));
    EXPECT_THAT(Reports(), ElementsAre(R"({"device_id":"dev-y","error":"Validation Error"})",
                                       R"({"device_id":"dev-y","error":"Validation Error"})"));
}

TEST_F(UpgradeTest, TheBarrier)
{
    // One run of a request: the steps of each device, the gate to open and what the barrier must
    // have answered in the end. The number in a Wait step is its time-out, and 0 expires at once.
    struct Row {
        std::string name;
        std::map<std::string, std::vector<Step>> plans;
        // When empty while the plan has a dev-2, the run takes the late path below instead.
        std::string releaseAfterFirstWaits; // a gate opened once dev-1 waits
        std::map<std::string, std::vector<std::string>> answers;
        // When empty, the run must not log a time-out at all.
        std::vector<std::string> records;
    };
    // In the last row dev-1 times out at once, its second wait fails in spite of its 30, and
    // dev-2, let go only afterwards, fails on arrival too. The time-out thus counts for the whole
    // request and not for one wait.
    const std::vector<Row> rows = {
        {"one device passes at once", {{"dev-1", {{Step::Wait, "", 30}}}}, "", {{"dev-1", {"passed"}}}, {}},
        {"a completing peer releases the waiter",
         {{"dev-1", {{Step::Wait, "", 30}}}, {"dev-2", {{Step::Hold, "peer"}}}},
         "peer",
         {{"dev-1", {"passed"}}, {"dev-2", {}}},
         {}},
        {"a failing peer releases the waiter too",
         {{"dev-1", {{Step::Wait, "", 30}}}, {"dev-2", {{Step::Hold, "peer"}, {Step::Error, "broken"}}}},
         "peer",
         {{"dev-1", {"passed"}}, {"dev-2", {}}},
         {}},
        {"a time-out fails later arrivals at once",
         {{"dev-1", {{Step::Wait, "", 0}, {Step::Wait, "", 30}}},
          {"dev-2", {{Step::Hold, "late"}, {Step::Wait, "", 30}}}},
         "",
         {{"dev-1", {"failed", "failed"}}, {"dev-2", {"failed"}}},
         {"INFO FWUPGRADE: WaitForAll timed out",
          "INFO FWUPGRADE: Wait for all Failed: Devices not completed task are: dev-2,",
          "INFO FWUPGRADE: Script execution Failed due to time out"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        console.str("");
        // Plain assignment would build the new board first and destroy the old one after it, so
        // the factory would be taken away last.
        board.reset(); // the old board takes its factory with it
        board = std::make_unique<ScriptBoard>();
        std::vector<std::string> devices;
        for (const auto& [device, steps] : row.plans) {
            board->Plan(device, steps);
            devices.push_back(device);
        }
        ASSERT_TRUE(Upgrade(devices));
        if (!row.releaseAfterFirstWaits.empty()) {
            // The peer may go on only once dev-1 is really waiting. Were it finished earlier,
            // dev-1 would pass without anyone having released it.
            ASSERT_TRUE(WaitFor([&] { return board->Barrier("dev-1") == std::vector<std::string>{"waiting"}; }));
            board->Release(row.releaseAfterFirstWaits);
        }
        // Only the time-out row comes here. Two entries for dev-1 mean that its first wait is over
        // and the second has begun, so dev-2 reaches the barrier after the time-out.
        if (row.plans.count("dev-2") && row.releaseAfterFirstWaits.empty()) {
            ASSERT_TRUE(WaitFor([&] { return board->Barrier("dev-1").size() == 2; }));
            board->Release("late");
        }
        ASSERT_TRUE(WaitFor([&] { return AllDone(); }));
        // The answers replace the word waiting, so a finished list holds one answer for each Wait
        // step, and an empty one means that the device never waited.
        for (const auto& [device, answers] : row.answers)
            EXPECT_EQ(board->Barrier(device), answers) << device;
        for (const auto& record : row.records)
            EXPECT_TRUE(Logged(record)) << record;
        if (row.records.empty()) {
            EXPECT_FALSE(Mentions("WaitForAll timed out"));
        }
    }
}

// The barrier counts every device of the request, also those whose scripts start after the first
// script has reached it.
TEST_F(UpgradeTest, AScriptAtTheBarrierBeforeItsPeersStartStillWaitsForThem)
{
    // Forces the order under test: without it dev-2 might start before dev-1 arrives, and a
    // barrier that counts only started scripts would pass unnoticed.
    board->MakeLaterHostsAfterTheBarrierOf("dev-1");
    board->Plan("dev-1", {{Step::Wait, "", 30}});
    board->Plan("dev-2", {{Step::Hold, "peer"}});
    ASSERT_TRUE(Upgrade({"dev-1", "dev-2"}));
    ASSERT_TRUE(WaitFor([&] { return !board->Barrier("dev-1").empty(); }));
    // A barrier that missed the peer lets dev-1 pass at once.
    EXPECT_FALSE(WaitFor([&] { return board->Barrier("dev-1") != std::vector<std::string>{"waiting"}; },
                         std::chrono::milliseconds(300)));
    // Still unfinished after the pause, so dev-1 is held by the barrier and has not merely been
    // slow to record its answer.
    EXPECT_FALSE(board->Finished("dev-1"));
    board->Release("peer");
    ASSERT_TRUE(WaitFor([&] { return AllDone(); }));
    // The same wait that was open before the release has passed; no second entry was added.
    EXPECT_EQ(board->Barrier("dev-1"), std::vector<std::string>{"passed"});
}

TEST_F(UpgradeTest, ScriptReportsAreCompactSortedJson)
{
    // An Update step carries a message and a progress number, an Error step only a text. The
    // quotes in that text show that the report escapes them while the log keeps them as they are.
    board->Plan("dev-u", {{Step::Update, "Flashing", 50}, {Step::Error, "Device said \"no\""}});
    ASSERT_TRUE(Upgrade({"dev-u"}));
    ASSERT_TRUE(WaitFor([&] { return AllDone(); }));
    EXPECT_THAT(Reports(), ElementsAre(R"({"device_id":"dev-u","message":"Flashing","progress":50})",
                                       R"({"device_id":"dev-u","error":"Device said \"no\""})"));
    // The request id differs from run to run, so the text before it and the text after it are
    // matched separately.
    EXPECT_TRUE(Mentions("CRITICAL FWUPGRADE: Failed with error: Device said \"no\" for reqId: "));
    EXPECT_TRUE(Mentions(" deviceId: dev-u status: 4"));
    EXPECT_TRUE(NoRequestFolder());
}

// Every failure reports to each device, removes the request's folder and frees its devices.
TEST_F(UpgradeTest, EveryFailureReportsRemovesTheFolderAndCompletes)
{
    // One way to fail: arrange breaks a single thing, url replaces the good package when it is not
    // empty, and error is the text each device must hear.
    struct Row {
        std::string name;
        std::function<void()> arrange;
        std::string url;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"bad signature", [this] { WritePackage(folder / "pkg.zip", false); }, "", "Validation Error"},
        {"not a zip", [this] { TestSupport::WriteFile(folder / "pkg.zip", "not a zip"); }, "", "Invalid Firmware File"},
        {"unknown scheme", [] {}, "gopher://example/pkg.zip", "Invalid file url or unhandled scheme"},
        {"no signature settings",
         [this] {
             auto settings = Settings();
             settings.erase("/gateway/crypto/publickey");
             UseTree(settings);
         },
         "", "Validation Error"},
        {"no data path",
         [this] {
             auto settings = Settings();
             settings.erase("/gateway/datapath");
             UseTree(settings);
         },
         "", "Data path not available"},
        {"unreadable script", [this] { board->Unreadable("dev-f"); }, "", "Failed to Read File"},
        {"unsafe device id", [] {}, "", "Invalid device id"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> guard(reportLock);
            reports.clear();
        }
        // Settings and package are made good again before arrange breaks its one thing, so that no
        // row inherits the damage of the row before.
        UseTree(Settings());
        WritePackage(folder / "pkg.zip");
        row.arrange();
        // Chosen by the row's name, so renaming that row here or above would turn it into a plain
        // dev-f request.
        const std::string device = row.name == "unsafe device id" ? "../dev-f" : "dev-f";
        // Accepted even though it is bound to fail: these errors arrive as reports and not as a
        // refusal.
        ASSERT_TRUE(Upgrade({device}, row.url));
        ASSERT_TRUE(WaitFor([&] { return AllDone(); }));
        // Built with the JSON library rather than typed out, because device and error change with
        // the row.
        EXPECT_THAT(Reports(), ElementsAre(JsonToString(
                                   [&] {
                                       Json::Value report;
                                       report["device_id"] = device;
                                       report["error"] = row.error;
                                       return report;
                                   }(),
                                   0)));
        EXPECT_TRUE(NoRequestFolder());
        // The device is free again.
        EXPECT_TRUE(Upgrade({"dev-f"}));
        // The second request may fail as well and report again, so it has to end before the next
        // row clears the list.
        ASSERT_TRUE(WaitFor([&] { return AllDone(); }));
    }
    // An unsafe identifier never reached a host.
    for (const auto& started : board->Started())
        EXPECT_EQ(started, "dev-f");
}

// A forged package costs the disk its manifest and signature, however large its other entries.
TEST_F(UpgradeTest, AnUnsignedBombIsRefusedHavingWrittenOnlyItsManifestAndSignature)
{
    const std::string manifest = Manifest(Md5(kScript), "[]");
    const std::string forged = Key().Sign(manifest + " ");
    // The 64,000,000 zero bytes come first, so unpacking in archive order would write them before
    // it reached the manifest. Deflated, they take little room in the zip.
    WriteZip(folder / "bomb.zip", {{"zeros.bin", std::string(64 * 1000 * 1000, '\0')},
                                   {"upgrade.js", kScript},
                                   {"Manifest.json", manifest},
                                   {"Manifest.json.sig", forged}});
    // The start value cannot be a real total, so a callback that never ran fails the comparison
    // below.
    std::atomic<uint64_t> writtenAtFailure{UINT64_MAX};
    ASSERT_TRUE(QNXGW_FWUprade({"dev-b"}, "file://" + (folder / "bomb.zip").string(), [&](std::string report) {
        // The report comes before the request's folder is removed.
        uint64_t total = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(RequestsFolder()))
            if (entry.is_regular_file())
                total += entry.file_size();
        // Stored before the report is added, and atomic because the callback need not run on the
        // test's thread.
        writtenAtFailure = total;
        std::lock_guard<std::mutex> guard(reportLock);
        reports.push_back(std::move(report));
    }));
    ASSERT_TRUE(WaitFor([&] { return AllDone(); }));
    EXPECT_THAT(Reports(), ElementsAre(R"({"device_id":"dev-b","error":"Validation Error"})"));
    // An exact sum: one more file in the request's folder, even a copy of the archive, would make
    // it larger.
    EXPECT_EQ(writtenAtFailure.load(), manifest.size() + forged.size());
    EXPECT_TRUE(board->Started().empty());
    EXPECT_TRUE(NoRequestFolder());
}

TEST_F(UpgradeTest, TheFolderIsGoneBeforeTheCompletionRuns)
{
    auto machine = std::make_shared<UpgradeStateMachine>();
    // A raw pointer, because a shared one inside the machine's own completion could keep the
    // machine alive for good.
    const UpgradeStateMachine* raw = machine.get();
    std::promise<std::filesystem::path> seen;
    // No progress function: the request still runs and ends the same way.
    machine->Start({"dev-c"}, PackageUrl(), nullptr, [&] {
        seen.set_value(std::filesystem::exists(raw->DownloadFolder()) ? raw->DownloadFolder()
                                                                      : std::filesystem::path());
    });
    // Gives up the test's own reference, so the running request has to keep the machine alive
    // until the completion has been called.
    machine.reset();
    auto result = seen.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Empty means that the folder was gone; otherwise the failure prints the path that was left
    // behind.
    EXPECT_EQ(result.get(), std::filesystem::path());
    EXPECT_TRUE(Mentions("INFO FWUPGRADE: removing "));
    EXPECT_THAT(board->Started(), ElementsAre("dev-c"));
}

TEST_F(UpgradeTest, RequestsOverTheCapOrOutsideTheGatewaysLifeAreRefused)
{
    auto settings = Settings();
    // The limit changes after SetUp() has started the gateway, so it has to take effect on a
    // running one. It is inclusive: 3 devices are refused, 2 accepted.
    settings["/gateway/upgrade/maxdevices"] = "2";
    UseTree(settings);
    EXPECT_FALSE(Upgrade({"dev-1", "dev-2", "dev-3"}));
    EXPECT_TRUE(Logged("WARNING FWUPGRADE: request refused: 3 devices, at most 2"));
    EXPECT_TRUE(Upgrade({"dev-1", "dev-2"}));
    ASSERT_TRUE(WaitFor([&] { return AllDone(); }));

    // Called with no request running, so the refusal that follows can only come from the gateway
    // being down.
    QNXGW_DeInit();
    EXPECT_FALSE(Upgrade({"dev-1"}));
    EXPECT_TRUE(Logged("WARNING FWUPGRADE: request refused: the gateway is not started"));
    EXPECT_EQ(GatewayIoContext(), nullptr);
}

// The steps of the script stage wait for the I/O context, which no thread runs yet.
class UpgradeBeforeIoTest : public UpgradeTest {
protected:
    bool RunsIo() const override { return false; }
};

TEST_F(UpgradeBeforeIoTest, ALocalPackageIsValidatedBeforeTheEntryReturns)
{
    // Returns with the signature already checked, as the log line below shows, although no thread
    // runs the context.
    ASSERT_TRUE(Upgrade({"dev-l"}));
    EXPECT_TRUE(Logged("INFO FW Signature verification successful"));
    EXPECT_TRUE(board->Started().empty());
    // Busy before its script has started.
    EXPECT_FALSE(Upgrade({"dev-l"}));
    // From here on the queued script stage can run; TearDown() joins the thread.
    StartIo();
    ASSERT_TRUE(WaitFor([&] { return AllDone(); }));
    EXPECT_THAT(board->Started(), ElementsAre("dev-l"));
    EXPECT_TRUE(NoRequestFolder());
}

TEST_F(UpgradeTest, InitKeepsTheLastContext)
{
    boost::asio::io_context other;
    QNXGW_Init(nullptr, tree.get(), other);
    EXPECT_EQ(GatewayIoContext(), &other);
    // Puts the fixture's context back before the local one goes out of scope, so that the gateway
    // does not keep a pointer to a destroyed object.
    QNXGW_Init(nullptr, tree.get(), io);
    EXPECT_EQ(GatewayIoContext(), &io);
}
