// The firmware gateway against simulated loudspeakers on loopback TLS: files sent through the
// transfer queue, and firmware requests from the model control facade through the bridge to the
// real gateway, run by the tests' scripted host or by the real script host.

#include "facadesimulator.h"

#include "gateway_testsupport/package_fixture.h"
#include "gateway_testsupport/packagepeer.h"
#include "gateway_testsupport/scripthostdouble.h"

#include "gateway/abslog.h"
#include "gateway/configmanager.h"
#include "gateway/filetransferqueue.h"
#include "gateway/gatewayentry.h"
#include "gateway/scripthost/devicedirectory.h"
#include "gateway/scripthost/scriptvm.h"
#include "gateway_bridge/firmwaregatewayadapter.h"

#include "cloudupdate/cloud_update_handler.h"
#include "cloudupdate/facadefirmwareupgrader.h"
#include "cloudupdate/networkaccessmanager.h"
#include "cloudupdate_testsupport/httppeer.h"
#include "controlapi/caslogging.h"
#include "controlapi/controlapiserver.h"
#include "controlapi_testsupport/qttestsupport.h"
#include "devicesim/simulateddevice.h"
#include "files/url_opener.h"
#include "testsupport/linecapture.h"
#include "testsupport/qttestapp.h"
#include "testsupport/testcertificates.h"

#include <QSslConfiguration>

#include <json/reader.h>

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using TestSupport::WaitFor;

// The bytes of a test file: different at every offset of a long period.
std::string FileBytes(std::size_t size, char seed)
{
    // The string has its full length from the start, so the loop can assign by index. A size of
    // zero gives an empty string.
    std::string bytes(size, '\0');
    // 251 is prime and does not divide 131, so 251 offsets in a row get 251 different bytes before
    // the pattern repeats. With the seed 'a' (97), offset 0 gives 97, offset 1 gives 97 + 131 =
    // 228 and offset 2 gives 97 + 262 % 251 = 108. Blocks that are swapped, lost or doubled
    // therefore show up in a comparison, unless they shift the content by a multiple of 251.
    // Another seed gives other content from the first byte on.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + (i * 131) % 251);
    return bytes;
}

// What one call of the function made by Recorder() was told about a finished or failed transfer.
// The order of these entries in the results is the order in which the queue reported the ends.
struct Result {
    std::string device;
    std::string localPath;
    bool ok = false;
    std::string message;
};

// Brings the simulated loudspeakers, the bridge and its driver up with the program's own gateway,
// and hands a test over only when every device is connected by TLS. The gateway's log and the
// transfer results are collected in members, which tests poll through Logged() and Results().
class GatewayOnSimulatorTest : public FacadeTest::FacadeOnSimulatorFixture {
protected:
    void SetUp() override
    {
        // The log is one object for the whole process, so what an earlier test left in it goes
        // first. The stream and the level are set before the base class starts anything, so that
        // lines written during start-up are captured too.
        WriteToAbsLog::GetInstance()->Reset();
        WriteToAbsLog::GetInstance()->SetConsoleStream(&log);
        WriteToAbsLog::GetInstance()->SetLevel(DEBUG);
        // Assigned ahead of the base SetUp, so that the value is in place when that runs.
        guidSeed = 1140;
        FacadeOnSimulatorFixture::SetUp();
        // A failed ASSERT in a helper only leaves the helper. This wrapper makes SetUp return as
        // well, so no TLS switch is tried on devices that were not found.
        ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
        StartTlsOnEveryDevice();
        // The switch to TLS goes on in the background after the call above, so the count is
        // polled. Every test body can rely on all the devices being encrypted by the time it runs.
        ASSERT_TRUE(WaitFor([this] { return EncryptedCount() == devices.size(); }, std::chrono::seconds(20)))
            << "the devices did not switch to TLS";
    }
    void TearDown() override
    {
        // The base goes down first while the log still has its stream, so lines written during the
        // shutdown land in a live object. The log is reset after that, because the stream is a
        // member of this fixture and ends with it.
        FacadeOnSimulatorFixture::TearDown();
        WriteToAbsLog::GetInstance()->Reset();
    }
    // The program's gateway in the bridge, before the driver starts.
    void BeforeFacade() override
    {
        ASSERT_TRUE(bridge->SetFirmwareGateway(std::make_shared<Veyra::FirmwareGatewayAdapter>()));
    }

