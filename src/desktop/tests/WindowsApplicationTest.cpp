// The desktop application as the program's entry makes it, one process per instance: the single
// instance rule and its hand-over between two processes, a start after `kill -9`, the data folder
// laid out at start, the gateway identity, the topics in their order, the control API's recovery
// from a socket fault and its refusal of another page's origin.

#include "apptest.h"

#include "app/Platform/odalinlocalserver.h"
#include "app/Platform/singleinstance_lock.h"
#include "app/Platform/tablet_pen_property.h"
#include "devicelogstore/logstore/logstore.h"
#include "files/SGF/sgfimportcoordinator.h"
#include "files/filemanagementhandler.h"
#include "files/filemanagementproxy.h"
#include "files/qtfilesysteminterface.h"
#include "files/url_opener.h"
#include "utils/portrecoverymanager.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/capabilities.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"
#include "windowsapplication.h"

#include "controlapi/caslogging.h"
#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/controlapiaccess.h"
#include "testsupport/rawtcpclient.h"

#include "malvent_version.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace AppTest;

namespace {

// Files through which a running first instance and its parent test talk.
constexpr const char* ReadyFile = "ready";
constexpr const char* StopFile = "stop";
constexpr const char* HandoversFile = "handovers.txt";
constexpr const char* StartupFile = "startup.json";
constexpr const char* IdentityFile = "identity.json";
constexpr const char* WarningsFile = "warnings.txt";

// The per-user folders of the child's environment.
fs::path DataFolder(const fs::path& folder)
{
    return folder / "xdgdata" / "Tavrin Pro" / "Malvent";
}
fs::path RuntimeFolder(const fs::path& folder)
{
    return folder / "runtime";
}
fs::path WindowsLogFolder(const fs::path& folder)
{
    return folder / "state" / "malvent" / "Logs";
}

// The platform application with the stand-in shell and the warning box recorded.
class TestWindowsApplication : public WindowsApplication {
public:
    TestWindowsApplication(int argc, char** argv) : WindowsApplication(argc, argv)
    {
        showWarning = [this](const QString& title, const QString& text) { warnings.push_back(title + "\n" + text); };
    }

