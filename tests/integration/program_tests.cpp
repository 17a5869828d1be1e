// The program itself, end to end: `malvent` started as a user starts it (in its own folders, on an
// offscreen screen), its window's web view loads the page from the program's HTTP server and
// announces itself over the control API; headless Chromium opens the same page, is let in as the
// page's origin, talks to the file topic, and closes the program, which ends with 0.
#include "headlesschromium.h"
#include "programprocess.h"
#include "spawnedgroup.h"

#include "files/qtfilesysteminterface.h"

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

    // One request on the client's connection and its reply (empty when none came in time).
    static QJsonObject Ask(ControlApiTest::TestClient& client, const char* topic, const QString& id,
                           const QJsonObject& data)
    {
        client.Send(client.Request(topic, id, data));
        QJsonObject reply;
        WaitForQt(
            [&] {
                for (const QJsonObject& message : client.Messages())
                    if (message.value("commandId") == id) {
                        reply = message;
                        return true;
                    }
                return false;
            },
            std::chrono::seconds(60));
        return reply;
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

    std::vector<std::string> programEnvironment;
    SpawnedGroup program; // the program and its web engine's processes
};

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
}

// The venue structure topic of the started program: a new system group of point sources gets its
// speakers, and each speaker's object-model device answers for its parameters.
TEST_F(ProgramTest, ANewSystemGroupGetsItsSpeakersAndTheirDevices)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    std::optional<TestSupport::ControlApiAccess> access;
    ASSERT_TRUE(WaitForQt(
        [&] {
            access = ProgramAccess(folder);
            return access.has_value() && Log().find("Server Listening on Port") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << Log() << Output();
    ControlApiTest::TestClient client(QString("http://127.0.0.1:%1").arg(access->httpPort));
    client.secret = QByteArray::fromStdString(access->secret);
    ASSERT_TRUE(client.Connect(access->port)) << Log();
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
    QtFileSystemInterface files(QString::fromStdString(data.string()), QString::fromStdString(folder.string()),
                                nullptr);
    FileInfo archive;
    archive.path = QString::fromStdString(data.string());
    archive.name = "recovery";
    FileInfo unpacked;
    unpacked.path = QString::fromStdString(folder.string());
    unpacked.name = "last";
    ASSERT_TRUE(files.unzipFile(archive, unpacked));
    EXPECT_NE(TestSupport::ReadFile(folder / "last.malv").find("SG-LATE"), std::string::npos) << Log();
    second.reset();
    restarted.End();
}

} // namespace
} // namespace PageTest
