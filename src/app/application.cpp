#include "application.h"
#include "backendservices.h"
#include "datafolder.h"
#include "devicefiletransfers.h"
#include "devicelogdownloads.h"
#include "shellpage.h"
#include "weblogbridge.h"

#include "Devices/devicereachstarter.h"
#include "HttpRequestHandler/malventhttprequesthandler.h"
#include "Platform/system_theme.h"
#include "Platform/termination_signals.h"
#include "Platform/thread_priority.h"
#include "ScreenInfo/screeninfo.h"
#include "cloudupdate/cloudsettings.h"
#include "files/FolderModel/filesystemlistmodel.h"
#include "files/FolderModel/foldernavigator.h"
#include "files/SGF/sgfimportcoordinator.h"
#include "files/SGF/sgfimporthandler.h"
#include "files/SaveLoadCoordinator/autosaveprocessor.h"
#include "files/SaveLoadCoordinator/devicesavecoordinator.h"
#include "files/SaveLoadCoordinator/savesupervisor.h"
#include "files/SaveLoadCoordinator/savesupervisorwiring.h"
#include "files/catalogevents.h"
#include "files/filemanagementhandler.h"
#include "files/pendingcopies.h"
#include "files/qtfilesysteminterface.h"
#include "programversion.h"
#include "topichandlers/device_discovery_handler.h"
#include "topichandlers/venuemodelhandler.h"
#include "utils/portrecoverymanager.h"
#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/capabilities.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"
#include "venuestructure/Structure/veyrasyncservice.h"

#include "modelclient/facade/veyrainterface.h"
#include "qlink/driver/tls_material.h"

#include "controlapi/accesssecret.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterservice.h"
#include "httpserver/httpserver.h"
#include "logging/FormatLogMessage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTcpServer>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqml.h>

#include <clocale>

using TavrinShared::FormatLogMessage;
using TavrinShared::HLogger;

namespace {

constexpr const char* ApplicationName = "Malvent";
constexpr const char* OrganisationName = "Tavrin Pro";
constexpr const char* ApplicationFont = ":/malvent/malvent-assets/assets/fonts/Jura-Medium.ttf";
constexpr int WebLogPollIntervalMs = 2000;
constexpr qint64 CapabilityLibraryLimit = 16 * 1024 * 1024;
// How long the examples and the manual wait for a page that does not come.
constexpr int PendingCopiesWithoutPageMs = 5000;

// The venue as the program's start-up hands it to the save supervisor.
SaveSupervisor::Venue ProcessVenue()
{
    return {VenueModelExecutor::GetInstance(), VenueDataModel::GetInstance(), VenueStructureCoordinator::GetInstance(),
            Capabilities::GetInstance()};
}

// The design-file import over the venue's services, built once and installed as its GetInstance
// (the structure coordinator tells it of edits until exit).
SgfImportCoordinator& BuildSgfImport()
{
    static SgfImportCoordinator coordinator(
        SgfVenue{VenueAbstractLayer::GetInstance(), ParameterService::GetInstance(),
                 VenueStructureCoordinator::GetInstance(), GroupRelationBuilder::GetInstance(),
                 GroupRelationService::GetInstance(), CapabilityLibraryService::GetInstance()});
    SgfImportCoordinator::Install(coordinator);
    return coordinator;
}

} // namespace

Application::Application(int argcArg, char** argvArg) : productName(ApplicationName), argc(argcArg), argv(argvArg)
{
    // First: the shut-down of a start that was refused early asks for them too.
    BackendServices::BuildVenueServices();
}

