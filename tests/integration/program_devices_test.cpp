// The program against simulated loudspeakers, end to end: `malvent` started as a user starts it,
// its device listener and directed discovery pointed (by its settings) at 50 simulated devices on
// loopback; headless Chromium opens the program's page, which lists the devices; a gain set from
// the page reaches the chosen device and no other, and the value comes back to the page as a push;
// a change made on the device itself comes to the page as the device's publication.
#include "headlesschromium.h"
#include "programprocess.h"

#include "simulator.h"

#include "qttestsupport.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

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
        QString targets;
        for (const DeviceSim::DeviceInfo& device : devices)
            targets += (targets.isEmpty() ? "" : ",") + QString::fromStdString(device.address) + ":" +
                       QString::number(device.port);

        QProcessEnvironment environment = ProgramEnvironment(folder);
        environment.insert("MALVENT_DEVICE_LISTENER", "127.0.0.1:0");
        environment.insert("MALVENT_DISCOVERY_TARGETS", targets);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        simulator.reset();
    }

    std::string Log() const { return ProgramLog(folder); }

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
    QProcess program;
};

TEST_F(ProgramWithDevices, ThePageListsTheDevicesSetsAGainAndSeesTheDevicesOwnChanges)
{
    program.start(MALVENT_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    ASSERT_TRUE(WaitForQt([&] { return Log().find("\"Command Received: LOAD_ANGULAR_VIEW\"") != std::string::npos; },
                          std::chrono::seconds(60)))
        << Log() << program.readAll().toStdString();
    const QRegularExpressionMatch ports =
        QRegularExpression("CAS port: (\\d+), Http Server port: (\\d+)").match(QString::fromStdString(Log()));
    ASSERT_TRUE(ports.hasMatch());
    EXPECT_NE(Log().find("50 discovery targets"), std::string::npos) << Log();

    HeadlessChromium browser;
    QString why;
    if (!browser.Start(why))
        GTEST_SKIP() << "headless Chromium cannot start here: " << why.toStdString();
    ASSERT_TRUE(browser.Navigate(
        QString("http://127.0.0.1:%1/index.html?casPort=%2").arg(ports.captured(2), ports.captured(1))));
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'"));

    // Every simulated device listed, connected, under its own GUID and address.
    const QString rows = "Array.from(document.querySelectorAll('#devices tbody tr'))";
    ASSERT_TRUE(browser.WaitUntil(
        rows + ".filter(r => r.cells[4].textContent === 'connected').length === " + QString::number(DeviceCount),
        90000))
        << browser.Evaluate(rows + ".length").toInt() << " rows\n"
        << Log();
    const QJsonArray listed =
        browser.Evaluate(rows + ".map(r => [r.dataset.guid, r.cells[3].textContent, r.cells[0].textContent])")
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

    // One device chosen on the page: its gain shows.
    const std::size_t chosen = 17;
    const std::size_t other = 18;
    const double otherBefore = DeviceGain(other);
    ASSERT_FALSE(std::isnan(otherBefore));
    const QString guid = QString::fromStdString(devices[chosen].guid);
    browser.Evaluate("document.querySelector('#devices tr[data-guid=" + Quoted(guid) + "] .select-device').click()");
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('gain-value').dataset.value !== ''", 20000));

    // A set from the page reaches that device, and only it; the page shows the device's push.
    const double level = otherBefore == -12.5 ? -11.5 : -12.5;
    browser.Evaluate(QString("document.getElementById('gain-input').value = '%1'; "
                             "document.getElementById('gain-form').requestSubmit();")
                         .arg(level));
    ASSERT_TRUE(WaitForQt([&] { return std::fabs(DeviceGain(chosen) - level) < 0.01; }, std::chrono::seconds(20)))
        << "the device holds " << DeviceGain(chosen);
    EXPECT_TRUE(browser.WaitUntil(
        QString("Math.abs(parseFloat(document.getElementById('gain-value').dataset.value) - (%1)) < 0.01").arg(level),
        20000));
    EXPECT_EQ(DeviceGain(other), otherBefore);
    EXPECT_EQ(browser.Evaluate("document.getElementById('gain-message').textContent").toString(), QString());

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
    ASSERT_TRUE(WaitForQt([&] { return program.state() == QProcess::NotRunning; }, std::chrono::seconds(60)))
        << program.readAll().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    EXPECT_NE(Log().find("\"CAS Stopped\""), std::string::npos);
}

} // namespace
} // namespace PageTest
