// The program's own page in headless Chromium against the real HTTP server, the real control API
// server and the real file management handler on loopback: it announces itself, lists the
// discovered loudspeakers, sets a gain and shows the pushed value, hands its console errors to
// the shell, asks before closing, follows the control API to its recovery port, keeps the chosen
// colour scheme in the settings file and never turns a device's texts into markup.
#include "headlesschromium.h"
#include "pagehost.h"
#include "programprocess.h"

#include "app/HttpRequestHandler/malventhttprequesthandler.h"
#include "app/ScreenInfo/screeninfo.h"
#include "controlapi/subject_info/subscriptioninfo.h"
#include "files/filemanagementhandler.h"
#include "files/qtfilesysteminterface.h"
#include "utils/loadangularview.h"

#include "httpserver/httpserver.h"

#include "controlapi_testsupport/serverharness.h"

#include <QApplication>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

const QString GainPath = "/Audio/User/Gain/Actual Total Level";
const std::string LeftGuid = "3f7c2a10-5b4e-4c1d-9a8f-0e6d2b7c9a01";

Forwarder& FileTopic()
{
    static Forwarder forwarder;
    return forwarder;
}
Forwarder& ParameterTopic()
{
    static Forwarder forwarder;
    return forwarder;
}
Forwarder& DiscoveryTopic()
{
    static Forwarder forwarder;
    return forwarder;
}

void RegisterTopicsOnce()
{
    static const bool registered = [] {
        auto& server = ControlApiServer::GetInstance();
        server.RegisterHandler("FILE_MANAGEMENT", &FileTopic());
        server.RegisterHandler("PARAMETER", &ParameterTopic());
        server.RegisterHandler("DEVICE_DISCOVERY", &DiscoveryTopic());
        return true;
    }();
    (void)registered;
}

Veyra::CNetDeviceInfo Loudspeaker(const std::string& guid, const std::string& name, const std::string& ip)
{
    Veyra::CNetDeviceInfo device(guid);
    device.name = name;
    device.label = name + " label";
    device.className = "tavrin.odalin.t4";
    device.model = "ARRAY-MODEL-A";
    device.manufacturer = "Tavrin Professional";
    device.ip = ip;
    device.subnet = "255.255.255.0";
    device.mac = "02:00:00:00:00:01";
    device.netState = 2;
    device.deviceState = "Running";
    device.connected = true;
    return device;
}

// The settings file as the page writes it from its defaults, with the colour scheme given.
std::string SettingsText(const char* colorScheme)
{
    return std::string(R"({"values":{"dataType":"Map","value":[["ShowMatchProcessInfo",1],["Meter_ShowSpeaker",0],)"
                       R"(["Meter_ShowQuentaID",0],["ActiveNetworkConnections",""],["EQBandwidthUnit","Q"],)"
                       "[\"AmbientTemperatureUnit\",\"\xC2\xB0"
                       R"(Celsius"],["DelayUnit","ms"],["UpdateDelayView",0],["NumericKeypadMode","Auto"],)"
                       R"(["IPadPreventSleep",1],["AnalyticsSettingStatus",1],["ColorScheme",")") +
           colorScheme + R"("],["SaveToDevices",1],["EventLogNewErrors",0]]}})";
}

class ProgramPageTest : public ControlApiTest::ServerTest {
protected:
    void SetUp() override
    {
        EnsureApp("integration_tests");
        RegisterTopicsOnce();
        ServerTest::SetUp();
        if (HasFatalFailure())
            return;

        QString why;
        if (!browser.Start(why))
            GTEST_SKIP() << "headless Chromium cannot start here, the page is not tested: " << why.toStdString();

        // The device: values in the model, and discovered on the network.
        model->AddDevice(LeftGuid, "Left Hang 1", {{GainPath.toStdString(), "-3.5"}});
        discovery.Attach();
        discovery.Announce(Loudspeaker(LeftGuid, "Left Hang 1", "127.0.0.11"));

        // The file management handler over a fresh data folder; it owns the file system interface.
        auto* files = new QtFileSystemInterface(Folder("data"), Folder("documents"), nullptr, nullptr);
        files->setApplicationExit([this](int code) {
            std::lock_guard<std::mutex> guard(lock);
            exitCodes.push_back(code);
        });
        QObject::connect(
            &view, &LoadAngularView::loadAngularView, &view, [this] { ++viewLoads; }, Qt::DirectConnection);
        fileManagement = std::make_unique<FileManagementHandler>(Folder("data"), Folder("documents"), files, &view,
                                                                 &saveSupervisor, nullptr, nullptr);
        FileTopic().target = fileManagement.get();
        ParameterTopic().target = &parameters;
        DiscoveryTopic().target = &discovery;

        // The page's origin is the only one the control API lets in.
        ScreenInfo::instance()->setDpiScaleFactorY(1.25);
        pageFiles = std::make_unique<MalventHttpRequestHandler>(MALVENT_PAGE_DIR);
        http = std::make_unique<HttpServer>(pageFiles.get());
        http->startListening("127.0.0.1", 0);
        ASSERT_TRUE(http->isListening());
        httpPort = http->serverPort();
        Server().SetPageOrigins({QString("http://127.0.0.1:%1").arg(httpPort)});
        ASSERT_TRUE(StartServer());

        ASSERT_TRUE(OpenPage()) << PageState();
    }

