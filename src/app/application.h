#pragma once

#include "controlapihost.h"
#include "utils/loadangularview.h"
#include "utils/utils.h"

#include "logging/HLogger.h"

#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>
#include <set>
#include <string>

class AutoSaveProcessor;
class DeviceFileTransfers;
class DeviceReachStarter;
class DeviceSaveCoordinator;
class FileManagementHandler;
class HttpServer;
class MalventHttpRequestHandler;
class PendingCopies;
class QApplication;
class QObject;
class QQmlApplicationEngine;
class QQmlComponent;
class QtFileSystemInterface;
class SaveSupervisor;
class SgfImportHandler;
class TerminationSignals;
class VenueModelHandler;
class WebLogBridge;

// The application object: fixes the order of start-up as a chain of virtual steps, owns the Qt
// application, the QML engine and what the steps create, chooses the two listening ports, starts
// the logger, gives the shell its context properties and shuts the program down in its
// destructor. One per process, made by the entry on its stack (a platform subclass sets the root
// document and the data folders). Everything here runs on the main thread. A face over its
// collaborators: the data folder's layout (DataFolder), the order of the topic handlers and venue
// services (BackendServices), the control API's hosting (ControlApiHost), the device reach of the
// settings (DeviceReachStarter) and what the shell's page is given (ShellPage).
class Application {
public:
    static constexpr quint16 FallbackCasPort = 8090;
    static constexpr quint16 FallbackHttpPort = 9090;

    // argv must outlive the object; Qt removes the options it consumes from argc and argv.
    Application(int argc, char** argv);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the start-up sequence once; a later call returns true and does nothing. False when the
    // platform step refuses to go on (a second instance).
    bool initialize();
    // Loads the shell and runs the event loop; its exit code, or -1 when start-up has not built
    // both the Qt application and the engine.
    virtual int exec();

    // Hands the project to open at start to the file management handler: path when not empty,
    // else the one command-line argument when there is exactly one, else nothing.
    void setStartupConfigPath(QString path);

    // Copies the plain files of source (a folder or a Qt resource folder), then its sub-folders,
    // into destination, creating folders as needed. An existing file is replaced only with
    // overwrite on. Hidden files are left out. A file that cannot be copied is reported on
    // standard output and skipped.
    static void copyRecursively(const QString& source, const QString& destination, bool overwrite);
    // Removes every plain file of a folder tree and keeps the folders; hidden files stay.
    static void deleteRecursively(const QString& path);

    // The real port probe: listens on 127.0.0.1, port 0, without a proxy and reads the port the
    // system gave; false with the server's error text when it cannot listen.
    static bool probeFreePort(quint16& port, QString& errorText);

    // The gateway's class names to connect to at once: the keys of the capability library's
    // "speakers" (empty while the library is not part of the program).
    static std::set<std::string> AutoconnectClassNames();

    // The firmware index URL of the cloud file store (a setting, see CloudSettings).
    static QString getCloudInfoEndPoint();
    // The PEM key that verifies firmware packages: the setting the model client reads.
    static std::string getFirmwarePublicKey();

protected:
    virtual bool preQApplication();
    virtual bool initializeAfterQAppInstance();
    virtual void initializePorts();
    virtual void registerQmlTypes();
    virtual void initializeQmlApplicationEngine();
    virtual void initializeBackend();
    virtual void createVenueModelHandler();
    virtual void initializeHttpServer();
    virtual void generateCasPort();
    virtual void onObjectCreated(QObject* object, const QUrl& url);
    virtual void startBackend();
    // Runs from this class's destructor, where only this class's body can run: the stop work
    // belongs here, not in an override.
    virtual void stopBackend();

    void startLogger();
    // Starts compiling the root document on the QML engine's loader thread while the back end is
    // built; exec's load then finds it compiled. Nothing is created before exec.
    void preloadRootDocument();
    void setupWebLogBridge();
    void startWebLogging();
    void startAutoSaveThread();
    // The pending copies start on the page's first request, or after a while without a page.
    void startPendingCopiesAfterFirstPage();
    // A socket failure of the control API: the server moves to a new port and the page is told.
    void onConnectionFault();
    // SIGTERM, SIGINT or SIGHUP: the program closes as the page's close does, with exit code 0.
    void closeOnSignal(int signalNumber);
    // The page's address with both ports and the access secret, to the shell.
    void publishPageAddress();
    // The access file for the user's own programs: both ports and the secret.
    void publishControlApiAccess();

