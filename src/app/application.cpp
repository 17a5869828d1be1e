#include "application.h"
#include "devicefiletransfers.h"

#include "Devices/discoverytargets.h"
#include "HttpRequestHandler/malventhttprequesthandler.h"
#include "Platform/controlapi_access_file.h"
#include "Platform/system_theme.h"
#include "Platform/termination_signals.h"
#include "ScreenInfo/screeninfo.h"
#include "actiongroups/actiongroupexecutor.h"
#include "actiongroups/controller/actiongroupcontroller.h"
#include "actiongroups/controller/actiongroupstartup.h"
#include "cloudupdate/cloud_update_handler.h"
#include "cloudupdate/cloudsettings.h"
#include "cloudupdate/facadefirmwareupgrader.h"
#include "cloudupdate/headrequestnetwork.h"
#include "cloudupdate/networkaccessmanager.h"
#include "devicelogdownloads.h"
#include "eq/eqactiongroupmanager.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqsystemcoordinator.h"
#include "files/FolderModel/filesystemlistmodel.h"
#include "files/FolderModel/foldernavigator.h"
#include "files/SGF/sgfimportcoordinator.h"
#include "files/SGF/sgfimporthandler.h"
#include "files/SaveLoadCoordinator/autosaveprocessor.h"
#include "files/SaveLoadCoordinator/devicesavecoordinator.h"
#include "files/SaveLoadCoordinator/savesupervisor.h"
#include "files/SaveLoadCoordinator/savesupervisorwiring.h"
#include "files/filemanagementhandler.h"
#include "files/qtfilesysteminterface.h"
#include "programversion.h"
#include "topichandlers/actiongrouphandler.h"
#include "topichandlers/device_discovery_handler.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/qnloghandler.h"
#include "topichandlers/synchandler.h"
#include "topichandlers/venuemodelhandler.h"
#include "topichandlers/venuestructurehandler.h"
#include "topichandlers/veyrahandler.h"
#include "utils/portrecoverymanager.h"
#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venue/capabilities.h"
#include "venuestructure/GroupRelations/groupregistry.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"
#include "venuestructure/Structure/veyrasyncservice.h"
#include "weblogbridge.h"

#include "gateway_bridge/firmwaregatewayadapter.h"
#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/devicelogs/devicelogmanager.h"
#include "modelclient/facade/veyrainterface.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/log/quenta_log.h"
#include "veyra/runtime/libcontext.h"

#include "controlapi/accesssecret.h"
#include "controlapi/caslogging.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterservice.h"
#include "httpserver/httpserver.h"
#include "logging/FormatLogMessage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTcpServer>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqml.h>

#include <clocale>
#include <iostream>

using TavrinShared::FormatLogMessage;
using TavrinShared::HLogger;

namespace {

constexpr const char* ApplicationName = "Malvent";
constexpr const char* OrganisationName = "Tavrin Pro";
constexpr const char* ApplicationFont = ":/malvent/malvent-assets/assets/fonts/Jura-Medium.ttf";
constexpr const char* UserManualResource = ":/MalventUserManual";
constexpr int WebLogPollIntervalMs = 2000;
constexpr const char* PageResourceRoot = ":/malvent";
// The page takes the control API's port and access secret from its address.
constexpr const char* PageAddressPattern = "http://%1:%2/index.html?casPort=%3&casSecret=%4";
constexpr const char* PageHost = "127.0.0.1";
constexpr const char* VenueSchemaResource = ":/venue-model.json";
constexpr const char* CapabilityLibraryResource = ":/device-definitions/capability-library.json";
constexpr qint64 CapabilityLibraryLimit = 16 * 1024 * 1024;
constexpr int DirectedDiscoveryIntervalMs = 2000;
// The gateway identity the control API gives the devices.
constexpr const char* GatewayClassName = "nimbrel.malvent.win";
constexpr const char* GatewayManufacturer = "Tavrin Professional";
// How long a close by signal waits for the processing thread to hand the devices off.
constexpr int SignalCloseGraceMs = 5000;

// Before a file is removed or replaced: the owner's write bit, added to what the file has, so a
// read-only copy (from the resources) can go, and a failed removal leaves the file readable and
// writable by its owner only, never writable by all.
void AddOwnerWrite(const QFileInfo& file)
{
    if (file.isSymLink())
        return; // the link goes, its target's rights are not ours to change
    QFile::setPermissions(file.filePath(), file.permissions() | QFileDevice::WriteOwner);
}

// Plain files (hidden and system ones excepted), unsorted.
QFileInfoList PlainFiles(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
}

// Sub-folders (hidden ones excepted), unsorted. A folder reached through a symbolic link is left
// out: it may lead out of the tree, or back into it without end.
QStringList SubFolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
}

} // namespace

