// DOWNLOAD_EVENT_LOGS end to end: a page asks the file management handler on the real control API
// server, whose model slot holds the facade on simulated loudspeakers connected over loopback TLS;
// the device log manager reads each device's log into its CSV file, and the handler offers one
// file, a zip archive or a combined file in the scripted "Save Log" dialog.

#include "facadesimulator.h"

#include "app/devicelogdownloads.h"
#include "controlapi_testsupport/pushserverfixture.h"
#include "devicesim/simulateddevice.h"
#include "files/dialogreplies.h"
#include "files/file_dialogs.h"
#include "files/filemanagementhandler.h"
#include "files/qtfilesysteminterface.h"
#include "modelclient/devicelogs/devicelogmanager.h"
#include "utils/loadangularview.h"

#include "devicelogstore/logstore/logcsv.h"

#include "testsupport/freeport.h"
#include "testsupport/qttestapp.h"

#include <QJsonArray>

#include "testsupport/ziparchive.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

namespace fs = std::filesystem;
using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using PushTest::UpdatesOf;

namespace {

// Goes through a narrow UTF-8 string, so a path built with std::filesystem can be compared with,
// or handed to, the Qt side of the handler.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// The archive's entries by name, with their bytes.
std::map<std::string, std::string> ReadZip(const fs::path& path)
{
    const TestSupport::ArchiveEntries entries = TestSupport::ReadArchive(path);
    // Building a map from the range keeps one entry per name, so two archive members with the same
    // name would collapse into one. The size checks in the tests therefore also catch a name that
    // was used twice.
    return {entries.begin(), entries.end()};
}

// Counts occurrences by restarting one character after each hit, so overlapping matches count too:
// "aa" is found twice in "aaa". The tests use it with whole row texts and with the CSV header,
// which cannot overlap themselves.
std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Fixture shared by the download tests: it puts four simulated loudspeakers, the bridge, the
// facade, the log manager, the file handler and one connected page in a single process. Devices 0
// to 2 live in the rig's simulator and device 3 in the twin, and that index is used alike for
// devices, keys, AddRow and Download. A test queues a dialog answer, calls Download, waits with
// Finished, and then inspects the written file.
class EventLogDownloadOnSimulator : public TestSupport::WorkingFolderTest, public FacadeTest::SimulatorRig {
protected:
    // Builds from the devices upwards: simulators, bridge and log manager, facade, file handler,
    // then the server, and the page last. The server starts after its model, log manager and topic
    // handler are in place, so the first request already finds them.
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        CoreTest::EnsureGuiApp();
        PushTest::TopicHandler("FILE_MANAGEMENT");
        DeviceSim::Options options;
        options.count = 3;
        options.workFolder = (folder / "sim").string();
        options.guidSeed = 7100;
        options.requestPort = 0;
        ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
        // A fourth loudspeaker of the same model and name as the first, elsewhere on loopback.
        DeviceSim::Options twinOptions = options;
        twinOptions.count = 1;
        twinOptions.baseAddress = "127.0.0.40";
        twinOptions.guidSeed = 7200;
        twinOptions.workFolder = (folder / "twin").string();
        twin = std::make_unique<DeviceSim::Simulator>(twinOptions);
        std::string error;
        ASSERT_TRUE(twin->Start(error)) << error;
        // The twin becomes devices[3]. From here devices.size() is 4, which the later waits for
        // encryption and the loop over keys rely on.
        devices.push_back(twin->Devices().front());
        // Precondition of the test with two devices of one name: without equal names no file name
        // would clash and no suffix would be needed.
        ASSERT_EQ(devices[3].name, devices[0].name);

        MakeBridge();
        // The manager gets raw pointers into the bridge, so the bridge has to outlive it; TearDown
        // resets them in that order.
        logManager = Veyra::DeviceLogManagerImpl::Create(bridge.get(), bridge.get(), bridge.get(), nullptr);
        auto owned = std::make_unique<veyraInterface>(*bridge);
        // Keeps a borrowed pointer before ownership moves to the server. It stays usable until
        // TearDown takes the model out of the server's slot.
        facade = owned.get();
        ASSERT_TRUE(ConfigureGateway(*facade));
        FollowDiscovery(*facade);
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.SetModelInterface(std::move(owned));
        server.SetDeviceLogManager(logManager);

