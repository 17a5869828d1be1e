#include "remoterequests.h"

#include "dialogreplies.h"

#include "eventlogdownload.h"
#include "filecommandreply.h"
#include "fsinternal.h"
#include "qtfilesysteminterface.h"

#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/subject_info/filerequestpushes.h"

#include <QDir>
#include <QJsonArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QUrl>

#include <map>
#include <mutex>

namespace {

// A publisher that a network or worker thread may hold: its last reference is dropped on the
// processing thread, which owns it.
template <class Publisher>
std::shared_ptr<Publisher> MakeSharedPublisher(ControlApiServer& server, const QString& requestId)
{
    return std::shared_ptr<Publisher>(new Publisher(requestId), [&server](Publisher* publisher) {
        if (server.IsServiceThread() || !server.IsRunning())
            delete publisher;
        else
            server.PostToProcessingThread([publisher] { delete publisher; });
    });
}

// Runs the task on the processing thread: now when already there, else posted.
void OnProcessingThread(ControlApiServer& server, std::function<void()> task)
{
    if (server.IsServiceThread())
        task();
    else
        server.PostToProcessingThread(std::move(task));
}

// One GET_REMOTE_FILE_SIZE from its start to its outcome; shared by its abort function and its
// two reply handlers. Whichever outcome comes first is the only one.
struct RemoteSizeRequest {
    QNetworkRequest request;
    QString requestId;
    std::shared_ptr<FileSizeInfo> publisher;
    std::atomic<bool> ended{false};

    // Set on the processing thread while another request's reply may already reach the handlers
    // on the manager's thread.
    void Keep(QMetaObject::Connection error, QMetaObject::Connection finished)
    {
        std::lock_guard<std::mutex> guard(lock);
        errorConnection = error;
        finishedConnection = finished;
    }
    void Disconnect()
    {
        std::lock_guard<std::mutex> guard(lock);
        QObject::disconnect(errorConnection);
        QObject::disconnect(finishedConnection);
    }

private:
    std::mutex lock;
    QMetaObject::Connection errorConnection;
    QMetaObject::Connection finishedConnection;
};

} // namespace

RemoteRequests::RemoteRequests(QString appDataPath, QString documentsPath, QtFileSystemInterface* fileSystemInterface,
                               ControlApiServer& server)
    : m_appDataPath(std::move(appDataPath)),
      m_documentsPath(std::move(documentsPath)),
      m_fileSystemInterface(fileSystemInterface),
      m_server(server),
      m_clientManager(server.GetClientManager())
{}

RemoteRequests::~RemoteRequests()
{
    // No reply handler may reach requests that are gone.
    abortPendingOperations();
}

void RemoteRequests::abortAll()
{
    abortPendingOperations();
    if (m_headNetwork)
        m_headNetwork->abortAllAndClearCache();
}

void RemoteRequests::getRemoteFileSize(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
{
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "GET_REMOTE_FILE_SIZE");
    if (!data.contains(QLatin1String("fileUrl")) || !data.contains(QLatin1String("requestId"))) {
        response.status = 400;
        response.response.insert("error",
                                 "Failed to get remote file size: fileUrl and requestID fields must not be empty");
        return;
    }
    if (!m_headNetwork)
        return FileCommandReply::NotImplemented(QStringLiteral("GET_REMOTE_FILE_SIZE"), response);
    const QString fileUrl = data.value(QLatin1String("fileUrl")).toString();
    const QString requestId = data.value(QLatin1String("requestId")).toString();

    auto state = std::make_shared<RemoteSizeRequest>();
    state->request = QNetworkRequest(QUrl::fromUserInput(fileUrl, QString()));
    state->requestId = requestId;
    state->publisher = MakeSharedPublisher<FileSizeInfo>(m_server, requestId);
    FileCommandReply::RegisterClient(m_clientManager, *state->publisher, info);

    response.status = 200;
    response.response.insert("message", "Successfully issued file size request");
    response.response.insert("updateType", "FILE_SIZE");
    response.response.insert("requestId", requestId);

    // Only web addresses are asked: a local path or another scheme fails after the reply.
    const QString scheme = state->request.url().scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        FS_LOG(Warning, "FileManagementHandler::getRemoteFileSize", "Refused remote file size request: {}", fileUrl);
        m_server.PostToProcessingThread([publisher = state->publisher] {
            publisher->processPublish(0, true, "Failed to get file size: only http and https addresses are asked");
            publisher->RemoveAllObservers();
        });
        return;
    }

    // Removes the id's entry, whichever request it belongs to now.
    auto completed = [this, state](std::int64_t size, bool failed, const QString& message, const char* logLine) {
        state->publisher->processPublish(size, failed, message);
        state->publisher->RemoveAllObservers();
        m_pendingOperations.remove(state->requestId);
        FS_LOG(Debug, "FileManagementHandler::getRemoteFileSize", logLine, state->requestId);
    };
    auto abort = std::make_shared<std::function<void()>>([state, completed] {
        if (state->ended.exchange(true))
            return;
        state->Disconnect();
        completed(0, true, QStringLiteral("File size request aborted"), "File size request aborted {}");
    });
    m_pendingOperations.insert(requestId, abort);

    // The manager is shared: every request sees every reply and keeps only its own address's.
    QMetaObject::Connection error =
        m_headNetwork->connectError([&server = m_server, state, completed](QNetworkReply* reply) {
            if (reply->url() != state->request.url() || state->ended.exchange(true))
                return;
            const QString text = reply->errorString();
            FS_LOG(Warning, "FileManagementHandler::getRemoteFileSize", "Error fetching file size: {}: {}",
                   static_cast<int>(reply->error()), text);
            reply->deleteLater();
            state->Disconnect();
            OnProcessingThread(
                server, [completed, text] { completed(0, true, text, "Errored out remote file size request: {}"); });
        });
    QMetaObject::Connection finished =
        m_headNetwork->connectFinished([&server = m_server, state, completed](QNetworkReply* reply) {
            if (reply->url() != state->request.url() || state->ended.exchange(true))
                return;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const std::int64_t size = length.isValid() ? length.toLongLong() : 0;
            FS_LOG(Debug, "FileManagementHandler::getRemoteFileSize", "Size: {}", size);
            reply->deleteLater();
            state->Disconnect();
            OnProcessingThread(server, [completed, size, found = length.isValid()] {
                if (found)
                    completed(size, false, QString(), "Finished remote file size request: {}");
                else
                    completed(0, true, QStringLiteral("Failed to get file size, no content found"),
                              "Finished remote file size request: {}");
            });
        });
    state->Keep(error, finished);
    // An end that came in between found nothing to cut: cut it now.
    if (state->ended)
        state->Disconnect();
    m_headNetwork->head(state->request);
}

