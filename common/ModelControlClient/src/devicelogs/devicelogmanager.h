#pragma once

#include "devicelogs/devicelogdownload.h"
#include "devicelogs/devicelogger.h"

#include "devicelogstore/logstore/event.h"
#include "modelcontract/interfaces/idevicelogmanager.h"

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace Veyra {

class DeviceRecordLookup;
class quentaDriverEvents;
class quentaLogger;

// Follows the live logs of matched devices (one logger per device ever matched) and runs the
// downloads of device logs into CSV files. The control API server hands it the log store and the
// level at start; the QNLOG handler sets the level, pauses and resumes; the file handler
// downloads. Any thread; every operation runs under the manager's lock.
class DeviceLogManager : public IDeviceLogManager {
public:
    // The process's manager on the process's bridge; it has no store until SetLogStore.
    static std::shared_ptr<DeviceLogManager> GetInstance();

    void SetLogStore(std::shared_ptr<LogStore> store) override = 0;
    void SetLogLevel(int level) override = 0;
    // Restarts every logger with the consumer; releasing the result stops them (the consumer stays).
    virtual Subscription Subscribe(DeviceLogConsumer consumer) = 0;
    void Pause() override = 0;
    void Resume() override = 0;
    // Downloads the connected devices among the requests, each into its file, on worker threads.
    // The future throws an aggregate_exception listing the devices that failed. Throws
    // std::runtime_error at once when a device is being downloaded already.
    virtual std::future<void> DownloadLogs(std::vector<DeviceLogDownloadRequest> requests, int rowCount,
                                           CancellationFlag cancel, int64_t timeoutSeconds,
                                           ProgressFunction progress) = 0;
};

class DeviceLogManagerImpl : public DeviceLogManager, public std::enable_shared_from_this<DeviceLogManagerImpl> {
public:
    // The bridge's facets are not owned and must outlive the manager; store may be empty.
    static std::shared_ptr<DeviceLogManagerImpl> Create(quentaLogger* logger, quentaDriverEvents* events,
                                                        DeviceRecordLookup* repository,
                                                        std::shared_ptr<LogStore> store);

    void SetLogStore(std::shared_ptr<LogStore> store) override;
    void SetLogLevel(int level) override;
    Subscription Subscribe(DeviceLogConsumer consumer) override;
    void Pause() override;
    void Resume() override;
    std::future<void> DownloadLogs(std::vector<DeviceLogDownloadRequest> requests, int rowCount,
                                   CancellationFlag cancel, int64_t timeoutSeconds, ProgressFunction progress) override;

    // A device matched while there is no store gets its logger once a store is set.
    void HandleMatchStatus(const std::string& guid, bool matched);
    // The device's logger, empty when it was never matched.
    std::shared_ptr<DeviceLoggerImpl> FindLogger(const std::string& guid);

private:
    DeviceLogManagerImpl(quentaLogger* logger, quentaDriverEvents* events, DeviceRecordLookup* repository,
                         std::shared_ptr<LogStore> store);
    std::shared_ptr<DeviceLoggerImpl> FindLoggerLocked(const std::string& guid) const;
    void HandleMatchStatusLocked(const std::string& guid, bool matched);
    void StartDeferredLoggers();
    void FinishDownload(const std::vector<std::string>& guids);

    std::mutex lock;
    quentaLogger* const logger;
    quentaDriverEvents* const events;
    DeviceRecordLookup* const repository;
    std::shared_ptr<LogStore> store;
    std::vector<std::shared_ptr<DeviceLoggerImpl>> loggers;
    std::vector<std::weak_ptr<DeviceLoggerImpl>> deferred;
    std::vector<Subscription> stopActions;
    Subscription matchSubscription;
    bool paused = false;
    DeviceLogConsumer consumer;
    int level = 2;
    std::unordered_set<std::string> downloading;
    std::set<std::string> matchedBeforeStore;
};

} // namespace Veyra