    std::string MakeFile(const std::string& name, std::size_t size, char seed)
    {
        const auto path = folder / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned and given to a transfer.
        std::ofstream(path, std::ios::binary) << FileBytes(size, seed);
        return path.string();
    }
    // Where a device keeps what was put under this remote path.
    std::string Received(std::size_t device, const std::string& remote)
    {
        // A file that does not exist gives an empty text, not an error, because nothing can be
        // read from the failed stream. Comparing with non-empty expected bytes therefore also
        // proves that the file arrived.
        std::ifstream in(std::filesystem::path(devices[device].folder) / "files" / remote, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // The returned function holds a pointer to the fixture, so a test has to wait for the results
    // of the transfers it started before it ends. A transfer refused by Transfer() itself gives no
    // result to wait for.
    FileTransferQueue::ResultFunction Recorder()
    {
        return [this](const std::string& device, const std::string& localPath, bool ok, const std::string& message) {
            // The test's thread polls Results() while transfers are still ending, so the append
            // and the copy there take the same lock.
            std::lock_guard<std::mutex> guard(resultLock);
            results.push_back({device, localPath, ok, message});
            return true;
        };
    }
    // Returns a copy, so that a caller can walk through it while further results are still being
    // added.
    std::vector<Result> Results()
    {
        std::lock_guard<std::mutex> guard(resultLock);
        return results;
    }
    // Searches everything logged since SetUp, so a line from an earlier step of the same test also
    // counts. A test that repeats an action and needs the line of one particular round cuts the
    // log at a remembered length instead.
    bool Logged(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(resultLock);
        return log.str().find(text) != std::string::npos;
    }

    std::ostringstream log;
    // Not recursive: code that holds it must not call Results() or Logged(), which take it
    // themselves.
    std::mutex resultLock;
    std::vector<Result> results;
};

// What the script hosts look devices up in: every device the driver knows, online, with its class
// and version; one by its GUID; none for a GUID it does not know.
TEST_F(GatewayOnSimulatorTest, TheDirectoryHoldsTheDriversDevices)
{
    ASSERT_NE(DeviceDirectory::List(), nullptr);
    const std::vector<DeviceDirectory::Seen> known = DeviceDirectory::Known();
    for (const auto& device : devices) {
        SCOPED_TRACE(device.guid);
        const auto seen = std::find_if(known.begin(), known.end(),
                                       [&](const DeviceDirectory::Seen& entry) { return entry.guid == device.guid; });
        // Has to be an ASSERT: the lines below dereference the iterator, which is not allowed at
        // the end of the list.
        ASSERT_NE(seen, known.end());
        EXPECT_TRUE(seen->online);
        EXPECT_FALSE(seen->className.empty());
        EXPECT_FALSE(seen->version.empty());
        ASSERT_NE(seen->device, nullptr);
        EXPECT_EQ(DeviceDirectory::Find(device.guid), seen->device);
    }
    EXPECT_EQ(DeviceDirectory::Find("00000000-0000-4000-8000-000000000000"), nullptr);
}

TEST_F(GatewayOnSimulatorTest, TwoTransfersToOneDeviceArriveInTheirOrder)
{
    FileTransferQueue& queue = FileTransferQueue::GetInstance();
    // The first file is about 300 times the size of the second. If the two ran side by side, the
    // small one would very likely end first and the order of the results would show it.
    const std::string first = MakeFile("first.bin", 300 * 1024, 'a');
    const std::string second = MakeFile("second.bin", 1000, 'b');
    std::string error;
    ASSERT_TRUE(queue.Transfer(devices[0].guid, first, "first.bin", error, Recorder(), nullptr)) << error;
    // The second waits behind the first.
    ASSERT_TRUE(queue.Transfer(devices[0].guid, second, "second.bin", error, Recorder(), nullptr)) << error;
    // The count includes the transfer that is under way, not only those waiting behind it.
    EXPECT_EQ(queue.Pending(devices[0].guid), 2u);
    ASSERT_TRUE(WaitFor([&] { return Results().size() == 2; }, std::chrono::seconds(30)));
    const auto done = Results();
    EXPECT_EQ(done[0].localPath, first);
    EXPECT_TRUE(done[0].ok) << "[" << done[0].message << "]";
    EXPECT_EQ(done[1].localPath, second);
    EXPECT_TRUE(done[1].ok) << done[1].message;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both operands on a failure, here
    // 300 KiB of binary data each.
    EXPECT_TRUE(Received(0, "first.bin") == FileBytes(300 * 1024, 'a'));
    EXPECT_TRUE(Received(0, "second.bin") == FileBytes(1000, 'b'));
    EXPECT_EQ(queue.Pending(devices[0].guid), 0u);
}

// A queued transfer the device handle refuses to start (a remote path leaving the device's
// folder) fails, and so does everything queued behind it; the device's queue is empty after.
TEST_F(GatewayOnSimulatorTest, AQueuedTransferThatCannotStartFailsWithThoseBehindIt)
{
    FileTransferQueue& queue = FileTransferQueue::GetInstance();
    // Large enough to be still running while the next two are queued, so that the refused path is
    // met when its turn comes and not at the call.
    const std::string first = MakeFile("first.bin", 300 * 1024, 'g');
    const std::string escape = MakeFile("escape.bin", 100, 'h');
    const std::string last = MakeFile("last.bin", 100, 'i');
    std::string error;
    ASSERT_TRUE(queue.Transfer(devices[0].guid, first, "first.bin", error, Recorder(), nullptr)) << error;
    // Transfer() answers true even for the path that will be refused: it only queues behind the
    // running transfer. The refusal comes later, through the result function, and that is why
    // three results are awaited below.
    ASSERT_TRUE(queue.Transfer(devices[0].guid, escape, "../escape.bin", error, Recorder(), nullptr)) << error;
    ASSERT_TRUE(queue.Transfer(devices[0].guid, last, "last.bin", error, Recorder(), nullptr)) << error;
    ASSERT_TRUE(WaitFor([&] { return Results().size() == 3; }, std::chrono::seconds(30)));
    const auto done = Results();
    EXPECT_TRUE(done[0].ok);
    EXPECT_EQ(done[1].localPath, escape);
    EXPECT_FALSE(done[1].ok);
    EXPECT_EQ(done[1].message, "Send file to device failed");
    EXPECT_EQ(done[2].localPath, last);
    EXPECT_FALSE(done[2].ok);
    EXPECT_EQ(queue.Pending(devices[0].guid), 0u);
    // Received files lie in the device's "files" folder, so "../escape.bin" would resolve to the
    // folder above it. That is the place looked at here.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(devices[0].folder) / "escape.bin"));
}

TEST_F(GatewayOnSimulatorTest, AnOfflineDeviceIsNotFound)
{
    const std::string file = MakeFile("file.bin", 100, 'c');
    std::string error;
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    // A GUID without an online device is refused at the call itself: the error text is filled, no
    // queue entry is left behind and the result function is not called.
    EXPECT_FALSE(FileTransferQueue::GetInstance().Transfer(unknown, file, "file.bin", error, Recorder(), nullptr));
    EXPECT_EQ(error, "Online Device not found");
    EXPECT_TRUE(Logged("PutfileToDevice: device: " + unknown + " not found"));
    EXPECT_EQ(FileTransferQueue::GetInstance().Pending(unknown), 0u);
    EXPECT_TRUE(Results().empty());
}

// The library keeps one progress function for every transfer, the last installed; each device's
// percentages still reach the request of the device that reported them.
TEST_F(GatewayOnSimulatorTest, TwoDevicesProgressReachesTheRightRequest)
{
    FileTransferQueue& queue = FileTransferQueue::GetInstance();
    std::mutex lock;
    // A set, so that many reports from the same device count once and a single foreign GUID is
    // enough to make the check below fail.
    std::map<std::string, std::set<std::string>> heard; // request's device -> reporting GUIDs
    std::map<std::string, std::vector<int>> percents;
    // Makes one progress function per request, each filing what it hears under the request it was
    // made for. A report that reaches the wrong function is then visible as a foreign GUID under
    // that request.
    const auto progressOf = [&](const std::string& request) {
        // The request is copied because the parameter is a reference and ends with the outer call,
        // while the returned function lives as long as the transfer. The lock and the maps are
        // captured by reference and outlive the transfers, since the test waits for both results.
        return [&, request](const std::string& guid, const std::string& percent) {
            std::lock_guard<std::mutex> guard(lock);
            heard[request].insert(guid);
            percents[request].push_back(std::stoi(percent));
        };
    };
    const std::string a = MakeFile("a.bin", 2 * 1024 * 1024, 'd');
    const std::string b = MakeFile("b.bin", 2 * 1024 * 1024, 'e');
    std::string error;
    // Both transfers are started one right after the other, to different devices, so they overlap.
    // With 2 MiB in blocks of 16384 there are 128 blocks each, which leaves plenty of room for
    // reports from both to interleave.
    ASSERT_TRUE(queue.Enqueue(devices[0].guid, a, "a.bin", error, Recorder(), progressOf(devices[0].guid), 16384));
    ASSERT_TRUE(queue.Enqueue(devices[1].guid, b, "b.bin", error, Recorder(), progressOf(devices[1].guid), 16384));
    ASSERT_TRUE(WaitFor([&] { return Results().size() == 2; }, std::chrono::seconds(60)));
    for (const auto& result : Results())
        EXPECT_TRUE(result.ok) << result.device << " " << result.message;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& device : {devices[0].guid, devices[1].guid}) {
        // Exactly one GUID, the request's own: neither a missing report nor one from the other
        // device passes.
        EXPECT_THAT(heard[device], ::testing::ElementsAre(device));
        // Without this the range check below would pass for a device that reported nothing.
        ASSERT_FALSE(percents[device].empty()) << device;
        for (const int percent : percents[device])
            EXPECT_TRUE(percent >= 0 && percent <= 100) << percent;
    }
    EXPECT_TRUE(Received(1, "b.bin") == FileBytes(2 * 1024 * 1024, 'e'));
}

// A fractional percentage is cut to its whole part, in the report and in the log line. Told while
// a slow transfer (small blocks) to the device is still running.
TEST_F(GatewayOnSimulatorTest, AFractionalPercentageIsReportedAsItsWholePart)
{
    FileTransferQueue& queue = FileTransferQueue::GetInstance();
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> heard;
    const std::string file = MakeFile("slow.bin", 2 * 1024 * 1024, 'f');
    std::string error;
    // 2 MiB in blocks of 1024 makes 2048 blocks, against 128 with the 16384 used above. That keeps
    // the transfer running long enough for the probe below to find it in the queue.
    ASSERT_TRUE(queue.Enqueue(
        devices[0].guid, file, "slow.bin", error, Recorder(),
        [&](const std::string& guid, const std::string& percent) {
            std::lock_guard<std::mutex> guard(lock);
            heard.emplace_back(guid, percent);
        },
        1024));
    // The probe goes through the progress function of the device's current transfer, so the
    // transfer must not have ended yet. A transfer that finished early stops the test here with a
    // clear cause.
    ASSERT_EQ(queue.Pending(devices[0].guid), 1u);
    // The first argument selects the transfer whose function is called, the last is the GUID that
    // function is told. 42.9 must come out as "42", where rounding would give "43".
    queue.OnTransferProgress(devices[0].guid, 42.9, "probe.bin", "probe-guid");
    ASSERT_TRUE(WaitFor([&] { return Results().size() == 1; }, std::chrono::seconds(60)));
    std::lock_guard<std::mutex> guard(lock);
    // The transfer's own reports arrive in the same list, so the pair is looked for among them.
    // Its made-up GUID keeps it apart from those.
    EXPECT_THAT(heard, ::testing::Contains(std::make_pair(std::string("probe-guid"), std::string("42"))));
    EXPECT_TRUE(Logged("GUID : probe-guid File Name: probe.bin File transfer percentage : 42%"));
}

// The facade's firmware request reaches the real gateway: the package is validated, the device's
// script runs, and the device is busy until it completes.
TEST_F(GatewayOnSimulatorTest, TheFacadesUpgradeReachesTheGateway)
{
    GatewayTest::SigningKey key;
    const std::string script = "function main() {}\n";
    // The manifest carries the script's MD5 and an empty file list, and the signature is made over
    // exactly this manifest text. Changing the script or the manifest after this line would break
    // the package.
    const std::string manifest = GatewayTest::Manifest(GatewayTest::Md5(script), "[]");
    GatewayTest::WriteZip(
        folder / "pkg.zip",
        {{"upgrade.js", script}, {"Manifest.json", manifest}, {"Manifest.json.sig", key.Sign(manifest)}});
    Veyra::FwUpgradeConfiguration configuration;
    configuration.publicKey = key.PublicPem();
    configuration.dataPath = (folder / "data").string();
    ASSERT_TRUE(facade->SetfwUpgradeConfiguration(configuration));

    // Plays the script host for this test: the plan below decides what the "script" does, and the
    // content of upgrade.js is not run.
    GatewayTest::ScriptBoard board;
    const std::string device = devices[0].guid;
    // Has to be in place before the request, because the host starts by itself. The plan reports
    // 60 percent and then stops at the hold named "done" until the test releases it, which keeps
    // the device busy for as long as the test needs.
    board.Plan(device, {{GatewayTest::Step::Update, "Flashing", 60}, {GatewayTest::Step::Hold, "done"}});
    std::mutex lock;
    std::vector<std::string> reports;
    // Refers to locals of the test, so the test must not leave its body while the upgrade can
    // still report. The wait for Running() to reach 0 sees to that.
    const auto progress = [&](std::string report) {
        std::lock_guard<std::mutex> guard(lock);
        reports.push_back(std::move(report));
    };
    const std::string url = "file://" + (folder / "pkg.zip").string();
    ASSERT_TRUE(facade->FwUpgrade({device}, url, progress));
    // The second request below is only a fair check once the first is known to be running its
    // script on the device.
    ASSERT_TRUE(WaitFor([&] { return board.Started().size() == 1; }));
    EXPECT_FALSE(facade->FwUpgrade({device}, url, progress));
    EXPECT_TRUE(Logged("deviceId " + device + " already upgrading."));
    board.Release("done");
    ASSERT_TRUE(WaitFor([&] { return UpgradeRegistry::GetInstance().Running() == 0; }));
    std::lock_guard<std::mutex> guard(lock);
    // ElementsAre allows nothing more than the one planned report. The refused second request was
    // given the same progress function, so this also shows that it reported nothing.
    EXPECT_THAT(reports,
                ::testing::ElementsAre(R"({"device_id":")" + device + R"(","message":"Flashing","progress":60})"));
    // The folder may be absent or left empty, both are fine. The order of the two tests matters:
    // is_empty() throws for a path that does not exist, and the first operand keeps it from being
    // called then.
    EXPECT_FALSE(std::filesystem::exists(folder / "data" / "duridiv") &&
                 !std::filesystem::is_empty(folder / "data" / "duridiv"));
}

// A package whose script uses every native: sends its image, sets and reads a parameter, puts
// the loudspeaker into firmware update, sees it go offline and come back with the package's
// version, and reports by steps.
const char* const kUpgradeScript = R"(
CreateProgressStep(2, 'Sending');
CreateProgressStep(2, 'Flashing');
CheckProgress();
WriteToLog('upgrade started ' + GetDateTime() + ' resuming ' + Resuming());
require('helper.js');
if (!TransferFile('image.bin', 'image.bin', 60)) { ProgressEnd(false, 'transfer failed'); throw 'stop'; }
if (!SetValue('/configuration/device/location', helperLocation, 20)) { ProgressEnd(false, 'set failed ' + GetLastError()); throw 'stop'; }
if (GetValue('/configuration/device/location', 'string', 20) != helperLocation) { ProgressEnd(false, 'get failed'); throw 'stop'; }
if (!ExecuteCommand('getdevicestate', '', 5)) { ProgressEnd(false, 'getdevicestate'); throw 'stop'; }
if (CompareVersions('3.1.0', '2.4.1') != 1 || !Begins('3.1.0', '3') || !Contains('3.1.0', '.1.')) { ProgressEnd(false, 'texts'); throw 'stop'; }
MarkForResume();
CheckProgress();
if (!WaitForAll(60)) { ProgressEnd(false, 'barrier'); throw 'stop'; }
if (!ExecuteCommand('fwupdate', '3.1.0', 5)) { ProgressEnd(false, 'fwupdate'); throw 'stop'; }
if (!WaitForOffline(30)) { ProgressEnd(false, 'never offline'); throw 'stop'; }
if (!WaitForOnline(60)) { ProgressEnd(false, 'never online'); throw 'stop'; }
SendProgressToClient(95, 'Checking');
// The returned device's description may reach the gateway after its connection: asked again.
var upgraded = VersionCheck();
for (var round = 0; round < 20 && !upgraded; round++) { WaitForOffline(1); upgraded = VersionCheck(); }
ProgressEnd(upgraded, upgraded ? 'Upgraded' : 'version mismatch');
)";