        dataPath = folder / "data";
        documentsPath = folder / "documents";
        auto* files = new QtFileSystemInterface(Q(dataPath), Q(documentsPath), nullptr);
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        // The scripted dialogs are moved into the file system interface on the next line; this
        // borrowed pointer is how tests queue answers and read the recorded calls.
        dialogs = scripted.get();
        files->setFileDialogs(std::move(scripted));
        handler = std::make_unique<FileManagementHandler>(ControlApiServer::GetInstance(), Q(dataPath),
                                                          Q(documentsPath), files, &view, nullptr, nullptr, nullptr);
        handler->SetDeviceLogDownloads(std::make_shared<FacadeDeviceLogDownloads>());
        PushTest::RouteTo(PushTest::TopicHandler("FILE_MANAGEMENT"), *handler);

        const quint16 serverPort = ControlApiTest::FreePort();
        server.Start((folder / "storage").string(), true, 0, "127.0.0.1", serverPort, folder.string(), 2);
        ASSERT_TRUE(bridge->IsRunning());
        driverPort = TestSupport::FreeLoopbackPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", driverPort));
        // Connecting comes before TLS: the devices are first found and connected, then switched
        // over, and the page is created once the encrypted count has reached all four.
        ASSERT_TRUE(DiscoUntil([](const auto& done, std::chrono::seconds limit) { return WaitForQt(done, limit); },
                               driverPort, [this] { return AllConnected(); }))
            << "the bridge did not find and connect every device";
        StartTlsOnEveryDevice();
        ASSERT_TRUE(WaitForQt([&] { return EncryptedCount() == devices.size(); }, std::chrono::seconds(20)))
            << "not every device went over to TLS";
        page = std::make_unique<TestClient>();
        ASSERT_TRUE(page->Connect(serverPort));
        for (std::size_t i = 0; i < devices.size(); ++i) {
            Veyra::CNetDeviceInfo info;
            ASSERT_TRUE(facade->GetNetDeviceInfo(devices[i].guid, info));
            // Built from what the facade reports, not from the simulator's own data, because the
            // expected file names must match what the program knows of each device.
            keys.push_back(info.model + " - " + info.name);
        }
    }

    // Also runs when a fatal assertion stopped SetUp halfway, so each step has to cope with
    // members that were never set. The order is the reverse of use: page, server, handler, facade,
    // log manager, bridge, and the simulators after them.
    void TearDown() override
    {
        page.reset();
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.Stop();
        // Clears the route before the handler is destroyed, so the topic no longer refers to an
        // object that is gone.
        PushTest::TopicHandler("FILE_MANAGEMENT").Set({});
        handler.reset();
        // Null when SetUp ended before the facade was made.
        if (facade)
            facade->DisconnectAllEndpoints();
        server.SetModelInterface(nullptr); // the facade goes before its bridge
        // The server shares ownership of the manager, so its reference is dropped here and the
        // fixture's own below; both must go before the bridge whose pointers the manager holds.
        server.SetDeviceLogManager(nullptr);
        facade = nullptr;
        logManager.reset();
        bridge.reset();
        twin.reset();
        simulator.reset();
        CoreTest::Pump();
        TestSupport::WorkingFolderTest::TearDown();
    }

    // Index 3 maps to the twin's device 0, since the twin numbers its single device from zero.
    bool AddRow(std::size_t index, const std::string& event)
    {
        return index < 3 ? simulator->AddLogRow(index, 3, "System", event) : twin->AddLogRow(0, 3, "System", event);
    }