    std::vector<QString> warnings;
    quint16 CasPort() const { return casPort; }
    quint16 HttpPort() const { return httpPort; }
    QQmlApplicationEngine* Engine() const { return engine.get(); }
    FileManagementHandler* Handler() const { return fileManagementHandler.get(); }
    OdalinLocalServer* LocalServer() const { return localServer.get(); }
    QObject* Proxy() const { return fileManagementProxy; }
    QtFileSystemInterface* FileSystem() const { return fileSystemInterface; }
    bool objectCreatedSeen = false;
    bool keepShell = false; // the program's own main window, web view and page
    const QString& DataPath() const { return appDataPath; }
    const QString& DocumentsPath() const { return documentsPath; }

protected:
    void initializeQmlApplicationEngine() override
    {
        WindowsApplication::initializeQmlApplicationEngine();
        EXPECT_EQ(rootUrl, QUrl("qrc:/qml/mainWindows.qml"));
        if (!keepShell)
            rootUrl = QUrl("qrc:/qml/shell.qml"); // the web engine has no place in most of these tests
    }
    void onObjectCreated(QObject* object, const QUrl& url) override
    {
        WindowsApplication::onObjectCreated(object, url);
        objectCreatedSeen = true;
    }
};

// "Registered handler under: " lines of the control API, in order.
std::vector<std::string>& RegisteredTopics()
{
    static std::vector<std::string> topics;
    return topics;
}

void RecordRegistrations()
{
    CASLogging::SetCasLogCallback([](int, const std::string& message, const std::string&, int, const std::string&) {
        const std::string prefix = "Registered handler under: ";
        if (message.rfind(prefix, 0) == 0)
            RegisteredTopics().push_back(message.substr(prefix.size()));
    });
}

void Append(const fs::path& file, const std::string& line)
{
    std::ofstream(file, std::ios::app) << line << "\n";
}

std::vector<std::string> Lines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The reply of a FILE_MANAGEMENT command, asked on the message-processing thread.
QJsonObject AskFileManagement(FileManagementHandler& handler, const QString& command)
{
    std::atomic<bool> done{false};
    HandlerResponse response;
    ControlApiServer::GetInstance().PostToProcessingThread([&] {
        handler.ProcessMessage(response, MessageInfo{}, QJsonObject{{"command", command}});
        done = true;
    });
    EXPECT_TRUE(ControlApiTest::WaitForQt([&] { return done.load(); }));
    QJsonObject reply = response.response;
    reply.insert("status", response.status);
    return reply;
}

// ---- children ----

// A first instance: starts, tells its parent what it made, then serves hand-overs until the
// parent asks it to stop.
TEST(AppChild, DISABLED_FirstInstanceServesUntilStopped)
{
    APP_CHILD_ONLY();
    auto model = std::make_unique<ControlApiTest::CountingModel>();
    ControlApiTest::CountingModel* const counting = model.get();
    ControlApiServer::GetInstance().SetModelInterface(std::move(model));
    RecordRegistrations();

    CommandLine line;
    TestWindowsApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    EXPECT_TRUE(app.warnings.empty());
    EXPECT_EQ(app.DataPath(), Q(DataFolder(ChildFolder())));
    ASSERT_NE(app.LocalServer(), nullptr);
    EXPECT_TRUE(app.LocalServer()->isListening());
    EXPECT_TRUE(SingleInstanceLock::IsNamedMutexHeld(WindowsApplication::LockName));
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_EQ(QGuiApplication::highDpiScaleFactorRoundingPolicy(), Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    // The topics of what has landed, in the assembly's order.
    EXPECT_EQ(RegisteredTopics(),
              (std::vector<std::string>{"FILE_MANAGEMENT", "SGF_IMPORT", "PARAMETER", "VEYRA", "DEVICE_DISCOVERY",
                                        "ACTION_GROUP", "QNLOG", "SYNC", "VENUE_STRUCTURE", "CLOUD_UPDATER", "VENUE"}));
    // Structure edits reach the design-file import.
    EXPECT_EQ(VenueStructureCoordinator::GetInstance().GetSystemGroupsChangedListener(),
              &SgfImportCoordinator::GetInstance());
    // The design import checks groups against the library the start-up loads.
    EXPECT_EQ(&SgfImportCoordinator::GetInstance().CapabilityLibrary(), &CapabilityLibraryService::GetInstance());
    // The discovery callback is installed at registration; one forced discovery follows the start.
    EXPECT_EQ(counting->DiscoveryInstalls(), 1);
    const std::vector<std::string> calls = counting->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DoNetDiscovery()"), 1);
    // The device capability store names the definition files copied into the data folder; the
    // capability library parsed its document and both serve the venue abstract layer.
    const DeviceCapabilities t4 = Capabilities::GetInstance().GetByClassName("tavrin.odalin.t4");
    EXPECT_EQ(t4.designFile, Q(DataFolder(ChildFolder())) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml");
    EXPECT_TRUE(QFileInfo(t4.designFile).isFile());
    for (const QString& file : t4.objectFiles)
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    EXPECT_EQ(CapabilityLibraryService::GetInstance().Amps().size(), 9u);
    EXPECT_EQ(VenueAbstractLayer::GetInstance().GetServices().deviceCapabilities, &Capabilities::GetInstance());
    EXPECT_EQ(VenueAbstractLayer::GetInstance().GetServices().capabilityLibrary,
              &CapabilityLibraryService::GetInstance());
    // The shell's bridge and the page address.
    QQmlContext* context = app.Engine()->rootContext();
    EXPECT_EQ(context->contextProperty("fileManagementProxy").value<QObject*>(), app.Proxy());
    EXPECT_NE(context->contextProperty("fileSystemInterface").value<QObject*>(), nullptr);
    EXPECT_EQ(context->contextProperty("rootHtml").toUrl(),
              QUrl(QString("http://127.0.0.1:%1/index.html?casPort=%2&casSecret=%3")
                       .arg(app.HttpPort())
                       .arg(app.CasPort())
                       .arg(QString::fromLatin1(ControlApiAccess::Secret()))));
    // The program's logo is its windows' icon, drawn at the sizes a desktop asks for, and the
    // desktop finds its entry by name.
    const QIcon icon = QGuiApplication::windowIcon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());
    EXPECT_EQ(QGuiApplication::desktopFileName(), "malvent");
    // The help action opens the user manual laid out in the data folder.
    {
        auto recorder = std::make_unique<RecordingUrlOpener>();
        RecordingUrlOpener* const opened = recorder.get();
        app.FileSystem()->setUrlOpener(std::move(recorder));
        EXPECT_EQ(AskFileManagement(*app.Handler(), "OPEN_HELP_URL").value("status").toInt(), 200);
        ASSERT_EQ(opened->opened().size(), 1u);
        const QString manual = opened->opened()[0].toLocalFile();
        EXPECT_EQ(manual, app.DataPath() + "/MalventUserManual/Default.htm");
        EXPECT_TRUE(QFileInfo(manual).isFile()) << manual.toStdString();
        app.FileSystem()->setUrlOpener(std::make_unique<RecordingUrlOpener>());
    }

    {
        std::lock_guard guard(counting->lock);
        const InterfaceConfiguration& identity = counting->configured;
        QJsonArray autoconnect;
        for (const std::string& className : identity.autoConnectClassNames)
            autoconnect.append(QString::fromStdString(className));
        const QJsonObject record{{"name", QString::fromStdString(identity.name)},
                                 {"guid", QString::fromStdString(identity.guid)},
                                 {"className", QString::fromStdString(identity.className)},
                                 {"model", QString::fromStdString(identity.model)},
                                 {"container", QString::fromStdString(identity.container)},
                                 {"label", QString::fromStdString(identity.label)},
                                 {"version", QString::fromStdString(identity.version)},
                                 {"manufacturer", QString::fromStdString(identity.manufacturer)},
                                 {"autoconnect", autoconnect}};
        TestSupport::WriteFile(ChildFolder() / IdentityFile, QJsonDocument(record).toJson().toStdString());
    }

    QObject::connect(app.LocalServer(), &OdalinLocalServer::fileLoaded,
                     [](const QString& path) { Append(ChildFolder() / HandoversFile, path.toStdString()); });
    bool tabletPropertySet = false;
    bool ready = false;
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (!ready && app.objectCreatedSeen) {
            // The shell's window is there: the parent may go on.
            for (QWindow* window : QGuiApplication::topLevelWindows())
                tabletPropertySet = tabletPropertySet || TabletPenProperty::Value(*window) == 1;
            TestSupport::WriteFile(ChildFolder() / ReadyFile, std::to_string(::getpid()));
            ready = true;
        }
        if (!fs::exists(ChildFolder() / StopFile))
            return;
        poll->stop();
        const QJsonObject startup = AskFileManagement(*app.Handler(), "GET_STARTUP_CONFIG");
        TestSupport::WriteFile(ChildFolder() / StartupFile, QJsonDocument(startup).toJson().toStdString());
        QCoreApplication::exit(0);
    });
    poll->start(20);
    QTimer::singleShot(50000, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(tabletPropertySet);
}

// A second start: refused, with the warning or the hand-over, and the entry's -1.
TEST(AppChild, DISABLED_SecondInstanceEnds)
{
    APP_CHILD_ONLY();
    CommandLine line = CommandLine::FromEnvironment();
    TestWindowsApplication app(line.Count(), line.Words());
    EXPECT_FALSE(app.initialize());
    EXPECT_EQ(app.Engine(), nullptr);
    EXPECT_EQ(app.exec(), -1);
    for (QString warning : app.warnings)
        Append(ChildFolder() / WarningsFile, warning.replace('\n', '|').toStdString());
    if (app.warnings.empty())
        TestSupport::WriteFile(ChildFolder() / WarningsFile, "");
}

// The control API's socket fails twice: each time it moves to a new port and the shell is told;
// the page address keeps the first port. Another page's origin is refused throughout.
TEST(AppChild, DISABLED_SocketFaultsAndOrigins)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestWindowsApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    ControlApiServer& server = ControlApiServer::GetInstance();
    ASSERT_TRUE(server.IsRunning());
    const QVariant rootHtml = app.Engine()->rootContext()->contextProperty("rootHtml");
    const QString ownOrigin = QString("http://127.0.0.1:%1").arg(app.HttpPort());

