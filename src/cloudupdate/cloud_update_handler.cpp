#include "cloud_update_handler.h"

#include "networkaccessmanager.h"

#include "controlapi/caslogging.h"
#include "controlapi/client.h"
#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/handlers/handler_utils.h"
#include "controlapi/subject_info/cloudupdatepushes.h"
#include "files/safefile.h"
#include "files/url_opener.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>

#define CU_LOG(level, message) CAS_LOG(level, __func__, std::string(message))

namespace {

enum Command {
    GetCloudInfo,
    GetCachedFirmwareInfo,
    CancelDownload,
    DownloadCommand,
    DeleteFirmwareUpdate,
    GetFirmwareDownloadRecord,
    ApplyFirmwareUpdate,
    ApplySoftwareUpdate,
    SkipVersion,
    GetSkippedVersions,
    DeleteSkippedVersion,
    GetAppVersion,
    GetOs,
};

// Each operation's network request carries its own tag, so that a reply is matched to the one
// operation that asked for it even when two ask for one URL.
constexpr auto TagAttribute = static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 26);

std::string Text(const QString& text)
{
    return text.toStdString();
}

bool Tagged(QNetworkReply* reply, quint64 tag)
{
    return reply && reply->request().attribute(TagAttribute).toULongLong() == tag;
}

// A present member read as text, refused when it is longer than the limit.
bool BoundedField(QString& out, const QJsonObject& data, const QString& key, int limit)
{
    return handler_utils::GetStringField(out, data, key) && out.size() <= limit;
}

void PostToService(std::function<void()> task)
{
    ControlApiServer::GetInstance().PostToProcessingThread(std::move(task));
}

} // namespace

// One download. Fields below `ended` belong to the network thread alone.
struct CloudUpdateHandler::Download {
    enum Outcome { Valid, Invalid, NotSaved };

    QString id;
    QString url;
    QString hash;
    int type = 0;
    QString folder;
    QString fileName;
    quint64 tag = 0;
    std::shared_ptr<DownloadInfo> subject;
    std::vector<QMetaObject::Connection> connections;
    // Kept past the end: a reply made after its download ended is dropped as it starts.
    QMetaObject::Connection startedConnection;
    std::atomic<bool> ended{false};
    bool closed = false; // processing thread

    QPointer<QNetworkReply> reply;
    std::unique_ptr<QSaveFile> file;
    QCryptographicHash digest{QCryptographicHash::Md5};
    qint64 written = 0;
    QString writeError;
    QString postedPercent; // network thread only
    static inline const QString SaveFailed =
        QStringLiteral("Failed to save downloaded file. An internal error occurred while trying to save.");

    void Disconnect()
    {
        for (auto& connection : connections)
            QObject::disconnect(connection);
        connections.clear();
    }
    // Network thread: takes what the reply holds into the temporary file and the digest.
    void Drain(QNetworkReply* from)
    {
        if (!writeError.isEmpty())
            return;
        const QByteArray bytes = from->readAll();
        if (bytes.isEmpty())
            return;
        written += bytes.size();
        if (written > MaxDownloadBytes) {
            writeError = QStringLiteral("Download Failure, file is larger than allowed");
            return;
        }
        if (!file && !OpenFile())
            return;
        digest.addData(bytes);
        if (file->write(bytes) != bytes.size())
            writeError = SaveFailed;
    }
    // Network thread: the temporary file in the cache folder the download goes to.
    bool OpenFile()
    {
        QDir().mkpath(folder);
        file = std::make_unique<QSaveFile>(folder + "/" + fileName);
        if (file->open(QIODevice::WriteOnly))
            return true;
        writeError = SaveFailed;
        return false;
    }
    // Network thread: the reply and the temporary file go; nothing is left in the cache.
    void Discard()
    {
        if (file)
            file->cancelWriting();
        file.reset();
        if (reply) {
            QNetworkReply* r = reply;
            reply = nullptr;
            r->abort();
            r->deleteLater();
        }
    }
};

struct CloudUpdateHandler::IndexRequest {
    QString id;
    quint64 tag = 0;
    std::shared_ptr<CloudInfo> subject;
    std::vector<QMetaObject::Connection> connections;
    QMetaObject::Connection startedConnection;
    std::atomic<bool> ended{false};
    QPointer<QNetworkReply> reply; // network thread

    // Network thread: the reply goes, unread.
    void Drop()
    {
        if (reply) {
            QNetworkReply* r = reply;
            reply = nullptr;
            r->abort();
            r->deleteLater();
        }
    }

    void Disconnect()
    {
        for (auto& connection : connections)
            QObject::disconnect(connection);
        connections.clear();
    }
};

struct CloudUpdateHandler::FirmwareApplication {
    QString id;
    std::shared_ptr<FirmwareUpdateInfo> subject;
    bool finished = false; // processing thread
};

CloudUpdateHandler& CloudUpdateHandler::GetInstance()
{
    static CloudUpdateHandler instance;
    return instance;
}