    void TearDown() override
    {
        ServerTest::TearDown();
        FileTopic().target = nullptr;
        ParameterTopic().target = nullptr;
        DiscoveryTopic().target = nullptr;
        fileManagement.reset();
        http.reset();
        pageFiles.reset();
    }

    QString Folder(const char* name) const { return QString::fromStdString((temp / name).string()); }

    QString PageUrl() const
    {
        return QString("http://127.0.0.1:%1/index.html?casPort=%2&casSecret=%3")
            .arg(httpPort)
            .arg(port)
            .arg(QString::fromLatin1(ControlApiAccess::Secret()));
    }

    // A fresh page on a loaded machine: its first connection may come late.
    bool OpenPage() { return browser.Navigate(PageUrl()) && WaitConnected(30000); }

    // What the page shows of its connection and its console, for a failure's message.
    std::string PageState()
    {
        QString error;
        const QJsonValue state =
            browser.Evaluate("JSON.stringify({href: location.href, ready: document.readyState, "
                             "state: (document.getElementById('connection-state') || {}).textContent, "
                             "log: ((document.getElementById('console-log') || {}).textContent || '').slice(-2000)})",
                             &error);
        return error.isEmpty() ? state.toString().toStdString() : "the page did not answer: " + error.toStdString();
    }

    bool WaitConnected(int timeoutMs = 10000)
    {
        return browser.WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'",
                                 timeoutMs);
    }

    QJsonValue Eval(const QString& expression)
    {
        QString error;
        const QJsonValue value = browser.Evaluate(expression, &error);
        EXPECT_TRUE(error.isEmpty()) << expression.toStdString() << ": " << error.toStdString();
        return value;
    }

    bool OnProcessingThread(std::function<void()> task)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        Server().PostToProcessingThread([task = std::move(task), done] {
            task();
            *done = true;
        });
        return WaitForQt([&] { return done->load(); });
    }

    std::string SettingsFile() const
    {
        return TestSupport::ReadFile(temp / "data" / "appSettings" / "appSettings_1.0.json");
    }

    std::vector<int> ExitCodes()
    {
        std::lock_guard<std::mutex> guard(lock);
        return exitCodes;
    }

    // The handler's state belongs to the processing thread: it is looked at there.
    bool AppEventsSubscribed()
    {
        bool subscribed = false;
        const bool ran = OnProcessingThread([&] {
            SubscriptionInfo* events = fileManagement->GetSubscriptionInfo();
            subscribed = events && events->ObserverCount() > 0;
        });
        return ran && subscribed;
    }

    // The page's "app event" subscription, as the shell bridge publishes into it.
    bool PublishAppEvent(const QString& event)
    {
        bool published = false;
        const bool ran = OnProcessingThread([&] {
            if (SubscriptionInfo* events = fileManagement->GetSubscriptionInfo();
                events && events->ObserverCount() > 0) {
                events->processPublish("FILE_MANAGEMENT", event);
                published = true;
            }
        });
        return ran && published;
    }

    HeadlessChromium browser;
    TestParameterHandler parameters;
    TestDiscoveryHandler discovery;
    ClosingSaveSupervisor saveSupervisor;
    LoadAngularView view;
    std::atomic<int> viewLoads{0};
    std::mutex lock;
    std::vector<int> exitCodes;
    std::unique_ptr<FileManagementHandler> fileManagement;
    std::unique_ptr<MalventHttpRequestHandler> pageFiles;
    std::unique_ptr<HttpServer> http;
    quint16 httpPort = 0;
};

