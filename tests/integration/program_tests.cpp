// The program itself, end to end: `malvent` started as a user starts it (in its own folders, on an
// offscreen screen), its window's web view loads the page from the program's HTTP server and
// announces itself over the control API; headless Chromium opens the same page, is let in as the
// page's origin, talks to the file topic, and closes the program, which ends with 0.
#include "headlesschromium.h"
#include "programprocess.h"
#include "spawnedgroup.h"

#include "files/qtfilesysteminterface.h"

#include "devicelogstore/logstore/logstore.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::TempFolderTest::SetUp();
        EnsureApp("integration_tests");
        QProcessEnvironment environment = ProgramEnvironment(folder);
        programEnvironment.clear();
        for (const QString& entry : environment.toStringList())
            programEnvironment.push_back(entry.toStdString());
    }
    void TearDown() override { program.End(); }

    std::string Log() const { return ProgramLog(folder); }
    bool WaitLog(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        return WaitForQt([&] { return Log().find(text) != std::string::npos; }, timeout);
    }

    // The program's output (both channels), for failure messages.
    std::string Output() const { return TestSupport::ReadFile(folder / "program.out"); }
    void StartProgram()
    {
        std::string why;
        ASSERT_TRUE(program.Start(MALVENT_PROGRAM, {}, (folder / "program.out").string(), why, programEnvironment))
            << why;
    }

    // A point-source system group of two speakers over the given positions, as the page sends it.
    static QJsonObject PointGroup(const QString& guid, const QStringList& positionIds)
    {
        QJsonArray positions;
        for (const QString& id : positionIds)
            positions.append(QJsonObject{
                {"positionId", id}, {"systemGroupGuid", guid}, {"x", 0}, {"y", 0}, {"name", id}, {"orientation", 0}});
        return QJsonObject{{"systemGroupGuid", guid},
                           {"name", "Fill"},
                           {"groupType", 3},
                           {"symmetry", 0},
                           {"hwLinked", false},
                           {"color", 1},
                           {"positions", positions},
                           {"speakerType", "POINT-MODEL-A"},
                           {"section", 1},
                           {"speakerCount", 2}};
    }

    // A client of the running program's control API, once it listens.
    std::unique_ptr<ControlApiTest::TestClient> ConnectClient()
    {
        auto client = ProgramClient(folder);
        EXPECT_TRUE(client) << Log() << Output();
        return client;
    }

    // The project text of the recovery copy in the data folder; empty when there is none.
    std::string RecoveryCopyText(const fs::path& data) const
    {
        QtFileSystemInterface files(QString::fromStdString(data.string()), QString::fromStdString(folder.string()),
                                    nullptr);
        FileInfo archive;
        archive.path = QString::fromStdString(data.string());
        archive.name = "recovery";
        FileInfo unpacked;
        unpacked.path = QString::fromStdString(folder.string());
        unpacked.name = "last";
        if (!files.unzipFile(archive, unpacked))
            return {};
        const std::string text = TestSupport::ReadFile(folder / "last.malv");
        fs::remove(folder / "last.malv");
        return text;
    }

    // The rows of the program's event log (its catalogue events among them).
    std::vector<std::string> StoredEvents() const
    {
        std::vector<std::string> events;
        for (const Veyra::StoredLogItem& item :
             Veyra::LogStore::Create((ProgramLogFolder(folder) / "qnlog.db").string())->GetAll())
            events.push_back(item.event);
        return events;
    }

    std::vector<std::string> programEnvironment;
    SpawnedGroup program; // the program and its web engine's processes
};

// Printed by Qt when a timer is stopped on a thread other than its own: a sign that an object of
// a thread that has ended outlived it.
constexpr const char* ForeignTimerWarning = "Timers cannot be stopped from another thread";

