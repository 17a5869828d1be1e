/*
 * Answers file requests that finish later, by wrapping each result in a common frame and
 * publishing it. Each subject keeps the request id it was built with, and Push adds that id to the
 * data so the receiver can match the answer. No earlier result is stored, so each call to a
 * processPublish sends a push of its own.
 */
#include "subject_info/filerequestpushes.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The common frame of the three pushes; "message" only when there is one.
QJsonObject Push(const QString& command, const QString& updateType, const QString& requestId, QJsonObject data,
                 const QString& message)
{
    // The frame's members are inserted after the caller's data and would overwrite keys of the
    // same name.
    data.insert("command", command);
    data.insert("updateType", updateType);
    data.insert("requestId", requestId);
    if (!message.isEmpty())
        data.insert("message", message);
    return QJsonObject{{"topic", "FILE_MANAGEMENT"}, {"data", data}};
}

} // namespace

FileSizeInfo::FileSizeInfo(const QString& requestId, QObject* parent) : SubjectInfo(parent), requestId(requestId) {}

void FileSizeInfo::processPublish(std::int64_t size, bool failed, const QString& message)
{
    // std::int64_t may be long while qint64 is long long; the cast picks one QJsonValue
    // constructor where a plain long would be ambiguous.
    Publish(Push(command, "FILE_SIZE", requestId, {{"size", static_cast<qint64>(size)}, {"failed", failed}}, message));
}

FetchRemoteSaveInfo::FetchRemoteSaveInfo(const QString& requestId, QObject* parent)
    : SubjectInfo(parent),
      requestId(requestId)
{}

void FetchRemoteSaveInfo::processPublish(const RemoteSaveResult& result, const QString& message)
{
    // Built even when nothing was found: a default result gives timestamp 0 and empty strings,
    // next to an empty "discovered" array. The presence of "latest" therefore does not prove that
    // a save exists.
    const QJsonObject latest{{"timestamp", static_cast<qint64>(result.timestamp)},
                             {"filename", result.name},
                             {"formatversion", result.fileVersion},
                             {"guid", result.guid},
                             {"venuepath", result.venuePath}};
    // Keeps the order of result.manifests; the entries carry no "venuepath", which belongs to the
    // newest save alone.
    QJsonArray discovered;
    for (const RemoteManifestEntry& entry : result.manifests)
        discovered.append(QJsonObject{{"timestamp", static_cast<qint64>(entry.timestamp)},
                                      {"filename", entry.name},
                                      {"guid", entry.guid},
                                      {"formatversion", entry.fileVersion}});
    Publish(Push(command, "FETCH_REMOTE_SAVES", requestId, {{"latest", latest}, {"discovered", discovered}}, message));
}

LogDownloadInfo::LogDownloadInfo(const QString& requestId, QObject* parent) : SubjectInfo(parent), requestId(requestId)
{}

void LogDownloadInfo::processPublish(bool failed, bool canceled, bool complete, double progress, const QString& message)
{
    // The three flags are sent as given, with no check that they agree, and progress goes out as a
    // JSON number.
    Publish(Push(command, "DOWNLOAD_EVENT_LOGS_UPDATE", requestId,
                 {{"failed", failed}, {"canceled", canceled}, {"complete", complete}, {"progress", progress}},
                 message));
}
