// The application's start-up, run and shut-down, each in a process of its own.

#include "apptest.h"

#include "controlapi/parameteridentifier.h"
#include "controlapi_testsupport/qttestsupport.h"

#include "actiongroups/actiongroupexecutor.h"
#include "actiongroups/controller/actiongroupcontroller.h"
#include "app/ScreenInfo/screeninfo.h"
#include "app/weblogbridge.h"
#include "cloudupdate/networkaccessmanager.h"
#include "devicelogstore/logstore/logstore.h"
#include "eq/eqactiongroupmanager.h"
#include "eq/eqsystemcoordinator.h"
#include "utils/loadangularview.h"
#include "utils/portrecoverymanager.h"
#include "utils/utils.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "logging/HLogger.h"
#include "logging/LoggerCore.h"

#include "malvent_version.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkReply>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScreen>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace AppTest;

namespace {

constexpr const char* DocumentVariable = "MALVENT_APP_DOCUMENT";
constexpr const char* ExpectedPathVariable = "MALVENT_APP_EXPECT";

// Ends the event loop with code if the test has not ended it by then.
void Watchdog(int code)
{
    QTimer::singleShot(20000, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}

// Every line queued before it is in the log file once this returns.
void DrainLog()
{
    static int counter = 0;
    const std::string sentinel = "log sentinel " + std::to_string(++counter);
    TAVRIN_LOG(Information, "DrainLog", sentinel);
    ASSERT_TRUE(WaitForLog(sentinel));
}

std::vector<Veyra::StoredLogItem> StoredEvents(const fs::path& logFolder)
{
    return Veyra::LogStore::Create((logFolder / "qnlog.db").string())->GetAll();
}

bool HasEvent(const std::vector<Veyra::StoredLogItem>& items, const std::string& text)
{
    return std::any_of(items.begin(), items.end(),
                       [&](const Veyra::StoredLogItem& item) { return item.event == text; });
}

// The version is the one CMake sets.
const std::string OpenedEvent = std::string("Malvent ") + MalventBuild::Version + " Opened Normally - APP 4001";
constexpr const char* ClosedEvent = "Malvent Closed Normally - APP 4002";

// ---- children ----

TEST(AppChild, DISABLED_StartsOnceAndGivesTheShellItsContext)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    QCoreApplication* const qt = QCoreApplication::instance();
    ASSERT_NE(qt, nullptr);
    EXPECT_EQ(qt, app.QtApplication());
    EXPECT_NE(qobject_cast<QApplication*>(qt), nullptr);
    QQmlApplicationEngine* const engine = app.Engine();
    ASSERT_NE(engine, nullptr);

    // A second call creates nothing and runs no step again.
    EXPECT_TRUE(app.initialize());
    EXPECT_EQ(QCoreApplication::instance(), qt);
    EXPECT_EQ(app.Engine(), engine);
    EXPECT_EQ(app.preQApplicationCalls, 1);
    EXPECT_EQ(app.initializePortsCalls, 1);
    EXPECT_EQ(app.initializeEngineCalls, 1);

    // Set before the Qt application existed.
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_EQ(QQuickWindow::graphicsApi(), QSGRendererInterface::OpenGL);
    EXPECT_EQ(QCoreApplication::applicationName(), "Malvent");
    EXPECT_EQ(QCoreApplication::organizationName(), "Tavrin Pro");
    // Qt took "C.UTF-8" from the environment; numbers stay in the C locale.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");

    QQmlContext* context = engine->rootContext();
    EXPECT_EQ(context->contextProperty("PROD_ENV"), QVariant(true));
    EXPECT_EQ(context->contextProperty("BUILD_VARIANT_STR"), QVariant(QString()));
    EXPECT_EQ(context->contextProperty("portRecovery").value<QObject*>(), PortRecoveryManager::instance());
    EXPECT_NE(qobject_cast<Utils*>(context->contextProperty("utils").value<QObject*>()), nullptr);
    EXPECT_NE(qobject_cast<LoadAngularView*>(context->contextProperty("loadAngularView").value<QObject*>()), nullptr);
    EXPECT_EQ(context->contextProperty("screenInfo").value<QObject*>(), ScreenInfo::instance());
    EXPECT_EQ(context->contextProperty("currentVersion"), QVariant(QString::fromLatin1(MalventBuild::Version)));
    EXPECT_EQ(context->contextProperty("systemResizeAvailable"), QVariant(true));
    // Set by exec, before the shell loads.
    EXPECT_FALSE(context->contextProperty("WebLogBridge").isValid());

    // The screen information follows the primary screen from the start.
    EXPECT_EQ(ScreenInfo::instance()->width(), 1920);
    EXPECT_TRUE(ScreenInfo::instance()->screenUpdated());

    EXPECT_TRUE(fs::is_directory(ChildFolder() / "data" / "SaveCache"));
    EXPECT_EQ(app.SaveCachePath(), Q(ChildFolder() / "data" / "SaveCache"));

    // Two probed ports, free again for the servers to take.
    ASSERT_NE(app.CasPort(), 0);
    ASSERT_NE(app.HttpPort(), 0);
    for (const quint16 port : {app.CasPort(), app.HttpPort()}) {
        QTcpServer server;
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, port)) << port;
    }
    EXPECT_TRUE(WaitForLog("CAS port: " + std::to_string(app.CasPort()) +
                           ", Http Server port: " + std::to_string(app.HttpPort())));
    EXPECT_TRUE(WaitForLog("HLogger file logging initialized at: " + (ChildFolder() / "documents" / "Logs").string()));
}