void RemoteRequests::abortPendingOperations()
{
    // Each abort removes its own entry: the list is taken first.
    const QList<std::shared_ptr<std::function<void()>>> aborts = m_pendingOperations.values();
    for (const auto& abort : aborts)
        (*abort)();
}

void RemoteRequests::fetchRemoteSaves(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
{
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "FETCH_REMOTE_SAVES");
    if (!data.contains(QLatin1String("requestId"))) {
        response.status = 400;
        response.response.insert("error", "Failed to fetch remote save data: requestID field must not be empty");
        return;
    }
    if (!m_remoteSaveFetcher)
        return FileCommandReply::NotImplemented(QStringLiteral("FETCH_REMOTE_SAVES"), response);
    const QString requestId = data.value(QLatin1String("requestId")).toString();
    auto publisher = MakeSharedPublisher<FetchRemoteSaveInfo>(m_server, requestId);
    FileCommandReply::RegisterClient(m_clientManager, *publisher, info);
    // With no device to ask the completion runs inside the call: its push leaves before the reply.
    m_remoteSaveFetcher->FetchManifests([&server = m_server, publisher](RemoteSaveResult result, QString message) {
        OnProcessingThread(server, [publisher, result = std::move(result), message = std::move(message)] {
            publisher->processPublish(result, message);
            publisher->RemoveAllObservers();
        });
    });
    response.status = 200;
    response.response.insert("message", "Successfully issued fetch remote save data request");
    response.response.insert("requestId", requestId);
}

bool RemoteRequests::saveEventLogToFile(const QJsonObject& data, HandlerResponse& response, const MessageInfo& request)
{
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "SAVE_EVENT_LOG_TO_FILE");
    if (!m_eventLogSaver) {
        FileCommandReply::NotImplemented(QStringLiteral("SAVE_EVENT_LOG_TO_FILE"), response);
        return true;
    }
    const bool all = data.value(QLatin1String("all")).toBool(false);
    std::vector<Veyra::LogRecordKey> keys;
    const QJsonValue ids = data.value(QLatin1String("ids"));
    if (!all && ids.isArray()) {
        const QJsonArray list = ids.toArray();
        if (list.size() > MaxEventLogIds) {
            response.status = 400;
            response.response.insert("error", QStringLiteral("Too many ids: at most %1").arg(MaxEventLogIds));
            return true;
        }
        keys.reserve(static_cast<std::size_t>(list.size()));
        for (const QJsonValue& element : list) {
            const QJsonObject id = element.toObject();
            keys.push_back({id.value(QLatin1String("senderGuid")).toString().toStdString(),
                            id.value(QLatin1String("seqNumber")).toInteger()});
        }
    }
    FileInfo info;
    info.path = m_documentsPath;
    info.name = "Malvent Event Log - " + EventLogDownload::TimeStampText();
    info.extension = QStringLiteral(".csv");
    FileSystemError error;
    if (!DialogReplies::CanAnswerLater(m_server, request) || !m_fileSystemInterface) {
        m_eventLogSaver->SaveEventLog(info, error, all, keys); // the error record carries the outcome
        EventLogSaved(response, info, error);
        return true;
    }
    FileDialogAsk ask;
    if (!m_fileSystemInterface->saveAsAsk(info, error, QStringLiteral("Save Event Log"), QStringLiteral("CSV (*%1)"),
                                          ask)) {
        EventLogSaved(response, info, error);
        return true;
    }
    // The rows are read when the user has chosen: those logged meanwhile are in the file too.
    IEventLogSaver* const saver = m_eventLogSaver;
    QPointer<QtFileSystemInterface> files = m_fileSystemInterface;
    return !DialogReplies::Ask(
        m_server, request, m_fileSystemInterface, ask, m_alive,
        [saver, files, info, ask, all, keys](const QString& chosen, HandlerResponse& late) mutable {
            FileSystemError answer;
            if (files && files->dialogAnswer(info, ask, chosen, answer))
                saver->WriteEventLog(info, answer, all, keys);
            EventLogSaved(late, info, answer);
        },
        response);
}