struct Application::DeviceReachPlan {
    bool usable = false; // the settings were accepted
    DeviceReach::Endpoint listener;
    std::vector<DeviceReach::Endpoint> targets;
    std::string network; // the interface that holds the listener's address
};

Application::Application(int argcArg, char** argvArg) : productName(ApplicationName), argc(argcArg), argv(argvArg) {}

Application::~Application()
{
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
    // From here on a termination signal runs the ordinary shut-down instead of ending the process.
    terminationSignals = std::make_unique<TerminationSignals>([this](int number) { closeOnSignal(number); });

    // Without a data folder (no platform layer gave one) nothing is laid out: never at the
    // file system's root.
    if (!appDataPath.isEmpty()) {
        saveCachePath = appDataPath + "/SaveCache";
        QDir().mkpath(saveCachePath);
    }
    startLogger();

    initializePorts();
    registerQmlTypes();
    initializeQmlApplicationEngine();
    initializeBackend();
    createVenueModelHandler();
    initializeHttpServer();

    if (!appDataPath.isEmpty()) {
        const QString userManual = appDataPath + "/MalventUserManual";
        deleteRecursively(userManual);
        copyRecursively(QString::fromLatin1(UserManualResource), userManual, true);
    }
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
    quint16 port = 0;
    QString errorText;
    if (portProbe && portProbe(port, errorText))
        return port;
    TAVRIN_LOG(Error, "Application::initializePorts", "initializePorts() failed: " + errorText.toStdString());
    return fallback;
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
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("PROD_ENV"), true);
    context->setContextProperty(QStringLiteral("BUILD_VARIANT_STR"), QString());
    context->setContextProperty(QStringLiteral("portRecovery"), PortRecoveryManager::instance());
    context->setContextProperty(QStringLiteral("utils"), &utils);
    context->setContextProperty(QStringLiteral("loadAngularView"), &loadAngularView);
    context->setContextProperty(QStringLiteral("screenInfo"), ScreenInfo::instance());
    context->setContextProperty(QStringLiteral("currentVersion"), QString::fromLatin1(ProgramVersion));
    context->setContextProperty(QStringLiteral("systemResizeAvailable"), true);

    // Queued: the handler runs from the event loop, once exec has started it.
    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreated, qApplication.get(),
        [this](QObject* object, const QUrl& url) {
            TAVRIN_LOG(Debug, "Application::initializeQmlApplicationEngine", "QMLAppEngine objectCreated");
            onObjectCreated(object, url);
        },
        Qt::QueuedConnection);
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
    // Without a data folder nothing is laid out: never at the file system's root.
    if (!appDataPath.isEmpty()) {
        const QString definitionFiles = appDataPath + "/DefinitionFiles";
        deleteRecursively(definitionFiles);
        copyRecursively(QStringLiteral(":/DefinitionFiles"), definitionFiles, true);
        copyRecursively(QStringLiteral(":/ProdFirmwareInfo"), appDataPath + "/firmwareInfo", true);
        presetStoragePath = appDataPath + "/PresetStorage";
        QDir(presetStoragePath).removeRecursively();
        QDir().mkpath(presetStoragePath);
    }

    fileSystemInterface = new QtFileSystemInterface(appDataPath, documentsPath, engine.get(), qApplication.get());
    // Save and load ahead of the handler that uses it; autosave joins here.
    saveSupervisor = std::make_unique<SaveSupervisor>(fileSystemInterface);
    // The venue copies on the devices, then autosave over both; the handler takes them as partners.
    deviceFileTransfers = std::make_unique<DeviceFileTransfers>();
    deviceSaveCoordinator = std::make_unique<DeviceSaveCoordinator>(appDataPath, saveCachePath, fileSystemInterface,
                                                                    deviceFileTransfers.get());
    autoSaveProcessor =
        std::make_unique<AutoSaveProcessor>(std::make_unique<SupervisorAutoSaveSource>(*saveSupervisor), appDataPath,
                                            fileSystemInterface, deviceSaveCoordinator.get());
    static VenueSyncService syncService;
    fileManagementHandler =
        std::make_unique<FileManagementHandler>(appDataPath, documentsPath, fileSystemInterface, &loadAngularView,
                                                saveSupervisor.get(), autoSaveProcessor.get(), &syncService);
    // Device-log downloads go through the model client, the event-log export through save and
    // load, the remote saves through the device save coordinator.
    fileManagementHandler->SetDeviceLogDownloads(std::make_shared<FacadeDeviceLogDownloads>());
    fileManagementHandler->SetEventLogSaver(saveSupervisor.get());
    fileManagementHandler->SetRemoteSaveFetcher(deviceSaveCoordinator.get());
    startupConfigPathReceiver = [handler = fileManagementHandler.get()](const QString& path) {
        handler->setStartupConfigPath(path);
    };
    sgfImportHandler = std::make_unique<SgfImportHandler>(documentsPath, fileSystemInterface);
    // Structure edits that remove groups, and loads, republish the design summary.
    VenueStructureCoordinator::GetInstance().SetSystemGroupsChangedListener(&SgfImportCoordinator::GetInstance());

    if (!appDataPath.isEmpty()) {
        const QString examples = fileSystemInterface->getExamplesPath();
        QDir(examples).removeRecursively();
        copyRecursively(QStringLiteral(":/ExampleFiles"), examples, true);
    }

    ControlApiServer& server = ControlApiServer::GetInstance();
    // The model client's facade is the control API's model ahead of the handlers, which reach it
    // from their registration on; the server starts it with itself and stops it in its own
    // shut-down. A model installed before start-up (an embedding's, a test's) is kept.
    // The model client's first log lines and the object model's event database go to the
    // program's own folders, never to the folder it was started from.
    if (!logPath.isEmpty()) {
        std::string folder = QDir::cleanPath(logPath).toStdString();
        SetInitialClientLogFolder(folder);
        // The protocol library's first file too, before its driver starts.
        QuentaLoggable().SetLogPath(folder);
    }
    if (!appDataPath.isEmpty())
        Veyra::LibContext::SetDefaultFilesFolder(appDataPath.toStdString());
    if (!server.GetModelInterface())
        server.SetModelInterface(std::make_unique<veyraInterface>());
    modelFacade = dynamic_cast<veyraInterface*>(server.GetModelInterface().get());
    deviceFileTransfers->SetFacade(modelFacade);
    // The event log names device rows from the bridge's records, and the log manager follows the
    // matched devices' live logs into the store the server opens at start.
    // Firmware upgrades go to the gateway; the bridge takes it before its driver starts.
    Veyra::quentaDriverInterface::GetInstance().SetFirmwareGateway(std::make_shared<Veyra::FirmwareGatewayAdapter>());
    server.SetDeviceRecordLookup(&Veyra::quentaDriverInterface::GetInstance());
    server.SetDeviceLogManager(Veyra::DeviceLogManager::GetInstance());
    server.RegisterHandler("FILE_MANAGEMENT", fileManagementHandler.get());
    server.RegisterHandler("SGF_IMPORT", sgfImportHandler.get());
    // The handler reads the theme where the custom window does.
    fileManagementHandler->SetSystemThemeSource([] { return SystemTheme::Current().AppsUseLightTheme(); });
    // The venue's dirty flag, as the save supervisor merges the venue's and the devices', reaches
    // the handler on the thread that changed it (the handler posts its push). The file system
    // interface bounds the connection: it goes with the handler.
    ConnectDirtyFlagToHandler(*saveSupervisor, *fileManagementHandler, fileSystemInterface);
    // In this order, as their subsystems land: "PARAMETER", "VEYRA", "DEVICE_DISCOVERY", "ACTION_GROUP", "QNLOG", "SYNC"; the
    // EQ band allocation.
    ParamHandler::GetInstance().Initialize();
    // "VEYRA" reads the device capability store; its files resolve under the data folder, where the
    // definition files were copied above.
    VeyraHandler::GetInstance().Initialize(appDataPath, QString::fromLatin1(CapabilityLibraryResource));
    DeviceDiscoveryHandler::GetInstance().Initialize();
    // The EQ band allocation registers with nothing (the EQ coordinator drives it), ahead of the
    // venue schema.
    EQBandAllocationService::GetInstance().Initialize();
    VenueModelExecutor::GetInstance().LoadVenueDefinition(appDataPath, QString::fromLatin1(VenueSchemaResource));
    // Then the capability library, the action-group controller, the EQ system coordinator and
    // "VENUE_STRUCTURE".
    InstallCapabilityLibrary(Capabilities::GetInstance(), CapabilityLibraryService::GetInstance(),
                             VenueAbstractLayer::GetInstance());
    // New speakers' devices are built from the store's files.
    InstallSpeakerModelFiles(Capabilities::GetInstance(), DeviceModelExecutor::GetInstance());
    // Speakers the layer creates get their devices and their contribution-group slots.
    {
        AbstractLayerServices services = VenueAbstractLayer::GetInstance().GetServices();
        services.deviceModelExecutor = &DeviceModelExecutor::GetInstance();
        services.contributionGroups = &ContributionGroupService::GetInstance();
        VenueAbstractLayer::GetInstance().SetServices(services);
    }
    // The action-group executor: the source behind the action-group id, driven on every tick.
    ActionGroupExecutor& actionGroups = ActionGroupExecutor::GetInstance();
    server.SetActionGroupProcessor(&actionGroups);
    // The group relations: the builder writes the registry the action-group controller reads.
    InstallGroupRelationBuilder(VenueAbstractLayer::GetInstance());
    // The relation service copies a group's values to speakers that join it.
    InstallGroupRelationService(VenueAbstractLayer::GetInstance());
    ActionGroupNeighbours neighbours = InstalledActionGroupNeighbours();
    neighbours.executor = &actionGroups;
    neighbours.registry = &GroupRegistry::GetInstance();
    // The controller owns the EQ action-group manager, made over the executor.
    neighbours.makeEQManager = MakeEQActionGroupManager;
    InstallActionGroupNeighbours(std::move(neighbours));
    StartActionGroupController(CapabilityLibraryService::GetInstance(), ParameterService::GetInstance(),
                               ContributionGroupService::GetInstance());
    // The page's own action groups, ahead of "QNLOG" and "SYNC". The event-log topic also gets the
    // store's item callback and the store itself at every start of the server.
    ActionGroupHandler::GetInstance().Register();
    QNLogHandler::GetInstance().Initialize();
    SyncHandler::GetInstance().Initialize();
    // Speakers entering and leaving groups carry their EQ bands from here on.
    InstallEQBandAllocation(EQBandAllocationService::GetInstance(), VenueAbstractLayer::GetInstance());
    // Following positions take their band structure from the same allocation.
    InstallEQBandCopies(EQBandAllocationService::GetInstance(), GroupRelationService::GetInstance());
    // The EQ state summary is for diagnostics: the timer is wired but never started.
    auto* eqSummaryTimer = new QTimer(qApplication.get());
    QObject::connect(eqSummaryTimer, &QTimer::timeout, eqSummaryTimer,
                     [] { EQBandAllocationService::GetInstance().DebugPrintStateSummary(); });
    // The EQ system coordinator: it starts the allocations' mirror in the venue model, and every
    // relation change and venue load ends in its resync.
    ActionGroupController* controller = ActionGroupController::GetInstance();
    EQSystemCoordinator& eqCoordinator = EQSystemCoordinator::GetInstance();
    eqCoordinator.Initialize(controller);
    GroupRelationBuilder::GetInstance().SetEQStateSync(&eqCoordinator);
    VenueStructureCoordinator::GetInstance().SetEQVenueReload(&eqCoordinator);
    // "VENUE_STRUCTURE", after the EQ system; without a controller (a neighbour missing) the
    // structure edits still work and the EQ subscriptions say they are not initialised.
    VenueStructureHandler::GetInstance().Initialize(eqCoordinator.GetEQActionGroupManager());

    // The model client's facade, configured with the gateway identity below.
    const std::string host = QHostInfo::localHostName().toStdString();
    const std::string guid = fileSystemInterface->getInstallationId().toStdString();
    server.ConfigureQuentaEndpoint(host, guid, GatewayClassName, productName, std::string(), productName + "-" + host,
                                   AutoconnectClassNames(), ProgramVersion, GatewayManufacturer, std::string());
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("fileSystemInterface"), fileSystemInterface);
    // "CLOUD_UPDATER" comes last, after "VENUE_STRUCTURE".
    static FacadeFirmwareUpgrader firmwareUpgrader;
    CloudUpdateHandler& cloudUpdate = CloudUpdateHandler::GetInstance();
    cloudUpdate.SetFirmwareUpgrader(&firmwareUpgrader);
    cloudUpdate.Initialize(appDataPath, QString::fromLatin1(ProgramVersion),
                           QString::fromLatin1(PreviousProgramVersion), fileManagementHandler->GetSleepHandler(),
                           getCloudInfoEndPoint(), getFirmwarePublicKey());
}