// The shell loads the same font files with Qt (the splash's text, the page's fonts).
TEST(ProgramPageFiles, TheFontsLoadInQtUnderTheirFamilyNames)
{
    EnsureApp("integration_tests");
    const struct {
        const char* file;
        const char* family;
    } fonts[] = {{"/TitilliumWeb-Regular.ttf", "Titillium Web"},
                 {"/malvent-assets/assets/fonts/Jura-Medium.ttf", "Jura"}};
    for (const auto& font : fonts) {
        const int id = QFontDatabase::addApplicationFont(QString(MALVENT_PAGE_DIR) + font.file);
        ASSERT_NE(id, -1) << font.file;
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{font.family});
        QFontDatabase::removeApplicationFont(id);
    }
}

TEST_F(ProgramPageTest, LoadsFromTheHttpServerAnnouncesItselfAndHandsOverItsDefaults)
{
    EXPECT_EQ(Eval("document.title").toString(), "Malvent");
    // The stylesheet, the script and the logo came from the program's HTTP server.
    EXPECT_TRUE(Eval("getComputedStyle(document.body).fontFamily.includes('Titillium')").toBool());
    EXPECT_EQ(Eval("typeof window.getAndClearErrorLogs").toString(), "function");
    EXPECT_TRUE(browser.WaitUntil("document.querySelector('.logo').complete && "
                                  "document.querySelector('.logo').naturalWidth > 0"));
    // The layout follows the screen's DPI factor served as layoutdata.json.
    EXPECT_TRUE(browser.WaitUntil("document.documentElement.dataset.scale === '1.25'"));
    EXPECT_EQ(Eval("getComputedStyle(document.documentElement).fontSize").toString(), "20px");
    // Both typefaces pass the browser's font checks.
    EXPECT_EQ(Eval("document.fonts.load('16px \"Titillium Web\"').then(faces => faces.length)").toInt(), 1);
    EXPECT_EQ(Eval("document.fonts.load('500 16px Jura').then(faces => faces.length)").toInt(), 1);

    ASSERT_TRUE(WaitForQt([&] { return viewLoads.load() == 1; }));
    // The settings file starts as the page's fourteen defaults, exactly as sent.
    ASSERT_TRUE(WaitForQt([&] { return !SettingsFile().empty(); }));
    EXPECT_EQ(SettingsFile(), SettingsText("System Mode"));
    EXPECT_EQ(Eval("document.documentElement.dataset.theme").toString(), "system");
    // Nothing went wrong on the way.
    EXPECT_EQ(Eval("JSON.stringify(window.getAndClearErrorLogs())").toString(), "[]");
    EXPECT_TRUE(browser.Dialogs().isEmpty());
}

// The page connects with the secret from its address, then takes it out of the address and keeps
// it for its tab (a reload still connects); with another secret it is refused before the upgrade.
TEST_F(ProgramPageTest, ThePageConnectsWithTheSecretAndTakesItOutOfItsAddress)
{
    const QString clean = QString("http://127.0.0.1:%1/index.html?casPort=%2").arg(httpPort).arg(port);
    EXPECT_EQ(Eval("location.href").toString(), clean);
    EXPECT_EQ(Eval("document.body.innerHTML.includes(" + Quoted(QString::fromLatin1(ControlApiAccess::Secret())) + ")")
                  .toBool(),
              false);
    ASSERT_TRUE(browser.Navigate(clean));
    EXPECT_TRUE(WaitConnected());

    const QString wrong = QString("http://127.0.0.1:%1/index.html?casPort=%2&casSecret=%3")
                              .arg(httpPort)
                              .arg(port)
                              .arg(QString(64, QChar('0')));
    ASSERT_TRUE(browser.Navigate(wrong));
    ASSERT_TRUE(
        WaitForQt([&] { return log.Has("Refused a control API connection: it did not present the access secret"); }));
    EXPECT_NE(Eval("document.getElementById('connection-state').dataset.state").toString(), "connected");
}