TEST_F(ProgramTest, StartsWithItsPageLoadedLetsThePageInAndEndsWithZeroWhenThePageCloses)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    // The window's own web view loaded the page from the program and the page announced itself.
    ASSERT_TRUE(WaitLog("\"Command Received: LOAD_ANGULAR_VIEW\"")) << Log() << Output();
    // The page's address from what the program leaves for its user's own programs.
    const auto access = ProgramAccess(folder);
    ASSERT_TRUE(access) << Log();
    const QString page = QString::fromStdString(access->PageUrl());

    HeadlessChromium browser;
    QString why;
    if (!browser.Start(why))
        GTEST_SKIP() << "headless Chromium cannot start here: " << why.toStdString();
    // The page's console: the topics by hand.
    ASSERT_TRUE(browser.Navigate(page + "#console"));
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('connection-state').dataset.state === 'connected' && "
                                  "document.getElementById('console-topic')"));
    // The window's page and this one are in, and the secret is in no log line.
    EXPECT_EQ(Log().find(access->secret), std::string::npos);
    // The page's settings went to the program's data folder.
    EXPECT_TRUE(WaitForQt([&] {
        return fs::exists(folder / "data" / "Tavrin Pro" / "Malvent" / "appSettings" / "appSettings_1.0.json");
    }));

    const QString send = "document.getElementById('console-topic').value = %1; "
                         "document.getElementById('console-data').value = %2; "
                         "document.getElementById('console-send').click();";
    browser.Evaluate(send.arg(Quoted("FILE_MANAGEMENT"), Quoted(R"({"command": "NOPE"})")));
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('console-log').textContent.includes("
                                  "'Error: Invalid command')"));

    browser.Evaluate(send.arg(Quoted("FILE_MANAGEMENT"), Quoted(R"({"command": "CLOSE"})")));
    ASSERT_TRUE(WaitForQt([&] { return !program.Running(); }, std::chrono::seconds(30))) << Output();
    EXPECT_EQ(program.ExitCode(), 0) << Output();
    EXPECT_NE(Log().find("\"CAS Stopped\""), std::string::npos);
    // The lock went with the program.
    EXPECT_FALSE(fs::exists(folder / "runtime" / "MALVENT_LUMO_SINGLE_INSTANCE_WINDOWS_LOCK_FILE"));
    EXPECT_EQ(Output().find(ForeignTimerWarning), std::string::npos) << Output();
}

// SIGTERM (`kill`, the session's end), SIGINT (Ctrl+C) and SIGHUP (the terminal gone) each run the
// ordinary shut-down: the close event in the event log, the last autosave pass with the edit made
// just before, the devices handed off, the access file, the lock and the hand-over socket gone,
// no timer left to another thread, exit code 0. The recovery copy stays for the next start: the
// user was not asked to save.
TEST_F(ProgramTest, EachTerminationSignalRunsTheOrdinaryShutDown)
{
    const fs::path data = folder / "data" / "Tavrin Pro" / "Malvent";
    const fs::path runtime = folder / "runtime";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
        SCOPED_TRACE(name);
        fs::remove_all(ProgramLogFolder(folder));
        fs::remove(data / "recovery.zip");
        fs::remove(data / "RecoveryInfo.json");
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        std::unique_ptr<ControlApiTest::TestClient> client = ConnectClient();
        ASSERT_TRUE(client);
        ASSERT_TRUE(fs::exists(runtime / "malvent-control-api.json"));
        ASSERT_TRUE(fs::exists(runtime / "MALVENT_LUMO_SINGLE_INSTANCE_WINDOWS_LOCK_FILE"));
        ASSERT_TRUE(fs::exists(runtime / "MALVENT_LUMO_SOCKET_SERVER_NAME"));
        // The theme poll runs on the processing thread from the first subscriber on.
        EXPECT_EQ(
            Ask(*client, "FILE_MANAGEMENT", "theme", {{"command", "SUBSCRIBE_SYSTEM_THEME"}}).value("status").toInt(),
            200);
        ASSERT_EQ(Ask(*client, "FILE_MANAGEMENT", "fresh", {{"command", "NEW_CONFIG"}}).value("status").toInt(), 200)
            << Log();
        // A first edit the periodic pass writes, with the recovery info that offers it.
        ASSERT_EQ(Ask(*client, "VENUE_STRUCTURE", "early",
                      {{"command", "CREATE_SYS_GROUPS"}, {"groupData", PointGroup("SG", {"P1"})}})
                      .value("status")
                      .toInt(),
                  200)
            << Log();
        ASSERT_TRUE(
            WaitForQt([&] { return fs::exists(data / "RecoveryInfo.json") && fs::exists(data / "recovery.zip"); },
                      std::chrono::seconds(30)))
            << Log();
        // And one just before the signal: only the last pass writes it.
        const QString late = QString::fromStdString("SG-" + name);
        ASSERT_EQ(Ask(*client, "VENUE_STRUCTURE", "late",
                      {{"command", "CREATE_SYS_GROUPS"}, {"groupData", PointGroup(late, {"P9"})}})
                      .value("status")
                      .toInt(),
                  200)
            << Log();

        ASSERT_EQ(::kill(program.Pid(), signal), 0);
        ASSERT_TRUE(WaitForQt([&] { return !program.Running(); }, std::chrono::seconds(60))) << Output();
        EXPECT_EQ(program.ExitCode(), 0) << Output();
        EXPECT_NE(Log().find(name + " received: closing"), std::string::npos) << Log();
        EXPECT_NE(Log().find("\"CAS Stopped\""), std::string::npos);
        EXPECT_NE(Log().find("Cleaning up"), std::string::npos) << "the devices were not handed off\n" << Log();
        const std::vector<std::string> events = StoredEvents();
        EXPECT_NE(std::find(events.begin(), events.end(), "Malvent Closed Normally - APP 4002"), events.end());
        EXPECT_FALSE(fs::exists(runtime / "malvent-control-api.json"));
        EXPECT_FALSE(fs::exists(runtime / "MALVENT_LUMO_SINGLE_INSTANCE_WINDOWS_LOCK_FILE"));
        EXPECT_FALSE(fs::exists(runtime / "MALVENT_LUMO_SOCKET_SERVER_NAME"));
        EXPECT_EQ(Output().find(ForeignTimerWarning), std::string::npos) << Output();

        // The last pass wrote the edit; the copy is still offered at the next start.
        EXPECT_TRUE(fs::exists(data / "RecoveryInfo.json"));
        EXPECT_NE(RecoveryCopyText(data).find(late.toStdString()), std::string::npos);
        client.reset();
        program.End();
    }
}