    // The page is served from the program's resources at the address the shell loads.
    TestSupport::RawTcpClient http([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    ASSERT_TRUE(http.Connect(app.HttpPort()));
    http.Send("GET /index.html?casPort=" + std::to_string(app.CasPort()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        http.Poll();
        return http.Received().find("</html>") != std::string::npos;
    })) << http.Received();
    EXPECT_EQ(http.Received().rfind("HTTP/1.1 200", 0), 0u) << http.Received().substr(0, 200);

    auto expectOrigins = [&](quint16 port) {
        // Without the access secret, or with another, not even the page's own origin gets in.
        ControlApiTest::TestClient bare(ownOrigin);
        bare.secret.clear();
        EXPECT_FALSE(bare.Connect(port)) << port;
        ControlApiTest::TestClient guessed(ownOrigin);
        guessed.secret = QByteArray(64, 'a');
        EXPECT_FALSE(guessed.Connect(port)) << port;
        ControlApiTest::TestClient own(ownOrigin);
        EXPECT_TRUE(own.Connect(port)) << port;
        ControlApiTest::TestClient none;
        EXPECT_TRUE(none.Connect(port)) << port;
        ControlApiTest::TestClient other(QStringLiteral("http://evil.example"));
        EXPECT_FALSE(other.Connect(port)) << port;
        ControlApiTest::TestClient otherPort(QString("http://127.0.0.1:%1").arg(port));
        EXPECT_FALSE(otherPort.Connect(port)) << port;
    };
    expectOrigins(app.CasPort());

    std::vector<int> announced;
    QObject::connect(PortRecoveryManager::instance(), &PortRecoveryManager::recoveryPortAvailable,
                     [&](int port) { announced.push_back(port); });
    std::vector<quint16> ports{app.CasPort()};
    for (int fault = 1; fault <= 2; ++fault) {
        emit server.ConnectionFault();
        ASSERT_EQ(announced.size(), static_cast<std::size_t>(fault));
        EXPECT_EQ(announced.back(), app.CasPort());
        ports.push_back(app.CasPort());
        expectOrigins(app.CasPort());
        // The user's own programs find the new port, with the same secret, in the access file.
        const auto access = TestSupport::ReadControlApiAccess(RuntimeFolder(ChildFolder()));
        ASSERT_TRUE(access);
        EXPECT_EQ(access->port, app.CasPort());
        EXPECT_EQ(access->httpPort, app.HttpPort());
        EXPECT_EQ(access->secret, ControlApiAccess::Secret().toStdString());
        const auto events = server.GetLogStore()->GetAll();
        const auto count = [&](const std::string& text) {
            return std::count_if(events.begin(), events.end(),
                                 [&](const Veyra::StoredLogItem& item) { return item.event == text; });
        };
        EXPECT_EQ(count("Internal Socket Disconnected - APP 4004"), fault);
        EXPECT_EQ(count("Internal Socket Connected " + std::to_string(app.CasPort()) + " - APP 4003"), 1);
    }
    EXPECT_EQ(app.Engine()->rootContext()->contextProperty("rootHtml"), rootHtml);

    // The access file: the user's alone, in the user's private folder; gone at shut-down.
    const fs::path accessFile = TestSupport::ControlApiAccessFile(RuntimeFolder(ChildFolder()));
    struct stat fileState {};
    ASSERT_EQ(::stat(accessFile.c_str(), &fileState), 0);
    EXPECT_EQ(fileState.st_mode & 0777, 0600u);
    struct stat folderState {};
    ASSERT_EQ(::stat(RuntimeFolder(ChildFolder()).c_str(), &folderState), 0);
    EXPECT_EQ(folderState.st_mode & 0777, 0700u);
}

// With one port for the kernel to hand out, both servers are probed to the same port: the page
// server keeps it and the control API moves to another, so the two never share one, and the page
// and the user's programs are told where each is.
TEST(AppChild, DISABLED_OnePortForBothServers)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestWindowsApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    ASSERT_NE(app.HttpPort(), 0);
    EXPECT_NE(app.CasPort(), app.HttpPort());
    // A control API without a port of its own moves on once the event loop runs.
    ASSERT_TRUE(ControlApiTest::WaitForQt([&] { return app.CasPort() != 0 && app.CasPort() != app.HttpPort(); }));
    // The test's own clients need ports of their own to connect from.
    ASSERT_TRUE(TestSupport::WriteFile("/proc/sys/net/ipv4/ip_local_port_range", "41000 41999"));
    ControlApiTest::TestClient page(QString("http://127.0.0.1:%1").arg(app.HttpPort()));
    ASSERT_TRUE(page.Connect(app.CasPort()));
    TestSupport::RawTcpClient http([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    ASSERT_TRUE(http.Connect(app.HttpPort()));
    http.Send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(http.WaitReceived(12));
    EXPECT_EQ(http.Received().rfind("HTTP/1.1 200", 0), 0u) << http.Received().substr(0, 200);
    const auto access = TestSupport::ReadControlApiAccess(RuntimeFolder(ChildFolder()));
    ASSERT_TRUE(access);
    EXPECT_EQ(access->port, app.CasPort());
    EXPECT_EQ(access->httpPort, app.HttpPort());
}

// The shell's bridge over the assembled back end: commands answered by signal from the
// message-processing thread, and the window's close pushed to the page's app-event subscribers.
TEST(AppChild, DISABLED_TheShellBridge)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestWindowsApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    auto* proxy = qobject_cast<FileManagementProxy*>(app.Proxy());
    ASSERT_NE(proxy, nullptr);
    std::vector<QJsonObject> replies;
    std::vector<QThread*> replyThreads;
    QObject::connect(proxy, &FileManagementProxy::responseReceived, proxy, [&](const QJsonObject& reply) {
        replies.push_back(reply);
        replyThreads.push_back(QThread::currentThread());
    });
    int settingsModified = 0;
    QObject::connect(proxy, &FileManagementProxy::appSettingsFileModified, proxy, [&](const QJsonObject& data) {
        EXPECT_EQ(data, (QJsonObject{{"updateType", "APPSETTINGS_FILE_MODIFIED"}}));
        ++settingsModified;
    });

    proxy->processMessage("NOPE", {});
    proxy->processMessage("GET_STARTUP_CONFIG", {{"command", "replaced"}});
    ASSERT_TRUE(ControlApiTest::WaitForQt([&] { return replies.size() == 2; }));
    EXPECT_EQ(replies[0], (QJsonObject{{"command", "NOPE"},
                                       {"statusCode", 400},
                                       {"responseData", QJsonObject{{"message", "Error: Invalid command"}}},
                                       {"success", true}}));
    EXPECT_EQ(replies[1].value("command"), "GET_STARTUP_CONFIG");
    EXPECT_EQ(replies[1].value("statusCode"), 404); // no start-up project: the command did reach the handler
    // Delivered on the main thread, where the shell lives.
    EXPECT_EQ(replyThreads, (std::vector<QThread*>(2, QCoreApplication::instance()->thread())));

    // The page subscribes to app events; the window's close reaches it, an empty event does not.
    ControlApiTest::TestClient page(QString("http://127.0.0.1:%1").arg(app.HttpPort()));
    ASSERT_TRUE(page.Connect(app.CasPort()));
    page.Send(page.Request("FILE_MANAGEMENT", "events", {{"command", "SUBSCRIBE_APP_EVENT"}}));
    ASSERT_TRUE(page.WaitMessages(1));
    proxy->processPublish("");
    proxy->processPublish("APP_CLOSE_EVENT");
    ASSERT_TRUE(page.WaitMessages(2));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const std::vector<QJsonObject> messages = page.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].value("data").toObject().value("updateType"), "APP_CLOSE_EVENT");
    EXPECT_EQ(settingsModified, 0);

    // The shell's own report of a rewritten settings file.
    proxy->processPublish("APPSETTINGS_FILE_MODIFIED");
    EXPECT_EQ(settingsModified, 1);
}

