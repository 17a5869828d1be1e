// The program's real window on a virtual display (Xvfb) under a window manager (openbox), beside
// simulated loudspeakers: the splash gives way to the page (the page's LOAD_ANGULAR_VIEW at the
// file topic, the window's opacity at 1, a grab of the window that no longer shows the splash); a
// control API fault hands the page its recovery port and the page comes back; a close from the
// window manager leaves the window open and reaches a control API client as APP_CLOSE_EVENT, whose
// CLOSE ends the program with 0. The checks run in a child of this test on the virtual display.
#include "programprocess.h"
#include "spawnedgroup.h"

#include "devicesim/simulator.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/socketfault.h"
#include "testsupport/tempfolder.h"
#include "testsupport/virtualdisplay.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QImage>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

namespace fs = std::filesystem;

// Set to the test's folder in the child on the virtual display.
constexpr const char* ChildVariable = "MALVENT_SHELL_WINDOW_CHILD";
constexpr int DeviceCount = 5;

// An X tool's standard output; empty when it failed.
QString Tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The program's main window: its top-level window at least as wide as the main window's minimum.
WId MainWindowOf(pid_t pid)
{
    const QStringList windows =
        Tool("xdotool", {"search", "--pid", QString::number(pid)}).split('\n', Qt::SkipEmptyParts);
    for (const QString& window : windows) {
        const QString shape = Tool("xdotool", {"getwindowgeometry", "--shell", window});
        const QRegularExpressionMatch width = QRegularExpression("WIDTH=(\\d+)").match(shape);
        if (width.hasMatch() && width.captured(1).toInt() >= 960)
            return window.toULongLong();
    }
    return 0;
}

// The window's opacity as the window manager is told it: 1 when the window sets none.
double OpacityOf(WId window)
{
    const QString text = Tool("xprop", {"-id", QString::number(window), "_NET_WM_WINDOW_OPACITY"});
    const QRegularExpressionMatch value = QRegularExpression("= (\\d+)").match(text);
    return value.hasMatch() ? value.captured(1).toDouble() / 4294967295.0 : 1.0;
}

bool Near(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) <= 3 && std::abs(qGreen(pixel) - colour.green()) <= 3 &&
           std::abs(qBlue(pixel) - colour.blue()) <= 3;
}

class ShellWindowChild : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(ChildVariable))
            GTEST_SKIP() << "run by its parent test on a virtual display";
        TestSupport::TempFolderTest::SetUp();
        EnsureApp("shell_window_tests");
        DeviceSim::Options options;
        options.count = DeviceCount;
        options.workFolder = (folder / "devices").string();
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        QProcessEnvironment environment = ProgramEnvironment(folder);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        programEnvironment = EntriesWithDevices(environment, simulator->Devices());
    }
    void TearDown() override
    {
        program.End();
        simulator.reset();
    }

    std::string Log() const { return ProgramLog(folder); }
    std::string Output() const { return TestSupport::ReadFile(folder / "program.out"); }
    bool WaitLog(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        return WaitForQt([&] { return Log().find(text) != std::string::npos; }, timeout);
    }
    std::size_t CountLog(const std::string& text) const
    {
        const std::string log = Log();
        std::size_t count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<std::string> programEnvironment;
    SpawnedGroup program;
};

