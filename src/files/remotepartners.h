#pragma once

#include "fileinfo.h"

#include "controlapi/subject_info/filerequestpushes.h"
#include "devicelogstore/logstore/qnlogdb.h"
#include "modelcontract/interfaces/deviceinfo.h"

#include <QMetaObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

class QNetworkReply;
class QNetworkRequest;

// The partners behind the file topic's later answers, each handed to the file management handler
// at start-up (none owned by it except where a shared pointer says so). A command whose partner is
// missing answers 501.

// What GET_REMOTE_FILE_SIZE needs of the program's shared network access manager: HEAD requests
// and the end of every reply it handles, whoever asked. Implemented over the cloud update's
// manager. Threads: connect, head and abortAllAndClearCache from any thread; the handlers run on
// the manager's thread the moment it reports a reply.
class IHeadRequestNetwork {
public:
    using ReplyHandler = std::function<void(QNetworkReply* reply)>;

    virtual ~IHeadRequestNetwork() = default;
    virtual QMetaObject::Connection connectFinished(ReplyHandler handler) = 0;
    virtual QMetaObject::Connection connectError(ReplyHandler handler) = 0;
    // An HEAD request for the request's address, sent a little later on the manager's thread.
    virtual void head(const QNetworkRequest& request) = 0;
    virtual void abortAllAndClearCache() = 0;
};

// What FETCH_REMOTE_SAVES needs of the device save coordinator. The completion is called once,
// on any thread; at once, inside the call, when there is no device to ask.
class IRemoteSaveFetcher {
public:
    using Completion = std::function<void(RemoteSaveResult result, QString message)>;

    virtual ~IRemoteSaveFetcher() = default;
    virtual void FetchManifests(Completion completion) = 0;
};

// What SAVE_EVENT_LOG_TO_FILE needs of the save supervisor, which implements it: the event-log store's rows (all, or
// those the keys name) as CSV, saved where the user chooses from the record's suggestion. The
// record then names the written file; the error record carries the outcome (304 when cancelled).
// Message-processing thread.
class IEventLogSaver {
public:
    virtual ~IEventLogSaver() = default;
    // Through the save dialog: the chosen rows as CSV to the file the user picks.
    virtual void SaveEventLog(FileInfo& info, FileSystemError& error, bool all,
                              const std::vector<Veyra::LogRecordKey>& keys) = 0;
    // The same to the file the record names, once a dialog shown apart has chosen it.
    virtual void WriteEventLog(FileInfo& info, FileSystemError& error, bool all,
                               const std::vector<Veyra::LogRecordKey>& keys) = 0;
};

// The cancelled flag of one device-log download: false at first, set once, never reset. The
// download threads read the flag itself.
class CancellationToken {
public:
    void Cancel() { flag->exchange(true); }
    bool IsCancelled() const { return flag->load(); }
    const std::shared_ptr<std::atomic<bool>>& Flag() const { return flag; }

private:
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

// Holds the token of one download; the handler keeps the latest download's source.
class CancellationTokenSource {
public:
    const std::shared_ptr<CancellationToken>& Token() const { return token; }
    void Cancel() { token->Cancel(); }

private:
    std::shared_ptr<CancellationToken> token = std::make_shared<CancellationToken>();
};

// The order for one device of a download.
struct DeviceLogDownloadItem {
    std::string deviceGuid;
    std::filesystem::path destination;
    int levelCode = 4;
};

// What DOWNLOAD_EVENT_LOGS needs of the model client: a discovered device's record, and the
// download of devices' logs into CSV files (each written under a temporary name until complete).
// Any thread; held shared by the handler and every running download.
class IDeviceLogDownloads {
public:
    virtual ~IDeviceLogDownloads() = default;
    // False when no discovered device has the GUID.
    virtual bool GetNetDeviceInfo(const std::string& guid, Veyra::CNetDeviceInfo& info) = 0;
    // The future throws the devices that failed, one line each; the call throws at once when a
    // device is being downloaded already.
    virtual std::future<void> DownloadLogs(std::vector<DeviceLogDownloadItem> items, int rowCount,
                                           std::shared_ptr<std::atomic<bool>> cancel, std::int64_t timeoutSeconds,
                                           std::function<void(double)> progress) = 0;
};