// The file system interface's private card is the program's own splash card: empty at start and
// full once the page has said it started, which a second start's ACTIVATE_WINDOW waits for.
TEST(AppChild, DISABLED_ThePrivateSplashCardFillsOnThePagesStart)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestWindowsApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    ASSERT_NE(app.FileSystem(), nullptr);
    QQuickItem* card = app.FileSystem()->splashItem();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->property("targetProgress").isValid()); // the real card
    EXPECT_EQ(card->property("loadProgress").toInt(), 0);

    ControlApiTest::TestClient page(QString("http://127.0.0.1:%1").arg(app.HttpPort()));
    ASSERT_TRUE(page.Connect(app.CasPort()));
    page.Send(page.Request("FILE_MANAGEMENT", "view", {{"command", "LOAD_ANGULAR_VIEW"}}));
    ASSERT_TRUE(ControlApiTest::WaitForQt([&] { return card->property("loadProgress").toInt() == 100; }))
        << card->property("loadProgress").toDouble();
    EXPECT_EQ(card->property("targetProgress").toInt(), 0); // the bar is its owner's to drive
}

// The program's own main window: the splash until the page has loaded, then the page in the web
// view; the page's console errors reach the log, a new control API port reaches the page, and
// closing the window is the page's decision.
TEST(AppChild, DISABLED_TheMainWindowShowsThePage)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestWindowsApplication app(line.Count(), line.Words());
    app.keepShell = true;
    ASSERT_TRUE(app.initialize());
    ControlApiTest::TestClient page(QString("http://127.0.0.1:%1").arg(app.HttpPort()));
    ASSERT_TRUE(page.Connect(app.CasPort()));
    page.Send(page.Request("FILE_MANAGEMENT", "events", {{"command", "SUBSCRIBE_APP_EVENT"}}));
    ASSERT_TRUE(page.WaitMessages(1));

    QQuickWindow* window = nullptr;
    QObject* webView = nullptr;
    int step = 0;
    int closeEvents = 0;
    auto* driver = new QTimer(QCoreApplication::instance());
    QObject::connect(driver, &QTimer::timeout, [&] {
        switch (step) {
        case 0: // the window, its splash and its web view
            if (app.Engine()->rootObjects().isEmpty())
                return;
            window = qobject_cast<QQuickWindow*>(app.Engine()->rootObjects().first());
            ASSERT_NE(window, nullptr);
            webView = window->findChild<QObject*>("webView");
            ASSERT_NE(webView, nullptr);
            EXPECT_GE(webView->metaObject()->indexOfMethod("pollAndSendErrorLogs()"), 0);
            EXPECT_EQ(webView->property("url").toUrl(),
                      app.Engine()->rootContext()->contextProperty("rootHtml").toUrl());
            step = 1;
            return;
        case 1:                          // the page has announced itself: the splash is gone, the window faded in
            if (window->opacity() < 1.0) // revealed once the splash has completed
                return;
            QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, "console.error('page {} trouble')"));
            window->close(); // after the splash: only reported
            step = 2;
            return;
        case 2:
            for (const QJsonObject& message : page.Messages())
                closeEvents += message.value("data").toObject().value("updateType") == "APP_CLOSE_EVENT";
            if (closeEvents == 0)
                return;
            EXPECT_TRUE(window->isVisible());
            emit ControlApiServer::GetInstance().ConnectionFault();
            step = 3;
            return;
        case 3: // the page learns the new port from the shell
            QMetaObject::invokeMethod(webView, "runJavaScript",
                                      Q_ARG(QString, "document.title = 'port ' + window.casRecoveryPort"));
            if (webView->property("title").toString() != QString("port %1").arg(app.CasPort()))
                return;
            step = 4;
            return;
        case 4: // the page's console error, fetched by the web log bridge's poll
            if (LogText(WindowsLogFolder(ChildFolder())).find("]: page {} trouble\"") == std::string::npos)
                return;
            step = 5;
            QCoreApplication::exit(0);
            return;
        }
    });
    driver->start(50);
    QTimer::singleShot(60000, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(app.exec(), 0) << "stopped at step " << step;
    EXPECT_EQ(closeEvents, 1);
}