TEST(AppChild, DISABLED_BothProbesFailing)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    app.FailProbes();
    ASSERT_TRUE(app.initialize());
    EXPECT_EQ(app.CasPort(), 8090);
    EXPECT_EQ(app.HttpPort(), 9090);
    ASSERT_TRUE(WaitForLog("CAS port: 8090, Http Server port: 9090"));
    const std::string log = LogText(ChildLogFolder(ChildFolder()));
    // Two Error lines of the same text (other parts of the start may log errors of their own).
    std::size_t portErrors = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(",E,Malvent,") != std::string::npos &&
            line.find("\"initializePorts() failed: probe refused by the test\"") != std::string::npos)
            ++portErrors;
    EXPECT_EQ(portErrors, 2u) << log;
}

TEST(AppChild, DISABLED_StartupPathFromTheCommandLine)
{
    APP_CHILD_ONLY();
    CommandLine line = CommandLine::FromEnvironment();
    TestApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    const QString expected = qEnvironmentVariable(ExpectedPathVariable);
    const auto handovers = app.Handovers();
    DrainLog();
    const std::string log = LogText(ChildLogFolder(ChildFolder()));
    if (expected.isEmpty()) {
        EXPECT_TRUE(handovers.empty());
        EXPECT_EQ(log.find("Storing startup config path"), std::string::npos) << log;
        return;
    }
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].path, expected);
    EXPECT_EQ(handovers[0].thread, QCoreApplication::instance()->thread());
    EXPECT_NE(log.find("\"Storing startup config path:cl " + expected.toStdString() + "\""), std::string::npos) << log;
}

TEST(AppChild, DISABLED_WithTheControlApiRunning)
{
    APP_CHILD_ONLY();
    ControlApiServer& server = ControlApiServer::GetInstance();
    {
        CommandLine line;
        TestApplication app(line.Count(), line.Words());
        app.startServer = true;
        ASSERT_TRUE(app.initialize());
        ASSERT_TRUE(server.IsRunning());
        ASSERT_NE(server.GetLogStore(), nullptr);
        EXPECT_TRUE(HasEvent(server.GetLogStore()->GetAll(), OpenedEvent));
        EXPECT_FALSE(HasEvent(server.GetLogStore()->GetAll(), ClosedEvent));
        EXPECT_TRUE(app.Handovers().empty());

        // The back end holds the venue, reached on the message-processing thread.
        std::atomic<int> venueLoaded{0};
        server.PostToProcessingThread([&venueLoaded] {
            venueLoaded = VenueModelExecutor::GetInstance().HasParameter("venue/systemgroups") ? 1 : 2;
        });
        ASSERT_TRUE(TestSupport::WaitFor([&] { return venueLoaded != 0; }));
        EXPECT_EQ(venueLoaded, 1);

        // A second instance hands a project over while the program runs: it reaches the handler
        // on the message-processing thread.
        app.setStartupConfigPath("/projects/second show.malv");
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !app.Handovers().empty(); }));
        const auto handovers = app.Handovers();
        ASSERT_EQ(handovers.size(), 1u);
        EXPECT_EQ(handovers[0].path, "/projects/second show.malv");
        EXPECT_NE(handovers[0].thread, QCoreApplication::instance()->thread());
        EXPECT_TRUE(WaitForLog("\"Storing startup config path:event /projects/second show.malv\""));
    }
    // The shut-down raised 4002 while the server ran, then stopped it and destroyed the venue.
    EXPECT_FALSE(server.IsRunning());
    EXPECT_FALSE(VenueModelExecutor::GetInstance().HasParameter("venue"));
    EXPECT_TRUE(HasEvent(server.GetLogStore()->GetAll(), ClosedEvent));
    EXPECT_TRUE(WaitForLog("\"CAS Stopped\""));
}

