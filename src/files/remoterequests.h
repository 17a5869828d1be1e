#pragma once

#include "fileinfo.h"
#include "remotepartners.h"

#include "controlapi/messagehandler.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class ClientManager;
class ControlApiServer;
class QtFileSystemInterface;

// The file topic's later answers: a web file's size, the venues the devices hold, the event-log
// export and the device-log download with its cancel. Owned by the file management handler.
// Threads: every member on the message-processing thread (before the server starts: the main
// thread). Remote-size replies arrive on the network manager's thread and touch only their own
// request's state before they are carried back; downloads run on the process's thread pool and
// post their pushes. Pending remote-size requests end when this object goes.
class RemoteRequests {
public:
    // Caps on the lists a request names, checked before anything is started.
    static constexpr int MaxDownloadDevices = 2048;
    static constexpr int MaxEventLogIds = 100000;
    // What a download asks of each device: so many rows, in so many seconds.
    static constexpr int DownloadRowCount = 20000;
    static constexpr int DownloadTimeoutSeconds = 10;

    // Downloads work under appDataPath; exports and finished downloads go to documentsPath. The
    // pushes reach the server's clients from its processing thread.
    RemoteRequests(QString appDataPath, QString documentsPath, QtFileSystemInterface* fileSystemInterface,
                   ControlApiServer& server);
    ~RemoteRequests();
    RemoteRequests(const RemoteRequests&) = delete;
    RemoteRequests& operator=(const RemoteRequests&) = delete;

    // The partners; none owned, except the downloads, which running downloads share. A command
    // whose partner is missing answers 501.
    void SetHeadRequestNetwork(IHeadRequestNetwork* network) { m_headNetwork = network; }
    void SetRemoteSaveFetcher(IRemoteSaveFetcher* fetcher) { m_remoteSaveFetcher = fetcher; }
    void SetEventLogSaver(IEventLogSaver* saver) { m_eventLogSaver = saver; }
    void SetDeviceLogDownloads(std::shared_ptr<IDeviceLogDownloads> downloads)
    {
        m_deviceLogDownloads = std::move(downloads);
    }

    void getRemoteFileSize(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    void fetchRemoteSaves(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    // False when the reply goes later, once the user has chosen in the save dialog.
    bool saveEventLogToFile(const QJsonObject& data, HandlerResponse& response, const MessageInfo& request);
    void downloadEventLogs(const QJsonObject& data, HandlerResponse& response, const std::string& connectionId);
    void cancelEventLogDownload();

    // Calls every pending remote-size request's abort function.
    void abortPendingOperations();
    // The pending requests end, and every reply of the shared manager, not only these.
    void abortAll();
    // Remote-size requests still waiting for their outcome.
    int PendingOperationCount() const { return static_cast<int>(m_pendingOperations.size()); }

private:
    static void EventLogSaved(HandlerResponse& response, const FileInfo& info, const FileSystemError& error);

    const QString m_appDataPath;
    const QString m_documentsPath;
    QPointer<QtFileSystemInterface> m_fileSystemInterface;
    ControlApiServer& m_server;
    ClientManager& m_clientManager;
    // Request id -> abort function of each remote-size request in flight.
    QHash<QString, std::shared_ptr<std::function<void()>>> m_pendingOperations;
    std::shared_ptr<CancellationTokenSource> m_logDownloadTokenSource;
    IHeadRequestNetwork* m_headNetwork = nullptr;
    IRemoteSaveFetcher* m_remoteSaveFetcher = nullptr;
    IEventLogSaver* m_eventLogSaver = nullptr;
    std::shared_ptr<IDeviceLogDownloads> m_deviceLogDownloads;
    // Each download works in a folder of its own under "log_downloads", named by this counter.
    quint64 m_downloadCounter = 0;
    std::shared_ptr<std::atomic<int>> m_runningDownloads = std::make_shared<std::atomic<int>>(0);
    // What a dialog's late answer checks before it uses the partners.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