// Adds signed packages and whole upgrade runs to the fixture. A test calls Configure() first,
// makes a package with MakePackage(), and starts it with Upgrade() or directly at the facade.
// Package and configuration agree because both take their key from Key().
class ScriptHostOnSimulatorTest : public GatewayOnSimulatorTest {
protected:
    // A signed package of the script, a helper it requires and an image, as a zip file.
    std::string MakePackage(const std::string& script, const std::string& name = "pkg.zip")
    {
        GatewayTest::SigningKey& signer = Key();
        // kUpgradeScript requires this helper and writes its variable to the device's location, so
        // the test looks for "upgraded-room" there afterwards.
        const std::string helper = "var helperLocation = 'upgraded-room';\n";
        const std::string image = FileBytes(200 * 1024, 'u');
        // The checksums are taken from the same strings that go into the zip below. A file added
        // to the zip alone would not be listed, and a script's require() of it would be refused.
        const std::string files = "[{\"name\": \"helper.js\", \"checksum\": \"" + GatewayTest::Md5(helper) +
                                  "\"}, {\"name\": \"image.bin\", \"checksum\": \"" + GatewayTest::Md5(image) + "\"}]";
        // The last argument is a piece of JSON put among the manifest's other members, which is
        // why it ends in a comma. The version in it is what the script's VersionCheck() compares
        // with the device, so it has to match the '3.1.0' that kUpgradeScript passes to fwupdate.
        const std::string manifest = GatewayTest::Manifest(GatewayTest::Md5(script), files,
                                                           "\"version\": \"3.1.0\", \"minversion\": \"1.0.0\", "
                                                           "\"classname\": [\"Speaker.A\"], ");
        // Whatever its origin, the script is stored as upgrade.js. The name of the zip is the
        // caller's, so that two packages can lie side by side, as good.zip and bad.zip do.
        GatewayTest::WriteZip(folder / name, {{"upgrade.js", script},
                                              {"helper.js", helper},
                                              {"image.bin", image},
                                              {"Manifest.json", manifest},
                                              {"Manifest.json.sig", signer.Sign(manifest)}});
        return (folder / name).string();
    }
    GatewayTest::SigningKey& Key()
    {
        // Made on first use and kept for the whole process, so that a package signed before or
        // after Configure() fits the configured public key.
        static GatewayTest::SigningKey key;
        return key;
    }
    // Has to run before the first request. It contains an ASSERT, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop when it fails.
    void Configure()
    {
        Veyra::FwUpgradeConfiguration configuration;
        configuration.publicKey = Key().PublicPem();
        configuration.dataPath = (folder / "data").string();
        ASSERT_TRUE(facade->SetfwUpgradeConfiguration(configuration));
    }
    // Runs one request to its end; the JSON reports it sent, in order.
    std::vector<Json::Value> Upgrade(const std::vector<std::string>& targets, const std::string& url)
    {
        // List and lock are shared with the progress function, so a report that comes after this
        // method has given up waiting still finds them alive.
        auto reports = std::make_shared<std::vector<std::string>>();
        auto reportLock = std::make_shared<std::mutex>();
        // EXPECT and not ASSERT here and below, because a fatal assertion can only be used in a
        // function that returns void.
        EXPECT_TRUE(facade->FwUpgrade(targets, url, [reports, reportLock](std::string report) {
            std::lock_guard<std::mutex> guard(*reportLock);
            reports->push_back(std::move(report));
        }));
        // Asked now and then, as the program's directed discovery asks: a loudspeaker back from its
        // restart is found again at once, not when the driver's own discovery next runs.
        EXPECT_TRUE(DiscoUntil([](const auto& done, auto limit) { return WaitFor(done, limit); }, port,
                               [] { return UpgradeRegistry::GetInstance().Running() == 0; },
                               std::chrono::seconds(240)));
        std::vector<Json::Value> parsed;
        std::lock_guard<std::mutex> guard(*reportLock);
        for (const auto& text : *reports) {
            Json::Value value;
            std::istringstream in(text);
            EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, nullptr)) << text;
            parsed.push_back(value);
        }
        return parsed;
    }
    // Reduces one device's reports to short texts that keep their order: a report with the message
    // "Flashing" and the progress 60 becomes "Flashing 60", a failure becomes "error " and its
    // text. The reports are const, so looking up a member that is missing gives a null value and
    // does not add one.
    static std::vector<std::string> Of(const std::vector<Json::Value>& reports, const std::string& device)
    {
        std::vector<std::string> texts;
        for (const auto& report : reports)
            if (report["device_id"].asString() == device)
                texts.push_back(report.isMember("error")
                                    ? "error " + report["error"].asString()
                                    : report["message"].asString() + " " + std::to_string(report["progress"].asInt()));
        return texts;
    }
};