    // Sends the download and returns its reply; the final push arrives later.
    QJsonObject Download(const QString& requestId, const std::vector<std::size_t>& which, bool consolidated)
    {
        QJsonArray guids;
        for (std::size_t index : which)
            guids.append(QString::fromStdString(devices[index].guid));
        return page->Ask("FILE_MANAGEMENT", "download-" + requestId,
                         {{"command", "DOWNLOAD_EVENT_LOGS"},
                          {"requestId", requestId},
                          {"deviceGuids", guids},
                          {"consolidated", consolidated}});
    }
    // The download's pushes once its final one came.
    std::vector<QJsonObject> Finished(const QString& requestId)
    {
        std::vector<QJsonObject> mine;
        // The result of the wait is ignored: on a timeout the pushes collected so far are
        // returned, perhaps none, and ExpectOutcome then reports the failure.
        WaitForQt(
            [&] {
                // Each poll reads the page's whole list of updates again, so the previous round's
                // matches must go or they would be counted twice.
                mine.clear();
                // Filtering by request id is what lets two downloads run side by side and still be
                // judged separately.
                for (const QJsonObject& push : UpdatesOf(*page, "DOWNLOAD_EVENT_LOGS_UPDATE"))
                    if (push.value("requestId") == requestId)
                        mine.push_back(push);
                return !mine.empty() && mine.back().value("complete").toBool();
            },
            std::chrono::seconds(40));
        return mine;
    }
    static void ExpectOutcome(const std::vector<QJsonObject>& pushes, bool failed, bool canceled)
    {
        // A fatal failure here leaves this helper but not the calling test; it guards the call to
        // back() on an empty vector.
        ASSERT_FALSE(pushes.empty());
        const QJsonObject last = pushes.back();
        EXPECT_EQ(last.value("complete"), true);
        // Progress ends at 1.0 whatever the outcome, so a failed or cancelled download also fills
        // its bar; the two flags tell the cases apart.
        EXPECT_EQ(last.value("progress").toDouble(), 1.0);
        EXPECT_EQ(last.value("failed").toBool(), failed) << last.value("message").toString().toStdString();
        EXPECT_EQ(last.value("canceled").toBool(), canceled);
        // Covers the pushes before the last one: with three pushes it checks 0 and 1, with a
        // single push it checks nothing.
        for (std::size_t i = 0; i + 1 < pushes.size(); ++i) {
            EXPECT_EQ(pushes[i].value("complete"), false);
            EXPECT_GE(pushes[i].value("progress").toDouble(), 0.0);
            EXPECT_LE(pushes[i].value("progress").toDouble(), 1.0);
        }
    }
    // The time stamp of the download's file names, from the dialog's proposed name.
    static std::string Stamp(const QString& proposed)
    {
        // Proposed names come in two forms. "Device Logs - " and "Combined Device Logs - " contain
        // this marker, while a single device's "Device Log - " does not and is found by the search
        // for "Log - ", whose six characters explain the 6 below. The stamp is the 19 characters
        // that follow.
        const QString marker = QStringLiteral("Logs - ");
        const qsizetype at = proposed.indexOf(marker);
        const qsizetype log = proposed.indexOf(QStringLiteral("Log - "));
        return (at >= 0 ? proposed.mid(at + marker.size()) : proposed.mid(log + 6)).left(19).toStdString();
    }
    std::vector<ScriptedFileDialogs::Call> SaveDialogs() const { return dialogs->calls(); }
    // True as well when the parent folder was never created, so it says that nothing is left
    // behind, not that a work folder once existed.
    bool WorkFoldersGone() const
    {
        return !fs::exists(dataPath / "log_downloads") || fs::is_empty(dataPath / "log_downloads");
    }

    std::unique_ptr<DeviceSim::Simulator> twin;
    std::shared_ptr<Veyra::DeviceLogManagerImpl> logManager;
    veyraInterface* facade = nullptr;
    std::uint16_t driverPort = 0;
    fs::path dataPath;
    fs::path documentsPath;
    // Handed to the handler by address; it is declared before the handler and so outlives it.
    LoadAngularView view;
    ScriptedFileDialogs* dialogs = nullptr;
    std::unique_ptr<FileManagementHandler> handler;
    std::unique_ptr<TestClient> page;
    std::vector<std::string> keys; // model + " - " + name, per device
};