TEST(AppChild, DISABLED_StoppingTheBackEndAbortsADownload)
{
    APP_CHILD_ONLY();
    // A loopback listener that takes the request and never answers.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::atomic<int> errors{0}, finishes{0}, code{-1};
    int accepted = -1;
    std::vector<QMetaObject::Connection> connections;
    {
        CommandLine line;
        TestApplication app(line.Count(), line.Words());
        app.startServer = true;
        ASSERT_TRUE(app.initialize());
        NetworkAccessManager* network = NetworkAccessManager::instance();
        connections.push_back(QObject::connect(network, &NetworkAccessManager::error, network, [&](QNetworkReply* r) {
            ++errors;
            code = r->error();
        }));
        connections.push_back(
            QObject::connect(network, &NetworkAccessManager::finished, network, [&](QNetworkReply*) { ++finishes; }));
        network->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/fw.bin").arg(ntohs(address.sin_port)))));
        ASSERT_TRUE(TestSupport::WaitFor([&] {
            QCoreApplication::processEvents();
            accepted = accept(listener, nullptr, nullptr);
            return accepted >= 0;
        }));
        EXPECT_EQ(errors + finishes, 0);
    }
    // The shut-down stopped the control API server, which aborted the download.
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(code, QNetworkReply::OperationCanceledError);
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    close(accepted);
    close(listener);
}

TEST(AppChild, DISABLED_ARootDocumentThatFailsEndsTheLoopWithMinusOne)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    app.document = QUrl(qEnvironmentVariable(DocumentVariable));
    ASSERT_TRUE(app.initialize());
    Watchdog(7);
    EXPECT_EQ(app.exec(), -1);
}

TEST(AppChild, DISABLED_TheRootDocumentIsCompiledDuringStartUpAndMadeByExec)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    app.document = QUrl("qrc:/qml/shell.qml");
    int windowsMade = 0;
    app.afterObjectCreated = [&](QObject* created) {
        windowsMade += qobject_cast<QQuickWindow*>(created) ? 1 : 0;
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    };
    ASSERT_TRUE(app.initialize());
    // The start has begun compiling the document and made nothing of it.
    QQmlComponent* preload = app.RootPreload();
    ASSERT_NE(preload, nullptr);
    EXPECT_EQ(preload->url(), QUrl("qrc:/qml/shell.qml"));
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        QCoreApplication::processEvents();
        return !preload->isLoading();
    }));
    EXPECT_TRUE(preload->isReady()) << preload->errorString().toStdString();
    EXPECT_TRUE(app.Engine()->rootObjects().isEmpty());
    EXPECT_EQ(windowsMade, 0);

    Watchdog(7);
    EXPECT_EQ(app.exec(), 0);
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(app.Engine()->rootObjects().size(), 1);
    EXPECT_EQ(app.RootPreload(), nullptr); // the load has taken over
}