Application::~Application()
{
    // A start that ends before its page: the folders are laid out all the same.
    if (pendingCopies)
        pendingCopies->Await();
    ControlApiServer::GetInstance().RaiseCatalogEvent(4002, {});
    stopBackend();
    // The last pass runs on the autosave thread, then the thread ends.
    if (autoSaveProcessor)
        StopAutoSave(*autoSaveProcessor, autoSaveThread);
    if (autoSaveThread.isRunning()) {
        autoSaveThread.quit();
        autoSaveThread.wait();
    }
    autoSaveProcessor.reset();
    // The server has stopped: nothing reaches the handler from its thread any more.
    fileManagementHandler.reset();
    saveSupervisor.reset();
    sgfImportHandler.reset();
    webLogBridge.reset();
    terminationSignals.reset();
    if (qApplication) {
        splashPreload.reset();
        rootPreload.reset();
        engine.reset();
        qApplication.reset();
    }
}

bool Application::initialize()
{
    if (qApplication)
        return true;
    preQApplication();
    qApplication = std::make_unique<QApplication>(argc, argv);
    // Qt has taken the user's locale for the C library; numbers are written and read with a '.'.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(OrganisationName));
    HLogger::Start(ApplicationName, false, false, true, TavrinShared::Severity::Debug, 7, 100);

    if (!initializeAfterQAppInstance())
        return false;
    // The driver's TLS key is made beside the rest of the start, on a thread of its own, instead
    // of when the driver runs, which is while the web view starts. Its prime search takes a core
    // for a tenth of a second or more: at a lower priority, so that on a busy machine the window,
    // the web engine and the page go first (the driver waits for the key either way).
    ThreadPriority::StartLowered([] { Quenta::ReserveGeneratedKey(); });
    // From here on a termination signal runs the ordinary shut-down instead of ending the process.
    terminationSignals = std::make_unique<TerminationSignals>([this](int number) { closeOnSignal(number); });

    // Without a data folder (no platform layer gave one) nothing is laid out: never at the
    // file system's root.
    saveCachePath = DataFolder(appDataPath).MakeSaveCache();
    startLogger();

    initializePorts();
    registerQmlTypes();
    initializeQmlApplicationEngine();
    initializeBackend();
    preloadRootDocument(); // when the back end has not started it
    createVenueModelHandler();
    initializeHttpServer();

    startPendingCopiesAfterFirstPage();
    startAutoSaveThread();
    ControlApiServer::GetInstance().RaiseCatalogEvent(4001, {{"[VERSION]", ProgramVersion}});
    return true;
}

int Application::exec()
{
    if (!engine || !qApplication)
        return -1;
    setupWebLogBridge();
    engine->load(rootUrl);
    rootPreload.reset();
    TAVRIN_LOG(Debug, "Application::exec", "Engine load complete, executing application");
    startWebLogging();
    return QCoreApplication::exec();
}

bool Application::preQApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    return true;
}

bool Application::initializeAfterQAppInstance()
{
    QFontDatabase::addApplicationFont(QString::fromLatin1(ApplicationFont)); // a missing font is no reason to stop
    return true;
}

void Application::startLogger()
{
    HLogger::SetLogBaseFilename(ApplicationName);
    HLogger::SetLogDirectory(logPath.toStdString(), false);
    HLogger::SetOutputDiskFile(true);
    TAVRIN_LOG(Information, "Application::startLogger",
               "HLogger file logging initialized at: " + logPath.toStdString());
}

bool Application::probeFreePort(quint16& port, QString& errorText)
{
    QTcpServer server;
    server.setProxy(QNetworkProxy::NoProxy);
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        errorText = server.errorString();
        return false;
    }
    port = server.serverPort();
    server.close();
    return true;
}

quint16 Application::probePort(quint16 fallback)
{
    return ControlApiHost::ChoosePort(portProbe, fallback);
}

void Application::generateCasPort()
{
    casPort = probePort(FallbackCasPort);
}

void Application::initializePorts()
{
    generateCasPort();
    httpPort = probePort(FallbackHttpPort);
    TAVRIN_LOG(Debug, "Application::initializePorts",
               FormatLogMessage("CAS port: {}, Http Server port: {}", casPort, httpPort));
}