std::set<std::string> Application::AutoconnectClassNames()
{
    std::set<std::string> names;
    QFile library(QString::fromLatin1(CapabilityLibraryResource));
    if (!library.open(QIODevice::ReadOnly) || library.size() > CapabilityLibraryLimit)
        return names;
    const QJsonObject speakers = QJsonDocument::fromJson(library.readAll()).object().value("speakers").toObject();
    for (auto it = speakers.begin(); it != speakers.end(); ++it)
        names.insert(it.key().toStdString());
    return names;
}

void Application::createVenueModelHandler()
{
    venueModelHandler = std::make_unique<VenueModelHandler>();
    ControlApiServer::GetInstance().RegisterHandler("VENUE", venueModelHandler.get());
}

void Application::initializeHttpServer()
{
    if (httpServer) {
        TAVRIN_LOG(Debug, "Application::initializeHttpServer",
                   "Skipping initialization of HTTPServer as it's already initialized");
    } else {
        TAVRIN_LOG(Debug, "Application::initializeHttpServer", "Initializing HTTPServer");
        httpRequestHandler = std::make_unique<MalventHttpRequestHandler>(QString::fromLatin1(PageResourceRoot));
        httpServer = new HttpServer(httpRequestHandler.get(), qApplication.get());
    }
    publishPageAddress();
}