// Once from a local file, once from an HTTPS package store on loopback (trusted through a
// certificate authority of the test's own).
TEST_F(ScriptHostOnSimulatorTest, ASignedPackageUpgradesTwoLoudspeakers)
{
    ASSERT_NO_FATAL_FAILURE(Configure());
    TestSupport::TestCertificateAuthority authority;
    const TestSupport::PemCertificate certificate = authority.Issue("127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    TestSupport::WriteFile(folder / "ca.pem", authority.CertificatePem());
    // OpenSSL takes its default trusted certificates from the file this variable names. It is set
    // before the first request, and thus before the download that needs it.
    setenv("SSL_CERT_FILE", (folder / "ca.pem").c_str(), 1);
    GatewayTest::PackagePeer store(&certificate);
    const std::string path = MakePackage(kUpgradeScript);
    store.Serve("pkg.zip", TestSupport::ReadFile(path));
    // The same package twice: round 1 brings the devices to version 3.1.0 from the file, round 2
    // applies it again from the store although they already have that version.
    const std::string sources[] = {"file://" + path, store.Url("/file/pkg.zip")};
    unsigned round = 0;
    for (const std::string& url : sources) {
        ++round;
        const auto reports = Upgrade({devices[0].guid, devices[1].guid}, url);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string guid = devices[i].guid;
            const auto texts = Of(reports, guid);
            // In order: the first step's end, the check, the end.
            const auto sending = std::find(texts.begin(), texts.end(), "Sending 60");
            const auto checking = std::find(texts.begin(), texts.end(), "Checking 95");
            // A text that was not found has the end iterator. If "Sending 60" is missing, the
            // comparison fails because nothing lies behind the end. If only "Checking 95" is
            // missing, the comparison holds, and the second condition catches it.
            EXPECT_TRUE(sending < checking && checking != texts.end()) << url << ::testing::PrintToString(texts);
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), "Upgraded 100") << url << ::testing::PrintToString(texts);
            EXPECT_TRUE(Received(i, "image.bin") == FileBytes(200 * 1024, 'u'));
            EXPECT_EQ(simulator->Device(i)->FirmwareVersion(), "3.1.0");
            // Counts up with the rounds, 1 and then 2, which proves that the second request really
            // updated the devices again. The version alone could not show it.
            EXPECT_EQ(simulator->Device(i)->FirmwareUpdates(), round);
            std::string location;
            ASSERT_TRUE(simulator->Device(i)->GetValue("/configuration/device/location", location, "string"));
            EXPECT_EQ(location, "upgraded-room");
            EXPECT_TRUE(Logged("FWUPGRADE :: WaitForOffline status: 1 for device: " + guid));
            EXPECT_TRUE(Logged("FWUPGRADE: WaitForOnline status: 1 for device: " + guid));
        }
    }
    // One request for two devices downloads the package once. The first round read a local file
    // and does not count here.
    EXPECT_EQ(store.Requests("/file/pkg.zip"), 1);
    unsetenv("SSL_CERT_FILE");
    // The gateway's log is printed only for a failed run, where it is the quickest way to see
    // which step of the script went wrong.
    if (HasFailure()) {
        std::lock_guard<std::mutex> guard(resultLock);
        std::cerr << log.str();
    }
}