void Application::registerQmlTypes()
{
    // The in-app file dialogs use these models; a shell that hosts the dialogs makes the instances.
    const QString reason = QStringLiteral("CPP instance only");
    qmlRegisterUncreatableType<FileSystemListModel>("FileSystemListModel", 1, 0, "FileSystemListModel", reason);
    qmlRegisterUncreatableType<FolderNavigator>("FolderNavigator", 1, 0, "FolderNavigator", reason);
}

void Application::initializeQmlApplicationEngine()
{
    if (engine) {
        TAVRIN_LOG(Debug, "Application::initializeQmlApplicationEngine",
                   "Skipping initialization of QMLAppEngine as it's already initialized");
        return;
    }
    TAVRIN_LOG(Debug, "Application::initializeQmlApplicationEngine", "Initializing QMLAppEngine");
    engine = std::make_unique<QQmlApplicationEngine>();
    ShellPage::SetEngineProperties(*engine->rootContext(), utils, loadAngularView);
    // The file interface makes its splash card from this document on the main thread: compiled
    // here on the loader thread meanwhile, it is ready or nearly so by then.
    splashPreload = std::make_unique<QQmlComponent>(
        engine.get(), QUrl(QString::fromLatin1(QtFileSystemInterface::SplashCardDocument)),
        QQmlComponent::Asynchronous);

    // Queued: the handler runs from the event loop, once exec has started it.
    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreated, qApplication.get(),
        [this](QObject* object, const QUrl& url) {
            TAVRIN_LOG(Debug, "Application::initializeQmlApplicationEngine", "QMLAppEngine objectCreated");
            onObjectCreated(object, url);
        },
        Qt::QueuedConnection);
}

void Application::preloadRootDocument()
{
    if (!engine || rootUrl.isEmpty() || rootPreload)
        return;
    // Compiled only: its objects are made by exec's load, after the context properties are set.
    rootPreload = std::make_unique<QQmlComponent>(engine.get(), rootUrl, QQmlComponent::Asynchronous);
}

namespace {

// The file management handler's view of the venue's offline clean-up.
class VenueSyncService : public IVeyraSyncService {
public:
    void GoOfflineCleanupAll() override { VeyraSyncService::GetInstance().GoOfflineCleanupAll(); }
};

} // namespace

QString Application::getCloudInfoEndPoint()
{
    TAVRIN_LOG(Debug, "Application::getCloudInfoEndPoint", "Requesting PROD cloud info");
    return CloudSettings::CloudInfoUrl().toString();
}

std::string Application::getFirmwarePublicKey()
{
    TAVRIN_LOG(Debug, "Application::getFirmwarePublicKey", "Prod Get Firmware Public Key");
    const std::string key = Veyra::FwUpgradeConfiguration::DefaultPublicKey();
    // Firmware is trusted on this key: a key from elsewhere than the program is said so.
    if (const char* setting = Veyra::FwUpgradeConfiguration::PublicKeySetting())
        TAVRIN_LOG(Warning, "Application::getFirmwarePublicKey",
                   std::string("The firmware public key is overridden by the setting ") + setting);
    if (key.empty())
        TAVRIN_LOG(Warning, "Application::getFirmwarePublicKey",
                   "No firmware public key set: firmware packages cannot be verified");
    return key;
}