void Application::publishPageAddress()
{
    const QUrl page = QUrl::fromUserInput(QString::fromLatin1(PageAddressPattern)
                                              .arg(QString::fromLatin1(PageHost))
                                              .arg(httpPort)
                                              .arg(casPort)
                                              .arg(QString::fromLatin1(ControlApiAccess::Secret())));
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("rootHtml"), QVariant(page));
}

void Application::publishControlApiAccess()
{
    // For the user's own programs: the ports and the secret, in a file only the user can read.
    QString error;
    const QString path = ControlApiAccessFile::Path();
    if (ControlApiAccessFile::Write(path, casPort, httpPort, ControlApiAccess::Secret(), error)) {
        accessFilePath = path;
        TAVRIN_LOG(Information, "Application::publishControlApiAccess",
                   "Control API access file: " + path.toStdString());
    } else {
        TAVRIN_LOG(Error, "Application::publishControlApiAccess",
                   "Cannot write the control API access file " + path.toStdString() + ": " + error.toStdString());
    }
}

void Application::startBackend()
{
    // Made here, on the main thread, which becomes the thread of every network reply; the server
    // aborts running downloads when it stops.
    NetworkAccessManager* network = NetworkAccessManager::instance();
    network->clearConnectionCache();
    ControlApiServer& server = ControlApiServer::GetInstance();
    server.SetNetworkAccessManager(network);
    // The file topic asks web files' sizes through the same manager.
    static NetworkHeadRequests headRequests(*network);
    if (fileManagementHandler)
        fileManagementHandler->SetHeadRequestNetwork(&headRequests);
    CASLogging::SetCasLogCallback(casLogToHLogger);
    // The page server first: the control API admits its origin, which names its port. Either
    // server moves to another free port when its own was taken since it was chosen (by the other
    // one, or by any program), so the two never share one.
    if (httpServer) {
        if (httpServer->startListening(serverAddress, httpPort))
            httpPort = httpServer->serverPort();
        else
            TAVRIN_LOG(Error, "Application::startBackend", "The HTTP server could not listen: the page is not served");
    }
    // The WebSocket handshake is taken only with the access secret, and from no page but the
    // program's own.
    server.SetPageOrigins({QStringLiteral("http://%1:%2").arg(QString::fromLatin1(PageHost)).arg(httpPort)});
    // Every start of the model interface (this one and each soft restart) brings a fresh driver.
    QObject::connect(
        &server, &ControlApiServer::ModelInterfaceStarted, &server, [this] { prepareDriver(); }, Qt::DirectConnection);
    server.Start(presetStoragePath.toStdString(), true, 0, serverAddress.toStdString(), casPort, logPath.toStdString(),
                 2);
    casPort = static_cast<quint16>(server.Port());
    TAVRIN_LOG(Debug, "Application::startBackend",
               FormatLogMessage("Listening: CAS port: {}, Http Server port: {}", casPort, httpPort));
    publishPageAddress();
    publishControlApiAccess();
    QObject::connect(
        &server, &ControlApiServer::ConnectionFault, &server, [this] { onConnectionFault(); }, Qt::DirectConnection);
}