// The first edit on a clean venue, made just before a signal, is offered at the next start: the
// last pass writes the recovery info beside the copy. One the user closed on from the page is not.
TEST_F(ProgramTest, AnEditJustBeforeASignalIsOfferedNextTimeButNotOneClosedOnFromThePage)
{
    const fs::path data = folder / "data" / "Tavrin Pro" / "Malvent";
    const auto editAfterAFreshVenue = [&](ControlApiTest::TestClient& client, const QString& group) {
        ASSERT_EQ(Ask(client, "FILE_MANAGEMENT", "fresh", {{"command", "NEW_CONFIG"}}).value("status").toInt(), 200)
            << Log();
        ASSERT_FALSE(fs::exists(data / "RecoveryInfo.json"));
        ASSERT_EQ(Ask(client, "VENUE_STRUCTURE", "edit",
                      {{"command", "CREATE_SYS_GROUPS"}, {"groupData", PointGroup(group, {"P1"})}})
                      .value("status")
                      .toInt(),
                  200)
            << Log();
    };

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    std::unique_ptr<ControlApiTest::TestClient> client = ConnectClient();
    ASSERT_TRUE(client);
    ASSERT_NO_FATAL_FAILURE(editAfterAFreshVenue(*client, "SG-SIGNALLED"));
    ASSERT_EQ(::kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(WaitForQt([&] { return !program.Running(); }, std::chrono::seconds(60))) << Output();
    EXPECT_EQ(program.ExitCode(), 0) << Output();
    EXPECT_TRUE(fs::exists(data / "RecoveryInfo.json")) << Log();
    EXPECT_NE(RecoveryCopyText(data).find("SG-SIGNALLED"), std::string::npos) << Log();
    client.reset();
    program.End();

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    client = ConnectClient();
    ASSERT_TRUE(client);
    const QJsonObject info = Ask(*client, "FILE_MANAGEMENT", "info", {{"command", "GET_RECOVERY_FILE_INFO"}});
    EXPECT_EQ(info.value("data").toObject().value("fileExists"), true) << QJsonDocument(info).toJson().toStdString();
    ASSERT_NO_FATAL_FAILURE(editAfterAFreshVenue(*client, "SG-CLOSED"));
    client->Send(client->Request("FILE_MANAGEMENT", "close", {{"command", "CLOSE"}}));
    ASSERT_TRUE(WaitForQt([&] { return !program.Running(); }, std::chrono::seconds(60))) << Output();
    EXPECT_EQ(program.ExitCode(), 0) << Output();
    EXPECT_FALSE(fs::exists(data / "RecoveryInfo.json")) << Log();
    client.reset();
    program.End();
}

// A second instance started in another folder with a path as typed hands the path over as that
// folder's: the first instance, running in a folder of its own with a file of the same name, offers
// and opens the second's file.
TEST_F(ProgramTest, ARelativePathHandedOverIsTheFileOfTheFolderItWasTypedIn)
{
    const fs::path first = folder / "first";
    const fs::path second = folder / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    const fs::path projects = fs::path(MALVENT_FIXTURES_DIR) / "projects";
    fs::copy_file(projects / "v1.3.golden.malv", first / "show.malv");
    fs::copy_file(projects / "v1.7.0.golden.malv", second / "show.malv");

    std::string why;
    ASSERT_TRUE(
        program.Start(MALVENT_PROGRAM, {}, (folder / "program.out").string(), why, programEnvironment, first.string()))
        << why;
    std::unique_ptr<ControlApiTest::TestClient> client = ConnectClient();
    ASSERT_TRUE(client);

    SpawnedGroup handing;
    ASSERT_TRUE(handing.Start(MALVENT_PROGRAM, {"show.malv"}, (folder / "second.out").string(), why, programEnvironment,
                              second.string()))
        << why;
    ASSERT_TRUE(WaitForQt([&] { return !handing.Running(); }, std::chrono::seconds(60)));
    EXPECT_EQ(handing.ExitCode(), 255) << TestSupport::ReadFile(folder / "second.out"); // the entry's -1

    QJsonObject offered;
    int asked = 0;
    ASSERT_TRUE(WaitForQt(
        [&] {
            offered = Ask(*client, "FILE_MANAGEMENT", "startup-" + QString::number(++asked),
                          {{"command", "GET_STARTUP_CONFIG"}});
            return offered.value("status").toInt() == 200;
        },
        std::chrono::seconds(30)))
        << QJsonDocument(offered).toJson().toStdString() << Log();
    const QJsonObject startup = offered.value("data").toObject();
    const fs::path offeredFolder = startup.value("configPath").toString().toStdString();
    EXPECT_TRUE(fs::exists(offeredFolder) && fs::equivalent(offeredFolder, second)) << offeredFolder;
    EXPECT_EQ(startup.value("configName").toString(), "show");

    const QJsonObject loaded = Ask(*client, "FILE_MANAGEMENT", "load",
                                   {{"command", "LOAD_CONFIG"},
                                    {"configPath", startup.value("configPath")},
                                    {"configName", startup.value("configName")}});
    ASSERT_EQ(loaded.value("status").toInt(), 200) << QJsonDocument(loaded).toJson().toStdString();
    // A device only the second folder's project holds.
    const QJsonObject name = Ask(*client, "PARAMETER", "name",
                                 {{"command", "GET_PARAMETER"},
                                  {"idInfo", QJsonObject{{"deviceGuid", "00000000-0000-4000-8000-000000000007"},
                                                         {"path", "/Audio/User/Gain/Group 2/Name"}}},
                                  {"format", "string"}});
    EXPECT_EQ(name.value("data").toObject().value("value").toString(), "Mine")
        << QJsonDocument(name).toJson().toStdString();
    client->Send(client->Request("FILE_MANAGEMENT", "close", {{"command", "CLOSE"}}));
    EXPECT_TRUE(WaitForQt([&] { return !program.Running(); }, std::chrono::seconds(30))) << Output();
}

// The venue structure topic of the started program: a new system group of point sources gets its
// speakers, and each speaker's object-model device answers for its parameters.
TEST_F(ProgramTest, ANewSystemGroupGetsItsSpeakersAndTheirDevices)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::unique_ptr<ControlApiTest::TestClient> connected = ConnectClient();
    ASSERT_TRUE(connected);
    ControlApiTest::TestClient& client = *connected;
    const auto ask = [&](const char* topic, const QString& id, const QJsonObject& data) {
        return Ask(client, topic, id, data);
    };
    // The window's page starts the venue (a new one: nothing to open or restore); an edit before
    // that would go with it.
    ASSERT_TRUE(WaitForQt([&] { return Log().find("\"Command Received: NEW_CONFIG\"") != std::string::npos; },
                          std::chrono::seconds(60)))
        << Log();

    const QJsonObject group = PointGroup("SG", {"P1", "P2"});
    const QJsonObject created =
        ask("VENUE_STRUCTURE", "create", {{"command", "CREATE_SYS_GROUPS"}, {"groupData", group}});
    EXPECT_EQ(created.value("status").toInt(), 200) << Log();
    EXPECT_EQ(created.value("data").toObject(), (QJsonObject{{"command", "AT_CREATE_SYS_GROUPS"}}));

    const QString venue = QStringLiteral("0278f74f-da4c-4cbc-b99f-ec12a6d0cc28");
    int speakers = 0;
    for (const char* position : {"P1", "P2"}) {
        const QJsonObject listed =
            ask("PARAMETER", QString("list-") + position,
                {{"command", "GET_PARAMETER"},
                 {"idInfo", QJsonObject{{"deviceGuid", venue},
                                        {"path", QString("venue/systemgroups/SG/positions/%1/devices").arg(position)}}},
                 {"format", "string"}});
        const QStringList ids =
            listed.value("data").toObject().value("value").toString().split(',', Qt::SkipEmptyParts);
        EXPECT_EQ(ids.size(), 2) << QJsonDocument(listed).toJson().toStdString();
        for (const QString& id : ids) {
            const QJsonObject muted =
                ask("PARAMETER", "mute-" + id,
                    {{"command", "GET_PARAMETER"},
                     {"idInfo", QJsonObject{{"deviceGuid", id}, {"path", "/Audio/User/Ch-1/Mute/Mute"}}},
                     {"format", "number"}});
            EXPECT_EQ(muted.value("status").toInt(), 200) << QJsonDocument(muted).toJson().toStdString();
            EXPECT_EQ(muted.value("data").toObject().value("value").toDouble(), 1.0) << id.toStdString();
            ++speakers;
        }
    }
    EXPECT_EQ(speakers, 4);
    client.Send(client.Request("FILE_MANAGEMENT", "close", {{"command", "CLOSE"}}));
    EXPECT_TRUE(WaitForQt([&] { return !program.Running(); }, std::chrono::seconds(30))) << Output();
}