// ---- parents ----

class WindowsApplicationTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::TempFolderTest::SetUp();
        fs::create_directories(RuntimeFolder(folder));
        fs::permissions(RuntimeFolder(folder), fs::perms::owner_all, fs::perm_options::replace);
    }
    ~WindowsApplicationTest() override
    {
        for (const pid_t pid : running) {
            ::kill(pid, SIGKILL);
            CoreTest::WaitExit(pid);
        }
    }

    std::vector<std::string> Environment(const std::vector<std::string>& arguments = {}) const
    {
        std::string joined;
        for (const std::string& argument : arguments)
            joined += argument + "\n";
        return {std::string(ChildFolderVariable) + "=" + folder.string(),
                "QT_QPA_PLATFORM=" + TwoScreenPlatform(folder),
                "QML_DISABLE_DISK_CACHE=1",
                "LC_ALL=C.UTF-8",
                "HOME=" + (folder / "home").string(),
                "XDG_DATA_HOME=" + (folder / "xdgdata").string(),
                "XDG_CONFIG_HOME=" + (folder / "config").string(),
                "XDG_STATE_HOME=" + (folder / "state").string(),
                "XDG_RUNTIME_DIR=" + RuntimeFolder(folder).string(),
                std::string(ArgumentsVariable) + "=" + joined};
    }

    // Starts a first instance and waits until it serves.
    pid_t StartFirst()
    {
        fs::remove(folder / ReadyFile);
        fs::remove(folder / StopFile);
        const pid_t pid = CoreTest::SpawnSelf("AppChild.DISABLED_FirstInstanceServesUntilStopped", Environment(),
                                              (folder / ("first-" + std::to_string(++starts) + ".txt")).string());
        EXPECT_GT(pid, 0);
        running.push_back(pid);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return fs::exists(folder / ReadyFile); }, std::chrono::seconds(30)))
            << TestSupport::ReadFile(folder / ("first-" + std::to_string(starts) + ".txt"));
        return pid;
    }
    void StopFirst(pid_t pid)
    {
        TestSupport::WriteFile(folder / StopFile, "");
        const int exitCode = CoreTest::WaitExit(pid);
        running.erase(std::remove(running.begin(), running.end(), pid), running.end());
        const std::string output = TestSupport::ReadFile(folder / ("first-" + std::to_string(starts) + ".txt"));
        EXPECT_EQ(exitCode, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
    void Kill(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        CoreTest::WaitExit(pid);
        running.erase(std::remove(running.begin(), running.end(), pid), running.end());
    }
    // A second start with these arguments; its warnings, one line each.
    std::vector<std::string> StartSecond(const std::vector<std::string>& arguments)
    {
        fs::remove(folder / WarningsFile);
        const std::string output = (folder / "second.txt").string();
        const pid_t pid = CoreTest::SpawnSelf("AppChild.DISABLED_SecondInstanceEnds", Environment(arguments), output);
        EXPECT_EQ(CoreTest::WaitExit(pid), 0) << TestSupport::ReadFile(output);
        EXPECT_NE(TestSupport::ReadFile(output).find("[  PASSED  ] 1 test"), std::string::npos)
            << TestSupport::ReadFile(output);
        return Lines(folder / WarningsFile);
    }
    QJsonObject ReadJson(const char* name) const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(TestSupport::ReadFile(folder / name))).object();
    }

    std::vector<pid_t> running;
    int starts = 0;
};