// A script that runs away, requires a file its manifest does not list, or sends a file from
// outside its package fails its own device; an upgrade of the other device at the same time
// completes.
TEST_F(ScriptHostOnSimulatorTest, AFailingScriptEndsOnlyItsOwnDevice)
{
    ASSERT_NO_FATAL_FAILURE(Configure());
    // One step, then success: the last report for its device must be the text "fine" with 100
    // percent.
    const std::string good =
        MakePackage("CreateProgressStep(1, 'a'); CheckProgress(); ProgressEnd(true, 'fine');", "good.zip");
    // The first script never returns, so the host has to end it. The second asks for a file that
    // the package's manifest does not list. The third gets false from TransferFile() and reports
    // the failure itself.
    const char* const bad[] = {
        "while (true) {}",
        "require('secret.js');",
        "if (!TransferFile('../x', 'x', 5)) ProgressEnd(false, 'refused');",
    };
    for (const char* script : bad) {
        const std::string badUrl = "file://" + MakePackage(script, "bad.zip");
        auto reports = std::make_shared<std::vector<std::string>>();
        auto reportLock = std::make_shared<std::mutex>();
        // Both requests of a round share this recorder, so their reports mix in one list and are
        // told apart by the device's GUID. List and lock are new in each round, so a failure from
        // the previous script cannot satisfy a check.
        const auto recorder = [reports, reportLock](std::string report) {
            std::lock_guard<std::mutex> guard(*reportLock);
            reports->push_back(std::move(report));
        };
        ASSERT_TRUE(facade->FwUpgrade({devices[0].guid}, badUrl, recorder));
        ASSERT_TRUE(facade->FwUpgrade({devices[1].guid}, "file://" + good, recorder));
        // Covers both upgrades. The limit must be longer than the time the host grants the endless
        // script, or the first round would fail here.
        ASSERT_TRUE(WaitFor([&] { return UpgradeRegistry::GetInstance().Running() == 0; }, std::chrono::seconds(120)))
            << script;
        std::lock_guard<std::mutex> guard(*reportLock);
        // Only the beginning of the error report, up to the error's text, because that text
        // differs from script to script. It relies on device_id being written before error.
        const auto failureOf = [](const std::string& guid) { return R"({"device_id":")" + guid + R"(","error":)"; };
        EXPECT_THAT(*reports, ::testing::Contains(::testing::StartsWith(failureOf(devices[0].guid)))) << script;
        EXPECT_THAT(*reports, ::testing::Contains(R"({"device_id":")" + devices[1].guid +
                                                  R"(","message":"fine","progress":100})"))
            << script;
        EXPECT_THAT(*reports, ::testing::Not(::testing::Contains(::testing::StartsWith(failureOf(devices[1].guid)))))
            << script;
    }
    // The third script names "x" as the remote file. Nothing may have been written under that
    // name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(devices[0].folder) / "files" / "x"));
}

// The script host run by hand against a loudspeaker of the simulator: the deployment and firmware
// natives reach the device the bridge's driver found and holds over TLS.
class ScriptVMOnSimulatorTest : public GatewayOnSimulatorTest {
protected:
    static constexpr const char* kLocation = "/configuration/device/location";

    void SetUp() override
    {
        // The package folder below is a path in the base fixture's folder, and a failed start must
        // not be followed by the rest of this method.
        ASSERT_NO_FATAL_FAILURE(GatewayOnSimulatorTest::SetUp());
        package = folder / "package";
        std::filesystem::create_directories(package);
        // The gateway's identity, as the bridge configured it for the driver.
        ASSERT_EQ(ConfigManager::GetInstance()->GetGatewayGuid(), kGatewayGuid);
    }

    // Runs the script for the device to its end; what the callbacks heard, in order: "complete",
    // "error TEXT" or "update TEXT PERCENT".
    std::vector<std::string> Run(const std::string& script, const std::string& device,
                                 const std::string& version = "2.0.0")
    {
        // Each call runs in a new host, so variables, progress steps and the last error do not
        // carry over from one script to the next. What a script changed on the device does.
        auto heard = std::make_shared<std::vector<std::string>>();
        auto heardLock = std::make_shared<std::mutex>();
        const auto record = [heard, heardLock](std::string event) {
            std::lock_guard<std::mutex> guard(*heardLock);
            heard->push_back(std::move(event));
        };
        auto host = std::make_shared<ScriptVM>();
        // A fixed clock makes the answer of GetDateTime() predictable: 20240131T235959Z. It is set
        // before the script starts.
        host->clock = [] { return std::time_t(1706745599); }; // 2024-01-31 23:59:59 UTC
        // The callbacks are attached before ExecuteScript(), since the script runs on its own from
        // then on and an early event would be lost. Each holds its own copy of the recorder, and
        // with it the list and the lock.
        host->OnComplete([record] { record("complete"); })
            .OnError([record](const std::string& text) { record("error " + text); })
            .OnUpdate([record](const std::string& text, unsigned percent) {
                record("update " + text + " " + std::to_string(percent));
            });
        TestSupport::WriteFile(package / "upgrade.js", script);
        // Only the version is filled in: it is what VersionCheck() compares with the device.
        PackageManifest manifest;
        manifest.version = version;
        EXPECT_TRUE(host->ExecuteScript((package / "upgrade.js").string(), device, manifest, false));
        // "complete" is the last event of a failed script too, after its "error", so this one
        // condition ends the wait for both outcomes.
        const auto ended = [&] {
            std::lock_guard<std::mutex> guard(*heardLock);
            return !heard->empty() && heard->back() == "complete";
        };
        EXPECT_TRUE(WaitFor(ended, std::chrono::seconds(60))) << script;
        // The last callback comes from the host while it is still ending. The list is read only
        // when the host says it has finished, so no event can follow.
        EXPECT_TRUE(WaitFor([&] { return host->Finished(); }, std::chrono::seconds(10)));
        std::lock_guard<std::mutex> guard(*heardLock);
        return *heard;
    }
    // What an expression answers, reported by the script as a progress text.
    std::string Answer(const std::string& expression, const std::string& device, const std::string& version = "2.0.0")
    {
        // The parentheses make the whole expression evaluate first, and adding it to an empty text
        // turns booleans and numbers into text. The percentage is 1, a single digit, which the
        // cutting below depends on.
        const auto heard = Run("SendProgressToClient(1, '' + (" + expression + "));", device, version);
        // Expected are exactly two events, "update TEXT 1" and "complete". The length check keeps
        // the subtraction below from wrapping around: "update " and " 1" alone are 9 characters.
        // Anything else comes back in angle brackets with all the events, which matches no
        // expected answer and shows in the failure message.
        if (heard.size() != 2 || heard[0].rfind("update ", 0) != 0 || heard[0].size() < 9)
            return "<" + ::testing::PrintToString(heard) + ">";
        // "update Hall 1" has 13 characters, so 4 are taken from position 7: "Hall". An empty
        // answer gives "update  1" with 9 characters and an empty text.
        return heard[0].substr(7, heard[0].size() - 9); // without "update " and " 1"
    }
    // Asks the simulated device object itself and not through the driver, so it tells what the
    // device really holds even when its replies do not reach the gateway.
    bool DeviceHolds(std::size_t index, const std::string& path, const std::string& expected)
    {
        std::string text;
        return simulator->Device(index)->GetValue(path, text, "string") && text == expected;
    }

