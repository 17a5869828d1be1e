#pragma once

#include "subject_info/subjectinfo.h"

#include <QJsonObject>
#include <QString>

// The pushes of the topic "CLOUD_UPDATER", one subject per request: the firmware index request
// ("CLOUD_INFO"), a download ("DOWNLOAD_STATUS") and applying firmware ("APPLY_FIRMWARE"). Made
// and held (shared) by the cloud update handler, which registers the requesting connection.
// Threads: one caller at a time; a publish from a thread other than the processing thread is
// posted there by SubjectInfo::Publish.

class CloudInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit CloudInfo(const QString& requestId, QObject* parent = nullptr);

    // Publishes on every call: the index members (none on failure) with the envelope's own over them.
    void processPublish(QJsonObject data, bool failed, const QString& message);

    const QString& getRequestId() const { return requestId; }

private:
    const QString requestId;
};

// Repeats are dropped: a push leaves when progress or completion changed, or it reports a
// failure or a cancellation (every end reaches the page).
class DownloadInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit DownloadInfo(const QString& downloadId, QObject* parent = nullptr);

    void processPublish(const QString& progress, bool complete, bool failed, const QString& message, bool cancelled);

    const QString& getDownloadId() const { return downloadId; }

private:
    const QString downloadId;
    bool lastComplete = false;
    QString lastProgress;
};

// Repeats are dropped: a push leaves when progress, status or completion changed, or it reports
// a failure. A failure of one device of the list names it ("deviceId").
class FirmwareUpdateInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit FirmwareUpdateInfo(const QString& updateId, QObject* parent = nullptr);

    void processPublish(const QString& progress, const QString& status, bool complete, bool failed,
                        const QString& message, const QString& deviceId = QString());

    const QString& getUpdateId() const { return updateId; }

private:
    const QString updateId;
    bool lastComplete = false;
    QString lastProgress;
    QString lastStatus;
};