// One device, whether or not combining was asked: its CSV file is offered by itself under its own
// name, and written where the user chose, with the extension added.
TEST_F(EventLogDownloadOnSimulator, OneDeviceIsOfferedByItself)
{
    // Added once for both rounds. The second download must again show the row exactly once, so
    // reading the same log twice may not duplicate it.
    ASSERT_TRUE(AddRow(1, "Only row, of one"));
    for (const bool consolidated : {false, true}) {
        SCOPED_TRACE(consolidated ? "consolidated" : "separate");
        const fs::path target = folder / (consolidated ? "one-combined" : "one");
        // The answer is queued before the request because the dialog opens on its own while the
        // download runs. The target has no extension, which the file read below expects to be
        // added.
        dialogs->queueAnswer(Q(target));
        const QString id = consolidated ? "one-c" : "one-s";
        const QJsonObject reply = Download(id, {1}, consolidated);
        EXPECT_EQ(reply.value("status"), 200);
        EXPECT_EQ(reply.value("requestId"), id);
        ExpectOutcome(Finished(id), false, false);

        const auto call = SaveDialogs().back();
        EXPECT_EQ(call.caption, "Save Log");
        EXPECT_EQ(call.filter, "CSV (*.csv)");
        const std::string stamp = Stamp(call.folder);
        // The stamp is cut from the proposed name itself, so this comparison pins down the folder,
        // the key and the wording around it but not the time.
        EXPECT_EQ(call.folder.toStdString(), Q(documentsPath).toStdString() + "/" + keys[1] + " Device Log - " + stamp);
        const std::string csv = TestSupport::ReadFile(target.string() + ".csv");
        // rfind with position 0 can match at the very start alone, so this is a "starts with"
        // test.
        EXPECT_EQ(csv.rfind(std::string(Veyra::LogCsvHeader) + "\n", 0), 0u) << csv;
        EXPECT_EQ(CountOf(csv, "Only row, of one"), 1u) << csv;
        EXPECT_TRUE(WorkFoldersGone());
    }
}

TEST_F(EventLogDownloadOnSimulator, ThreeDevicesAreZippedUnderTheirOwnNames)
{
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(AddRow(i, "Row of device " + std::to_string(i)));
    const fs::path target = folder / "three.zip";
    dialogs->queueAnswer(Q(target));
    Download("zip", {0, 1, 2}, false);
    ExpectOutcome(Finished("zip"), false, false);

    const auto call = SaveDialogs().back();
    EXPECT_EQ(call.filter, "ZIP (*.zip)");
    // The entries inside the archive are looked up with the stamp of the archive's own proposed
    // name, so both must carry the same one.
    const std::string stamp = Stamp(call.folder);
    EXPECT_EQ(call.folder.toStdString(), Q(documentsPath).toStdString() + "/Device Logs - " + stamp);
    const auto entries = ReadZip(target);
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto entry = entries.find(keys[i] + " Device Log - " + stamp + ".csv");
        // Fatal, because the entry is dereferenced right after.
        ASSERT_NE(entry, entries.end()) << keys[i];
        EXPECT_EQ(entry->second.rfind(std::string(Veyra::LogCsvHeader), 0), 0u);
        // Checks each file against each row: device 1's file must hold "Row of device 1" once and
        // the rows of devices 0 and 2 not at all, which shows that no logs were mixed.
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_EQ(CountOf(entry->second, "Row of device " + std::to_string(j)), i == j ? 1u : 0u);
    }
    EXPECT_TRUE(WorkFoldersGone());
}

TEST_F(EventLogDownloadOnSimulator, ThreeDevicesCombinedUnderOneHeader)
{
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(AddRow(i, "Combined row " + std::to_string(i)));
    const fs::path target = folder / "combined.csv";
    dialogs->queueAnswer(Q(target));
    Download("combined", {0, 1, 2}, true);
    ExpectOutcome(Finished("combined"), false, false);

    const auto call = SaveDialogs().back();
    EXPECT_EQ(call.filter, "CSV (*.csv)");
    EXPECT_EQ(call.folder.toStdString(),
              Q(documentsPath).toStdString() + "/Combined Device Logs - " + Stamp(call.folder));
    const std::string csv = TestSupport::ReadFile(target);
    EXPECT_EQ(csv.rfind(std::string(Veyra::LogCsvHeader) + "\n", 0), 0u) << csv;
    // Three logs are joined, so a header copied along with each of them would give 3 here.
    EXPECT_EQ(CountOf(csv, std::string(Veyra::LogCsvHeader)), 1u) << csv;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(CountOf(csv, "Combined row " + std::to_string(i)), 1u) << csv;
}

