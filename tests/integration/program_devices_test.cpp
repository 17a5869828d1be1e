// The program against simulated loudspeakers, end to end: `malvent` started as a user starts it,
// its device listener and directed discovery pointed (by its settings) at 50 simulated devices on
// loopback; headless Chromium opens the program's page, which lists the devices; a gain set from
// the page reaches the chosen device and no other, and the value comes back to the page as a push;
// a change made on the device itself comes to the page as the device's publication.
#include "headlesschromium.h"
#include "programprocess.h"
#include "spawnedgroup.h"

#include "devicesim/simulator.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/rawtcpclient.h"
#include "testsupport/socketfault.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

namespace fs = std::filesystem;

constexpr int DeviceCount = 50;
constexpr const char* GainPath = "/Audio/User/Gain/Actual Total Level";
// Published by the device and passed on by the program (gain and delay values from network devices
// are not: the page shows its own set's push for those).
constexpr const char* LocationPath = "/configuration/device/location";
constexpr const char* DelayEnablePath = "/Audio/User/Delay/Enable";

class ProgramWithDevices : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::TempFolderTest::SetUp();
        EnsureApp("program_devices_tests");
        DeviceSim::Options options;
        options.count = DeviceCount;
        options.workFolder = (folder / "devices").string();
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        devices = simulator->Devices();
        programEnvironment = EntriesWithDevices(ProgramEnvironment(folder), devices);
    }
    void TearDown() override
    {
        program.End();
        simulator.reset();
    }

    std::string Log() const { return ProgramLog(folder); }

    // Starts the program and waits until its page was served; what it leaves for its user's own
    // programs (the control API's and the page's ports, the access secret).
    void StartProgram(TestSupport::ControlApiAccess& access)
    {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_TRUE(
            WaitForQt([&] { return Log().find("\"Command Received: LOAD_ANGULAR_VIEW\"") != std::string::npos; },
                      std::chrono::seconds(60)))
            << Log() << Output();
        const auto written = ProgramAccess(folder);
        ASSERT_TRUE(written) << Log();
        access = *written;
    }

    // Opens the page at the address the program hands its window and waits until it lists every
    // device as connected.
    void OpenPage(HeadlessChromium& browser, const TestSupport::ControlApiAccess& access)
    {
        ASSERT_TRUE(browser.Navigate(QString::fromStdString(access.PageUrl())));
        ASSERT_TRUE(browser.WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'"));
        ASSERT_TRUE(WaitAllConnected(browser)) << browser.Evaluate(Rows + ".length").toInt() << " rows\n" << Log();
    }

    // The program started and its page open in browser, every device listed as connected; skipped
    // where no browser can start.
    void StartWithPage(TestSupport::ControlApiAccess& access, HeadlessChromium& browser)
    {
        ASSERT_NO_FATAL_FAILURE(StartProgram(access));
        QString why;
        if (!browser.Start(why))
            GTEST_SKIP() << "headless Chromium cannot start here: " << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(OpenPage(browser, access));
    }

    bool WaitAllConnected(HeadlessChromium& browser)
    {
        return browser.WaitUntil(
            Rows + ".filter(r => r.cells[4].textContent === 'connected').length === " + QString::number(DeviceCount),
            90000);
    }

    // Chooses the device on the page, sets its gain there and checks that the device, and only
    // it, holds the level and that the page shows the device's push.
    void SetGainFromPage(HeadlessChromium& browser, std::size_t chosen, std::size_t other)
    {
        const double otherBefore = DeviceGain(other);
        ASSERT_FALSE(std::isnan(otherBefore));
        const QString guid = QString::fromStdString(devices[chosen].guid);
        browser.Evaluate("document.querySelector('#devices tr[data-guid=" + Quoted(guid) +
                         "] .select-device').click()");
        // Choosing empties the shown value until the device's own arrives.
        ASSERT_TRUE(browser.WaitUntil("document.getElementById('gain-value').dataset.value !== ''", 20000));
        const double level = DeviceGain(chosen) == -12.5 ? -11.5 : -12.5;
        browser.Evaluate(QString("document.getElementById('gain-input').value = '%1'; "
                                 "document.getElementById('gain-form').requestSubmit();")
                             .arg(level));
        ASSERT_TRUE(WaitForQt([&] { return std::fabs(DeviceGain(chosen) - level) < 0.01; }, std::chrono::seconds(20)))
            << "the device holds " << DeviceGain(chosen) << "\n"
            << Log();
        EXPECT_TRUE(browser.WaitUntil(
            QString("Math.abs(parseFloat(document.getElementById('gain-value').dataset.value) - (%1)) < 0.01")
                .arg(level),
            20000));
        EXPECT_EQ(DeviceGain(other), otherBefore);
        EXPECT_EQ(browser.Evaluate("document.getElementById('gain-message').textContent").toString(), QString());
    }

    const QString Rows = "Array.from(document.querySelectorAll('#devices tbody tr'))";

    // The device's gain as the simulator holds it; NaN when unreadable.
    double DeviceGain(std::size_t index)
    {
        std::string value;
        if (!simulator->GetValue(index, GainPath, value, "number"))
            return std::nan("");
        try {
            return std::stod(value);
        } catch (...) {
            return std::nan("");
        }
    }

    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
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

TEST_F(ProgramWithDevices, ThePageListsTheDevicesSetsAGainAndSeesTheDevicesOwnChanges)
{
    TestSupport::ControlApiAccess access;
    ASSERT_NO_FATAL_FAILURE(StartProgram(access));
    EXPECT_NE(Log().find("50 discovery targets"), std::string::npos) << Log();

    HeadlessChromium browser;
    QString why;
    if (!browser.Start(why))
        GTEST_SKIP() << "headless Chromium cannot start here: " << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(OpenPage(browser, access));

    // Every simulated device listed, connected, under its own GUID and address.
    const QJsonArray listed =
        browser.Evaluate(Rows + ".map(r => [r.dataset.guid, r.cells[3].textContent, r.cells[0].textContent])")
            .toArray();
    ASSERT_EQ(listed.size(), DeviceCount);
    std::set<std::string> seen;
    for (const QJsonValue& row : listed)
        seen.insert(row[0].toString().toStdString() + " " + row[1].toString().toStdString() + " " +
                    row[2].toString().toStdString());
    std::set<std::string> expected;
    for (const DeviceSim::DeviceInfo& device : devices)
        expected.insert(device.guid + " " + device.address + " " + device.name);
    EXPECT_EQ(seen, expected);

    // One device chosen on the page: a set from the page reaches that device, and only it; the
    // page shows the device's push.
    const std::size_t chosen = 17;
    ASSERT_NO_FATAL_FAILURE(SetGainFromPage(browser, chosen, 18));
    const QString guid = QString::fromStdString(devices[chosen].guid);
    const double level = browser.Evaluate("parseFloat(document.getElementById('gain-value').dataset.value)").toDouble();

    // The page's console subscribes to values the device publishes; every push it logs is kept
    // aside, as the log drops old lines while discovery goes on.
    const QString send = "document.getElementById('console-topic').value = %1; "
                         "document.getElementById('console-data').value = %2; "
                         "document.getElementById('console-send').click();";
    browser.Evaluate("window.seenPushes = []; new MutationObserver(function (records) {"
                     "  records.forEach(function (record) { record.addedNodes.forEach(function (node) {"
                     "    var text = node.textContent; var at = text.indexOf('{');"
                     "    if (text.indexOf('\u2190') !== 0 || at < 0) return;"
                     "    var message = JSON.parse(text.slice(at));"
                     "    if (!message.commandId && message.data && message.data.command === 'PARAM_PUBLISH')"
                     "      window.seenPushes.push(message.data);"
                     "  }); });"
                     "}).observe(document.getElementById('console-log'), { childList: true }); true");
    const auto pushed = [&](const char* path, const QString& value) {
        return QString("window.seenPushes.some(function (data) { return data.publishType === 'VALUE_CHANGE' && "
                       "data.idInfo && data.idInfo.deviceGuid === %1 && data.idInfo.path === %2 && "
                       "data.value === %3; })")
            .arg(Quoted(guid), Quoted(path), Quoted(value));
    };
    const auto pushes = [&] { return browser.Evaluate("JSON.stringify(window.seenPushes)").toString().toStdString(); };
    // A path outside the filtered objects, and the one delay value the filter keeps.
    struct Published {
        const char* path;
        const char* before;
        const char* after;
    };
    const Published published[] = {{LocationPath, "Front of house", "Stage left, row 3"},
                                   {DelayEnablePath, "Disabled", "Enabled"}};
    for (const Published& value : published) {
        ASSERT_TRUE(simulator->SetValue(chosen, value.path, value.before, "string")) << value.path;
        const QJsonObject subscribe{{"command", "SUBSCRIBE_PARAMETER"},
                                    {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", value.path}}},
                                    {"format", "string"}};
        browser.Evaluate(send.arg(Quoted("PARAMETER"),
                                  Quoted(QString::fromUtf8(QJsonDocument(subscribe).toJson(QJsonDocument::Compact)))));
        // The device answers the subscription with the value it holds.
        ASSERT_TRUE(browser.WaitUntil(pushed(value.path, value.before), 20000)) << value.path << " " << pushes();
    }

    // Changed on the device itself: the gain first, then the others. The program never set any of
    // them, so what comes is the device's publication; the others arrive, the gain is held back by
    // the program's filter and the page keeps showing the level it set.
    const double deviceLevel = level == -12.5 ? -7.5 : -8.5;
    ASSERT_TRUE(simulator->SetValue(chosen, GainPath, std::to_string(deviceLevel), "number"));
    for (const Published& value : published)
        ASSERT_TRUE(simulator->SetValue(chosen, value.path, value.after, "string")) << value.path;
    for (const Published& value : published)
        EXPECT_TRUE(browser.WaitUntil(pushed(value.path, value.after), 20000)) << value.path << " " << pushes();
    EXPECT_LT(std::fabs(browser.Evaluate("parseFloat(document.getElementById('gain-value').dataset.value)").toDouble() -
                        level),
              0.01);

    // Closed from the page: the program ends with 0, the control API and the facade stopped.
    browser.Evaluate(send.arg(Quoted("FILE_MANAGEMENT"), Quoted(R"({"command": "CLOSE"})")));
    ASSERT_TRUE(WaitForQt([&] { return !program.Running(); }, std::chrono::seconds(60))) << Output();
    EXPECT_EQ(program.ExitCode(), 0) << Output();
    EXPECT_NE(Log().find("\"CAS Stopped\""), std::string::npos);
}

// A local program that opens a control API connection and vanishes (a reset, no close frame) is
// its own disconnect: the page keeps its connection, the server its port, the devices stay
// connected and a set from the page still comes back as a push.
TEST_F(ProgramWithDevices, AVanishedClientLeavesThePageItsConnectionAndDevices)
{
    TestSupport::ControlApiAccess access;
    HeadlessChromium browser;
    ASSERT_NO_FATAL_FAILURE(StartWithPage(access, browser));
    if (IsSkipped())
        return;

    {
        TestSupport::RawTcpClient vanishing;
        ASSERT_TRUE(vanishing.Connect(access.port));
        ASSERT_TRUE(vanishing.OpenWebSocket(access.port, access.secret));
        ASSERT_TRUE(TestSupport::ResetOnClose(vanishing.Descriptor()));
    }
    ASSERT_TRUE(WaitForQt([&] { return Log().find("WSS CAS ClientDisconnected called") != std::string::npos; },
                          std::chrono::seconds(20)))
        << Log();
    ASSERT_NO_FATAL_FAILURE(SetGainFromPage(browser, 3, 4));
    EXPECT_EQ(browser.Evaluate("document.getElementById('connection-state').dataset.state").toString(), "connected");
    EXPECT_EQ(Log().find("Rebooting CAS"), std::string::npos);
    EXPECT_TRUE(WaitAllConnected(browser));
}

// The server's own listener failing runs the recovery: the server moves to a new port, the page
// (told the port as the shell tells it) connects there, the restarted driver finds and connects
// every device again, and a set from the page still comes back as a push.
TEST_F(ProgramWithDevices, AfterAListenerFaultThePageAndTheDevicesComeBackOnTheNewPort)
{
    TestSupport::ControlApiAccess access;
    HeadlessChromium browser;
    ASSERT_NO_FATAL_FAILURE(StartWithPage(access, browser));
    if (IsSkipped())
        return;

    std::string reason;
    ASSERT_TRUE(TestSupport::ShutDownListener(program.Pid(), access.port, reason)) << reason;
    ASSERT_TRUE(
        WaitForQt([&] { return Log().find("SoftReboot Complete") != std::string::npos; }, std::chrono::seconds(60)))
        << Log();
    const QRegularExpression listening("Server Listening on Port : ws://[0-9.]+:(\\d+)");
    QString newPort;
    for (auto match = listening.globalMatch(QString::fromStdString(Log())); match.hasNext();)
        newPort = match.next().captured(1);
    ASSERT_FALSE(newPort.isEmpty());
    ASSERT_NE(newPort.toUInt(), access.port);
    // The old connection is closed by the restart; what the page shows of the devices is from
    // before, so each row must be reported again.
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('connection-state').dataset.state !== 'connected'"));
    browser.Evaluate(Rows + ".forEach(r => { r.cells[4].textContent = 'before the restart'; }); true");
    browser.Evaluate("window.casRecoveryPort = '" + newPort + "'; true");
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'", 60000))
        << "running: " << program.Running() << "\n"
        << Log();
    ASSERT_TRUE(WaitAllConnected(browser))
        << browser.Evaluate(Rows + ".filter(r => r.cells[4].textContent === 'connected').length").toInt()
        << " connected\n"
        << Log();
    EXPECT_EQ(Log().find("Device listener refused"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(SetGainFromPage(browser, 21, 22));
}

// A loudspeaker the page follows (not paired) drops its link and comes back: the program
// connects it again and subscribes its parameters anew, so the page gets its next change.
TEST_F(ProgramWithDevices, ADeviceThatDropsItsLinkAndComesBackKeepsThePagesSubscriptions)
{
    TestSupport::ControlApiAccess access;
    HeadlessChromium browser;
    ASSERT_NO_FATAL_FAILURE(StartWithPage(access, browser));
    if (IsSkipped())
        return;

    const std::size_t chosen = 9;
    const QString guid = QString::fromStdString(devices[chosen].guid);
    browser.Evaluate("window.seenPushes = []; new MutationObserver(function (records) {"
                     "  records.forEach(function (record) { record.addedNodes.forEach(function (node) {"
                     "    var text = node.textContent; var at = text.indexOf('{');"
                     "    if (text.indexOf('\u2190') !== 0 || at < 0) return;"
                     "    var message = JSON.parse(text.slice(at));"
                     "    if (!message.commandId && message.data && message.data.command === 'PARAM_PUBLISH')"
                     "      window.seenPushes.push(message.data);"
                     "  }); });"
                     "}).observe(document.getElementById('console-log'), { childList: true }); true");
    const auto pushed = [&](const QString& value) {
        return QString("window.seenPushes.some(function (data) { return data.idInfo && data.idInfo.deviceGuid === "
                       "%1 && data.idInfo.path === %2 && data.value === %3; })")
            .arg(Quoted(guid), Quoted(LocationPath), Quoted(value));
    };
    ASSERT_TRUE(simulator->SetValue(chosen, LocationPath, "Before the drop", "string"));
    const QJsonObject subscribe{{"command", "SUBSCRIBE_PARAMETER"},
                                {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", LocationPath}}},
                                {"format", "string"}};
    browser.Evaluate(QString("document.getElementById('console-topic').value = 'PARAMETER'; "
                             "document.getElementById('console-data').value = %1; "
                             "document.getElementById('console-send').click();")
                         .arg(Quoted(QString::fromUtf8(QJsonDocument(subscribe).toJson(QJsonDocument::Compact)))));
    ASSERT_TRUE(browser.WaitUntil(pushed("Before the drop"), 20000));

    ASSERT_GT(TestSupport::ShutDownConnections(devices[chosen].port), 0);
    const QString row = "document.querySelector('#devices tr[data-guid=" + Quoted(guid) + "]').cells[4].textContent";
    ASSERT_TRUE(browser.WaitUntil(row + " === 'not connected'", 20000));
    ASSERT_TRUE(browser.WaitUntil(row + " === 'connected'", 60000)) << Log();
    ASSERT_TRUE(simulator->SetValue(chosen, LocationPath, "After the drop", "string"));
    EXPECT_TRUE(browser.WaitUntil(pushed("After the drop"), 20000))
        << browser.Evaluate("JSON.stringify(window.seenPushes)").toString().toStdString();
}

} // namespace
} // namespace PageTest