    std::filesystem::path package;
};

TEST_F(ScriptVMOnSimulatorTest, DeploymentNativesOnALoudspeaker)
{
    const std::string device = devices[0].guid;
    ASSERT_TRUE(simulator->SetValue(0, kLocation, "Hall", "string"));
    // The rows build on each other: the second sets "Foyer" and the third expects to read it back
    // after its own refused set. An empty log text is not checked. The version comparison goes by
    // numbers, so 1.2.3 is below 1.10.0 although it would sort after it as text. Begins() says
    // false for a number, and every text contains the empty one.
    const struct {
        const char* expression;
        const char* version; // the package's
        const char* answer;
        std::string logged;
    } rows[] = {
        {"GetValue('/configuration/device/location', 'string', 5)", "2.0.0", "Hall",
         "DEPLOY: Get command response: Hall"},
        {"SetValue('/configuration/device/location', 'Foyer', 5) + ' ' + "
         "GetValue('/configuration/device/location', 'string', 5)",
         "2.0.0", "true Foyer", "DEPLOY: Set command status: 1"},
        // Refused before anything is sent: the device keeps its value.
        {"SetValue('/configuration/device/location', 'Attic', 0) + ' ' + GetLastError() + ' ' + "
         "GetValue('/configuration/device/location', 'string', 5)",
         "2.0.0", "false Timeout value discrepancy Foyer", ""},
        {"SetValue('/configuration/device/location', 'Attic', 3601) + ' ' + GetLastError()", "2.0.0",
         "false Timeout value discrepancy", ""},
        // The device's design reports 2.4.1.0.
        {"VersionCheck()", "2.4.1", "true", "DEPLOY: Version check successful"},
        {"VersionCheck()", "3.1.0", "false", "DEPLOY: Version check failed, failed to upgrade fw"},
        {"CompareVersions('1.2.3', '1.10.0') + ' ' + Begins(5, '5') + ' ' + Contains('abc', '')", "2.0.0",
         "-1 false true", ""},
        {"GetDateTime()", "2.0.0", "20240131T235959Z", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Answer(row.expression, device, row.version), row.answer) << row.expression;
        if (!row.logged.empty()) {
            EXPECT_TRUE(Logged(row.logged)) << row.expression;
        }
    }
    // Neither set of "Attic", with the waits 0 and 3601, may have reached the device. Checked
    // before the scripts below, the last of which sets another value.
    EXPECT_TRUE(DeviceHolds(0, kLocation, "Foyer"));

    // Ends of a script that targets the loudspeaker, in order.
    const struct {
        // Two CheckProgress() calls give one report here, and "complete" follows success, a
        // reported failure and an uncaught exception alike.
        const char* script;
        std::vector<std::string> heard;
    } ends[] = {
        {"CreateProgressStep(10, 'copy'); CreateProgressStep(30, 'flash'); CheckProgress(); CheckProgress(); "
         "ProgressEnd(true, 'done');",
         {"update copy 40", "update done 100", "complete"}},
        {"ProgressEnd(false, 'bad flash');", {"error bad flash", "complete"}},
        {"SetValue('/configuration/device/location', 'Stage', 5); throw new Error('boom');",
         {"error Error: uncaught exception: 'Error: boom' at Line:1", "complete"}},
    };
    for (const auto& end : ends) {
        const auto heard = Run(end.script, device);
        // An ASSERT, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(heard.size(), end.heard.size()) << end.script << ::testing::PrintToString(heard);
        // Compared by their beginnings: the exception's text may go on after the line number.
        for (std::size_t i = 0; i < heard.size(); ++i)
            EXPECT_THAT(heard[i], ::testing::StartsWith(end.heard[i])) << end.script;
    }
    // The last script set the value before it threw. An exception ends the script but does not
    // undo what it has already done.
    EXPECT_TRUE(DeviceHolds(0, kLocation, "Stage"));
}

// An unknown GUID: nothing is sent, the script hears an empty text or false at once.
TEST_F(ScriptVMOnSimulatorTest, ADeviceTheDriverDoesNotKnowIsNotFound)
{
    // GetValue() has an empty answer here, which is a valid one for Answer() and not the bracketed
    // text of a run that went wrong.
    const struct {
        const char* expression;
        const char* answer;
        const char* logged;
    } rows[] = {
        {"SetValue('/configuration/device/location', 'x', 5)", "false",
         "DEPLOY: Set command failed. Online Device: nobody Not Found "},
        {"GetValue('/configuration/device/location', 'string', 5)", "",
         "DEPLOY: Get command failed. Device nobody not found"},
        {"VersionCheck()", "false", "DEPLOY: VersionCheck status: 0"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Answer(row.expression, "nobody"), row.answer) << row.expression;
        EXPECT_TRUE(Logged(row.logged)) << row.expression;
    }
}

// GetValue's wait comes from the leading number of its format text unless a valid third argument
// names one; 5 s when neither does. The device answers at once, so no wait runs out.
TEST_F(ScriptVMOnSimulatorTest, GetValueTakesItsWaitFromTheFormatText)
{
    const std::string device = devices[0].guid;
    ASSERT_TRUE(simulator->SetValue(0, kLocation, "Hall", "string"));
    // Spaces before the number are skipped and text after it is ignored, so ' 7 seconds' means 7.
    // Values of 0 or below in the text give the 5 s. A fractional third argument is cut, 2.5 to 2.
    // A third argument outside the range sets the last error, and the wait then falls back to the
    // text: 9 for '9', 5 for 'string'.
    const struct {
        const char* arguments;
        int seconds;
        const char* lastError;
    } rows[] = {
        {"'12'", 12, ""},
        {"'string'", 5, ""},
        {"'string', 30", 30, ""},
        {"' 7 seconds'", 7, ""},
        {"'-3'", 5, ""},
        {"'0'", 5, ""},
        {"'9', 2.5", 2, ""},
        {"'9', 3601", 9, "Timeout value discrepancy"},
        {"'string', 0", 5, "Timeout value discrepancy"},
    };
    for (const auto& row : rows) {
        const std::string call = std::string("GetValue('") + kLocation + "', " + row.arguments + ")";
        // The call stands left of GetLastError() and JavaScript evaluates from left to right, so
        // the error read is the one this call left. Without an error the answer is "Hall" with the
        // space still behind it.
        EXPECT_EQ(Answer(call + " + ' ' + GetLastError()", device), std::string("Hall ") + row.lastError) << call;
        // The wait cannot be seen in the answer, since the device replies at once. The log line is
        // where the chosen number shows.
        EXPECT_TRUE(Logged(std::string("DEPLOY: GetValue path: ") + kLocation + " For Device: " + device +
                           " And max wait duration(s): " + std::to_string(row.seconds)))
            << call;
    }
}