TEST_F(ShellWindowChild, DISABLED_SplashPageFaultAndClose)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    std::string why;
    ASSERT_TRUE(program.Start(MALVENT_PROGRAM, {}, (folder / "program.out").string(), why, programEnvironment)) << why;

    // The window is there from the start, transparent behind the splash until the page has started.
    WId window = 0;
    ASSERT_TRUE(WaitForQt([&] { return (window = MainWindowOf(program.Pid())) != 0; }, std::chrono::seconds(60)))
        << Output();
    const double opacityAtStart = OpacityOf(window);
    ASSERT_TRUE(WaitLog("\"Command Received: LOAD_ANGULAR_VIEW\"")) << Log() << Output();
    EXPECT_LT(opacityAtStart, 1.0) << "the page may have started before the window was found:\n" << Log();
    ASSERT_TRUE(WaitForQt([&] { return OpacityOf(window) >= 1.0; }, std::chrono::seconds(30)))
        << "opacity " << OpacityOf(window) << "\n"
        << Log();
    EXPECT_NE(Output().find("Splash complete - restoring main window geometry and revealing"), std::string::npos)
        << Output();

    // Its centre shows neither the splash card nor an empty window.
    QImage image;
    QRgb centre = 0;
    const bool painted = WaitForQt(
        [&] {
            image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
            if (image.isNull())
                return false;
            centre = image.pixel(image.width() / 2, image.height() / 2);
            return !Near(centre, QColor("#0C1117")) && !Near(centre, QColor("#E8E8E8")) &&
                   !Near(centre, QColor("#181C21")) && !Near(centre, QColor("#212830"));
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(painted) << "centre " << QColor(centre).name().toStdString() << " of " << image.width() << "x"
                         << image.height();

    // A control API fault: the shell hands the page the new port, and the page comes back on it.
    const auto access = ProgramAccess(folder);
    ASSERT_TRUE(access) << Log();
    const std::size_t pageStartsBefore = CountLog("\"Command Received: SUBSCRIBE_APP_EVENT\"");
    ASSERT_TRUE(TestSupport::ShutDownListener(program.Pid(), access->port, why)) << why;
    ASSERT_TRUE(WaitLog("SoftReboot Complete")) << Log();
    const QRegularExpression listening("Server Listening on Port : ws://[0-9.]+:(\\d+)");
    quint16 newPort = 0;
    for (auto match = listening.globalMatch(QString::fromStdString(Log())); match.hasNext();)
        newPort = quint16(match.next().captured(1).toUInt());
    ASSERT_NE(newPort, 0);
    ASSERT_NE(newPort, access->port);
    EXPECT_TRUE(WaitForQt([&] { return CountLog("\"Command Received: SUBSCRIBE_APP_EVENT\"") > pageStartsBefore; },
                          std::chrono::seconds(60)))
        << Log();

    // A close from the window manager: the window stays, and the page's side hears of it.
    ControlApiTest::TestClient client(QString("http://127.0.0.1:%1").arg(access->httpPort));
    client.secret = QByteArray::fromStdString(access->secret);
    ASSERT_TRUE(client.Connect(newPort));
    client.Send(client.Request("FILE_MANAGEMENT", "events", {{"command", "SUBSCRIBE_APP_EVENT"}}));
    ASSERT_TRUE(client.WaitMessages(1));
    const auto closeEvents = [&] {
        int count = 0;
        for (const QJsonObject& message : client.Messages())
            count += message.value("data").toObject().value("updateType") == "APP_CLOSE_EVENT";
        return count;
    };
    const QString id = QString::number(window);
    Tool("xdotool", {"windowactivate", "--sync", id});
    Tool("xdotool", {"key", "--clearmodifiers", "--window", id, "alt+F4"});
    ASSERT_TRUE(WaitForQt([&] { return closeEvents() >= 1; }, std::chrono::seconds(30))) << Log();
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(MainWindowOf(program.Pid()), window);
    EXPECT_NE(Tool("xwininfo", {"-id", id}).indexOf("IsViewable"), -1);

    client.Send(client.Request("FILE_MANAGEMENT", "close", {{"command", "CLOSE"}}));
    ASSERT_TRUE(WaitForQt([&] { return !program.Running(); }, std::chrono::seconds(30))) << Output();
    EXPECT_EQ(program.ExitCode(), 0) << Output();
    EXPECT_EQ(closeEvents(), 1);
}

class ShellWindowTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::TempFolderTest::SetUp();
        EnsureApp("shell_window_tests");
    }
};

TEST_F(ShellWindowTest, TheSplashGivesWayToThePageAndClosingIsThePages)
{
    std::vector<std::string> command = TestSupport::VirtualDisplayPrefix();
    for (const char* tool : {"openbox", "xdotool", "xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            command.clear();
    if (command.empty())
        GTEST_SKIP() << "needs xvfb-run, flock, openbox, xdotool and x11-utils";
    // The window manager first, then the child once it has taken the display.
    command.insert(command.end(),
                   {"sh", "-c",
                    "openbox --sm-disable >/dev/null 2>&1 & for i in $(seq 100); do "
                    "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done; "
                    "exec \"$@\"",
                    "sh", fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                    "--gtest_filter=ShellWindowChild.DISABLED_SplashPageFaultAndClose"});
    const std::string program = command.front();
    command.erase(command.begin());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ChildVariable, QString::fromStdString(folder.string()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    std::vector<std::string> entries;
    for (const QString& entry : environment.toStringList())
        entries.push_back(entry.toStdString());

    SpawnedGroup child;
    std::string why;
    const fs::path output = folder / "child.out";
    ASSERT_TRUE(child.Start(program, command, output.string(), why, entries)) << why;
    ASSERT_TRUE(WaitForQt([&] { return !child.Running(); }, std::chrono::minutes(4))) << TestSupport::ReadFile(output);
    const std::string text = TestSupport::ReadFile(output);
    if (child.ExitCode() != 0 && text.find("[ RUN      ]") == std::string::npos)
        GTEST_SKIP() << "no virtual display could be made: " << text;
    EXPECT_EQ(child.ExitCode(), 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

} // namespace
} // namespace PageTest
