// The program itself, end to end: `malvent` started as a user starts it (in its own folders, on an
// offscreen screen), its window's web view loads the page from the program's HTTP server and
// announces itself over the control API; headless Chromium opens the same page, is let in as the
// page's origin, talks to the file topic, and closes the program, which ends with 0.
#include "headlesschromium.h"
#include "programprocess.h"
#include "spawnedgroup.h"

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
#include <filesystem>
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
    ASSERT_TRUE(browser.Navigate(page));
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'"));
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
    };

    QJsonArray positions;
    for (const char* id : {"P1", "P2"})
        positions.append(QJsonObject{
            {"positionId", id}, {"systemGroupGuid", "SG"}, {"x", 0}, {"y", 0}, {"name", id}, {"orientation", 0}});
    const QJsonObject group{{"systemGroupGuid", "SG"},
                            {"name", "Fill"},
                            {"groupType", 3},
                            {"symmetry", 0},
                            {"hwLinked", false},
                            {"color", 1},
                            {"positions", positions},
                            {"speakerType", "POINT-MODEL-A"},
                            {"section", 1},
                            {"speakerCount", 2}};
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

} // namespace
} // namespace PageTest