TEST_F(EventLogDownloadOnSimulator, TwoDevicesOfOneNameTellTheSecondByASuffix)
{
    ASSERT_TRUE(AddRow(0, "First of the name"));
    ASSERT_TRUE(AddRow(3, "Second of the name"));
    const fs::path target = folder / "twins.zip";
    dialogs->queueAnswer(Q(target));
    Download("twins", {0, 3}, false);
    ExpectOutcome(Finished("twins"), false, false);

    const std::string stamp = Stamp(SaveDialogs().back().folder);
    const auto entries = ReadZip(target);
    const std::string first = keys[0] + " Device Log - " + stamp + ".csv";
    // Both names start from keys[0] since the devices share model and name. Device 3 comes second
    // in the request and gets " (2)", placed after the stamp and before the extension.
    const std::string second = keys[0] + " Device Log - " + stamp + " (2).csv";
    ASSERT_EQ(entries.size(), 2u);
    // Checked first because at() below would throw on a missing name.
    ASSERT_TRUE(entries.count(first) && entries.count(second)) << entries.begin()->first;
    EXPECT_EQ(CountOf(entries.at(first), "First of the name"), 1u);
    EXPECT_EQ(CountOf(entries.at(second), "Second of the name"), 1u);
}

TEST_F(EventLogDownloadOnSimulator, NoGuidsEndsFailedWithoutADialog)
{
    // Two rounds: the guid list missing altogether, then present but empty. Both are accepted with
    // 200 and fail through the push.
    for (const QJsonObject& data :
         {QJsonObject{{"command", "DOWNLOAD_EVENT_LOGS"}, {"requestId", "none"}},
          QJsonObject{{"command", "DOWNLOAD_EVENT_LOGS"}, {"requestId", "none"}, {"deviceGuids", QJsonArray{}}}}) {
        // Both rounds use the same request id, so Finished would return at once with the first
        // round's final push. Counting the updates beforehand makes the wait look for a new one,
        // and the count also keeps the command ids distinct.
        const std::size_t before = UpdatesOf(*page, "DOWNLOAD_EVENT_LOGS_UPDATE").size();
        EXPECT_EQ(page->Ask("FILE_MANAGEMENT", "none-" + QString::number(before), data).value("status"), 200);
        ASSERT_TRUE(WaitForQt([&] { return UpdatesOf(*page, "DOWNLOAD_EVENT_LOGS_UPDATE").size() > before; }));
        const QJsonObject last = UpdatesOf(*page, "DOWNLOAD_EVENT_LOGS_UPDATE").back();
        EXPECT_EQ(last.value("complete"), true);
        EXPECT_EQ(last.value("failed"), true);
        EXPECT_EQ(last.value("canceled"), false);
    }
    EXPECT_TRUE(SaveDialogs().empty());
}

// The device cannot answer while its thread is held: the cancel meets the running download, which
// ends failed and cancelled, with the manager's word for the device, and offers nothing.
TEST_F(EventLogDownloadOnSimulator, ACancelEndsTheRunningDownload)
{
    ASSERT_TRUE(AddRow(2, "Never offered"));
    std::promise<void> release;
    // A shared future can be copied, so the posted lambda can hold its own copy while the test
    // keeps the promise.
    std::shared_future<void> released = release.get_future().share();
    // Posted before the download so that the device's thread is already blocked, or will be, when
    // the log is requested.
    simulator->Device(2)->Post([released] { released.wait(); });
    Download("cancel", {2}, false);
    EXPECT_EQ(page->Ask("FILE_MANAGEMENT", "cancel-1", {{"command", "CANCEL_EVENT_LOG_DOWNLOAD"}}).value("status"),
              200);
    // Collected while the device is still held, so the end of the download comes from the cancel
    // and not from a late answer. The device is released right after, before the results are
    // judged and the simulator is torn down.
    const auto pushes = Finished("cancel");
    release.set_value();
    ExpectOutcome(pushes, true, true);
    EXPECT_TRUE(pushes.back().value("message").toString().contains("Operation has been cancelled"))
        << pushes.back().value("message").toString().toStdString();
    EXPECT_TRUE(SaveDialogs().empty());
    // Nothing left to cancel: still 200.
    EXPECT_EQ(page->Ask("FILE_MANAGEMENT", "cancel-2", {{"command", "CANCEL_EVENT_LOG_DOWNLOAD"}}).value("status"),
              200);
}