TEST_F(ProgramPageTest, ListsTheDiscoveredLoudspeakersAndAddsAnnouncedOnes)
{
    ASSERT_TRUE(browser.WaitUntil("document.querySelectorAll('#devices tbody tr').length === 1"));
    const QJsonArray cells =
        Eval("Array.from(document.querySelectorAll('#devices tbody tr td')).map(td => td.textContent)").toArray();
    ASSERT_GE(cells.size(), 5);
    EXPECT_EQ(cells[0].toString(), "Left Hang 1");
    EXPECT_EQ(cells[1].toString(), "Left Hang 1 label");
    EXPECT_EQ(cells[2].toString(), "ARRAY-MODEL-A");
    EXPECT_EQ(cells[3].toString(), "127.0.0.11");
    EXPECT_EQ(cells[4].toString(), "connected");
    EXPECT_TRUE(Eval("document.getElementById('devices-empty').hidden").toBool());

    // A loudspeaker found later arrives as a push; one that is removed leaves the list.
    auto right = Loudspeaker("9d3e6f20-1a2b-4c3d-8e9f-a0b1c2d3e4f5", "Right Hang 1", "127.0.0.12");
    ASSERT_TRUE(OnProcessingThread([&] { discovery.Announce(right); }));
    ASSERT_TRUE(browser.WaitUntil("document.querySelectorAll('#devices tbody tr').length === 2"));
    EXPECT_EQ(Eval("document.querySelector('#devices tr[data-guid=\"9d3e6f20-1a2b-4c3d-8e9f-a0b1c2d3e4f5\"] td')"
                   ".textContent")
                  .toString(),
              "Right Hang 1");
    right.netState = 6;
    ASSERT_TRUE(OnProcessingThread([&] { discovery.Announce(right); }));
    EXPECT_TRUE(browser.WaitUntil("document.querySelectorAll('#devices tbody tr').length === 1"));
}

TEST_F(ProgramPageTest, DeviceTextsStayTextEvenWhenTheyLookLikeMarkup)
{
    const QString name = "<img src=x onerror=alert(1)>";
    auto hostile = Loudspeaker("0b8a7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d", name.toStdString(), "127.0.0.13");
    hostile.label = "<b>bold</b><script>alert(2)</script>";
    ASSERT_TRUE(OnProcessingThread([&] { discovery.Announce(hostile); }));
    ASSERT_TRUE(browser.WaitUntil("document.querySelectorAll('#devices tbody tr').length === 2"));
    const QString row = "document.querySelector('#devices tr[data-guid=\"0b8a7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d\"]')";
    EXPECT_EQ(Eval(row + ".cells[0].textContent").toString(), name);
    EXPECT_EQ(Eval(row + ".cells[1].textContent").toString(), QString::fromStdString(hostile.label));
    // Selecting it puts the name into the gain panel as text too; the console shows the frames.
    Eval(row + ".querySelector('button').click()");
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('gain-device').textContent === " + Quoted(name)));
    // The only image is the logo; nothing ran.
    EXPECT_EQ(Eval("document.querySelectorAll('img').length").toInt(), 1);
    EXPECT_EQ(Eval("document.querySelectorAll('main b, main script, #devices img').length").toInt(), 0);
    EXPECT_TRUE(Eval("document.getElementById('console-log').textContent.includes('onerror')").toBool());
    EXPECT_TRUE(browser.Dialogs().isEmpty()) << browser.Dialogs().join(", ").toStdString();
    // The page's policy refuses inline script whatever way it gets in.
    Eval("const s = document.createElement('script'); s.textContent = 'window.inlineRan = true;'; "
         "document.body.appendChild(s);");
    EXPECT_EQ(Eval("typeof window.inlineRan").toString(), "undefined");
}

TEST_F(ProgramPageTest, AGainSetOnThePageReachesTheDeviceAndThePushedValueComesBack)
{
    ASSERT_TRUE(browser.WaitUntil("document.querySelectorAll('#devices tbody tr').length === 1"));
    Eval("document.querySelector('#devices tbody tr button').click()");
    // The current value arrives first.
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('gain-value').dataset.value === '-3.5'"));
    EXPECT_EQ(Eval("document.getElementById('gain-value').textContent").toString(), "-3.5 dB");

    Eval("document.getElementById('gain-input').value = '-12.5'; document.getElementById('gain-set').click()");
    ASSERT_TRUE(WaitForQt([&] { return model->Value(LeftGuid, GainPath.toStdString()) == "-12.500000"; }));
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('gain-value').dataset.value === '-12.5'"));

    // A change made on the device reaches the page by itself.
    ASSERT_TRUE(model->SetParameter(LeftGuid, GainPath.toStdString(), "-20", "number"));
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('gain-value').textContent === '-20.0 dB'"));

    // Input that is no number is refused on the page; the device keeps its value.
    Eval("document.getElementById('gain-input').value = ''; document.getElementById('gain-set').click()");
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('gain-message').textContent === 'Enter a level in dB'"));
    EXPECT_EQ(model->Value(LeftGuid, GainPath.toStdString()), "-20");
}

