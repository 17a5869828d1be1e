/*
 * Builds the cloud updater's JSON messages and passes them to the base class's Publish inside one
 * shared topic envelope. Each subject carries the id given at construction, which lets a receiver
 * match a push to its request. The download and firmware subjects also remember what they last
 * published and compare new calls with it, while CloudInfo keeps no such state.
 */
#include "subject_info/cloudupdatepushes.h"

namespace {

const QString Topic = QStringLiteral("CLOUD_UPDATER");

QJsonObject Envelope(const QJsonObject& data)
{
    return QJsonObject{{"topic", Topic}, {"data", data}};
}

} // namespace

CloudInfo::CloudInfo(const QString& requestId, QObject* parent) : SubjectInfo(parent), requestId(requestId) {}

void CloudInfo::processPublish(QJsonObject data, bool failed, const QString& message)
{
    // These go in after the caller's members, so a key of the same name is overwritten; "message"
    // is replaced only when the new text is not empty.
    data.insert("command", command);
    data.insert("requestId", requestId);
    data.insert("updateType", "CLOUD_INFO");
    data.insert("failed", failed);
    if (!message.isEmpty())
        data.insert("message", message);
    Publish(Envelope(data));
}

DownloadInfo::DownloadInfo(const QString& downloadId, QObject* parent) : SubjectInfo(parent), downloadId(downloadId) {}

void DownloadInfo::processPublish(const QString& progress, bool complete, bool failed, const QString& message,
                                  bool cancelled)
{
    // A cancellation always goes out: after a published "0" it would otherwise look like a repeat.
    if (progress == lastProgress && complete == lastComplete && !failed && !cancelled)
        return;
    // Failures and cancellations update this state too: after a failed push at "30", an ordinary
    // "30" with the same completion is dropped. lastProgress starts empty, so a first "0" goes out
    // and a second one does not.
    lastComplete = complete;
    lastProgress = progress;
    QJsonObject data{{"command", command},   {"downloadId", downloadId},        {"progress", progress},
                     {"complete", complete}, {"updateType", "DOWNLOAD_STATUS"}, {"failed", failed}};
    if (!message.isEmpty())
        data.insert("message", message);
    if (cancelled)
        data.insert("cancelled", true);
    Publish(Envelope(data));
}

FirmwareUpdateInfo::FirmwareUpdateInfo(const QString& updateId, QObject* parent)
    : SubjectInfo(parent),
      updateId(updateId)
{}

void FirmwareUpdateInfo::processPublish(const QString& progress, const QString& status, bool complete, bool failed,
                                        const QString& message, const QString& deviceId)
{
    // Message and device id are not compared, so a new text alone sends nothing. Two devices
    // failing at the same progress and status both go out, because a failure bypasses the
    // comparison.
    if (progress == lastProgress && complete == lastComplete && status == lastStatus && !failed)
        return;
    lastComplete = complete;
    lastProgress = progress;
    lastStatus = status;
    QJsonObject data{{"command", command}, {"updateId", updateId}, {"progress", progress},
                     {"status", status},   {"complete", complete}, {"updateType", "APPLY_FIRMWARE"},
                     {"failed", failed}};
    if (!message.isEmpty())
        data.insert("message", message);
    if (!deviceId.isEmpty())
        data.insert("deviceId", deviceId);
    Publish(Envelope(data));
}