TEST_F(WindowsApplicationTest, ASecondStartWithoutAPathWarnsOnceAndTheRunningInstanceSeesNothing)
{
    const pid_t first = StartFirst();
    const std::vector<std::string> warnings = StartSecond({});
    EXPECT_EQ(warnings, std::vector<std::string>{"Orvex Malvent|Another instance of the app is already running or yet "
                                                 "to shutdown.||Click OK to exit."});
    StopFirst(first);
    EXPECT_FALSE(fs::exists(folder / HandoversFile));
    EXPECT_EQ(ReadJson(StartupFile).value("status"), 404);
}

TEST_F(WindowsApplicationTest, ASecondStartWithPathsHandsOnlyTheFirstOverAndShowsNothing)
{
    const fs::path project = folder / "Shows" / "Opening Night.malv";
    fs::create_directories(project.parent_path());
    ASSERT_TRUE(TestSupport::WriteFile(project, "{}"));
    const pid_t first = StartFirst();
    EXPECT_TRUE(StartSecond({project.string(), (folder / "other.malv").string()}).empty());
    EXPECT_TRUE(TestSupport::WaitFor([&] { return fs::exists(folder / HandoversFile); }));
    StopFirst(first);
    EXPECT_EQ(Lines(folder / HandoversFile), std::vector<std::string>{project.string()});
    const QJsonObject startup = ReadJson(StartupFile);
    EXPECT_EQ(startup.value("status"), 200);
    EXPECT_EQ(startup.value("configPath"), Q(project.parent_path()));
    EXPECT_EQ(startup.value("configName"), "Opening Night");
    const std::string log = LogText(WindowsLogFolder(folder));
    EXPECT_NE(log.find("\"Storing startup config path:event " + project.string() + "\""), std::string::npos) << log;
}

TEST_F(WindowsApplicationTest, AfterKillTheNextStartIsTheFirstInstanceAndServesHandOvers)
{
    const pid_t killed = StartFirst();
    Kill(killed);
    // The dead instance's lock file and socket file are still there.
    EXPECT_TRUE(fs::exists(RuntimeFolder(folder) / WindowsApplication::LockName));
    EXPECT_TRUE(fs::exists(RuntimeFolder(folder) / WindowsApplication::LocalServerName));

    const pid_t next = StartFirst();
    EXPECT_TRUE(StartSecond({"/shows/after the crash.malv"}).empty());
    EXPECT_TRUE(TestSupport::WaitFor([&] { return fs::exists(folder / HandoversFile); }));
    StopFirst(next);
    EXPECT_EQ(Lines(folder / HandoversFile), std::vector<std::string>{"/shows/after the crash.malv"});
    // A clean end releases the lock.
    EXPECT_FALSE(fs::exists(RuntimeFolder(folder) / WindowsApplication::LockName));
}