CloudUpdateHandler::CloudUpdateHandler()
    : downloadTypes{{"FIRMWARE", 0}, {"SOFTWARE", 1}},
      commandCodes{{"GET_CLOUD_INFO", GetCloudInfo},
                   {"GET_CACHED_FIRMWARE_INFO", GetCachedFirmwareInfo},
                   {"CANCEL_DOWNLOAD", CancelDownload},
                   {"DOWNLOAD", DownloadCommand},
                   {"DELETE_FIRMWARE_UPDATE", DeleteFirmwareUpdate},
                   {"GET_FIRMWARE_DOWNLOAD_RECORD", GetFirmwareDownloadRecord},
                   {"APPLY_FIRMWARE_UPDATE", ApplyFirmwareUpdate},
                   {"APPLY_SOFTWARE_UPDATE", ApplySoftwareUpdate},
                   {"SKIP_VERSION", SkipVersion},
                   {"GET_SKIPPED_VERSIONS", GetSkippedVersions},
                   {"DELETE_SKIPPED_VERSION", DeleteSkippedVersion},
                   {"GET_APP_VERSION", GetAppVersion},
                   {"GET_OS", GetOs}},
      clientManager(&ControlApiServer::GetInstance().GetClientManager())
{}

CloudUpdateHandler::~CloudUpdateHandler() = default;

void CloudUpdateHandler::Initialize(const QString& appDataPath, const QString& currentVersion,
                                    const QString& lastVersion, SleepControl sleepControl,
                                    const QString& cloudInfoEndpoint, std::string firmwarePublicKey)
{
    this->sleepControl = std::move(sleepControl);
    this->currentVersion = currentVersion;
    this->lastVersion = lastVersion;
    this->cloudInfoEndpoint = cloudInfoEndpoint;
    this->firmwarePublicKey = std::move(firmwarePublicKey);
    ControlApiServer::GetInstance().RegisterHandler("CLOUD_UPDATER", this);
    pendingOperations.clear();
    activeDownloads = 0;
    softwareFileHash.clear();
    softwareFileName.clear();
    softwareUrl.clear();
    fsHelper = std::make_unique<FsHelper>(appDataPath);
    FileSystemError status;
    loadFirmwareDownloads(status);
    loadSkippedVersions(status);
}

void CloudUpdateHandler::SetNetworkAccessManager(NetworkAccessManager* manager)
{
    networkAccess = manager;
}

void CloudUpdateHandler::SetFirmwareUpgrader(FirmwareUpgrader* upgrader)
{
    firmwareUpgrader = upgrader;
}

void CloudUpdateHandler::SetInstallerOpener(UrlOpener* opener)
{
    installerOpener = opener;
}

void CloudUpdateHandler::SetQuit(std::function<void()> value)
{
    quit = std::move(value);
}

NetworkAccessManager* CloudUpdateHandler::network() const
{
    return networkAccess ? networkAccess : NetworkAccessManager::instance();
}

// The two record files: which folder, file and members each one has.
struct CloudUpdateHandler::RecordFile {
    QString folder, fileName, key, value;
    bool valuesAreFileNames;
};

CloudUpdateHandler::RecordFile CloudUpdateHandler::firmwareRecord() const
{
    // Names that could leave the cache are dropped as the record is read.
    return {fsHelper->getFirmwareUpdatesPath(), fsHelper->getFirmwareRecordFileName(), "fileHash", "fileName", true};
}

CloudUpdateHandler::RecordFile CloudUpdateHandler::skippedRecord() const
{
    return {fsHelper->getUpdateDataPath(), fsHelper->getSkippedUpdatesFileName(), "className", "version", false};
}

bool CloudUpdateHandler::loadRecord(const RecordFile& record, std::map<QString, QString>& into,
                                    FileSystemError& response)
{
    into.clear();
    QString text;
    if (!fsHelper->getSerializedRecord(text, record.folder, record.fileName, response))
        return false;
    into = FsHelper::parseRecord(text, record.key, record.value, record.valuesAreFileNames);
    return true;
}

bool CloudUpdateHandler::saveRecord(const RecordFile& record, const std::map<QString, QString>& from,
                                    FileSystemError& response)
{
    return fsHelper->saveSerializedRecord(FsHelper::serializeRecord(from, record.key, record.value), record.folder,
                                          record.fileName, response);
}

bool CloudUpdateHandler::loadFirmwareDownloads(FileSystemError& response)
{
    return loadRecord(firmwareRecord(), firmwareDownloads, response);
}

bool CloudUpdateHandler::saveFirmwareDownloads(FileSystemError& response)
{
    return saveRecord(firmwareRecord(), firmwareDownloads, response);
}

bool CloudUpdateHandler::loadSkippedVersions(FileSystemError& response)
{
    return loadRecord(skippedRecord(), skippedVersions, response);
}

bool CloudUpdateHandler::saveSkippedVersions(FileSystemError& response)
{
    return saveRecord(skippedRecord(), skippedVersions, response);
}

void CloudUpdateHandler::removePendingOperation(const QString& id)
{
    pendingOperations.erase(id);
}