TEST(AppChild, DISABLED_ExecAfterARefusedStart)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    app.refuse = true;
    EXPECT_FALSE(app.initialize());
    EXPECT_NE(app.QtApplication(), nullptr);
    EXPECT_EQ(app.Engine(), nullptr);
    EXPECT_EQ(app.exec(), -1);
    EXPECT_EQ(app.Bridge(), nullptr); // nothing was loaded
    // From here on start-up counts as done.
    EXPECT_TRUE(app.initialize());
    EXPECT_EQ(app.preQApplicationCalls, 1);
    EXPECT_EQ(app.initializePortsCalls, 0);
}

TEST(AppChild, DISABLED_TheShellRunsPollsTheWebViewAndFollowsTheWindowsScreen)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    app.document = QUrl("qrc:/qml/shell.qml");
    bool bridgeBeforeLoad = false;
    double widthOnSecondScreen = 0;
    double scaleOnSecondScreen = 0;
    QObject* webView = nullptr;
    app.afterObjectCreated = [&](QObject* created) {
        auto* window = qobject_cast<QQuickWindow*>(created);
        ASSERT_NE(window, nullptr);
        bridgeBeforeLoad = app.Engine()->rootContext()->contextProperty("WebLogBridge").value<QObject*>() ==
                           static_cast<QObject*>(app.Bridge());
        // The window moves to the second screen; the screen information goes with it.
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2);
        window->setScreen(screens.at(1));
        widthOnSecondScreen = ScreenInfo::instance()->width();
        scaleOnSecondScreen = ScreenInfo::instance()->scaleFactor();
        webView = created->findChild<QObject*>("webView");
        ASSERT_NE(webView, nullptr);
        // Ends the loop once the bridge's poll has reached the web view.
        auto* check = new QTimer(app.QtApplication());
        QObject::connect(check, &QTimer::timeout, [webView] {
            if (webView->property("polls").toInt() >= 1)
                QCoreApplication::exit(0);
        });
        check->start(10);
    };
    ASSERT_TRUE(app.initialize());
    EXPECT_EQ(ScreenInfo::instance()->width(), 1920);
    Watchdog(9);
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(bridgeBeforeLoad);
    EXPECT_EQ(widthOnSecondScreen, 1024);
    EXPECT_DOUBLE_EQ(scaleOnSecondScreen, 0.8);
    // The web view's answer went through the bridge into the log.
    EXPECT_TRUE(WaitForLog("\"WebView Error [2024-05-01T10:00:00.000Z]: page error {} 1\""));
    EXPECT_TRUE(WaitForLog("\"Engine load complete, executing application\""));
}

TEST(AppChild, DISABLED_TheUserManualIsLaidOutAgain)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
}

// The examples and the user manual wait for the page: none is there when start-up has run, both
// are laid out while the program runs once the page has asked its first request.
TEST(AppChild, DISABLED_TheExamplesAndTheManualFollowThePagesFirstRequest)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    ASSERT_TRUE(app.initialize());
    const fs::path data = fs::path(app.DataPath().toStdString());
    EXPECT_FALSE(fs::exists(data / "Examples"));
    EXPECT_FALSE(fs::exists(data / "MalventUserManual" / "index.html"));
    const auto laidOut = [&] {
        std::error_code error;
        return fs::exists(data / "MalventUserManual" / "index.html") && fs::is_directory(data / "Examples") &&
               !fs::is_empty(data / "Examples", error);
    };
    // As the page's LOAD_ANGULAR_VIEW does, from the processing thread.
    std::thread([&] { app.PageStarted().loadAngularUIComponent(); }).join();
    auto* check = new QTimer(app.QtApplication());
    QObject::connect(check, &QTimer::timeout, [&] {
        if (laidOut())
            QCoreApplication::exit(0);
    });
    check->start(10);
    Watchdog(9);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

// The program's entry over the test application: the shell loads and is closed at once; the
// process then ends at once too, so only what the entry flushed is in the log file.
class EntryApplication : public TestApplication {
public:
    static constexpr int LastWords = 1000;

    EntryApplication(int argc, char** argv) : TestApplication(argc, argv)
    {
        startServer = true;
        document = QUrl("qrc:/qml/shell.qml");
        afterObjectCreated = [this](QObject*) {
            // Lines written as the Qt application goes, the last step of the shut-down: a burst
            // the writer, slowed by its console output, cannot have finished by itself when the
            // process ends.
            auto* lastWords = new QObject(QtApplication());
            QObject::connect(lastWords, &QObject::destroyed, [] {
                TavrinShared::HLogger::SetOutputConsole(true);
                for (int i = 1; i <= LastWords; ++i)
                    TAVRIN_LOG(Information, "EntryApplication", "last words " + std::to_string(i) + "!");
            });
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        };
    }
};

