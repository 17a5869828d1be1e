#include "firmwareindex.h"

#include "cloudoperation.h"
#include "cloudupdatecontext.h"
#include "networkaccessmanager.h"

#include "controlapi/messagehandler.h"
#include "controlapi/subject_info/cloudupdatepushes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <vector>

namespace {

const QString IndexTooLarge = QStringLiteral("Failed to get cloud info: the index is larger than %1 MiB")
                                  .arg(FsHelper::MaxIndexBytes / (1024 * 1024));
const QString Aborted = QStringLiteral("Cloud info request aborted");

} // namespace

// One index request.
struct FirmwareIndex::Request : CloudOperation {
    std::shared_ptr<CloudInfo> subject;
};

FirmwareIndex::FirmwareIndex(CloudUpdateContext& context) : context(context) {}

void FirmwareIndex::SetEndpoint(const QString& url)
{
    endpoint = url;
    classNames.reset();
}

qint64 FirmwareIndex::PushBytes(const QJsonObject& index)
{
    // A push puts the index four levels deep; sized indented, more than the compact frame the
    // control API writes, so the bound errs on the safe side.
    const QJsonObject frame{{"messages", QJsonArray{QJsonObject{{"data", index}}}}};
    return QJsonDocument(frame).toJson(QJsonDocument::Indented).size();
}