void Application::prepareDriver()
{
    // One forced device discovery, then the device listener and directed discovery.
    DeviceDiscoveryHandler::GetInstance().InvokeDoNetDiscovery(true);
    startDeviceReach();
}

void Application::startDeviceReach()
{
    const char* const caller = "Application::startDeviceReach";
    if (!modelFacade)
        return;
    if (!deviceReach) {
        // The settings are read and the listener's port chosen once: a restarted driver listens
        // where the devices were told to answer.
        deviceReach = std::make_unique<DeviceReachPlan>();
        const QString listenerText = qEnvironmentVariable(DeviceReach::ListenerSetting).trimmed();
        const QString targetsText = qEnvironmentVariable(DeviceReach::TargetsSetting);
        if (listenerText.isEmpty())
            return;
        QString error;
        if (!DeviceReach::ParseEndpoint(listenerText, true, deviceReach->listener, error) ||
            !DeviceReach::ParseTargets(targetsText, deviceReach->targets, error)) {
            TAVRIN_LOG(Error, caller, "Device reach settings refused: " + error.toStdString());
            return;
        }
        DeviceReach::Endpoint& listener = deviceReach->listener;
        if (listener.port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress(QString::fromStdString(listener.address)), 0)) {
                TAVRIN_LOG(Error, caller, "No free port for the device listener on " + listener.address);
                return;
            }
            listener.port = probe.serverPort();
        }
        if (!deviceReach->targets.empty()) {
            // The requests leave through the driver's socket on the listener's interface.
            const QHostAddress own(QString::fromStdString(listener.address));
            for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces())
                for (const QNetworkAddressEntry& entry : candidate.addressEntries())
                    if (deviceReach->network.empty() && own.isInSubnet(entry.ip(), entry.prefixLength()))
                        deviceReach->network = candidate.name().toStdString();
            if (deviceReach->network.empty()) {
                TAVRIN_LOG(Error, caller, "No network interface holds " + listener.address);
                deviceReach->targets.clear();
            }
        }
        deviceReach->usable = true;
    }
    if (!deviceReach->usable)
        return;
    const DeviceReach::Endpoint listener = deviceReach->listener;
    const std::vector<DeviceReach::Endpoint> targets = deviceReach->targets;
    const std::string network = deviceReach->network;
    if (!modelFacade->AddInterface(listener.address, listener.port)) {
        TAVRIN_LOG(Error, caller, FormatLogMessage("Device listener {}:{} refused", listener.address, listener.port));
        return;
    }
    TAVRIN_LOG(Information, caller,
               FormatLogMessage("Device listener {}:{}, {} discovery targets", listener.address, listener.port,
                                targets.size()));
    if (targets.empty())
        return;
    // The devices answer to the listener; asked again now and then, as a discovery pass would, so
    // devices that come later or restart are found too.
    auto ask = [targets, listener, network] {
        Veyra::quentaDriverInterface::GetInstance().PostedCall(
            [targets, listener, network](Quenta::IQuentaDriver& driver) {
                const auto service = Quenta::DiscoveryServiceOf(driver);
                if (!service)
                    return;
                service->SetPort(std::to_string(listener.port));
                std::vector<std::pair<boost::asio::ip::address, uint16_t>> endpoints;
                endpoints.reserve(targets.size());
                boost::system::error_code invalid;
                for (const auto& target : targets) {
                    const auto address = boost::asio::ip::make_address(target.address, invalid);
                    if (!invalid)
                        endpoints.emplace_back(address, target.port);
                }
                // Paced: a thousand replies at once would overflow the listener's receive buffer.
                service->SendDiscoRequestsTo(endpoints, network);
            });
    };
    ask();
    if (!discoveryTimer) {
        discoveryTimer = new QTimer(qApplication.get());
        QObject::connect(discoveryTimer, &QTimer::timeout, discoveryTimer, ask);
    }
    discoveryTimer->start(DirectedDiscoveryIntervalMs);
}