TEST(AppChild, DISABLED_TheEntryKeepsTheLastLines)
{
    APP_CHILD_ONLY();
    // A console that takes its time over each line.
    TavrinShared::LoggerEnvironment environment;
    environment.standardOutput = [](std::string_view) { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
    // The flush is the point, not its speed: a loaded machine may stretch each slow line a lot.
    environment.timings.stopGrace = std::chrono::seconds(60);
    ASSERT_TRUE(TavrinShared::HLogger::InstallEnvironment(std::move(environment)));
    CommandLine line;
    const int exitCode = RunApplication<EntryApplication>(line.Count(), line.Words());
    std::_Exit(exitCode == 0 ? 42 : 1);
}

TEST(AppChild, DISABLED_TheActionGroupControllerStarts)
{
    APP_CHILD_ONLY();
    CommandLine line;
    TestApplication app(line.Count(), line.Words());
    app.startServer = true;
    ASSERT_TRUE(app.initialize());
    // Read where the controller lives: on the message-processing thread.
    std::atomic<int> controller{0};
    std::atomic<int> venueGroups{-1};
    std::atomic<int> missing{-1};
    std::atomic<bool> eqManager{false};
    std::atomic<bool> venueGroupEnable{false};
    ControlApiServer::GetInstance().PostToProcessingThread([&] {
        int present = 0, absent = 0;
        ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
        const CapabilityLibraryService& library = CapabilityLibraryService::GetInstance();
        for (const ActionGroupTemplate& entry : library.GetVenueActionGroups()) {
            const QString name = ActionGroupController::SourceId + ":" + entry.pathTemplate;
            if (executor.HasActionGroup(name)) {
                ++present;
                continue;
            }
            // Missing counts only where the executor makes groups of that kind: a probe tells.
            const AGDefinition* definition = library.GetAGDefinition(entry.agDefinition);
            const QString probe = name + "/probe";
            if (definition &&
                executor.AddActionGroup(probe, {ActionGroupController::SourceId, ActionGroupController::SourceId},
                                        entry.pathTemplate + "/probe", definition->format, definition->input,
                                        definition->output, definition->attribute, definition->checkUnequal,
                                        definition->ruleOptions)) {
                executor.RemoveActionGroup(probe);
                ++absent;
            }
        }
        venueGroups = present;
        missing = absent;
        // The EQ coordinator drives the controller's EQ manager and made the venue's group enable.
        eqManager = EQSystemCoordinator::GetInstance().GetEQActionGroupManager() != nullptr;
        venueGroupEnable = executor.HasActionGroup(EQActionGroupManager::AGInfoKey("AG/VENUE_GUID/GroupEnable_Number"));
        controller = ActionGroupController::GetInstance() ? 1 : 2;
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return controller != 0; }));
    EXPECT_EQ(controller, 1);
    EXPECT_GT(venueGroups, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(eqManager);
    EXPECT_TRUE(venueGroupEnable);
    DrainLog();
    EXPECT_EQ(LogText(ChildLogFolder(ChildFolder())).find("Action groups wait for"), std::string::npos);
}

// A model that notes, when the server stops it, what of the action groups was still there.
class StopNotingModel : public ControlApiTest::CountingModel {
public:
    void Stop() override
    {
        groupsAtStop = ActionGroupExecutor::GetInstance().GroupCount();
        subscriptionsAtStop = SubscriptionCount(Device);
        CountingModel::Stop();
    }
    static constexpr const char* Device = "bound-device";
    std::atomic<int> groupsAtStop{-1};
    std::atomic<int> subscriptionsAtStop{-1};
};

TEST(AppChild, DISABLED_TheBackEndsStopRemovesTheActionGroupsBeforeTheModelStops)
{
    APP_CHILD_ONLY();
    ControlApiServer& server = ControlApiServer::GetInstance();
    auto owned = std::make_unique<StopNotingModel>();
    StopNotingModel* const model = owned.get();
    model->AddDevice(StopNotingModel::Device, "Speaker", {{"/Audio/Gain", "1"}, {"/Audio/Delay", "2"}});
    server.SetModelInterface(std::move(owned));
    {
        CommandLine line;
        TestApplication app(line.Count(), line.Words());
        app.startServer = true;
        ASSERT_TRUE(app.initialize());
        // A group over two of the device's parameters, made where groups live.
        std::atomic<int> made{0};
        server.PostToProcessingThread([&made] {
            ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
            const QString name = QStringLiteral("stop-test:AG/Gain");
            QJsonArray failures;
            const QString device = QString::fromLatin1(StopNotingModel::Device);
            const bool ok =
                executor.AddActionGroup(name, {"stop-test", "stop-test"}, "AG/Gain", "number", "AVERAGE_INPUT",
                                        "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", false, {}) &&
                executor.AddToActionGroup(name,
                                          {ParameterIdentifier(device, device, "/Audio/Gain", "number"),
                                           ParameterIdentifier(device, device, "/Audio/Delay", "number")},
                                          failures) &&
                failures.isEmpty();
            made = ok ? 1 : 2;
        });
        ASSERT_TRUE(TestSupport::WaitFor([&] { return made != 0; }));
        ASSERT_EQ(made, 1);
        EXPECT_EQ(model->SubscriptionCount(StopNotingModel::Device), 2);
        EXPECT_EQ(model->groupsAtStop, -1);
    }
    // The model was stopped once, with no group and no binding's subscription left: the venue's
    // groups and the test's went while it still ran.
    EXPECT_EQ(model->stops, 1);
    EXPECT_EQ(model->groupsAtStop, 0);
    EXPECT_EQ(model->subscriptionsAtStop, 0);
    EXPECT_EQ(ActionGroupExecutor::GetInstance().GroupCount(), 0);
    server.SetModelInterface(nullptr);
}

// ---- parents ----

class ApplicationStartup : public TestSupport::TempFolderTest {};

TEST_F(ApplicationStartup, StartsOnceAndGivesTheShellItsContext)
{
    ExpectPassed(RunChild("DISABLED_StartsOnceAndGivesTheShellItsContext", folder));
}

TEST_F(ApplicationStartup, BothProbesFailingGiveTheFallbackPorts)
{
    ExpectPassed(RunChild("DISABLED_BothProbesFailing", folder));
}

TEST_F(ApplicationStartup, OneArgumentIsHandedOverNoneOrTwoNothing)
{
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {"none", {}, ""},
        {"one", {"/projects/Bühne 1.malv"}, "/projects/Bühne 1.malv"},
        {"two", {"/projects/a.malv", "/projects/b.malv"}, ""},
        // Qt takes its own option away first, which leaves one argument.
        {"qt option and one", {"-reverse", "/projects/c.malv"}, "/projects/c.malv"},
    };
    for (const auto& c : cases) {
        std::string arguments;
        for (const std::string& argument : c.arguments)
            arguments += argument + "\n";
        SCOPED_TRACE(c.name);
        ExpectPassed(RunChild(
            "DISABLED_StartupPathFromTheCommandLine", folder / c.name,
            {std::string(ArgumentsVariable) + "=" + arguments, std::string(ExpectedPathVariable) + "=" + c.expected}));
    }
}