TEST_F(ProgramPageTest, ConsoleErrorsGoToTheShellNewestHundredThenNone)
{
    Eval("for (let i = 0; i < 150; ++i) console.error('entry', i, {n: i}); "
         "console.error(new Error('boom')); const loop = {}; loop.self = loop; console.error('loop', loop);");
    // The shell's own script.
    const QString logs =
        Eval("window.getAndClearErrorLogs ? JSON.stringify(window.getAndClearErrorLogs()) : '[]'").toString();
    const QJsonArray entries = QJsonDocument::fromJson(logs.toUtf8()).array();
    ASSERT_EQ(entries.size(), 100);
    EXPECT_EQ(entries[0].toObject().value("message").toString(), "entry 52 {\"n\":52}");
    EXPECT_EQ(entries[97].toObject().value("message").toString(), "entry 149 {\"n\":149}");
    EXPECT_TRUE(entries[98].toObject().value("message").toString().startsWith("Error: boom"));
    EXPECT_EQ(entries[99].toObject().value("message").toString(), "loop [object Object]");
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    for (const QJsonValue& entry : entries) {
        ASSERT_EQ(entry.toObject().keys(), (QStringList{"message", "timestamp"}));
        EXPECT_TRUE(iso.match(entry.toObject().value("timestamp").toString()).hasMatch());
    }
    EXPECT_EQ(Eval("window.getAndClearErrorLogs ? JSON.stringify(window.getAndClearErrorLogs()) : '[]'").toString(),
              "[]");
}

TEST_F(ProgramPageTest, AClosingWindowIsAskedAboutThenClosedOrKept)
{
    ASSERT_TRUE(WaitForQt([&] { return AppEventsSubscribed(); }));
    ASSERT_TRUE(PublishAppEvent("APP_CLOSE_EVENT"));
    ASSERT_TRUE(browser.WaitUntil("!document.getElementById('close-dialog').hidden"));
    Eval("document.getElementById('close-cancel').click()");
    ASSERT_TRUE(WaitForQt([&] { return saveSupervisor.cancelExits.load() == 1; }));
    EXPECT_TRUE(Eval("document.getElementById('close-dialog').hidden").toBool());
    EXPECT_TRUE(ExitCodes().empty());

    ASSERT_TRUE(PublishAppEvent("APP_CLOSE_EVENT"));
    ASSERT_TRUE(browser.WaitUntil("!document.getElementById('close-dialog').hidden"));
    Eval("document.getElementById('close-confirm').click()");
    ASSERT_TRUE(WaitForQt([&] { return !ExitCodes().empty(); }));
    EXPECT_EQ(ExitCodes(), std::vector<int>{0});
    EXPECT_EQ(saveSupervisor.cancelExits.load(), 1);
}

TEST_F(ProgramPageTest, AfterTheControlApiMovesThePageFollowsTheRecoveryPort)
{
    ASSERT_TRUE(WaitForQt([&] { return viewLoads.load() == 1; }));
    // The device list is there before the server moves: the click below needs its row.
    ASSERT_TRUE(browser.WaitUntil("document.querySelectorAll('#devices tbody tr').length === 1"));
    const quint16 oldPort = port;
    const quint16 newPort = ControlApiTest::FreePort();
    Server().SoftRestart(newPort);
    ASSERT_TRUE(WaitListening(newPort));
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('connection-state').dataset.state !== 'connected'"));
    // Without the shell's word the page keeps to the port it was started with.
    EXPECT_FALSE(WaitConnected(1500));
    EXPECT_NE(oldPort, newPort);

    // What the user does meanwhile waits for the connection.
    Eval("document.querySelector('#devices tbody tr button').click(); "
         "document.getElementById('gain-input').value = '-7'; document.getElementById('gain-set').click()");

    // The shell's own script.
    Eval(QString("window.casRecoveryPort = ''+ %1;").arg(newPort));
    ASSERT_TRUE(WaitConnected(15000));
    EXPECT_TRUE(WaitForQt([&] { return model->Value(LeftGuid, GainPath.toStdString()) == "-7.000000"; }));
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('gain-value').dataset.value === '-7'"));
    EXPECT_TRUE(
        Eval("document.getElementById('connection-state').textContent").toString().contains(QString::number(newPort)));
    // It subscribed again and announced nothing twice.
    auto later = Loudspeaker("5c4b3a29-1807-4f6e-8d5c-4b3a29180706", "Sub 1", "127.0.0.14");
    ASSERT_TRUE(OnProcessingThread([&] { discovery.Announce(later); }));
    EXPECT_TRUE(browser.WaitUntil("document.querySelectorAll('#devices tbody tr').length === 2"));
    EXPECT_EQ(viewLoads.load(), 1);
}