bool CloudUpdateHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    QString command;
    handler_utils::GetStringField(command, data, "command");
    response.response.insert("command", "AT_" + command);
    const auto code = commandCodes.find(command.toStdString());
    if (code == commandCodes.end() || !fsHelper) {
        response.status = 400;
        response.response.insert("message", "Error: Invalid command " + command);
        return true;
    }
    CU_LOG(Debug, "ProcessMessage() Received command: AT_" + Text(command));
    response.status = 200;
    switch (code->second) {
    case GetCloudInfo:
        getCloudInfo(response, info, data);
        break;
    case GetCachedFirmwareInfo:
        getCachedFirmwareInfo(response);
        break;
    case CancelDownload:
        network()->cancelDownloads();
        break;
    case DownloadCommand:
        download(response, info, data);
        break;
    case DeleteFirmwareUpdate:
        deleteFirmwareUpdate(response, data);
        break;
    case GetFirmwareDownloadRecord:
        getFirmwareDownloadRecord(response);
        break;
    case ApplyFirmwareUpdate:
        applyFirmwareUpdate(response, info, data);
        break;
    case ApplySoftwareUpdate:
        applySoftwareUpdate(response);
        break;
    case SkipVersion:
        skipVersion(response, data);
        break;
    case GetSkippedVersions:
        getSkippedVersions(response);
        break;
    case DeleteSkippedVersion:
        deleteSkippedVersion(response, data);
        break;
    case GetAppVersion:
        response.response.insert("currentVersion", currentVersion);
        response.response.insert("lastVersion", lastVersion);
        break;
    case GetOs:
        response.response.insert("OS", "WINDOWS");
        break;
    }
    CU_LOG(Information, "Before returning response");
    return true;
}

void CloudUpdateHandler::registerRequester(SubjectInfo& subject, const MessageInfo& info)
{
    if (std::shared_ptr<Client> client = clientManager->GetClient(info.connectionId))
        subject.RegisterObserver(info.connectionId, client);
}

void CloudUpdateHandler::abortAll()
{
    std::vector<std::shared_ptr<std::function<void()>>> callables;
    for (const auto& [id, callable] : pendingOperations)
        callables.push_back(callable);
    for (const auto& callable : callables)
        (*callable)();
}

void CloudUpdateHandler::Reset()
{
    CU_LOG(Debug, "Resetting CloudUpdateHandler, aborting " + std::to_string(pendingOperations.size()) +
                      " ongoing network operations");
    abortAll();
}

void CloudUpdateHandler::ClientDisconnected(std::string)
{
    abortAll();
}

// ---- skipped versions

void CloudUpdateHandler::skipVersion(HandlerResponse& response, const QJsonObject& data)
{
    CU_LOG(Debug, "SKIP_VERSION");
    QString className, version;
    if (!BoundedField(className, data, "className", MaxIdLength) ||
        !BoundedField(version, data, "version", MaxIdLength)) {
        response.status = 400;
        response.response.insert("error",
                                 "Failed to append to skip version: className and version fields must not be empty");
        return;
    }
    skippedVersions[className] = version;
    FileSystemError status;
    saveSkippedVersions(status);
    if (status.code == 200) {
        response.response.insert("message", "Skipped version " + version + ":" + className + " successfully");
    } else {
        response.status = 500;
        response.response.insert("error", "Failed to skip version due to filesystem access error");
    }
}

void CloudUpdateHandler::getSkippedVersions(HandlerResponse& response)
{
    CU_LOG(Debug, "GET_SKIPPED_VERSIONS");
    CU_LOG(Debug, "GetUpdate Path: " + Text(fsHelper->getUpdateDataPath()) +
                      " Skipped Updates: " + Text(fsHelper->getSkippedUpdatesFileName()));
    QString text;
    FileSystemError status;
    fsHelper->getSerializedRecord(text, fsHelper->getUpdateDataPath(), fsHelper->getSkippedUpdatesFileName(), status);
    response.status = static_cast<int32_t>(status.code);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    response.response.insert("skippedVersions", document.isArray() ? document.array() : QJsonArray());
}

void CloudUpdateHandler::deleteSkippedVersion(HandlerResponse& response, const QJsonObject& data)
{
    CU_LOG(Debug, "DELETE_SKIPPED_VERSION");
    QString className;
    if (!BoundedField(className, data, "className", MaxIdLength)) {
        response.status = 400;
        response.response.insert("error", "Failed to clear skipped version: className field must not be empty");
        return;
    }
    skippedVersions.erase(className);
    FileSystemError status;
    saveSkippedVersions(status);
    if (status.code == 200) {
        response.response.insert("message", "Cleared skipped version for class " + className + " successfully");
    } else {
        response.status = 500;
        response.response.insert("error", "Failed to delete skipped version record due to filesystem access error");
    }
}

// ---- the firmware index