// A first start lays the packaged firmware index into the data folder, and the cloud update
// answers with it before any index was fetched.
TEST_F(ProgramTest, AFreshDataFolderAnswersWithThePackagedFirmwareIndex)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::unique_ptr<ControlApiTest::TestClient> connected = ConnectClient();
    ASSERT_TRUE(connected);
    ControlApiTest::TestClient& client = *connected;
    const QJsonObject reply = Ask(client, "CLOUD_UPDATER", "index", {{"command", "GET_CACHED_FIRMWARE_INFO"}});
    EXPECT_EQ(reply.value("status").toInt(), 200) << QJsonDocument(reply).toJson().toStdString();
    QFile packaged(QStringLiteral(MALVENT_PAGE_DIR "/../ProdFirmwareInfo/defaultFirmwareInfo.json"));
    ASSERT_TRUE(packaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(reply.value("data").toObject(), QJsonDocument::fromJson(packaged.readAll()).object());
    const fs::path data = folder / "data" / "Tavrin Pro" / "Malvent";
    EXPECT_TRUE(fs::is_regular_file(data / "firmwareInfo" / "defaultFirmwareInfo.json"));
    client.Send(client.Request("FILE_MANAGEMENT", "close", {{"command", "CLOSE"}}));
    EXPECT_TRUE(WaitForQt([&] { return !program.Running(); }, std::chrono::seconds(30))) << Output();
}