TEST_F(WindowsApplicationTest, ASecondStartWithoutAFirstWaitsAndEndsQuietly)
{
    // No instance listens, yet the lock is held, by a live process that is not the program: the
    // hand-over finds no server, waits its time out and ends without a word.
    QLockFile held(Q(RuntimeFolder(folder) / WindowsApplication::LockName));
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_TRUE(StartSecond({"/shows/nobody listens.malv"}).empty());
}

TEST_F(WindowsApplicationTest, TheDataFolderIsLaidOutAndTheGatewayKeepsItsIdentity)
{
    const fs::path data = DataFolder(folder);
    // Left by an earlier run: a stray definition file and empty folder, a preset, a project saved
    // among the examples, a firmware file of the download cache, a stale socket file.
    fs::create_directories(data / "DefinitionFiles" / "Empty");
    for (const char* sub : {"PresetStorage", "Examples", "firmwareInfo"})
        fs::create_directories(data / sub);
    ASSERT_TRUE(TestSupport::WriteFile(data / "DefinitionFiles" / "stray.xml", "<x/>"));
    ASSERT_TRUE(TestSupport::WriteFile(data / "PresetStorage" / "old.preset", "p"));
    ASSERT_TRUE(TestSupport::WriteFile(data / "Examples" / "Mine.malv", "{}"));
    ASSERT_TRUE(TestSupport::WriteFile(data / "firmwareInfo" / "firmwareRecord.json", "{}"));
    ASSERT_TRUE(TestSupport::WriteFile(RuntimeFolder(folder) / WindowsApplication::LocalServerName, "stale"));

    StopFirst(StartFirst());
    const QJsonObject firstIdentity = ReadJson(IdentityFile);

    // Exactly the packaged definition files; the empty folder stays.
    std::vector<std::string> laidOut, packaged;
    for (const auto& entry : fs::recursive_directory_iterator(data / "DefinitionFiles"))
        if (entry.is_regular_file())
            laidOut.push_back(fs::relative(entry.path(), data / "DefinitionFiles").string());
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(MALVENT_RESOURCES_DIR) / "DefinitionFiles"))
        if (entry.is_regular_file())
            packaged.push_back(
                fs::relative(entry.path(), fs::path(MALVENT_RESOURCES_DIR) / "DefinitionFiles").string());
    std::sort(laidOut.begin(), laidOut.end());
    std::sort(packaged.begin(), packaged.end());
    EXPECT_FALSE(packaged.empty());
    EXPECT_EQ(laidOut, packaged);
    EXPECT_TRUE(fs::is_directory(data / "DefinitionFiles" / "Empty"));
    EXPECT_TRUE(fs::is_directory(data / "PresetStorage"));
    EXPECT_TRUE(fs::is_empty(data / "PresetStorage"));
    EXPECT_FALSE(fs::exists(data / "Examples" / "Mine.malv"));
    // Every example project the program carries, and nothing else.
    std::vector<std::string> examples, carried;
    for (const auto& entry : fs::directory_iterator(data / "Examples"))
        examples.push_back(entry.path().filename().string());
    for (const auto& entry : fs::directory_iterator(fs::path(MALVENT_RESOURCES_DIR) / "ExampleFiles"))
        carried.push_back(entry.path().filename().string());
    std::sort(examples.begin(), examples.end());
    std::sort(carried.begin(), carried.end());
    EXPECT_GE(carried.size(), 4u);
    EXPECT_EQ(examples, carried);
    EXPECT_TRUE(fs::exists(data / "firmwareInfo" / "firmwareRecord.json"));
    for (const char* sub : {"SaveCache", "appSettings", "MalventUserManual", "Examples"})
        EXPECT_TRUE(fs::is_directory(data / sub)) << sub;
    EXPECT_TRUE(fs::is_directory(WindowsLogFolder(folder)));
    // The documents folder holds the user's projects, not the logs.
    EXPECT_FALSE(fs::exists(folder / "home" / "Documents" / "Tavrin Pro" / "Malvent" / "Logs"));

    // The gateway identity, the same GUID on the next start.
    const std::string installationId = TestSupport::ReadFile(data / "appSettings" / "installationId.txt");
    EXPECT_EQ(installationId.size(), 36u) << installationId;
    const QString host = QHostInfo::localHostName();
    EXPECT_EQ(firstIdentity.value("guid").toString().toStdString(), installationId);
    EXPECT_EQ(firstIdentity.value("name"), host);
    EXPECT_EQ(firstIdentity.value("label"), "Malvent-" + host);
    EXPECT_EQ(firstIdentity.value("className"), "nimbrel.malvent.win");
    EXPECT_EQ(firstIdentity.value("model"), "Malvent");
    EXPECT_EQ(firstIdentity.value("container"), "");
    EXPECT_EQ(firstIdentity.value("version"), QString::fromLatin1(MalventBuild::Version));
    EXPECT_EQ(firstIdentity.value("manufacturer"), "Tavrin Professional");
    // Autoconnected: every loudspeaker class of the packaged capability library, and nothing else.
    QFile library(QString::fromStdString(
        (fs::path(MALVENT_RESOURCES_DIR) / "device-definitions" / "capability-library.json").string()));
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    QStringList speakers = QJsonDocument::fromJson(library.readAll()).object().value("speakers").toObject().keys();
    speakers.sort();
    EXPECT_FALSE(speakers.isEmpty());
    QStringList autoconnected;
    for (const QJsonValue& className : firstIdentity.value("autoconnect").toArray())
        autoconnected.append(className.toString());
    autoconnected.sort();
    EXPECT_EQ(autoconnected.join(' ').toStdString(), speakers.join(' ').toStdString());

    const pid_t second = StartFirst();
    // The hand-over socket and the lock lie in the user's own folder; the socket is the user's alone.
    struct stat socketState {};
    ASSERT_EQ(::stat((RuntimeFolder(folder) / WindowsApplication::LocalServerName).c_str(), &socketState), 0);
    EXPECT_TRUE(S_ISSOCK(socketState.st_mode));
    EXPECT_EQ(socketState.st_mode & 077, 0u);
    EXPECT_TRUE(fs::exists(RuntimeFolder(folder) / WindowsApplication::LockName));
    StopFirst(second);
    EXPECT_EQ(ReadJson(IdentityFile).value("guid"), firstIdentity.value("guid"));
}