void CloudUpdateHandler::getCloudInfo(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
{
    CU_LOG(Debug, "GET_CLOUD_INFO");
    NetworkAccessManager* nam = network();
    if (!nam->isInternetAvailable()) {
        nam->checkInternetConnection();
        response.status = 500;
        response.response.insert("error", "Cloud info request failed: no internet connection.");
        return;
    }
    QString requestId;
    if (!BoundedField(requestId, data, "requestId", MaxIdLength)) {
        response.status = 500;
        response.response.insert("error", "Cloud info request failed: requestId field must not be empty");
        return;
    }
    // One running operation per id: its abort callable is the one that ends it.
    if (pendingOperations.count(requestId)) {
        response.status = 500;
        response.response.insert("error", "Cloud info request failed: requestId is already in use");
        return;
    }
    CU_LOG(Debug, "FW Cloud Info Endpoint: " + Text(cloudInfoEndpoint));
    CU_LOG(Debug, "Sending Cloud Info request: FW Cloud Info Endpoint: " + Text(cloudInfoEndpoint));
    const QUrl url = QUrl::fromUserInput(cloudInfoEndpoint);
    // The index decides what the page offers to download: it comes only over a checked channel.
    if (url.scheme() != QLatin1String("https")) {
        response.status = 500;
        response.response.insert("error", "Cloud info request failed: the cloud info endpoint must be an https URL");
        return;
    }
    auto request = std::make_shared<IndexRequest>();
    request->id = requestId;
    request->tag = ++nextTag;
    request->subject = std::make_shared<CloudInfo>(requestId);
    registerRequester(*request->subject, info);

    std::weak_ptr<IndexRequest> weak = request;
    pendingOperations[requestId] = std::make_shared<std::function<void()>>([this, weak] {
        auto r = weak.lock();
        if (!r || r->ended.exchange(true))
            return;
        r->Disconnect();
        QMetaObject::invokeMethod(network(), [r] { r->Drop(); });
        indexFinished(r, true, {}, QStringLiteral("Cloud info request aborted"));
    });

    // Network thread from here: the body is bounded, then the end goes to the processing thread.
    auto ended = [this, request](QNetworkReply* reply, bool failed) {
        if (request->ended.exchange(true))
            return;
        request->Disconnect();
        QByteArray body;
        QString error;
        if (failed) {
            error = reply->errorString();
            CU_LOG(Warning, "Error code: " + std::to_string(static_cast<int>(reply->error())) + ": " + Text(error));
        } else if (reply->size() > FsHelper::MaxIndexBytes || reply->bytesAvailable() > FsHelper::MaxIndexBytes) {
            failed = true;
            error = QStringLiteral("Failed to get cloud info, no content found");
        } else {
            body = reply->readAll();
        }
        request->reply = nullptr;
        reply->deleteLater();
        PostToService([this, request, failed, body, error] { indexFinished(request, failed, body, error); });
    };
    request->startedConnection = connect(
        nam, &NetworkAccessManager::started, nam,
        [request](QNetworkReply* reply) {
            if (!Tagged(reply, request->tag))
                return;
            QObject::disconnect(request->startedConnection);
            request->reply = reply;
            if (request->ended)
                request->Drop();
        },
        Qt::DirectConnection);
    request->connections.push_back(connect(
        nam, &NetworkAccessManager::downloadProgress, nam,
        [request](QNetworkReply* reply, qint64 received, qint64) {
            if (!Tagged(reply, request->tag))
                return;
            // An index larger than any real one is cut off; its error ends the request.
            if (received > FsHelper::MaxIndexBytes)
                reply->abort();
        },
        Qt::DirectConnection));
    request->connections.push_back(connect(
        nam, &NetworkAccessManager::error, nam,
        [request, ended](QNetworkReply* reply) {
            if (Tagged(reply, request->tag))
                ended(reply, true);
        },
        Qt::DirectConnection));
    request->connections.push_back(connect(
        nam, &NetworkAccessManager::finished, nam,
        [request, ended](QNetworkReply* reply) {
            if (Tagged(reply, request->tag))
                ended(reply, false);
        },
        Qt::DirectConnection));
    QNetworkRequest networkRequest(url);
    networkRequest.setAttribute(TagAttribute, request->tag);
    nam->get(networkRequest);

    response.response.insert("requestId", requestId);
    response.response.insert("updateType", "CLOUD_INFO");
    response.response.insert("failed", false);
    response.response.insert("message", "Successfully issued cloud info request");
}

void CloudUpdateHandler::indexFinished(const std::shared_ptr<IndexRequest>& request, bool failed,
                                       const QByteArray& body, const QString& error)
{
    if (failed) {
        request->subject->processPublish(QJsonObject(), true, error);
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (document.isNull() || !document.isObject()) {
            request->subject->processPublish(QJsonObject(), true, "Failed to get cloud info, no content found");
        } else {
            CU_LOG(Debug, "Cache firmware Info()");
            FileSystemError status;
            fsHelper->cacheFirmwareInfo(QString::fromUtf8(document.toJson(QJsonDocument::Indented)), status);
            request->subject->processPublish(document.object(), false, QString());
        }
    }
    request->subject->RemoveAllObservers();
    removePendingOperation(request->id);
    CU_LOG(Debug, (error == QLatin1String("Cloud info request aborted") ? "Cloud info request aborted "
                                                                        : "Finished cloud info request: ") +
                      Text(request->id));
}

void CloudUpdateHandler::getCachedFirmwareInfo(HandlerResponse& response)
{
    QString text;
    FileSystemError status;
    fsHelper->getCachedFirmwareInfo(text, status);
    response.status = static_cast<int32_t>(status.code);
    if (status.code == 200) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        response.response = document.isObject() ? document.object() : QJsonObject();
    } else {
        response.response.insert("error", status.message);
    }
}