// Autosave in the started program: edits over the control API make the recovery copy in the data
// folder; after a kill -9 the restarted program offers it and loads it back, with the venue's
// groups, as a changed venue.
TEST_F(ProgramTest, AfterAKillTheRestartedProgramOffersTheRecoveryCopy)
{
    const fs::path data = folder / "data" / "Tavrin Pro" / "Malvent";
    SpawnedGroup* running = &program;
    // Connects once the program's control API answers; the access file of a killed run may
    // still name its old port, so it is read again on each try.
    const auto connect = [&](std::unique_ptr<ControlApiTest::TestClient>& client) {
        ASSERT_TRUE(WaitForQt(
            [&] {
                const auto access = ProgramAccess(folder);
                if (!access || !running->Running())
                    return false;
                client =
                    std::make_unique<ControlApiTest::TestClient>(QString("http://127.0.0.1:%1").arg(access->httpPort));
                client->secret = QByteArray::fromStdString(access->secret);
                return client->Connect(access->port);
            },
            std::chrono::seconds(90)))
            << Log() << Output();
    };
    int asked = 0;
    const auto ask = [&](ControlApiTest::TestClient& client, const char* topic, const QJsonObject& data) {
        return Ask(client, topic, "a" + QString::number(++asked), data);
    };

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    std::unique_ptr<ControlApiTest::TestClient> first;
    ASSERT_NO_FATAL_FAILURE(connect(first));
    const QJsonObject fresh = ask(*first, "FILE_MANAGEMENT", {{"command", "NEW_CONFIG"}});
    ASSERT_EQ(fresh.value("status").toInt(), 200) << Log();
    const QString name = fresh.value("data").toObject().value("defaultConfigName").toString();
    const QJsonObject group = PointGroup("SG", {"P1"});
    ASSERT_EQ(ask(*first, "VENUE_STRUCTURE", {{"command", "CREATE_SYS_GROUPS"}, {"groupData", group}})
                  .value("status")
                  .toInt(),
              200)
        << Log();
    // The next pass writes the copy.
    ASSERT_TRUE(WaitForQt(
        [&] {
            return TestSupport::ReadFile(data / "MalvManifest.json").find("\"name\":\"" + name.toStdString() + "\"") !=
                       std::string::npos &&
                   fs::exists(data / "RecoveryInfo.json") && fs::exists(data / "recovery.zip");
        },
        std::chrono::seconds(30)))
        << Log();

    ::kill(-program.Pid(), SIGKILL);
    first.reset();
    program.End();

    SpawnedGroup restarted;
    running = &restarted;
    std::string why;
    ASSERT_TRUE(restarted.Start(MALVENT_PROGRAM, {}, (folder / "program.out").string(), why, programEnvironment))
        << why;
    std::unique_ptr<ControlApiTest::TestClient> second;
    ASSERT_NO_FATAL_FAILURE(connect(second));
    const QJsonObject info = ask(*second, "FILE_MANAGEMENT", {{"command", "GET_RECOVERY_FILE_INFO"}});
    const QJsonObject offered = info.value("data").toObject();
    ASSERT_EQ(offered.value("fileExists"), true) << QJsonDocument(info).toJson().toStdString() << Log();
    EXPECT_EQ(offered.value("venueName").toString(), name);
    const QJsonObject loaded = ask(*second, "FILE_MANAGEMENT",
                                   {{"command", "LOAD_CONFIG"},
                                    {"isOpenFromRecovery", true},
                                    {"recoveryVenueName", offered.value("venueName")},
                                    {"recoveryLastSavedPath", offered.value("lastSavePath")}});
    EXPECT_EQ(loaded.value("status").toInt(), 200) << QJsonDocument(loaded).toJson().toStdString();
    const QJsonObject listed = ask(*second, "PARAMETER",
                                   {{"command", "GET_PARAMETER"},
                                    {"idInfo", QJsonObject{{"deviceGuid", "0278f74f-da4c-4cbc-b99f-ec12a6d0cc28"},
                                                           {"path", "venue/systemgroups/SG/positions/P1/devices"}}},
                                    {"format", "string"}});
    EXPECT_EQ(listed.value("data").toObject().value("value").toString().split(',', Qt::SkipEmptyParts).size(), 2)
        << QJsonDocument(listed).toJson().toStdString();

    // The devices' copies come through the device save coordinator; with none online the fetch
    // ends at once and its push is there with the reply.
    const QJsonObject fetched =
        ask(*second, "FILE_MANAGEMENT", {{"command", "FETCH_REMOTE_SAVES"}, {"requestId", "remote"}});
    EXPECT_EQ(fetched.value("status").toInt(), 200) << QJsonDocument(fetched).toJson().toStdString();
    EXPECT_TRUE(WaitForQt([&] {
        for (const QJsonObject& message : second->Messages()) {
            const QJsonObject pushed = message.value("data").toObject();
            if (pushed.value("updateType") == "FETCH_REMOTE_SAVES" && pushed.value("requestId") == "remote")
                return pushed.value("message") == "fetch completed!!";
        }
        return false;
    })) << Log();

    // An edit, then closing at once: the last pass at shut-down writes it.
    const QJsonObject later = PointGroup("SG-LATE", {"P9"});
    ASSERT_EQ(ask(*second, "VENUE_STRUCTURE", {{"command", "CREATE_SYS_GROUPS"}, {"groupData", later}})
                  .value("status")
                  .toInt(),
              200);
    second->Send(second->Request("FILE_MANAGEMENT", "close", {{"command", "CLOSE"}}));
    ASSERT_TRUE(WaitForQt([&] { return !restarted.Running(); }, std::chrono::seconds(30))) << Output();
    EXPECT_EQ(restarted.ExitCode(), 0) << Output();
    EXPECT_NE(RecoveryCopyText(data).find("SG-LATE"), std::string::npos) << Log();
    second.reset();
    restarted.End();
}

} // namespace
} // namespace PageTest