void FirmwareIndex::GetCloudInfo(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
{
    CU_LOG(Debug, "GET_CLOUD_INFO");
    NetworkAccessManager* nam = context.Network();
    if (!nam->isInternetAvailable()) {
        nam->checkInternetConnection();
        response.status = 500;
        response.response.insert("error", "Cloud info request failed: no internet connection.");
        return;
    }
    QString requestId;
    if (!CloudUpdateContext::BoundedField(requestId, data, "requestId")) {
        response.status = 500;
        response.response.insert("error", "Cloud info request failed: requestId field must not be empty");
        return;
    }
    // One running operation per id: its abort callable is the one that ends it.
    if (context.running.Has(requestId)) {
        response.status = 500;
        response.response.insert("error", "Cloud info request failed: requestId is already in use");
        return;
    }
    CU_LOG(Debug, "FW Cloud Info Endpoint: " + endpoint.toStdString());
    CU_LOG(Debug, "Sending Cloud Info request: FW Cloud Info Endpoint: " + endpoint.toStdString());
    const QUrl url = QUrl::fromUserInput(endpoint);
    // The index decides what the page offers to download: it comes only over a checked channel.
    if (url.scheme() != QLatin1String("https")) {
        response.status = 500;
        response.response.insert("error", "Cloud info request failed: the cloud info endpoint must be an https URL");
        return;
    }
    auto request = std::make_shared<Request>();
    request->id = requestId;
    request->tag = context.NextTag();
    request->subject = std::make_shared<CloudInfo>(requestId);
    context.RegisterRequester(*request->subject, info);

    std::weak_ptr<Request> weak = request;
    context.running.Put(requestId, [this, weak] {
        auto r = weak.lock();
        if (!r || r->ended.exchange(true))
            return;
        r->Disconnect();
        QMetaObject::invokeMethod(context.Network(), [r] { r->DropReply(); });
        Finished(r, true, {}, Aborted);
    });

    // Network thread from here: the body is bounded, then the end goes to the processing thread.
    auto ended = [this, request](QNetworkReply* reply, bool failed) {
        if (request->ended.exchange(true))
            return;
        request->Disconnect();
        QByteArray body;
        QString error;
        if (failed) {
            error = NetworkAccessManager::errorText(reply);
            CU_LOG(Warning,
                   "Error code: " + std::to_string(static_cast<int>(reply->error())) + ": " + error.toStdString());
        } else if (reply->size() > FsHelper::MaxIndexBytes || reply->bytesAvailable() > FsHelper::MaxIndexBytes) {
            failed = true;
            error = IndexTooLarge;
        } else {
            body = reply->readAll();
        }
        request->reply = nullptr;
        reply->deleteLater();
        context.Post([this, request, failed, body, error] { Finished(request, failed, body, error); });
    };
    request->startedConnection = QObject::connect(
        nam, &NetworkAccessManager::started, nam,
        [request](QNetworkReply* reply) {
            if (!CloudUpdateContext::Tagged(reply, request->tag))
                return;
            QObject::disconnect(request->startedConnection);
            request->reply = reply;
            if (request->ended)
                request->DropReply();
        },
        Qt::DirectConnection);
    request->connections.push_back(QObject::connect(
        nam, &NetworkAccessManager::downloadProgress, nam,
        [request](QNetworkReply* reply, qint64 received, qint64) {
            // An index larger than a push can carry is cut off; its error ends the request.
            if (CloudUpdateContext::Tagged(reply, request->tag) && received > FsHelper::MaxIndexBytes)
                NetworkAccessManager::refuse(reply, IndexTooLarge);
        },
        Qt::DirectConnection));
    request->connections.push_back(QObject::connect(
        nam, &NetworkAccessManager::error, nam,
        [request, ended](QNetworkReply* reply) {
            if (CloudUpdateContext::Tagged(reply, request->tag))
                ended(reply, true);
        },
        Qt::DirectConnection));
    request->connections.push_back(QObject::connect(
        nam, &NetworkAccessManager::finished, nam,
        [request, ended](QNetworkReply* reply) {
            if (CloudUpdateContext::Tagged(reply, request->tag))
                ended(reply, false);
        },
        Qt::DirectConnection));
    nam->get(context.Tag(QNetworkRequest(url), request->tag));

    response.response.insert("requestId", requestId);
    response.response.insert("updateType", "CLOUD_INFO");
    response.response.insert("failed", false);
    response.response.insert("message", "Successfully issued cloud info request");
}

void FirmwareIndex::Finished(const std::shared_ptr<Request>& request, bool failed, const QByteArray& body,
                             const QString& error)
{
    if (failed) {
        request->subject->processPublish(QJsonObject(), true, error);
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        // One bound for the body, the push as the page is sent it, and the cache (kept compact).
        if (document.isNull() || !document.isObject()) {
            request->subject->processPublish(QJsonObject(), true, "Failed to get cloud info, no content found");
        } else if (PushBytes(document.object()) > FsHelper::MaxIndexBytes) {
            request->subject->processPublish(QJsonObject(), true, IndexTooLarge);
        } else {
            CU_LOG(Debug, "Cache firmware Info()");
            FileSystemError status;
            context.cache->cacheFirmwareInfo(QString::fromUtf8(document.toJson(QJsonDocument::Compact)), status);
            classNames.reset(); // read again from the index now cached
            request->subject->processPublish(document.object(), false, QString());
        }
    }
    request->subject->RemoveAllObservers();
    context.running.Remove(request->id);
    CU_LOG(Debug, (error == Aborted ? "Cloud info request aborted " : "Finished cloud info request: ") +
                      request->id.toStdString());
}

void FirmwareIndex::GetCachedFirmwareInfo(HandlerResponse& response)
{
    QString text;
    FileSystemError status;
    context.cache->getCachedFirmwareInfo(text, status);
    response.status = static_cast<int32_t>(status.code);
    if (status.code != 200) {
        response.response.insert("error", status.message);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject index = document.isObject() ? document.object() : QJsonObject();
    // A copy written before the bound (or by hand) that the page could not be sent is refused.
    if (PushBytes(index) > FsHelper::MaxIndexBytes) {
        response.status = 500;
        response.response.insert("error", IndexTooLarge);
        return;
    }
    response.response = index;
}

QJsonObject FirmwareIndex::Cached()
{
    QString text;
    FileSystemError status;
    if (!context.cache->getCachedFirmwareInfo(text, status))
        return {};
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

const std::set<QString>& FirmwareIndex::ClassNames()
{
    if (!classNames) {
        classNames.emplace();
        for (const QJsonValue& product : Cached().value("products").toArray()) {
            const QString name = product.toObject().value("classname").toString();
            if (!name.isEmpty())
                classNames->insert(name);
        }
    }
    return *classNames;
}

bool FirmwareIndex::ListsInstaller(const QString& url, const QString& hash)
{
    const QJsonArray products = Cached().value("products").toArray();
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
