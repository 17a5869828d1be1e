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

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

} // namespace
} // namespace PageTest