void Application::onConnectionFault()
{
    ControlApiServer& server = ControlApiServer::GetInstance();
    server.RaiseCatalogEvent(4004, {});
    TAVRIN_LOG(Debug, "Application::onConnectionFault", "Refreshing CAC/CAS ports");
    generateCasPort();
    TAVRIN_LOG(Debug, "Application::onConnectionFault", "Rebooting CAS");
    server.SoftRestart(casPort);
    // The secret stays; the port is the one the server took. The page hears of it below (its
    // address stays, or the window would load it again); the user's programs from the file.
    casPort = static_cast<quint16>(server.Port());
    publishControlApiAccess();
    emit PortRecoveryManager::instance()->recoveryPortAvailable(casPort);
}

void Application::closeOnSignal(int signalNumber)
{
    TAVRIN_LOG(Information, "Application::closeOnSignal",
               TerminationSignals::Name(signalNumber) + " received: closing");
    QCoreApplication* const application = qApplication.get();
    const auto quit = [] { QCoreApplication::exit(0); };
    ControlApiServer& server = ControlApiServer::GetInstance();
    if (!application || !server.IsRunning()) {
        quit();
        return;
    }
    // As the page's close: the devices are handed off on the processing thread, which holds the
    // model, then the loop ends. The recovery copy stays: nobody was asked to save.
    server.PostToProcessingThread([application] {
        VeyraSyncService::GetInstance().GoOfflineCleanupAll();
        QMetaObject::invokeMethod(
            application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    // A processing thread that never gets to it does not keep the program running.
    QTimer::singleShot(SignalCloseGraceMs, application, quit);
}

void Application::stopBackend()
{
    if (discoveryTimer)
        discoveryTimer->stop();
    // The server first: its processing thread is the one that reaches the venue tree while it runs.
    // It stops the model facade's driver; the facade goes before the process's bridge does.
    ControlApiServer::GetInstance().Stop();
    // Nothing else touches the venue now: a pending change becomes autosave's final snapshot,
    // written by the last pass ahead of the thread's end.
    if (saveSupervisor && autoSaveProcessor)
        QueueFinalSnapshotAtExit(*saveSupervisor, *autoSaveProcessor);
    if (deviceFileTransfers)
        deviceFileTransfers->SetFacade(nullptr);
    // Every group unsubscribes its bindings while the model client is still there to hear it.
    ActionGroupExecutor::GetInstance().RemoveAllActionGroups();
    if (modelFacade) {
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        modelFacade = nullptr;
    }
    // The objects hold each other (a position its group, a speaker its position): emptied first.
    VenueAbstractLayer::GetInstance().Shutdown();
    VenueModelExecutor::GetInstance().Shutdown();
    StopActionGroupController();
    if (httpServer)
        httpServer->stopListening();
    if (!accessFilePath.isEmpty())
        QFile::remove(accessFilePath);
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
        const bool isRoot =
            url == rootUrl || (engine && rootUrl.isRelative() && url == engine->baseUrl().resolved(rootUrl));
        if (isRoot)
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
        if (!engine)
            return;
        const QList<QObject*> roots = engine->rootObjects();
        if (roots.isEmpty() || !roots.first())
            return;
        if (QObject* webView = roots.first()->findChild<QObject*>(QStringLiteral("webView")))
            QMetaObject::invokeMethod(webView, "pollAndSendErrorLogs");
    });
    webLogBridge->start(WebLogPollIntervalMs);
}

void Application::copyRecursively(const QString& source, const QString& destination, bool overwrite)
{
    TAVRIN_LOG(Debug, "Application::copyRecursively", (source + " " + destination).toStdString());
    const QFileInfoList files = PlainFiles(source);
    QDir().mkpath(destination);
    for (const QFileInfo& file : files) {
        const QString target = destination + "/" + file.fileName();
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) {
            if (!overwrite)
                continue;
            AddOwnerWrite(existing);
            QFile::remove(target);
        }
        QFile copied(source + "/" + file.fileName());
        if (!copied.copy(target))
            std::cout << copied.errorString().toStdString() << std::endl;
    }
    for (const QString& folder : SubFolders(source)) {
        QDir().mkpath(destination + "/" + folder);
        copyRecursively(source + "/" + folder, destination + "/" + folder, overwrite);
    }
}

void Application::deleteRecursively(const QString& path)
{
    TAVRIN_LOG(Debug, "Application::deleteRecursively", path.toStdString());
    if (!QDir(path).exists())
        return;
    for (const QFileInfo& file : PlainFiles(path)) {
        AddOwnerWrite(file);
        QFile::remove(file.filePath());
    }
    for (const QString& folder : SubFolders(path))
        deleteRecursively(path + "/" + folder);
}
