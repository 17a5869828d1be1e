#include "windowsapplication.h"

#include "app/CustomQuickWindow/customquickwindow.h"
#include "app/Platform/host_architecture.h"
#include "app/Platform/odalinlocalserver.h"
#include "app/Platform/odalinlocalsocket.h"
#include "app/Platform/tablet_pen_property.h"
#include "app/coredumpgeneration.h"
#include "files/filemanagementproxy.h"

#include "logfiles/statefolder.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

WindowsApplication::WindowsApplication(int argcArg, char** argvArg)
    : Application(argcArg, argvArg),
      QObject(nullptr),
      showWarning([](const QString& title, const QString& text) {
          QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
      }),
      singleInstanceLock(QString::fromLatin1(LockName)),
      startupFileArgument(argcArg > 1 ? argvArg[1] : nullptr),
      argumentCount(argcArg)
{}

// The socket, the server and then the lock go with their members, before the base class shuts the
// program down. The named mutex lives until the process ends.
WindowsApplication::~WindowsApplication() = default;

bool WindowsApplication::preQApplication()
{
    Application::preQApplication();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QtWebEngineQuick::initialize();
    return true;
}

bool WindowsApplication::initializeAfterQAppInstance()
{
    // Qt has taken its own options out of the command line by now: what is left is the program's
    // name and the project arguments.
    argumentCount = argc;
    startupFileArgument = argc > 1 ? argv[1] : nullptr;
    if (HostArchitecture::IsArm64Host()) {
        // This desktop's native Qt Quick back end on ARM64 is still OpenGL; the choice stays.
        TAVRIN_LOG(Information, "WindowsApplication::initializeAfterQAppInstance",
                   "ARM64 host detected: keeping the OpenGL Qt Quick RHI backend");
    }

    if (singleInstanceLock.tryLock(0)) {
        singleInstanceLock.setStaleLockTime(StaleLockTimeMs);
        SingleInstanceLock::CreateNamedMutex(QString::fromLatin1(LockName));
        localServer = std::make_unique<OdalinLocalServer>(
            SingleInstanceLock::LocalServerPath(QString::fromLatin1(LocalServerName)));
        QObject::connect(
            localServer.get(), &OdalinLocalServer::fileLoaded, localServer.get(),
            [this](const QString& filePath) { setStartupConfigPath(filePath); }, Qt::DirectConnection);

        QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString applicationName = QCoreApplication::applicationName();
        if (!dataFolder.endsWith(applicationName))
            dataFolder += "/" + applicationName;
        appDataPath = dataFolder;
        QDir().mkpath(appDataPath);

        documentsPath = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documentsPath.isEmpty()) {
            documentsPath += "/" + QCoreApplication::organizationName() + "/" + applicationName;
            QDir().mkpath(documentsPath);
        }
        // Logs are the program's state, kept apart from the user's documents: the user's state
        // folder, where the desktop keeps it ($XDG_STATE_HOME/malvent).
        const QString stateFolder = QString::fromStdString(LogFiles::StateFolder());
        logPath = (stateFolder.isEmpty() ? documentsPath : stateFolder) + "/Logs/";
        QDir().mkpath(logPath);
        QDir().mkpath(appDataPath + "/appSettings/");
        // The program's logo on every window; the desktop matches the windows to malvent.desktop.
        QGuiApplication::setWindowIcon(QIcon(QString::fromLatin1(WindowIconResource)));
        QGuiApplication::setDesktopFileName(QStringLiteral("malvent"));
        return Application::initializeAfterQAppInstance();
    }

    if (argumentCount == 1) {
        showWarning(QString::fromLatin1(AlreadyRunningTitle), QString::fromLatin1(AlreadyRunningText));
        return false;
    }
    // The first instance runs in a folder of its own: a path as typed here means this folder.
    handOver(QFileInfo(QString::fromLocal8Bit(startupFileArgument)).absoluteFilePath());
    return false;
}

void WindowsApplication::handOver(const QString& path)
{
    localSocket =
        std::make_unique<OdalinLocalSocket>(SingleInstanceLock::LocalServerPath(QString::fromLatin1(LocalServerName)));
    OdalinLocalSocket* const socket = localSocket.get();
    QObject::connect(
        socket, &OdalinLocalSocket::serverConnected, socket, [socket, path] { socket->sendMessage(path); },
        Qt::DirectConnection);
    QEventLoop loop;
    bool connected = false;
    QObject::connect(socket, &OdalinLocalSocket::serverConnected, &loop, [&] {
        connected = true;
        loop.quit();
    });
    socket->connectToServer();
    // A local connection may be made at once, inside connectToServer: then there is nothing to wait
    // for (the loop would not see that quit and would run to its time-out).
    if (connected)
        return;
    QTimer::singleShot(HandOverWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void WindowsApplication::registerQmlTypes()
{
    Application::registerQmlTypes();
    // The main shell document's root, with the window's enumerations reached through its name
    // (CustomQuickWindow.Maximized).
    qmlRegisterType<CustomQuickWindow>("CustomQuickWindow", 2, 12, "CustomQuickWindow");
    qmlRegisterRevision<QQuickWindow, 2>("CustomQuickWindow", 2, 12);
    qmlRegisterRevision<QWindow, 2>("CustomQuickWindow", 2, 12);
}

void WindowsApplication::initializeQmlApplicationEngine()
{
    Application::initializeQmlApplicationEngine();
    rootUrl = QUrl(QStringLiteral("qrc:/qml/mainWindows.qml"));
    SetUnhandledExceptionFilter(ExceptionFilter);
}

void WindowsApplication::initializeBackend()
{
    Application::initializeBackend();
    if (fileManagementHandler) {
        fileManagementProxy = new FileManagementProxy(qApplication.get(), fileManagementHandler.get());
        if (engine)
            engine->rootContext()->setContextProperty(QStringLiteral("fileManagementProxy"), fileManagementProxy);
    }
    setStartupConfigPath(QString());
}

void WindowsApplication::initializeHttpServer()
{
    Application::initializeHttpServer();
    startBackend();
}

void WindowsApplication::onObjectCreated(QObject* object, const QUrl& url)
{
    Application::onObjectCreated(object, url);
    if (auto* window = qobject_cast<QWindow*>(object))
        TabletPenProperty::DisablePressAndHold(*window);
}
