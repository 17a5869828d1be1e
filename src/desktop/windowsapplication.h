#pragma once

#include "app/Platform/singleinstance_lock.h"
#include "app/application.h"

#include <QObject>

#include <functional>
#include <memory>

class FileManagementProxy;
class OdalinLocalServer;
class OdalinLocalSocket;

// The desktop program's application object: graphics settings before the Qt application, the
// single-instance rule with the hand-over of a file to the instance that runs, the per-user data
// folders, the main shell document, the shell's file management bridge, the back end started
// right after the HTTP server, and the main window's tablet setting. One per process, made by the
// entry. Main thread.
class WindowsApplication : public Application, public QObject {
public:
    static constexpr const char* LockName = "MALVENT_LUMO_SINGLE_INSTANCE_WINDOWS_LOCK_FILE";
    static constexpr const char* LocalServerName = "MALVENT_LUMO_SOCKET_SERVER_NAME";
    static constexpr int HandOverWaitMs = 2000;
    static constexpr int StaleLockTimeMs = 1000;
    static constexpr const char* AlreadyRunningTitle = "Orvex Malvent";
    // The program's logo, from the page's own images.
    static constexpr const char* WindowIconResource = ":/malvent/malvent-assets/assets/images/malvent-logo-only.svg";
    static constexpr const char* AlreadyRunningText =
        "Another instance of the app is already running or yet to shutdown.\n\nClick OK to exit.";

    WindowsApplication(int argc, char** argv);
    ~WindowsApplication() override;

protected:
    bool preQApplication() override;
    bool initializeAfterQAppInstance() override;
    void registerQmlTypes() override;
    void initializeQmlApplicationEngine() override;
    void initializeBackend() override;
    void initializeHttpServer() override;
    void onObjectCreated(QObject* object, const QUrl& url) override;

    // Tells the user that an instance runs already and returns once the box is closed. A modal
    // warning box unless replaced.
    std::function<void(const QString& title, const QString& text)> showWarning;

    FileManagementProxy* fileManagementProxy = nullptr;
    SingleInstanceLock singleInstanceLock;
    // Released with this object, just before the lock: until then a second instance can hand over.
    std::unique_ptr<OdalinLocalServer> localServer;
    std::unique_ptr<OdalinLocalSocket> localSocket;
    const char* startupFileArgument = nullptr;
    int argumentCount = 0;

private:
    void handOver(const QString& path);
};
