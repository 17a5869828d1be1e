#include "firmwaredownloads.h"

#include "cloudoperation.h"
#include "cloudupdatecontext.h"
#include "installerlauncher.h"
#include "networkaccessmanager.h"
#include "updaterecords.h"

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"
#include "controlapi/subject_info/cloudupdatepushes.h"
#include "files/safefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <vector>

namespace {

std::string Text(const QString& text)
{
    return text.toStdString();
}

} // namespace

// One download. Its file, digest and counts belong to the network thread alone.
struct FirmwareDownloads::Download : CloudOperation {
    enum Outcome { Valid, Invalid, NotSaved };

    QString url;
    QString hash;
    int type = 0;
    QString folder;
    QString fileName;
    std::shared_ptr<DownloadInfo> subject;
    bool closed = false; // processing thread

    std::unique_ptr<QSaveFile> file;
    QCryptographicHash digest{QCryptographicHash::Md5};
    qint64 written = 0;
    QString writeError;
    QString postedPercent; // network thread only
    static inline const QString SaveFailed =
        QStringLiteral("Failed to save downloaded file. An internal error occurred while trying to save.");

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
        DropReply();
    }
};

FirmwareDownloads::FirmwareDownloads(CloudUpdateContext& context, UpdateRecords& records, InstallerLauncher& installer)
    : context(context),
      records(records),
      installer(installer)
{}

void FirmwareDownloads::CancelDownload()
{
    context.Network()->cancelDownloads();
}

void FirmwareDownloads::StartDownload(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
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
    if (id.size() > CloudUpdateContext::MaxIdLength || hash.size() > CloudUpdateContext::MaxIdLength ||
        bndUrl.size() > MaxUrlLength)
        refusal = QStringLiteral("Download failed: a field is longer than allowed");
    else if (url.scheme() != QLatin1String("https"))
        refusal = QStringLiteral("Download failed: bndUrl must be an https URL");
    else if (!FsHelper::isCacheFileName(fileName))
        refusal = QStringLiteral("Download failed: bndUrl names no file");
    else if (context.running.Has(id))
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
    download->folder =
        download->type == 0 ? context.cache->getFirmwareUpdatesPath() : context.cache->getUpdateDataPath();
    download->fileName = fileName;
    download->tag = context.NextTag();
    download->subject = std::make_shared<DownloadInfo>(id);
    context.RegisterRequester(*download->subject, info);

    NetworkAccessManager* nam = context.Network();
    std::weak_ptr<Download> weak = download;
    context.running.Put(id, [this, weak] {
        if (auto d = weak.lock())
            Stopped(d, false);
    });

    download->startedConnection = QObject::connect(
        nam, &NetworkAccessManager::started, nam,
        [download](QNetworkReply* reply) {
            if (!CloudUpdateContext::Tagged(reply, download->tag))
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
    auto live = [download](QNetworkReply* reply) {
        return CloudUpdateContext::Tagged(reply, download->tag) && !download->ended;
    };
    download->connections.push_back(QObject::connect(
        nam, &NetworkAccessManager::downloadCancelled, nam,
        [this, weak] {
            if (auto d = weak.lock())
                Stopped(d, true);
        },
        Qt::DirectConnection));
    // The percentage follows the bytes taken into the file; Qt's own progress signal can lag them.
    auto taken = [this, download, live](QNetworkReply* reply, qint64 total) {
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
        context.Post([download, percent] {
            if (!download->closed)
                download->subject->processPublish(percent, false, false, QString(), false);
        });
    };
    download->connections.push_back(QObject::connect(
        nam, &NetworkAccessManager::readyRead, nam, [taken](QNetworkReply* reply) { taken(reply, -1); },
        Qt::DirectConnection));
    download->connections.push_back(QObject::connect(
        nam, &NetworkAccessManager::downloadProgress, nam,
        [taken](QNetworkReply* reply, qint64, qint64 total) { taken(reply, total); }, Qt::DirectConnection));
    download->connections.push_back(QObject::connect(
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
                context.Post([this, download, outcome, message] { Finished(download, outcome, message); });
            });
        },
        Qt::DirectConnection));
    download->connections.push_back(QObject::connect(
        nam, &NetworkAccessManager::error, nam,
        [this, download, live](QNetworkReply* reply) {
            if (!live(reply) || download->ended.exchange(true))
                return;
            const QString message =
                download->writeError.isEmpty() ? NetworkAccessManager::errorText(reply) : download->writeError;
            CU_LOG(Warning, "Error code: " + std::to_string(static_cast<int>(reply->error())) + ": " + Text(message));
            if (download->file)
                download->file->cancelWriting();
            download->file.reset();
            download->reply = nullptr;
            reply->deleteLater();
            context.Post([this, download, message] { Finished(download, -1, message); });
        },
        Qt::DirectConnection));

    nam->get(context.Tag(QNetworkRequest(url), download->tag));

    CU_LOG(Debug, "Disabling Sleep, Started Download " + std::to_string(activeDownloads));
    context.Sleep(0, true);
    response.response.insert("downloadId", id);
    response.response.insert("progress", "0");
    response.response.insert("complete", false);
    response.response.insert("updateType", "DOWNLOAD_STATUS");
    response.response.insert("failed", false);
    response.response.insert("message", "Successfully started download");
}

void FirmwareDownloads::End(const std::shared_ptr<Download>& download)
{
    download->closed = true;
    download->Disconnect();
    download->subject->RemoveAllObservers();
    context.running.Remove(download->id);
    if (activeDownloads == 0)
        context.Sleep(0, false);
}

void FirmwareDownloads::Finished(const std::shared_ptr<Download>& download, int outcome, const QString& message)
{
    --activeDownloads;
    if (outcome == Download::Valid || outcome == Download::Invalid) {
        CU_LOG(Debug, "Download is OK, Decrementing the count " + std::to_string(activeDownloads));
        if (outcome == Download::Valid) {
            if (download->type == 0)
                records.RecordFirmware(download->hash, download->fileName);
            else
                installer.Remember(download->hash, download->fileName, download->url);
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
    End(download);
    CU_LOG(Debug, "Finished downloading: " + Text(download->id) +
                      " Firmware Download Count: " + std::to_string(activeDownloads));
}

void FirmwareDownloads::Stopped(const std::shared_ptr<Download>& download, bool cancelled)
{
    if (download->ended.exchange(true))
        return;
    // The transfer itself goes too: nothing keeps reading a reply nobody follows.
    QMetaObject::invokeMethod(context.Network(), [download] { download->Discard(); });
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
    End(download);
    if (!cancelled)
        CU_LOG(Debug,
               "Download aborted " + Text(download->id) + " Download FW Count: " + std::to_string(activeDownloads));
}