// Downloaded, the result waits for its "Save Log" dialog while another dialog is open; a cancel then
// ends it failed and cancelled, offers nothing and leaves no work folder (it never says the logs
// were saved).
TEST_F(EventLogDownloadOnSimulator, ACancelWhileAnotherDialogIsOpenEndsCancelled)
{
    ASSERT_TRUE(AddRow(1, "Waits for its dialog"));
    // Holding the turn keeps the download's own dialog from opening until this object is reset.
    auto otherDialog = std::make_unique<DialogReplies::Turn>();
    ASSERT_TRUE(otherDialog->Taken());
    Download("waiting", {1}, false);
    // The device's file is in the work folder: the download has reached the dialog's turn.
    const auto downloaded = [&] {
        // The folder may not exist yet or may change while it is being walked. With the error code
        // such a case ends the loop and yields false, and the next poll tries again instead of an
        // exception ending the test.
        std::error_code error;
        for (fs::recursive_directory_iterator it(dataPath / "log_downloads", error), end; !error && it != end;
             it.increment(error))
            if (it->path().extension() == ".csv")
                return true;
        return false;
    };
    // Without this wait the cancel could meet the device read instead, which is the case of the
    // previous test.
    ASSERT_TRUE(WaitForQt(downloaded, std::chrono::seconds(20)));
    EXPECT_EQ(page->Ask("FILE_MANAGEMENT", "cancel-w", {{"command", "CANCEL_EVENT_LOG_DOWNLOAD"}}).value("status"),
              200);
    // The final push has to arrive while the other dialog still holds its turn; the turn is given
    // back afterwards.
    const auto pushes = Finished("waiting");
    otherDialog.reset();
    ExpectOutcome(pushes, true, true);
    EXPECT_TRUE(SaveDialogs().empty());
    // Polled, since the folder may be removed a little after the final push.
    EXPECT_TRUE(WaitForQt([&] { return WorkFoldersGone(); }));
}

// Two downloads at once, each in a folder of its own: neither removes the other's files.
TEST_F(EventLogDownloadOnSimulator, TwoDownloadsAtOnceKeepTheirOwnFiles)
{
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(AddRow(i, "Concurrent row " + std::to_string(i)));
    // Neither answer has an extension, so the one added shows which download took it: .csv for the
    // single device, .zip for the pair.
    dialogs->queueAnswer(Q(folder / "first"));
    dialogs->queueAnswer(Q(folder / "second"));
    Download("alone", {0}, false);
    Download("pair", {1, 2}, false);
    ExpectOutcome(Finished("alone"), false, false);
    ExpectOutcome(Finished("pair"), false, false);

    // Whichever reached its dialog first took the first answer.
    std::set<std::string> written;
    for (const char* base : {"first", "second"})
        for (const char* extension : {".csv", ".zip"})
            if (fs::exists(folder / (std::string(base) + extension)))
                written.insert(std::string(base) + extension);
    // Of four possible names two must exist, such as first.csv with second.zip, or first.zip with
    // second.csv.
    ASSERT_EQ(written.size(), 2u);
    std::string csv;
    std::map<std::string, std::string> zip;
    for (const std::string& file : written)
        if (file.ends_with(".csv"))
            csv = TestSupport::ReadFile(folder / file);
        else
            zip = ReadZip(folder / file);
    EXPECT_EQ(CountOf(csv, "Concurrent row 0"), 1u) << csv;
    EXPECT_EQ(CountOf(csv, "Concurrent row 1"), 0u) << csv;
    ASSERT_EQ(zip.size(), 2u);
    // A sum of 1 means the entry holds one of the pair's rows and not the other, whichever device
    // it belongs to.
    for (const auto& [name, bytes] : zip)
        EXPECT_EQ(CountOf(bytes, "Concurrent row 1") + CountOf(bytes, "Concurrent row 2"), 1u) << name;
    EXPECT_TRUE(WorkFoldersGone());
}

} // namespace