bool CloudUpdateHandler::indexListsInstaller(const QString& url, const QString& hash)
{
    QString text;
    FileSystemError status;
    if (!fsHelper->getCachedFirmwareInfo(text, status))
        return false;
    const QJsonArray products = QJsonDocument::fromJson(text.toUtf8()).object().value("products").toArray();
    for (const QJsonValue& product : products) {
        if (product.toObject().value("classname").toString() != QLatin1String(InstallerClassName))
            continue;
        for (const QJsonValue& version : product.toObject().value("versions").toArray()) {
            const QJsonObject entry = version.toObject();
            if (entry.value("bndurl").toString() == url &&
                entry.value("bndhash").toString().compare(hash, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// ---- downloads

void CloudUpdateHandler::download(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
{
    ++activeDownloads;
    CU_LOG(Debug, "Download Command Received, FW Count: " + std::to_string(activeDownloads));
    QString id, bndUrl, hash, type;
    const bool present = handler_utils::GetStringField(id, data, "downloadId") &
                         handler_utils::GetStringField(bndUrl, data, "bndUrl") &
                         handler_utils::GetStringField(hash, data, "fileHash") &
                         handler_utils::GetStringField(type, data, "downloadType");
    if (!present) {
        --activeDownloads;
        CU_LOG(Debug, "Decrementing, fields should not be empty, FW Count: " + std::to_string(activeDownloads));
        response.status = 500;
        response.response.insert(
            "error", "Download failed: bndUrl, downloadId, fileHash, and downloadType fields must not be empty");
        return;
    }
    const auto typeCode = downloadTypes.find(type);
    if (typeCode == downloadTypes.end()) {
        --activeDownloads;
        CU_LOG(Debug, "Invalid Download Type, Decrementing " + std::to_string(activeDownloads));
        response.status = 400;
        response.response.insert("message", "Error: Invalid Download Type " + type);
        return;
    }
    const QUrl url = QUrl::fromUserInput(bndUrl);
    const QString fileName = url.fileName(QUrl::FullyDecoded);
    QString refusal;
    if (id.size() > MaxIdLength || hash.size() > MaxIdLength || bndUrl.size() > MaxUrlLength)
        refusal = QStringLiteral("Download failed: a field is longer than allowed");
    else if (url.scheme() != QLatin1String("https"))
        refusal = QStringLiteral("Download failed: bndUrl must be an https URL");
    else if (!FsHelper::isCacheFileName(fileName))
        refusal = QStringLiteral("Download failed: bndUrl names no file");
    else if (pendingOperations.count(id))
        refusal = QStringLiteral("Download failed: downloadId is already in use");
    if (!refusal.isEmpty()) {
        --activeDownloads;
        CU_LOG(Warning, Text(refusal));
        response.status = 400;
        response.response.insert("error", refusal);
        return;
    }

    auto download = std::make_shared<Download>();
    download->id = id;
    download->url = bndUrl;
    download->hash = hash;
    download->type = typeCode->second;
    download->folder = download->type == 0 ? fsHelper->getFirmwareUpdatesPath() : fsHelper->getUpdateDataPath();
    download->fileName = fileName;
    download->tag = ++nextTag;
    download->subject = std::make_shared<DownloadInfo>(id);
    registerRequester(*download->subject, info);

    NetworkAccessManager* nam = network();
    std::weak_ptr<Download> weak = download;
    pendingOperations[id] = std::make_shared<std::function<void()>>([this, weak] {
        if (auto d = weak.lock())
            downloadStopped(d, false);
    });

    download->startedConnection = connect(
        nam, &NetworkAccessManager::started, nam,
        [download](QNetworkReply* reply) {
            if (!Tagged(reply, download->tag))
                return;
            QObject::disconnect(download->startedConnection);
            download->reply = reply;
            // The body waits on the wire, not in memory, while the file takes what came.
            reply->setReadBufferSize(ReadBufferBytes);
            if (download->ended)
                download->Discard();
        },
        Qt::DirectConnection);
    // Network thread: only the download's own reply, and only while the download runs.
    auto live = [download](QNetworkReply* reply) { return Tagged(reply, download->tag) && !download->ended; };
    download->connections.push_back(connect(
        nam, &NetworkAccessManager::downloadCancelled, nam,
        [this, weak] {
            if (auto d = weak.lock())
                downloadStopped(d, true);
        },
        Qt::DirectConnection));
    // The percentage follows the bytes taken into the file; Qt's own progress signal can lag them.
    auto taken = [download, live](QNetworkReply* reply, qint64 total) {
        if (!live(reply))
            return;
        download->Drain(reply);
        if (!download->writeError.isEmpty()) {
            reply->abort();
            return;
        }
        if (total <= 0) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            total = length.isValid() ? length.toLongLong() : -1;
        }
        // Without a known total there is no percentage to tell.
        if (total <= 0)
            return;
        const QString percent = QString::number(std::min<qint64>(download->written, total) * 100 / total);
        // readyRead and the progress signal both come for each chunk: one post per new figure.
        if (percent == download->postedPercent)
            return;
        download->postedPercent = percent;
        PostToService([download, percent] {
            if (!download->closed)
                download->subject->processPublish(percent, false, false, QString(), false);
        });
    };
    download->connections.push_back(connect(
        nam, &NetworkAccessManager::readyRead, nam, [taken](QNetworkReply* reply) { taken(reply, -1); },
        Qt::DirectConnection));
    download->connections.push_back(connect(
        nam, &NetworkAccessManager::downloadProgress, nam,
        [taken](QNetworkReply* reply, qint64, qint64 total) { taken(reply, total); }, Qt::DirectConnection));
    download->connections.push_back(connect(
        nam, &NetworkAccessManager::finished, nam,
        [this, download, live](QNetworkReply* reply) {
            if (!live(reply) || download->ended.exchange(true))
                return;
            download->Drain(reply);
            download->reply = nullptr;
            reply->deleteLater();
            if (download->writeError.isEmpty() && !download->file) // an empty body
                download->OpenFile();
            // Putting the file in place flushes it to disk: off the network thread, which serves
            // the page's window too. The file object goes back to its own thread to be deleted.
            std::shared_ptr<QSaveFile> file(download->file.release(), [](QSaveFile* f) {
                if (f)
                    f->deleteLater();
            });
            const QString digest = QString::fromLatin1(download->digest.result().toHex());
            QThreadPool::globalInstance()->start([this, download, file, digest, error = download->writeError] {
                int outcome = Download::NotSaved;
                QString message = error;
                if (message.isEmpty()) {
                    if (digest.compare(download->hash, Qt::CaseInsensitive) != 0)
                        outcome = Download::Invalid;
                    else if (SafeFile::CommitSaveFile(*file))
                        outcome = Download::Valid;
                    else
                        message = Download::SaveFailed;
                }
                // A forged, broken or failed file is never put in place, nor over a good one.
                if (file && outcome != Download::Valid)
                    file->cancelWriting();
                PostToService([this, download, outcome, message] { downloadFinished(download, outcome, message); });
            });
        },
        Qt::DirectConnection));
    download->connections.push_back(connect(
        nam, &NetworkAccessManager::error, nam,
        [this, download, live](QNetworkReply* reply) {
            if (!live(reply) || download->ended.exchange(true))
                return;
            const QString message = download->writeError.isEmpty() ? reply->errorString() : download->writeError;
            CU_LOG(Warning, "Error code: " + std::to_string(static_cast<int>(reply->error())) + ": " +
                                Text(reply->errorString()));
            if (download->file)
                download->file->cancelWriting();
            download->file.reset();
            download->reply = nullptr;
            reply->deleteLater();
            PostToService([this, download, message] { downloadFinished(download, -1, message); });
        },
        Qt::DirectConnection));

    QNetworkRequest request(url);
    request.setAttribute(TagAttribute, download->tag);
    nam->get(request);

    CU_LOG(Debug, "Disabling Sleep, Started Download " + std::to_string(activeDownloads));
    if (sleepControl)
        sleepControl(0, true);
    response.response.insert("downloadId", id);
    response.response.insert("progress", "0");
    response.response.insert("complete", false);
    response.response.insert("updateType", "DOWNLOAD_STATUS");
    response.response.insert("failed", false);
    response.response.insert("message", "Successfully started download");
}

void CloudUpdateHandler::endDownload(const std::shared_ptr<Download>& download)
{
    download->closed = true;
    download->Disconnect();
    download->subject->RemoveAllObservers();
    removePendingOperation(download->id);
    if (activeDownloads == 0 && sleepControl)
        sleepControl(0, false);
}

void CloudUpdateHandler::downloadFinished(const std::shared_ptr<Download>& download, int outcome,
                                          const QString& message)
{
    --activeDownloads;
    if (outcome == Download::Valid || outcome == Download::Invalid) {
        CU_LOG(Debug, "Download is OK, Decrementing the count " + std::to_string(activeDownloads));
        if (outcome == Download::Valid) {
            if (download->type == 0) {
                firmwareDownloads[download->hash] = download->fileName;
                FileSystemError status;
                saveFirmwareDownloads(status);
            } else {
                softwareFileHash = download->hash;
                softwareFileName = download->fileName;
                softwareUrl = download->url;
            }
            download->subject->processPublish("100", true, false, QString(), false);
        } else {
            download->subject->processPublish("100", true, true, "Download Failure, file is invalid or inaccessible",
                                              false);
            CU_LOG(Warning, "Download failed for " + Text(download->fileName) + " file is invalid or inaccessible");
        }
    } else {
        CU_LOG(Debug, "File Download is Not Ok, Decrementing Count " + std::to_string(activeDownloads + 1));
        download->subject->processPublish("0", false, true, message, false);
    }
    endDownload(download);
    CU_LOG(Debug, "Finished downloading: " + Text(download->id) +
                      " Firmware Download Count: " + std::to_string(activeDownloads));
}

void CloudUpdateHandler::downloadStopped(const std::shared_ptr<Download>& download, bool cancelled)
{
    if (download->ended.exchange(true))
        return;
    // The transfer itself goes too: nothing keeps reading a reply nobody follows.
    QMetaObject::invokeMethod(network(), [download] { download->Discard(); });
    --activeDownloads;
    if (cancelled) {
        CU_LOG(Debug, "downloadCancel count: " + std::to_string(activeDownloads));
        download->subject->processPublish("0", false, false, "Cancel download", true);
    } else {
        CU_LOG(Debug, "Download Aborted, Decrementing: " + std::to_string(activeDownloads));
        download->subject->processPublish("0", false, true, "Download aborted", false);
        if (activeDownloads == 0)
            CU_LOG(Debug, "Inside Abort, Enabling Sleep, FW count is 0");
    }
    endDownload(download);
    if (!cancelled)
        CU_LOG(Debug,
               "Download aborted " + Text(download->id) + " Download FW Count: " + std::to_string(activeDownloads));
}

void CloudUpdateHandler::deleteFirmwareUpdate(HandlerResponse& response, const QJsonObject& data)
{
    QString hash;
    if (!BoundedField(hash, data, "fileHash", MaxIdLength)) {
        response.status = 400;
        response.response.insert("error", "Deletion of firmware update failed: fileHash must not be empty");
        return;
    }
    const auto found = firmwareDownloads.find(hash);
    const QString fileName = found == firmwareDownloads.end() ? QString() : found->second;
    FileSystemError status;
    fsHelper->deleteFirmwareDownload(fileName, status);
    response.status = static_cast<int32_t>(status.code);
    if (status.code == 200) {
        firmwareDownloads.erase(hash);
        FileSystemError saved;
        saveFirmwareDownloads(saved);
    } else {
        response.response.insert("error", status.message);
    }
}

void CloudUpdateHandler::getFirmwareDownloadRecord(HandlerResponse& response)
{
    QString text;
    FileSystemError status;
    fsHelper->getSerializedRecord(text, fsHelper->getFirmwareUpdatesPath(), fsHelper->getFirmwareRecordFileName(),
                                  status);
    response.status = static_cast<int32_t>(status.code);
    if (status.code == 200) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        response.response.insert("downloads", document.isArray() ? document.array() : QJsonArray());
    } else {
        response.response.insert("error", status.message);
    }
}

// ---- applying

void CloudUpdateHandler::applyFirmwareUpdate(HandlerResponse& response, const MessageInfo& info,
                                             const QJsonObject& data)
{
    CU_LOG(Debug, "APPLY_FIRMWARE_UPDATE");
    QString updateId, hash;
    if (!BoundedField(updateId, data, "updateId", MaxIdLength) || !BoundedField(hash, data, "fileHash", MaxIdLength)) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: updateId and fileHash fields must not be empty");
        return;
    }
    const auto found = firmwareDownloads.find(hash);
    if (found == firmwareDownloads.end()) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: firmware not found in download cache");
        return;
    }
    std::vector<std::string> guids;
    const QJsonArray list = data.value("guids").toArray();
    if (list.size() > MaxGuids) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: too many devices");
        return;
    }
    for (const QJsonValue& guid : list)
        guids.push_back(guid.toString().left(MaxIdLength).toStdString());
    const QString fileName = found->second;
    const QString folder = fsHelper->getFirmwareUpdatesPath();
    const QString path = folder + "/" + fileName;
    if (!fsHelper->validateDownload(folder, fileName, hash)) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: file is invalid or inaccessible");
        CU_LOG(Warning, "Firmware update failed for " + Text(fileName) + " file is invalid or inaccessible");
        FileSystemError status;
        fsHelper->deleteFirmwareDownload(fileName, status);
        firmwareDownloads.erase(hash);
        saveFirmwareDownloads(status);
        return;
    }
    const FirmwareUpgradeSettings settings{"RS256", firmwarePublicKey, Text(folder), "65536", "1", "3", "10000"};
    if (!firmwareUpgrader || !firmwareUpgrader->Configure(settings)) {
        response.status = 500;
        response.response.insert("error", "Firmware update failed: VeyraClient failed to set firmware configuration");
        return;
    }
    const std::string url = "file://" + Text(path);
    if (pendingOperations.count(updateId)) {
        response.status = 400;
        response.response.insert("error", "Firmware update failed: updateId is already in use");
        return;
    }
    auto application = std::make_shared<FirmwareApplication>();
    application->id = updateId;
    application->subject = std::make_shared<FirmwareUpdateInfo>(updateId);
    registerRequester(*application->subject, info);
    std::weak_ptr<FirmwareApplication> weak = application;
    pendingOperations[updateId] = std::make_shared<std::function<void()>>([this, weak] {
        auto a = weak.lock();
        if (!a || a->finished)
            return;
        a->subject->processPublish("0", "Aborting", false, true, "Firmware application aborted");
        finishFirmware(a);
        CU_LOG(Debug, "Firmware application aborted " + Text(a->id));
    });
    // Reports arrive on the upgrade's threads; each is handled on the processing thread.
    const bool started = firmwareUpgrader->Upgrade(guids, url, [this, application](const std::string& report) {
        const QString text = QString::fromStdString(report.substr(0, MaxReportBytes));
        PostToService([this, application, text] { firmwareReport(application, text); });
    });
    if (!started) {
        // A refused start leaves nothing running behind.
        application->finished = true;
        application->subject->RemoveAllObservers();
        removePendingOperation(updateId);
        response.status = 500;
        response.response.insert("error", "Firmware update failed: VeyraClient failed to apply firmware update");
        return;
    }
    response.response.insert("updateId", updateId);
    response.response.insert("progress", "0");
    response.response.insert("status", "Initiating");
    response.response.insert("complete", false);
    response.response.insert("updateType", "APPLY_FIRMWARE");
    response.response.insert("failed", false);
    response.response.insert("message", "Successfully started applying firmware update");
    if (sleepControl)
        sleepControl(1, true);
}