TEST_F(ApplicationStartup, WithTheControlApiRunningTheEventsOpenAndCloseAndAPathIsPosted)
{
    ExpectPassed(RunChild("DISABLED_WithTheControlApiRunning", folder));
}

TEST_F(ApplicationStartup, TheActionGroupControllerStartsWithTheVenuesGroups)
{
    ExpectPassed(RunChild("DISABLED_TheActionGroupControllerStarts", folder));
}

TEST_F(ApplicationStartup, TheBackEndsStopRemovesEveryActionGroupBeforeTheModelClientStops)
{
    ExpectPassed(RunChild("DISABLED_TheBackEndsStopRemovesTheActionGroupsBeforeTheModelStops", folder));
}

TEST_F(ApplicationStartup, StoppingTheBackEndAbortsARunningDownload)
{
    ExpectPassed(RunChild("DISABLED_StoppingTheBackEndAbortsADownload", folder));
}

TEST_F(ApplicationStartup, ARootDocumentThatFailsToLoadEndsWithMinusOne)
{
    // A document that does not parse, one that is not there, and none at all.
    const std::string documents[] = {"qrc:/qml/broken.qml", "qrc:/qml/missing.qml", ""};
    for (std::size_t i = 0; i < std::size(documents); ++i) {
        SCOPED_TRACE(documents[i]);
        ExpectPassed(RunChild("DISABLED_ARootDocumentThatFailsEndsTheLoopWithMinusOne", folder / std::to_string(i),
                              {std::string(DocumentVariable) + "=" + documents[i]}));
    }
}

