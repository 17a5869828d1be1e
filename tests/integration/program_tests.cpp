// The program itself, end to end: `malvent` started as a user starts it (in its own folders, on an
// offscreen screen), its window's web view loads the page from the program's HTTP server and
// announces itself over the control API; headless Chromium opens the same page, is let in as the
// page's origin, talks to the file topic, and closes the program, which ends with 0.
#include "headlesschromium.h"
#include "programprocess.h"

#include "qttestsupport.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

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
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    std::string Log() const { return ProgramLog(folder); }
    bool WaitLog(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        return WaitForQt([&] { return Log().find(text) != std::string::npos; }, timeout);
    }

    QProcess program;
};

TEST_F(ProgramTest, StartsWithItsPageLoadedLetsThePageInAndEndsWithZeroWhenThePageCloses)
{
    program.start(MALVENT_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    // The window's own web view loaded the page from the program and the page announced itself.
    ASSERT_TRUE(WaitLog("\"Command Received: LOAD_ANGULAR_VIEW\"")) << Log() << program.readAll().toStdString();
    const QRegularExpression ports("CAS port: (\\d+), Http Server port: (\\d+)");
    const QRegularExpressionMatch match = ports.match(QString::fromStdString(Log()));
    ASSERT_TRUE(match.hasMatch());
    const QString page = QString("http://127.0.0.1:%1/index.html?casPort=%2").arg(match.captured(2), match.captured(1));

    HeadlessChromium browser;
    QString why;
    if (!browser.Start(why))
        GTEST_SKIP() << "headless Chromium cannot start here: " << why.toStdString();
    ASSERT_TRUE(browser.Navigate(page));
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'"));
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
    ASSERT_TRUE(WaitForQt([&] { return program.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
        << program.readAll().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    EXPECT_NE(Log().find("\"CAS Stopped\""), std::string::npos);
    // The lock went with the program.
    EXPECT_FALSE(fs::exists(folder / "runtime" / "MALVENT_LUMO_SINGLE_INSTANCE_WINDOWS_LOCK_FILE"));
}

} // namespace
} // namespace PageTest