// Loudspeakers that never answer a request: every wait of a native ends by its own limit, and the
// time-out lines name the device.
class ScriptVMOnSilentSimulatorTest : public ScriptVMOnSimulatorTest {
protected:
    void SimulatorOptions(DeviceSim::Options& options) override { options.faults.dropReply = 1; }
};

TEST_F(ScriptVMOnSilentSimulatorTest, WaitsEndByTheirLimits)
{
    const std::string device = devices[0].guid;
    // Every row waits 1 second. The third has no third argument and takes it from its format text
    // '1'.
    const struct {
        const char* expression;
        const char* answer;
        std::string logged;
    } rows[] = {
        {"SetValue('/configuration/device/location', 'x', 1)", "false", "DEPLOY: Set command status: 0"},
        {"GetValue('/configuration/device/location', 'string', 1)", "", "DEPLOY: Get command timed out"},
        {"GetValue('/configuration/device/location', '1')", "", "DEPLOY: Get command timed out"},
        {"ExecuteCommand('devicestate', '', 1)", "false", "FWUPGRADE: Exec command status: 0"},
    };
    for (const auto& row : rows) {
        // Remembers where this row's part of the log begins. Two of the rows expect the same
        // time-out line, so a search through the whole log would let the second of them pass on
        // the line of the first.
        const std::size_t before = log.str().size();
        EXPECT_EQ(Answer(row.expression, device), row.answer) << row.expression;
        std::lock_guard<std::mutex> guard(resultLock);
        const std::string since = log.str().substr(before);
        EXPECT_NE(since.find(row.logged), std::string::npos) << row.expression << "\n" << since;
        EXPECT_NE(since.find("FWUPGRADE: Wait For Execution Timed out : Condition failed " + device), std::string::npos)
            << row.expression << "\n"
            << since;
    }
    EXPECT_FALSE(DeviceHolds(0, kLocation, "x")); // the set was swallowed unhandled
}

// A script meant for the gateway itself acts on its hub: the first native that needs the device
// re-targets it, says so in the log, and the hub takes the value.
class ScriptVMOnHubTest : public ScriptVMOnSimulatorTest {
protected:
    void SimulatorOptions(DeviceSim::Options& options) override
    {
        // With a single device the hub is devices[0], and it is the only one the gateway's script
        // could be turned to.
        options.count = 1;
        options.className = "tavrin.nimbrel.hub";
    }
};

TEST_F(ScriptVMOnHubTest, AScriptForTheGatewayActsOnItsHub)
{
    const std::string hub = devices[0].guid;
    // The rows run in order on the same hub: the first sets the location, and the others must find
    // it unchanged.
    const struct {
        const char* expression;
        const char* answer;
        const char* location; // the hub's afterwards
    } rows[] = {
        {"SetValue('/configuration/device/location', 'Hub room', 5)", "true", "Hub room"},
        {"GetValue('/configuration/device/location', 'string', 5)", "Hub room", "Hub room"},
        {"VersionCheck()", "true", "Hub room"},
    };
    for (const auto& row : rows) {
        const std::size_t before = log.str().size();
        // The script is started for the gateway's own GUID, which is not the hub's. The version
        // 2.4.1 is the one the simulated device already has, so VersionCheck() is expected to
        // agree.
        EXPECT_EQ(Answer(row.expression, kGatewayGuid, "2.4.1"), row.answer) << row.expression;
        EXPECT_TRUE(DeviceHolds(0, kLocation, row.location)) << row.expression;
        std::lock_guard<std::mutex> guard(resultLock);
        const std::string since = log.str().substr(before);
        // VersionCheck matches the hub by its class name and keeps the target it was given.
        const bool retargets = std::string(row.expression) != "VersionCheck()";
        // Compares found with expected, so the line must be present for the first two rows and
        // absent for the last. Only this row's part of the log is searched, where the line of an
        // earlier row cannot be found.
        EXPECT_EQ(since.find("DEPLOY: Updating Zorva device id to: " + hub) != std::string::npos, retargets)
            << row.expression << "\n"
            << since;
    }
}