void Application::initializeBackend()
{
    appDirPath = QCoreApplication::applicationDirPath();
    presetStoragePath = DataFolder(appDataPath).LayOutBackEndFolders();

    // The file side reaches the control API through the server it is handed here.
    ControlApiServer& server = ControlApiServer::GetInstance();
    fileSystemInterface = new QtFileSystemInterface(appDataPath, documentsPath, engine.get(), qApplication.get());
    splashPreload.reset();
    // Once the file interface has made its splash card (which the loader thread would delay), the
    // root document compiles beside the rest of the back end.
    preloadRootDocument();
    fileSystemInterface->setCatalogEventRaiser(CatalogEvents::ServerRaiser(server));
    // Save and load ahead of the handler that uses it; autosave joins here.
    saveSupervisor = std::make_unique<SaveSupervisor>(server, ProcessVenue(), fileSystemInterface);
    // The venue copies on the devices, then autosave over both; the handler takes them as partners.
    deviceFileTransfers = std::make_unique<DeviceFileTransfers>();
    deviceSaveCoordinator = std::make_unique<DeviceSaveCoordinator>(appDataPath, saveCachePath, fileSystemInterface,
                                                                    deviceFileTransfers.get());
    autoSaveProcessor = std::make_unique<AutoSaveProcessor>(
        std::make_unique<SupervisorAutoSaveSource>(*saveSupervisor), appDataPath, fileSystemInterface,
        deviceSaveCoordinator.get(), [&server](int code) { server.RaiseCatalogEvent(code, {}); });
    static VenueSyncService syncService;
    fileManagementHandler = std::make_unique<FileManagementHandler>(
        server, appDataPath, documentsPath, fileSystemInterface, &loadAngularView, saveSupervisor.get(),
        autoSaveProcessor.get(), &syncService);
    // Device-log downloads go through the model client, the event-log export through save and
    // load, the remote saves through the device save coordinator.
    fileManagementHandler->SetDeviceLogDownloads(std::make_shared<FacadeDeviceLogDownloads>());
    fileManagementHandler->SetEventLogSaver(saveSupervisor.get());
    fileManagementHandler->SetRemoteSaveFetcher(deviceSaveCoordinator.get());
    startupConfigPathReceiver = [handler = fileManagementHandler.get()](const QString& path) {
        handler->setStartupConfigPath(path);
    };
    SgfImportCoordinator& sgfImport = BuildSgfImport();
    sgfImportHandler = std::make_unique<SgfImportHandler>(server, sgfImport, documentsPath, fileSystemInterface);
    // Structure edits that remove groups, and loads, republish the design summary.
    VenueStructureCoordinator::GetInstance().SetSystemGroupsChangedListener(&sgfImport);

    // The examples and the user manual wait until the page has shown: nothing the page asks first
    // reads them, and a reader that comes sooner runs or waits for them.
    if (const DataFolder folder(appDataPath); folder.IsSet()) {
        pendingCopies = std::make_shared<PendingCopies>([folder, examples = fileSystemInterface->getExamplesPath()] {
            DataFolder::RefillExamples(examples);
            folder.RefillUserManual();
        });
        fileSystemInterface->setPendingCopies(pendingCopies);
    }

    // The model client's facade is the control API's model ahead of the handlers.
    modelFacade = ControlApiHost::InstallModel(logPath, appDataPath);
    deviceFileTransfers->SetFacade(modelFacade);
    server.RegisterHandler("FILE_MANAGEMENT", fileManagementHandler.get());
    server.RegisterHandler("SGF_IMPORT", sgfImportHandler.get());
    // The handler reads the theme where the custom window does.
    fileManagementHandler->SetSystemThemeSource([] { return SystemTheme::Current().AppsUseLightTheme(); });
    // The venue's dirty flag, as the save supervisor merges the venue's and the devices', reaches
    // the handler on the thread that changed it (the handler posts its push). The file system
    // interface bounds the connection: it goes with the handler.
    ConnectDirtyFlagToHandler(*saveSupervisor, *fileManagementHandler, fileSystemInterface);
    // The topic handlers and the venue services, in their one order.
    BackendServices::StartTopicsAndVenue(appDataPath, qApplication.get());

    // The model client's facade, configured with the gateway identity.
    ControlApiHost::ConfigureEndpoint(fileSystemInterface->getInstallationId().toStdString(), productName,
                                      AutoconnectClassNames());
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("fileSystemInterface"), fileSystemInterface);
    BackendServices::StartCloudUpdater(appDataPath, fileManagementHandler->GetSleepHandler(), getCloudInfoEndPoint(),
                                       getFirmwarePublicKey());
}

