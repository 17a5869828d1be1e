#pragma once
// The program's page on the real servers in this process, for the page's tests: the real HTTP
// server over resources/malvent (the views' test pages with it), the real control API server on
// loopback with the real file management, parameter, object-model and discovery handlers over the
// in-memory model, one loudspeaker "Left Hang 1" discovered and simulated in it, and one headless
// Chromium for the whole test file, found by role and accessible name through AccessiblePage.

#include "accessiblepage.h"
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "headlesschromium.h"
#include "pagehost.h"
#include "programprocess.h"
#include "venue/capabilities.h"

#include "app/HttpRequestHandler/malventhttprequesthandler.h"
#include "app/ScreenInfo/screeninfo.h"
#include "controlapi/subject_info/subscriptioninfo.h"
#include "files/file_dialogs.h"
#include "files/filemanagementhandler.h"
#include "files/qtfilesysteminterface.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/veyrahandler.h"
#include "utils/loadangularview.h"

#include "httpserver/httpserver.h"

#include "controlapi/controlapiserver.h"
#include "controlapi_testsupport/serverharness.h"

#include <QApplication>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace PageTest {

using ControlApiTest::WaitForQt;

inline const QString GainPath = "/Audio/User/Gain/Actual Total Level";
// The design a simulated ARRAY-MODEL-A is built from, as the capability library names it.
inline const std::string T4Design =
    std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml";
inline const std::string LeftGuid = "3f7c2a10-5b4e-4c1d-9a8f-0e6d2b7c9a01";
// The gain's outcome line and number field in the details.
inline const QString GainParam = "document.querySelector('mv-details .param[data-path=\"" + GainPath + "\"]')";
inline const QString GainOutcome = GainParam + ".querySelector('.outcome').textContent";
inline const QString GainNumber = GainParam + ".querySelector('input[type=number]').value";

inline Forwarder& FileTopic()
{
    static Forwarder forwarder;
    return forwarder;
}
inline Forwarder& DiscoveryTopic()
{
    static Forwarder forwarder;
    return forwarder;
}

inline void RegisterTopicsOnce()
{
    static const bool registered = [] {
        auto& server = ControlApiServer::GetInstance();
        server.RegisterHandler("FILE_MANAGEMENT", &FileTopic());
        server.RegisterHandler("DEVICE_DISCOVERY", &DiscoveryTopic());
        // The program's own handlers, as start-up registers them; their model is the server's.
        ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                               {ParameterSourceRegistry::GetInstance(),
                                                ParameterSubscriptionEngine::GetInstance(),
                                                ParameterService::GetInstance(), InternalEventBus::GetInstance()});
        VeyraHandler::GetInstance().Initialize(ControlApiServer::GetInstance(), Capabilities::GetInstance(),
                                               InternalEventBus::GetInstance(), MALVENT_RESOURCES_DIR,
                                               MALVENT_RESOURCES_DIR "/device-definitions/capability-library.json");
        return true;
    }();
    (void)registered;
}

inline Veyra::CNetDeviceInfo Loudspeaker(const std::string& guid, const std::string& name, const std::string& ip)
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
inline std::string SettingsText(const char* colorScheme)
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
    // One browser for the whole file; each test opens a fresh page.
    static void SetUpTestSuite()
    {
        EnsureApp("integration_tests");
        sharedBrowser = new HeadlessChromium;
        browserStarted = sharedBrowser->Start(browserProblem);
    }
    static void TearDownTestSuite()
    {
        delete sharedBrowser;
        sharedBrowser = nullptr;
    }

    void SetUp() override
    {
        RegisterTopicsOnce();
        ServerTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!browserStarted)
            GTEST_SKIP() << "headless Chromium cannot start here, the page is not tested: "
                         << browserProblem.toStdString();

        // The device: values in the model, its gain described as the model client describes it,
        // and discovered on the network.
        model->AddDevice(LeftGuid, "Left Hang 1", {{GainPath.toStdString(), "-3.5"}});
        ParameterProperties gain;
        gain.name = "Actual Total Level";
        gain.className = "tavrin.common.lineargain";
        gain.minValue = "-100";
        gain.maxValue = "20";
        gain.defaultValue = "0";
        gain.stepSize = "0.1";
        gain.access = "\"rw\", ";
        gain.scale = "[0.0000,\"-100.0 dB\", 1.0000,\"20.0 dB\", ]";
        model->SetParameterInfo(LeftGuid, GainPath.toStdString(), gain);
        discovery.Attach();
        discovery.Announce(Loudspeaker(LeftGuid, "Left Hang 1", "127.0.0.11"));

        // The file management handler over a fresh data folder; it owns the file system interface.
        auto* files = new QtFileSystemInterface(Folder("data"), Folder("documents"), nullptr, nullptr);
        // Nobody sits at this back end: every file dialog answers as a cancel.
        files->setFileDialogs(std::make_unique<ScriptedFileDialogs>());
        files->setApplicationExit([this](int code) {
            std::lock_guard<std::mutex> guard(lock);
            exitCodes.push_back(code);
        });
        QObject::connect(
            &view, &LoadAngularView::loadAngularView, &view, [this] { ++viewLoads; }, Qt::DirectConnection);
        fileManagement = std::make_unique<FileManagementHandler>(ControlApiServer::GetInstance(), Folder("data"),
                                                                 Folder("documents"), files, &view, &saveSupervisor,
                                                                 nullptr, nullptr);
        FileTopic().target = fileManagement.get();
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
        DiscoveryTopic().target = nullptr;
        fileManagement.reset();
        http.reset();
        pageFiles.reset();
    }

    QString Folder(const char* name) const { return QString::fromStdString((temp / name).string()); }

    QString PageUrl(const QString& view = {}) const
    {
        return QString("http://127.0.0.1:%1/index.html?casPort=%2&casSecret=%3")
                   .arg(httpPort)
                   .arg(port)
                   .arg(QString::fromLatin1(ControlApiAccess::Secret())) +
               (view.isEmpty() ? QString() : "#" + view);
    }

    // A fresh page on a loaded machine: its first connection may come late.
    bool OpenPage(const QString& view = {})
    {
        return browser.Navigate("about:blank") && browser.Navigate(PageUrl(view)) && WaitConnected(30000);
    }

    // The row of the loudspeaker in the list, by its name.
    std::optional<PageElement> RowOf(const QString& name)
    {
        const auto header = page.WaitFor("rowheader", name, page.Find("table", "Loudspeakers"));
        return header ? page.Closest(*header, "tr") : std::nullopt;
    }

    int ListedRows()
    {
        return browser.Evaluate("document.querySelectorAll('mv-loudspeakers tbody tr[data-guid]').length").toInt();
    }

    QStringList Cells(const PageElement& row)
    {
        return page.Run(row, "function () { return Array.from(this.cells).map(c => c.textContent); }")
            .toVariant()
            .toStringList();
    }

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

    static inline HeadlessChromium* sharedBrowser = nullptr;
    static inline bool browserStarted = false;
    static inline QString browserProblem;
    HeadlessChromium& browser = *sharedBrowser;
    AccessiblePage page{browser};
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

} // namespace PageTest