// The version a simulated loudspeaker starts from is an option, and its discovery replies carry it.
// The page's way to new firmware: the package downloaded from an HTTPS store into the cache by
// the topic "CLOUD_UPDATER", then applied to two loudspeakers over TLS through the facade, the
// bridge and the gateway, with the progress pushed to the page until the first device succeeds.
TEST_F(ScriptHostOnSimulatorTest, TheCloudUpdateTopicAppliesADownloadedPackage)
{
    // The network classes, the web socket server and the waits below need a Qt application object,
    // so it is made first.
    CoreTest::EnsureGuiApp();
    TestSupport::LineCapture casLog;
    CASLogging::SetCasLogCallback([&](CASLogging::LogLevel, const std::string& message, const std::string&, int,
                                      const std::string&) { casLog.Add(message); });
    // The store, trusted through the test's own authority; the probe finds a loopback listener.
    TestSupport::TestCertificateAuthority authority;
    const TestSupport::PemCertificate certificate = authority.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
    // The default TLS configuration belongs to the whole process. The untouched copy is put back
    // at the end, so that later tests do not trust this test's authority.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(QSslCertificate(QByteArray::fromStdString(authority.CertificatePem())));
    // Takes effect for connections set up afterwards, so it comes before the network manager is
    // created and before the download.
    QSslConfiguration::setDefaultConfiguration(trusting);
    CloudTest::HttpPeer store(&certificate);
    QTcpServer probe;
    // Port 0 lets the system choose a free one, and serverPort() tells which. The listener has to
    // live as long as the handler may probe it.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    qputenv("MALVENT_INTERNET_PROBE", "127.0.0.1:" + QByteArray::number(probe.serverPort()));
    NetworkAccessManager network;

    // Works on a copy of the script. The quotes are part of the search, so the variable named
    // upgraded is not hit. The changed text is the message of the script's successful end, and the
    // page must receive it as the final status.
    std::string script = kUpgradeScript;
    script.replace(script.find("'Upgraded'"), std::string("'Upgraded'").size(), "'Success'");
    const std::string package = TestSupport::ReadFile(MakePackage(script));
    store.Serve("pkg.bnd", QByteArray::fromStdString(package));

    // Asks for the facade at each use instead of keeping a pointer from now.
    FacadeFirmwareUpgrader upgrader([this] { return facade.get(); });
    RecordingUrlOpener opener;
    CloudUpdateHandler& handler = CloudUpdateHandler::GetInstance();
    // The handler lives as long as the process, while the network manager, the upgrader and the
    // opener are locals of this test. Their pointers are taken back before the test returns.
    handler.SetNetworkAccessManager(&network);
    handler.SetFirmwareUpgrader(&upgrader);
    handler.SetInstallerOpener(&opener);
    handler.Initialize(ControlApiServer::GetInstance(), QString::fromStdString((folder / "app").string()), "1.10.0.62",
                       "1.10.0.61", {}, store.Url("/file/index.json").toString(), Key().PublicPem());

    ControlApiServer& server = ControlApiServer::GetInstance();
    server.SetModelInterface(std::make_unique<ControlApiTest::CountingModel>());
    const quint16 port = ControlApiTest::FreePort();
    server.Start((folder / "storage").string(), true, 0, "127.0.0.1", port, folder.string(), 2);
    ControlApiTest::TestClient client;
    // The server starts listening on its own time, and its log line is the sign that a client can
    // connect.
    const bool listening = ControlApiTest::WaitForQt(
        [&] { return casLog.Has("Server Listening on Port : ws://127.0.0.1:" + std::to_string(port)); });
    // Kept in a flag and not asserted here: a failed ASSERT would leave the test at once and skip
    // the cleaning up below. The flag is asserted after it.
    const bool connected = listening && client.Connect(port);
    // The page's messages for one download or one update, in order: the key is "downloadId" or
    // "updateId", the id its value. Replies to commands do not match, as they are not "publish"
    // messages.
    auto pushes = [&](const QString& key, const QString& id) {
        std::vector<QJsonObject> found;
        for (const QJsonObject& message : client.Messages()) {
            const QJsonObject body = message.value("data").toObject();
            if (message.value("topic") == QJsonValue("CLOUD_UPDATER") &&
                body.value("command") == QJsonValue("publish") && body.value(key).toString() == id)
                found.push_back(body);
        }
        return found;
    };
    // A failure ends the wait as well as success, so a broken run is seen at once and not after
    // the time limit. Only the last message counts, because those before it report progress.
    auto ended = [&](const QString& key, const QString& id) {
        const auto found = pushes(key, id);
        return !found.empty() && (found.back().value("complete").toBool() || found.back().value("failed").toBool());
    };
    // An empty object means that the reply has not come yet, which is how the wait below uses it.
    auto reply = [&](const QString& id) {
        for (const QJsonObject& message : client.Messages())
            if (message.value("commandId").toString() == id)
                return message;
        return QJsonObject();
    };
    // Taken from the very bytes the store serves. The download is checked against it, and the
    // update names the package by the same hash.
    const QString hash = QString::fromStdString(GatewayTest::Md5(package));
    if (connected) {
        client.Send(client.Request("CLOUD_UPDATER", "1",
                                   {{"command", "DOWNLOAD"},
                                    {"downloadId", "pkg"},
                                    {"bndUrl", store.Url("/file/pkg.bnd").toString()},
                                    {"fileHash", hash},
                                    {"downloadType", "FIRMWARE"}}));
        EXPECT_TRUE(ControlApiTest::WaitForQt([&] { return ended("downloadId", "pkg"); }));
        const auto download = pushes("downloadId", "pkg");
        EXPECT_FALSE(!download.empty() && download.back().value("failed").toBool());
        client.Send(client.Request(
            "CLOUD_UPDATER", "2",
            {{"command", "APPLY_FIRMWARE_UPDATE"},
             {"updateId", "fw"},
             {"fileHash", hash},
             {"guids", QJsonArray{QString::fromStdString(devices[0].guid), QString::fromStdString(devices[1].guid)}}}));
        EXPECT_TRUE(ControlApiTest::WaitForQt([&] { return !reply("2").isEmpty(); }));
        // This reply only says that the update was accepted. The upgrade itself runs on after it
        // and is followed through the pushes.
        EXPECT_EQ(reply("2").value("status").toInt(), 200);
        // Waits in a way that keeps Qt's event loop turning. The server and the client of this
        // test live on that loop, so a plain wait would hold up the pushes being waited for.
        const auto waitForQt = [](const auto& done, auto limit) { return ControlApiTest::WaitForQt(done, limit); };
        // Asked now and then, as the program does, so that the restarted loudspeakers are found again.
        EXPECT_TRUE(DiscoUntil(
            waitForQt, port, [&] { return ended("updateId", "fw"); }, std::chrono::seconds(240)));
        // The page hears the end once both loudspeakers have finished their own upgrade.
        EXPECT_TRUE(DiscoUntil(
            waitForQt, port, [] { return UpgradeRegistry::GetInstance().Running() == 0; }, std::chrono::seconds(240)));
    }
    // The server stops first, so that no further command can reach the handler while its helpers
    // are taken away.
    server.Stop();
    server.SetModelInterface(nullptr);
    handler.SetNetworkAccessManager(nullptr);
    handler.SetFirmwareUpgrader(nullptr);
    handler.SetInstallerOpener(nullptr);
    // The callback refers to the line capture, a local of this test, so it has to go before the
    // test returns.
    CASLogging::SetCasLogCallback({});
    QSslConfiguration::setDefaultConfiguration(before);
    qunsetenv("MALVENT_INTERNET_PROBE");
    ASSERT_TRUE(connected);

    // The client keeps the messages it received, so they can still be read after the server has
    // stopped.
    const auto applied = pushes("updateId", "fw");
    // At least one progress message and the end. An ASSERT, because front() and back() below need
    // a list that is not empty.
    ASSERT_GE(applied.size(), 2u);
    // Progress first, in whole percentages as text, then the one end, after both devices.
    EXPECT_EQ(applied.front().value("complete"), QJsonValue(false));
    // Written as i + 1 < size so that the last message is left out without subtracting from an
    // unsigned size.
    for (std::size_t i = 0; i + 1 < applied.size(); ++i)
        EXPECT_EQ(applied[i].value("failed"), QJsonValue(false)) << i;
    EXPECT_EQ(applied.back().value("status").toString(), "Success");
    EXPECT_EQ(applied.back().value("complete"), QJsonValue(true));
    EXPECT_EQ(applied.back().value("progress").toString(), "100");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(simulator->Device(i)->FirmwareVersion(), "3.1.0");
        EXPECT_EQ(simulator->Device(i)->FirmwareUpdates(), 1u);
    }
    // Both loudspeakers were upgraded from the one cached copy; applying the update did not
    // download it again.
    EXPECT_EQ(store.Count("/file/pkg.bnd"), 1);
    if (HasFailure()) {
        std::lock_guard<std::mutex> guard(resultLock);
        std::cerr << log.str();
    }
}

TEST(DeviceSimFirmwareVersion, TheStartingVersionIsTheOptions)
{
    TestSupport::TempFolder folder;
    // An empty version stands for "not given" and must lead to the version of the device's design.
    for (const std::string& version : {std::string("1.0.7"), std::string()}) {
        DeviceSim::Options options;
        options.count = 1;
        options.requestPort = 0;
        options.guidSeed = 1190;
        // Each round has its own folder, "sim1.0.7" and "sim", so the second simulator cannot pick
        // up what the first one stored.
        options.workFolder = (folder.Path() / ("sim" + version)).string();
        options.firmwareVersion = version;
        // Ends with the round, so the two simulators never run at the same time although they use
        // the same GUID seed.
        DeviceSim::Simulator simulator(options);
        std::string error;
        ASSERT_TRUE(simulator.Start(error)) << error;
        const std::string expected = version.empty() ? "2.4.1.0" : version; // the design's own
        EXPECT_EQ(simulator.Device(0)->FirmwareVersion(), expected);
        Json::Value mirrored;
        // The version must also be in the device's storage under its path, since a reader of that
        // path should get the same answer as FirmwareVersion().
        ASSERT_EQ(simulator.Device(0)->Storage().GetValueForPath("/configuration/device/version", "variant", mirrored),
                  Quenta::IStorage::PathOk);
        EXPECT_EQ(mirrored.asString(), expected);
    }
}

} // namespace