std::set<std::string> Application::AutoconnectClassNames()
{
    std::set<std::string> names;
    QFile library(QString::fromLatin1(BackendServices::CapabilityLibraryResource));
    if (!library.open(QIODevice::ReadOnly) || library.size() > CapabilityLibraryLimit)
        return names;
    const QJsonObject speakers = QJsonDocument::fromJson(library.readAll()).object().value("speakers").toObject();
    for (auto it = speakers.begin(); it != speakers.end(); ++it)
        names.insert(it.key().toStdString());
    return names;
}

void Application::createVenueModelHandler()
{
    venueModelHandler = std::make_unique<VenueModelHandler>(VenueModelExecutor::GetInstance());
    ControlApiServer::GetInstance().RegisterHandler("VENUE", venueModelHandler.get());
}

void Application::initializeHttpServer()
{
    if (httpServer) {
        TAVRIN_LOG(Debug, "Application::initializeHttpServer",
                   "Skipping initialization of HTTPServer as it's already initialized");
    } else {
        TAVRIN_LOG(Debug, "Application::initializeHttpServer", "Initializing HTTPServer");
        httpRequestHandler =
            std::make_unique<MalventHttpRequestHandler>(QString::fromLatin1(ShellPage::PageResourceRoot));
        httpServer = new HttpServer(httpRequestHandler.get(), qApplication.get());
    }
    publishPageAddress();
}

void Application::publishPageAddress()
{
    if (engine)
        engine->rootContext()->setContextProperty(
            QStringLiteral("rootHtml"),
            QVariant(ShellPage::Address(httpPort, casPort, QString::fromLatin1(ControlApiAccess::Secret()))));
}

void Application::publishControlApiAccess()
{
    // For the user's own programs: the ports and the secret, in a file only the user can read.
    controlApiHost.PublishAccess(casPort, httpPort);
}

void Application::startBackend()
{
    controlApiHost.Start(
        fileManagementHandler.get(), httpServer, httpPort, casPort, serverAddress, presetStoragePath, logPath,
        [this] { prepareDriver(); }, [this] { onConnectionFault(); });
    publishPageAddress();
}

void Application::prepareDriver()
{
    // One forced device discovery, then the device listener and directed discovery.
    DeviceDiscoveryHandler::GetInstance().InvokeDoNetDiscovery(true);
    startDeviceReach();
}

void Application::startDeviceReach()
{
    if (!modelFacade)
        return;
    if (!deviceReach)
        deviceReach = std::make_unique<DeviceReachStarter>(qApplication.get());
    deviceReach->Start(*modelFacade);
}

void Application::onConnectionFault()
{
    ControlApiServer::GetInstance().RaiseCatalogEvent(4004, {});
    TAVRIN_LOG(Debug, "Application::onConnectionFault", "Refreshing CAC/CAS ports");
    generateCasPort();
    controlApiHost.MoveAfterFault(casPort, casPort, httpPort);
    // The page hears of the new port here (its address stays, or the window would load it again).
    emit PortRecoveryManager::instance()->recoveryPortAvailable(casPort);
}

void Application::closeOnSignal(int signalNumber)
{
    // As the page's close, the devices going offline leave the venue's unsaved state as it is.
    ControlApiHost::CloseOnSignal(signalNumber, [supervisor = saveSupervisor.get()] {
        if (supervisor)
            supervisor->StopTrackingChanges();
    });
}