void RemoteRequests::EventLogSaved(HandlerResponse& response, const FileInfo& info, const FileSystemError& error)
{
    response.status = static_cast<int32_t>(error.code);
    if (error.code == 200)
        response.response.insert("message",
                                 "Event Log successfully saved to " + info.path + "/" + info.name + info.extension);
    else
        response.response.insert("error", error.message);
}

void RemoteRequests::downloadEventLogs(const QJsonObject& data, HandlerResponse& response,
                                       const std::string& connectionId)
{
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "DOWNLOAD_EVENT_LOGS");
    if (!data.contains(QLatin1String("requestId"))) {
        response.status = 400;
        response.response.insert("error", "requestId is required");
        return;
    }
    if (!m_deviceLogDownloads)
        return FileCommandReply::NotImplemented(QStringLiteral("DOWNLOAD_EVENT_LOGS"), response);
    const QString requestId = data.value(QLatin1String("requestId")).toString();
    const QJsonValue guidsValue = data.value(QLatin1String("deviceGuids"));
    const QJsonArray guids = guidsValue.isArray() ? guidsValue.toArray() : QJsonArray();
    if (guids.size() > MaxDownloadDevices) {
        response.status = 400;
        response.response.insert("error", QStringLiteral("Too many devices: at most %1").arg(MaxDownloadDevices));
        return;
    }
    const bool consolidated = data.value(QLatin1String("consolidated")).toBool(false);

    // Every download has a folder of its own; the folders of ended downloads go when the next
    // download starts while none runs.
    const QString downloadsFolder = m_appDataPath + "/log_downloads";
    if (m_runningDownloads->load() == 0)
        QDir(downloadsFolder).removeRecursively();
    const QString workFolder = downloadsFolder + "/" + QString::number(++m_downloadCounter);
    QDir(workFolder).removeRecursively();
    QDir().mkpath(workFolder);

    const QString timeStamp = EventLogDownload::TimeStampText();
    std::vector<DeviceLogDownloadItem> items;
    std::map<QString, int> seen; // model and name -> devices so far
    for (const QJsonValue& value : guids) {
        const std::string guid = value.toString().toStdString();
        Veyra::CNetDeviceInfo device;
        if (!m_deviceLogDownloads->GetNetDeviceInfo(guid, device)) {
            FS_LOG(Error, "FileManagementHandler::downloadEventLogs", "Failed to get device info.");
            continue;
        }
        const QString key = EventLogDownload::SafeNamePart(QString::fromStdString(device.model)) + " - " +
                            EventLogDownload::SafeNamePart(QString::fromStdString(device.name));
        const int count = ++seen[key];
        const QString suffix = count == 1 ? QString() : QStringLiteral(" (%1)").arg(count);
        const QString fileName = key + " Device Log - " + timeStamp + suffix + ".csv";
        items.push_back({guid, std::filesystem::path((workFolder + "/" + fileName).toStdString()), 4});
    }

    auto publisher = MakeSharedPublisher<LogDownloadInfo>(m_server, requestId);
    if (std::shared_ptr<Client> client = m_clientManager.GetClient(connectionId))
        publisher->RegisterObserver(connectionId, std::move(client));
    m_logDownloadTokenSource = std::make_shared<CancellationTokenSource>();

    EventLogDownload::Job job;
    job.items = std::move(items);
    job.publisher = std::move(publisher);
    job.fileSystemInterface = m_fileSystemInterface;
    job.workFolder = workFolder;
    job.documentsPath = m_documentsPath;
    job.timeStamp = timeStamp;
    job.consolidated = consolidated;
    job.rowCount = DownloadRowCount;
    job.timeoutSeconds = DownloadTimeoutSeconds;
    job.tokenSource = m_logDownloadTokenSource;
    job.downloads = m_deviceLogDownloads;
    job.running = m_runningDownloads;
    job.server = &m_server;
    ++*m_runningDownloads;
    QThreadPool::globalInstance()->start([job = std::move(job)]() mutable { EventLogDownload::Run(std::move(job)); },
                                         0);

    response.status = 200;
    response.response.insert("requestId", requestId);
}

void RemoteRequests::cancelEventLogDownload()
{
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "CANCEL_EVENT_LOG_DOWNLOAD");
    // The running download keeps its own reference and sees the flag.
    if (m_logDownloadTokenSource) {
        m_logDownloadTokenSource->Cancel();
        m_logDownloadTokenSource.reset();
    }
}