TEST_F(ApplicationStartup, TheRootDocumentIsCompiledDuringStartUpAndMadeOnlyByExec)
{
    ExpectPassed(RunChild("DISABLED_TheRootDocumentIsCompiledDuringStartUpAndMadeByExec", folder));
}

TEST_F(ApplicationStartup, ExecAfterARefusedStartGivesMinusOne)
{
    ExpectPassed(RunChild("DISABLED_ExecAfterARefusedStart", folder));
}

TEST_F(ApplicationStartup, TheShellRunsPollsTheWebViewAndFollowsTheWindowsScreen)
{
    ExpectPassed(RunChild("DISABLED_TheShellRunsPollsTheWebViewAndFollowsTheWindowsScreen", folder));
}

TEST_F(ApplicationStartup, TheExamplesAndTheManualAreLaidOutOnceThePageHasAsked)
{
    ExpectPassed(RunChild("DISABLED_TheExamplesAndTheManualFollowThePagesFirstRequest", folder));
}

TEST_F(ApplicationStartup, TheUserManualFolderHoldsExactlyThePackagedFilesAfterEachStart)
{
    const fs::path manual = folder / "data" / "MalventUserManual";
    fs::create_directories(manual / "images");
    fs::create_directories(manual / "kept-empty");
    ASSERT_TRUE(TestSupport::WriteFile(manual / "stale.html", "old"));
    ASSERT_TRUE(TestSupport::WriteFile(manual / "images" / "old.png", "old"));
    ASSERT_TRUE(TestSupport::WriteFile(manual / "index.html", "an older manual"));
    ASSERT_TRUE(TestSupport::WriteFile(manual / ".hidden", "mine"));

    // Twice: the second start replaces the read-only copies the first one made.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ExpectPassed(RunChild("DISABLED_TheUserManualIsLaidOutAgain", folder));
        EXPECT_FALSE(fs::exists(manual / "stale.html"));
        EXPECT_FALSE(fs::exists(manual / "images" / "old.png"));
        EXPECT_EQ(TestSupport::ReadFile(manual / "index.html"), "<!DOCTYPE html>\n<title>Manual</title>\n");
        EXPECT_EQ(TestSupport::ReadFile(manual / "images" / "chapter.txt"), "chapter one\n");
        EXPECT_TRUE(fs::exists(manual / "images" / "logo.svg"));
        EXPECT_TRUE(fs::is_directory(manual / "kept-empty"));
        EXPECT_EQ(TestSupport::ReadFile(manual / ".hidden"), "mine");
    }
}

TEST_F(ApplicationStartup, TheEntryFlushesTheLoggerSoTheShutDownsLinesAreKept)
{
    const ChildRun run = RunChild("DISABLED_TheEntryKeepsTheLastLines", folder);
    ASSERT_EQ(run.exitCode, 42) << run.output;
    const std::string log = LogText(ChildLogFolder(folder));
    // The control API's last line, and the lines written as the Qt application was deleted.
    EXPECT_NE(log.find("\"CAS Stopped\""), std::string::npos);
    EXPECT_NE(log.find("\"last words " + std::to_string(EntryApplication::LastWords) + "!\""), std::string::npos);
    const auto events = StoredEvents(ChildLogFolder(folder));
    EXPECT_TRUE(HasEvent(events, OpenedEvent));
    EXPECT_TRUE(HasEvent(events, ClosedEvent));
}

} // namespace