void CloudUpdateHandler::finishFirmware(const std::shared_ptr<FirmwareApplication>& application)
{
    application->finished = true;
    application->subject->RemoveAllObservers();
    removePendingOperation(application->id);
    if (sleepControl)
        sleepControl(1, false);
}

void CloudUpdateHandler::firmwareReport(const std::shared_ptr<FirmwareApplication>& application, const QString& report)
{
    if (application->finished)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(report.toUtf8());
    if (document.isNull() || !document.isObject()) {
        CU_LOG(Debug, "Error: Failed to parse progress response for firmware update");
        application->subject->processPublish(
            "0", "Error", false, true, "Firmware update failed: Unable to parse progress response for firmware update");
        finishFirmware(application);
        return;
    }
    CU_LOG(Debug, "receiving callback on fwupgrade " + Text(report));
    const QJsonObject object = document.object();
    const QString progress =
        object.contains("progress") ? QString::number(object.value("progress").toInt()) : QString();
    const QString message = object.contains("message") ? object.value("message").toString() : QString();
    if (object.contains("error")) {
        const QString error = object.value("error").toString();
        CU_LOG(Debug, "Error: Firmware update failed: " + Text(error));
        application->subject->processPublish("0", message, false, true, error);
        finishFirmware(application);
    } else if (object.value("message") == QJsonValue(QStringLiteral("Success"))) {
        CU_LOG(Debug, "Publishing update complete " + Text(progress));
        application->subject->processPublish(progress, "Success", true, false, QString());
        finishFirmware(application);
    } else {
        CU_LOG(Debug, "Publishing update progress " + Text(progress));
        application->subject->processPublish(progress, message, false, false, QString());
    }
}

