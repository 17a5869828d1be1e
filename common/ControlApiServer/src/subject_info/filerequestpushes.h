#pragma once

#include "subject_info/subjectinfo.h"

#include <QString>

#include <cstdint>
#include <vector>

// The file topic's answers that come later, one subject per request: a web file's size
// ("FILE_SIZE"), the venues the devices hold ("FETCH_REMOTE_SAVES") and a device-log download's
// progress and end ("DOWNLOAD_EVENT_LOGS_UPDATE"). Each push is {"topic": "FILE_MANAGEMENT",
// "data": {"command": "publish", "updateType", "requestId", ...}}, "message" only when not empty.
// Made by the file management handler for the request and shared with the work that answers it;
// the requesting connection is registered. Message-processing thread (a publish from another
// thread is posted there by the base).

// One venue save a device holds, from its manifest.
struct RemoteManifestEntry {
    std::int64_t timestamp = 0;
    QString name;
    QString fileVersion;
    QString guid; // the device that holds it
};

// What a fetch of the devices' saves found: the newest save (its venue unpacked under venuePath)
// and every manifest read.
struct RemoteSaveResult {
    QString venuePath;
    std::int64_t timestamp = 0;
    QString name;
    QString fileVersion;
    QString guid;
    std::vector<RemoteManifestEntry> manifests;
};

class FileSizeInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit FileSizeInfo(const QString& requestId, QObject* parent = nullptr);

    void processPublish(std::int64_t size, bool failed, const QString& message);

    const QString& getRequestId() const { return requestId; }

private:
    const QString requestId;
};

class FetchRemoteSaveInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit FetchRemoteSaveInfo(const QString& requestId, QObject* parent = nullptr);

    void processPublish(const RemoteSaveResult& result, const QString& message);

    const QString& getRequestId() const { return requestId; }

private:
    const QString requestId;
};

class LogDownloadInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit LogDownloadInfo(const QString& requestId, QObject* parent = nullptr);

    void processPublish(bool failed, bool canceled, bool complete, double progress, const QString& message);

    const QString& getRequestId() const { return requestId; }

private:
    const QString requestId;
};