TEST_F(ProgramPageTest, AfterADropWithoutAUsableRecoveryPortThePageReturnsToItsOwnPort)
{
    // The page may be back on the same port before the first look at it, so every state it
    // passes through is recorded rather than sampled.
    Eval("window.testStates = []; const state = document.getElementById('connection-state'); "
         "new MutationObserver(records => { records.forEach(r => window.testStates.push(r.oldValue)); "
         "window.testStates.push(state.dataset.state); }).observe(state, "
         "{attributes: true, attributeOldValue: true, attributeFilter: ['data-state']});");
    // Texts that name no port are not followed.
    for (const char* recovery : {"'not a port'", "'0'", "'70000'", "''"}) {
        SCOPED_TRACE(recovery);
        Eval(QString("window.casRecoveryPort = %1; window.testStates = [];").arg(recovery));
        Server().SoftRestart(port);
        ASSERT_TRUE(browser.WaitUntil("window.testStates.includes('disconnected')"));
        ASSERT_TRUE(WaitConnected(15000));
        EXPECT_TRUE(
            Eval("document.getElementById('connection-state').textContent").toString().contains(QString::number(port)));
    }
}

TEST_F(ProgramPageTest, TheConsoleSendsAnyTopicAndShowsTheAnswer)
{
    const QString send = "document.getElementById('console-topic').value = %1; "
                         "document.getElementById('console-data').value = %2; "
                         "document.getElementById('console-send').click();";
    const QString log = "document.getElementById('console-log').textContent";
    Eval(send.arg(Quoted("parameter"), Quoted(R"({"command": "NOPE"})")));
    EXPECT_TRUE(browser.WaitUntil(log + ".includes('Error: Invalid command NOPE')"));
    Eval(send.arg(Quoted("DEVICE_DISCOVERY"), Quoted("{not json")));
    EXPECT_TRUE(browser.WaitUntil(log + ".includes('! The data is not JSON')"));
    Eval(send.arg(Quoted("DEVICE_DISCOVERY"), Quoted("[1, 2]")));
    EXPECT_TRUE(browser.WaitUntil(log + ".includes('! A topic and a JSON object are needed')"));
}

TEST_F(ProgramPageTest, TheChosenColourSchemeIsKeptInTheSettingsFile)
{
    ASSERT_TRUE(WaitForQt([&] { return SettingsFile() == SettingsText("System Mode"); }));
    Eval("const s = document.getElementById('color-scheme'); s.value = 'Dark Mode'; "
         "s.dispatchEvent(new Event('change'));");
    ASSERT_TRUE(WaitForQt([&] { return SettingsFile() == SettingsText("Dark Mode"); })) << SettingsFile();
    EXPECT_EQ(Eval("document.documentElement.dataset.theme").toString(), "dark");

    // A new page reads it back; handing over the defaults again leaves the choice alone.
    ASSERT_TRUE(OpenPage());
    EXPECT_TRUE(browser.WaitUntil("document.documentElement.dataset.theme === 'dark' && "
                                  "document.getElementById('color-scheme').value === 'Dark Mode'"));
    EXPECT_EQ(SettingsFile(), SettingsText("Dark Mode"));
}

TEST_F(ProgramPageTest, TrackpadGesturesZoomAndTheButtonGoesFullScreen)
{
    const QString pinch =
        "window.dispatchEvent(new CustomEvent('trackpadPinch', { detail: { scale: %1, phase: %2 } }));";
    Eval(pinch.arg("1.5").arg(1));
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "1.5");
    Eval(pinch.arg("2").arg(2)); // the same gesture goes on from where it started
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "2");
    Eval(pinch.arg("0.01").arg(1));
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "0.5");
    Eval("window.dispatchEvent(new CustomEvent('trackpadTwoFingerDoubleTap'));");
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "1");
    Eval("window.dispatchEvent(new CustomEvent('trackpadTwoFingerDoubleTap'));");
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "1.5");
    // A pinch without a usable scale changes nothing.
    Eval("window.dispatchEvent(new CustomEvent('trackpadPinch', { detail: { scale: 'x', phase: 1 } }));");
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "1.5");

    Eval("document.getElementById('fullscreen').click()");
    EXPECT_TRUE(browser.WaitUntil("document.fullscreenElement === document.documentElement"));
}

} // namespace
} // namespace PageTest