void CloudUpdateHandler::applySoftwareUpdate(HandlerResponse& response)
{
    CU_LOG(Debug, "APPLY_SOFTWARE_UPDATE");
    if (softwareFileName.isEmpty()) {
        response.status = 400;
        response.response.insert("error", "Software update failed: update file not found");
        return;
    }
    const QString folder = fsHelper->getUpdateDataPath();
    const QString path = folder + "/" + softwareFileName;
    // Only an installer the index offers for this program, still matching its hash, is run.
    if (indexListsInstaller(softwareUrl, softwareFileHash) &&
        fsHelper->validateDownload(folder, softwareFileName, softwareFileHash)) {
        CU_LOG(Debug, "SW Update is valid, launching installer");
        if (installerOpener) {
            installerOpener->openUrl(QUrl::fromLocalFile(path));
        } else {
            DesktopUrlOpener opener;
            opener.openUrl(QUrl::fromLocalFile(path));
        }
        if (quit) {
            quit();
        } else {
            QCoreApplication* app = QCoreApplication::instance();
            QMetaObject::invokeMethod(app, [app] { QTimer::singleShot(100, app, [] { QCoreApplication::exit(0); }); });
        }
        response.response.insert("message", "Successfully launched software update");
        return;
    }
    response.status = 400;
    response.response.insert("error", "Software update failed: file is invalid or inaccessible");
    CU_LOG(Warning, "Software update failed for " + Text(softwareFileName) + " file is invalid or inaccessible");
    softwareFileHash.clear();
    softwareFileName.clear();
    softwareUrl.clear();
}