    QUrl rootUrl;
    QString appDataPath;
    QString appDirPath;
    QString documentsPath;
    QString logPath;
    QString saveCachePath;
    QString presetStoragePath;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // The root document's compilation under way, kept until exec has loaded it; before the engine.
    std::unique_ptr<QQmlComponent> rootPreload;
    std::unique_ptr<QQmlComponent> splashPreload; // the file interface's splash card, until it is made
    Utils utils;
    LoadAngularView loadAngularView;
    quint16 casPort = 0;
    quint16 httpPort = 0;
    std::unique_ptr<WebLogBridge> webLogBridge;
    std::unique_ptr<VenueModelHandler> venueModelHandler; // registered under "VENUE"
    HttpServer* httpServer = nullptr;                     // a Qt child of qApplication
    std::string productName;
    QtFileSystemInterface* fileSystemInterface = nullptr; // a Qt child of qApplication
    // The examples and the user manual, laid out once the page has asked its first request (or a
    // reader needs them sooner); the file system interface's readers wait for them.
    std::shared_ptr<PendingCopies> pendingCopies;
    // Created by the back-end assembly; deleted after the control API has stopped. It deletes the
    // file system interface.
    std::unique_ptr<FileManagementHandler> fileManagementHandler;
    // Save and load of the whole venue; the handler uses it, so it goes after the handler.
    std::unique_ptr<SaveSupervisor> saveSupervisor;
    // The devices' venue copies, over the model facade (set while it exists).
    std::unique_ptr<DeviceFileTransfers> deviceFileTransfers;
    std::unique_ptr<DeviceSaveCoordinator> deviceSaveCoordinator;
    // Lives on autoSaveThread from startAutoSaveThread on; deleted once that thread has ended.
    std::unique_ptr<AutoSaveProcessor> autoSaveProcessor;
    // "SGF_IMPORT"; holds the file system interface without owning it. Deleted after the control
    // API has stopped.
    std::unique_ptr<SgfImportHandler> sgfImportHandler;
    // The HTTP server's request handler over ":/malvent"; the server uses it without owning it.
    std::unique_ptr<MalventHttpRequestHandler> httpRequestHandler;
    std::unique_ptr<QApplication> qApplication;
    // From the first instance's start on; gone before the Qt application.
    std::unique_ptr<TerminationSignals> terminationSignals;
    int argc = 0;
    char** argv = nullptr;
    QThread autoSaveThread;
    // Where both servers listen: this machine only. The page is the program's own and neither
    // server has a login.
    QString serverAddress = QStringLiteral("127.0.0.1");
    // The model control facade, owned by the control API from the assembly on.
    class veyraInterface* modelFacade = nullptr;
    // What the protocol driver needs after each start of the model interface (start-up and every
    // soft restart): a forced discovery, the device listener and directed discovery.
    void prepareDriver();
    // The device listener and directed discovery of the settings (see Devices/discoverytargets.h),
    // set up on the current driver.
    void startDeviceReach();
    // Made with the Qt application (the parent of its timer).
    std::unique_ptr<DeviceReachStarter> deviceReach;
    // The control API server's start, its move after a fault and the access file.
    ControlApiHost controlApiHost;

    // Where setStartupConfigPath hands a path: the file management handler's setter, installed
    // by the back-end assembly. Empty until then, and nothing is handed over.
    std::function<void(const QString& path)> startupConfigPathReceiver;
    // How the ports are probed; the real probe unless replaced.
    std::function<bool(quint16& port, QString& errorText)> portProbe = &Application::probeFreePort;

private:
    quint16 probePort(quint16 fallback);
};

// The program's entry: builds the application object from the command line, runs start-up and,
// when it succeeds, the event loop; destroys the object (which shuts the program down) and then
// flushes and stops the logger, so the last lines of the shut-down reach the log file. Returns
// the event loop's exit code, or -1 when start-up was refused.
template <class App>
int RunApplication(int argc, char** argv)
{
    int exitCode = -1;
    {
        App application(argc, argv);
        exitCode = application.initialize() ? application.exec() : -1;
    }
    TavrinShared::HLogger::Stop();
    return exitCode;
}