void Application::stopBackend()
{
    if (deviceReach)
        deviceReach->Stop();
    // The server first: its processing thread is the one that reaches the venue tree while it runs.
    // It stops the model facade's driver; the facade goes before the process's bridge does.
    ControlApiHost::Stop();
    // Nothing else touches the venue now: a pending change becomes autosave's final snapshot,
    // written by the last pass ahead of the thread's end.
    if (saveSupervisor && autoSaveProcessor)
        QueueFinalSnapshotAtExit(*saveSupervisor, *autoSaveProcessor);
    if (deviceFileTransfers)
        deviceFileTransfers->SetFacade(nullptr);
    // Every group unsubscribes its bindings while the model client is still there to hear it.
    BackendServices::RemoveActionGroups();
    if (modelFacade) {
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        modelFacade = nullptr;
    }
    // The objects hold each other (a position its group, a speaker its position): emptied first.
    BackendServices::StopVenue();
    if (httpServer)
        httpServer->stopListening();
    controlApiHost.RemoveAccess();
}

void Application::startPendingCopiesAfterFirstPage()
{
    if (!pendingCopies || !qApplication)
        return;
    // The page's LOAD_ANGULAR_VIEW reaches the signal on the processing thread.
    const auto start = [copies = pendingCopies] { copies->Start(); };
    QObject::connect(&loadAngularView, &LoadAngularView::loadAngularView, qApplication.get(), start,
                     Qt::QueuedConnection);
    QTimer::singleShot(PendingCopiesWithoutPageMs, qApplication.get(), start);
}

void Application::startAutoSaveThread()
{
    if (!autoSaveProcessor || !saveSupervisor)
        return;
    // Every call reaches the processor queued, on its own thread.
    ConnectAutoSave(*saveSupervisor, *autoSaveProcessor, autoSaveThread);
    autoSaveThread.start(QThread::InheritPriority);
}

void Application::onObjectCreated(QObject* object, const QUrl& url)
{
    if (!object) {
        // The engine reports a relative (or empty) root address resolved against its base; the
        // loop must end either way, not run on without a window.
        if (ShellPage::IsRootDocument(url, rootUrl, engine ? engine->baseUrl() : QUrl()))
            QCoreApplication::exit(-1); // the root document failed to load
        return;
    }
    if (auto* window = qobject_cast<QWindow*>(object))
        QObject::connect(window, &QWindow::screenChanged, ScreenInfo::instance(), &ScreenInfo::onCurrentScreenChanged);
}

void Application::setStartupConfigPath(QString path)
{
    const char* const caller = "Application::setStartupConfigPath";
    if (!path.isEmpty()) {
        TAVRIN_LOG(Information, caller, "Storing startup config path:event " + path.toStdString());
    } else if (argc == 2) {
        TAVRIN_LOG(Information, caller, std::string("Storing startup config path:cl ") + argv[1]);
        path = QString::fromLocal8Bit(argv[1]);
    } else {
        return;
    }
    if (!startupConfigPathReceiver)
        return;
    // The handler belongs to the message-processing thread once the control API runs.
    ControlApiServer& server = ControlApiServer::GetInstance();
    if (server.IsRunning())
        server.PostToProcessingThread([receiver = startupConfigPathReceiver, path] { receiver(path); });
    else
        startupConfigPathReceiver(path);
}

void Application::setupWebLogBridge()
{
    TAVRIN_LOG(Debug, "Application::setupWebLogBridge", "Initializing Web Log Bridge");
    webLogBridge = std::make_unique<WebLogBridge>();
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("WebLogBridge"), webLogBridge.get());
}

void Application::startWebLogging()
{
    if (!webLogBridge)
        setupWebLogBridge();
    TAVRIN_LOG(Debug, "Application::startWebLogging", "Starting web logging");
    webLogBridge->setPollCallback([this] {
        if (engine)
            ShellPage::PollErrorLogs(*engine);
    });
    webLogBridge->start(WebLogPollIntervalMs);
}

void Application::copyRecursively(const QString& source, const QString& destination, bool overwrite)
{
    DataFolder::CopyRecursively(source, destination, overwrite);
}

void Application::deleteRecursively(const QString& path)
{
    DataFolder::DeleteRecursively(path);
}