TEST_F(WindowsApplicationTest, ASocketFaultMovesTheControlApiAndAnotherOriginIsRefused)
{
    const std::string output = (folder / "faults.txt").string();
    const pid_t pid = CoreTest::SpawnSelf("AppChild.DISABLED_SocketFaultsAndOrigins", Environment(), output);
    EXPECT_EQ(CoreTest::WaitExit(pid), 0) << TestSupport::ReadFile(output);
    EXPECT_NE(TestSupport::ReadFile(output).find("[  PASSED  ] 1 test"), std::string::npos)
        << TestSupport::ReadFile(output);
}

TEST_F(WindowsApplicationTest, TwoServersNeverShareAPortWhenTheKernelHasOnlyOne)
{
    // A network namespace of the child's own, where the kernel hands out one port only.
    const std::string output = (folder / "oneport.txt").string();
    const std::vector<std::string> prefix{
        "unshare",
        "--net",
        "--map-root-user",
        "sh",
        "-c",
        "ip link set lo up && echo '41000 41000' > /proc/sys/net/ipv4/ip_local_port_range && exec \"$0\" \"$@\""};
    const pid_t pid = CoreTest::SpawnSelf("AppChild.DISABLED_OnePortForBothServers", Environment(), output, prefix);
    ASSERT_GT(pid, 0);
    const int exitCode = CoreTest::WaitExit(pid);
    const std::string text = TestSupport::ReadFile(output);
    if (exitCode != 0 && text.find("[ RUN      ]") == std::string::npos)
        GTEST_SKIP() << "no network namespace of the test's own here: " << text;
    EXPECT_EQ(exitCode, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

TEST_F(WindowsApplicationTest, TheShellBridgeAnswersCommandsAndPushesTheWindowsClose)
{
    const std::string output = (folder / "bridge.txt").string();
    const pid_t pid = CoreTest::SpawnSelf("AppChild.DISABLED_TheShellBridge", Environment(), output);
    EXPECT_EQ(CoreTest::WaitExit(pid), 0) << TestSupport::ReadFile(output);
    EXPECT_NE(TestSupport::ReadFile(output).find("[  PASSED  ] 1 test"), std::string::npos)
        << TestSupport::ReadFile(output);
}

TEST_F(WindowsApplicationTest, ThePrivateSplashCardIsTheProgramsAndFillsOnThePagesStart)
{
    const std::string output = (folder / "card.txt").string();
    const pid_t pid =
        CoreTest::SpawnSelf("AppChild.DISABLED_ThePrivateSplashCardFillsOnThePagesStart", Environment(), output);
    EXPECT_EQ(CoreTest::WaitExit(pid), 0) << TestSupport::ReadFile(output);
    EXPECT_NE(TestSupport::ReadFile(output).find("[  PASSED  ] 1 test"), std::string::npos)
        << TestSupport::ReadFile(output);
}

TEST_F(WindowsApplicationTest, TheMainWindowShowsThePageAndLeavesClosingToIt)
{
    std::vector<std::string> environment = Environment();
    if (::geteuid() == 0)
        environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1"); // the engine refuses root otherwise
    // Under AddressSanitizer: the web engine's own sized deletes and exit-time allocations are not
    // ours to judge (the other children check this code's memory).
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizerOptions ? std::string(sanitizerOptions) + ":" : "") +
                          "new_delete_type_mismatch=0:detect_leaks=0");
    const std::string output = (folder / "window.txt").string();
    const pid_t pid = CoreTest::SpawnSelf("AppChild.DISABLED_TheMainWindowShowsThePage", environment, output);
    EXPECT_EQ(CoreTest::WaitExit(pid, std::chrono::seconds(90)), 0) << TestSupport::ReadFile(output);
    EXPECT_NE(TestSupport::ReadFile(output).find("[  PASSED  ] 1 test"), std::string::npos)
        << TestSupport::ReadFile(output);
}

} // namespace
