/*
 * Ties three kinds of work together under one manager lock: match events create, start or pause a
 * logger per device, consumer and pause calls act on those loggers as a group, and downloads
 * borrow a device from its logger for a while. A match event goes from the bridge through
 * HandleMatchStatus to HandleMatchStatusLocked; the subscriptions that Start returns are collected
 * in stopActions, and releasing them stops the loggers. DownloadLogs reserves its devices in
 * `downloading`, runs one task per connected device and ends in FinishDownload, which frees them
 * and starts the loggers that had to wait. Methods ending in Locked, and StartDeferredLoggers,
 * expect the caller to hold the lock.
 */
#include "devicelogs/devicelogmanager.h"

#include "devicelogs/quentadriverevents.h"

#include "bridge/quentadriverinterface.h"
#include "devicelogstore/logstore/devicerecordlookup.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace Veyra {

namespace {

// One DownloadLogs call, shared by its job and device tasks.
struct DownloadJob {
    // One device's share of the job. `live` is null when the device has no logger, and then there
    // is nothing to hold during the download.
    struct Entry {
        std::shared_ptr<DeviceLoggerImpl> live;
        std::shared_ptr<DeviceLogDownloaderImpl> downloader;
        std::string guid;
        std::filesystem::path path;
        int level = 0;
        double progress = 0;
    };
    // Filled before the tasks start and not resized afterwards, so tasks can keep an index or a
    // reference into it without a lock.
    std::vector<Entry> entries;
    ProgressFunction progress;
    // Guards every entry's `progress` and the call of the job's progress function, which device
    // tasks reach from several threads.
    std::mutex progressLock;
    int rowCount = 0;
    CancellationFlag cancel;
    int64_t timeoutSeconds = 0;
};

void DownloadDevice(const std::shared_ptr<DownloadJob>& job, size_t index)
{
    auto& entry = job->entries[index];
    // Holds the live logger for exactly as long as this scope. The destructor also runs when the
    // download throws, so a failed download cannot leave the logger held.
    struct LiveHold {
        std::shared_ptr<DeviceLoggerImpl> live;
        explicit LiveHold(std::shared_ptr<DeviceLoggerImpl> logger) : live(std::move(logger))
        {
            if (live)
                live->PauseForDownload();
        }
        ~LiveHold()
        {
            if (live)
                live->ResumeAfterDownload();
        }
    } hold(entry.live);

    ProgressFunction deviceProgress;
    if (job->progress) {
        // Reports the mean over all entries: with two devices at 0.5 and 1.0 the caller gets 1.5 /
        // 2 = 0.75. The user's function runs while progressLock is held, so its calls never
        // overlap and it must not wait for another device's progress.
        deviceProgress = [job, index](const double value) {
            std::lock_guard<std::mutex> guard(job->progressLock);
            job->entries[index].progress = value;
            double sum = 0;
            for (const auto& each : job->entries)
                sum += each.progress;
            job->progress(std::clamp(sum / static_cast<double>(job->entries.size()), 0.0, 1.0));
        };
    }
    // Blocks this task until the file is done and rethrows the download's error here, which is how
    // it reaches the job's future. The timeout is passed in milliseconds: 30 seconds become 30000.
    entry.downloader
        ->DownloadToFile(job->rowCount, entry.level, entry.path, job->cancel, job->timeoutSeconds * 1000,
                         std::move(deviceProgress))
        .get();
}

} // namespace

std::shared_ptr<DeviceLogManager> DeviceLogManager::GetInstance()
{
    // Initialised once, even when several threads arrive together. The one bridge object serves as
    // logger, event source and device lookup.
    static const std::shared_ptr<DeviceLogManager> instance = [] {
        auto& bridge = quentaDriverInterface::GetInstance();
        return DeviceLogManagerImpl::Create(&bridge, &bridge, &bridge, nullptr);
    }();
    return instance;
}

std::shared_ptr<DeviceLogManagerImpl> DeviceLogManagerImpl::Create(quentaLogger* logger, quentaDriverEvents* events,
                                                                   DeviceRecordLookup* repository,
                                                                   std::shared_ptr<LogStore> store)
{
    std::shared_ptr<DeviceLogManagerImpl> manager(
        new DeviceLogManagerImpl(logger, events, repository, std::move(store)));
    if (events) {
        // The manager owns this subscription, so capturing a shared pointer in the handler would
        // form a cycle and the manager would never be destroyed.
        std::weak_ptr<DeviceLogManagerImpl> weak = manager;
        manager->matchSubscription =
            events->GetMatchStatusEvent().Do([weak](quentaDriverEvents*, const MatchStatusChangedEventArgs& args) {
                if (auto self = weak.lock())
                    self->HandleMatchStatus(args.guid, args.matched);
            });
    }
    return manager;
}

DeviceLogManagerImpl::DeviceLogManagerImpl(quentaLogger* logger, quentaDriverEvents* events,
                                           DeviceRecordLookup* repository, std::shared_ptr<LogStore> store)
    : logger(logger),
      events(events),
      repository(repository),
      store(std::move(store))
{}

// The caller holds the lock. FindLogger must not be used from inside the manager's locked methods,
// because std::mutex is not recursive.
std::shared_ptr<DeviceLoggerImpl> DeviceLogManagerImpl::FindLoggerLocked(const std::string& guid) const
{
    for (const auto& each : loggers) {
        if (each->DeviceGuid() == guid)
            return each;
    }
    return nullptr;
}

std::shared_ptr<DeviceLoggerImpl> DeviceLogManagerImpl::FindLogger(const std::string& guid)
{
    std::lock_guard<std::mutex> guard(lock);
    return FindLoggerLocked(guid);
}

void DeviceLogManagerImpl::HandleMatchStatus(const std::string& guid, bool matched)
{
    std::lock_guard<std::mutex> guard(lock);
    HandleMatchStatusLocked(guid, matched);
}

void DeviceLogManagerImpl::HandleMatchStatusLocked(const std::string& guid, bool matched)
{
    // Without a store a logger cannot be made: the device waits for SetLogStore.
    if (!store) {
        // The set follows the latest state, so a device matched and unmatched again before a store
        // arrives gets no logger.
        if (matched)
            matchedBeforeStore.insert(guid);
        else
            matchedBeforeStore.erase(guid);
        return;
    }
    // A known device keeps its logger across matches. While the manager is paused a new match only
    // pauses it; otherwise a logger that has started resumes and one that never started is started
    // now.
    if (const auto existing = FindLoggerLocked(guid)) {
        if (paused || !matched)
            existing->Pause();
        else if (existing->IsStarted())
            existing->Resume();
        else
            stopActions.push_back(existing->Start());
        return;
    }
    if (!matched)
        return;
    auto created = DeviceLoggerImpl::Create(logger, events, store, guid);
    // Consumer and level go in before Start, so that the first row already meets both.
    created->SetConsumer(consumer);
    created->SetLevel(level);
    loggers.push_back(created);
    // The logger is in the list but not started; Resume finds it there and starts it.
    if (paused)
        return;
    // A device has one log subscription at a time, so starting here would replace the one the
    // download is reading. FinishDownload starts the logger later.
    if (downloading.count(guid))
        deferred.push_back(created);
    else
        stopActions.push_back(created->Start());
}

void DeviceLogManagerImpl::SetLogStore(std::shared_ptr<LogStore> value)
{
    std::lock_guard<std::mutex> guard(lock);
    store = value;
    for (const auto& each : loggers)
        each->SetLogStore(value);
    if (!store)
        return;
    std::set<std::string> waiting;
    // Emptied before the replay, so setting another store later does not handle these devices a
    // second time.
    waiting.swap(matchedBeforeStore);
    for (const auto& guid : waiting)
        HandleMatchStatusLocked(guid, true);
}

void DeviceLogManagerImpl::SetLogLevel(int value)
{
    std::lock_guard<std::mutex> guard(lock);
    // Kept for loggers created later as well as applied to the present ones.
    level = value;
    for (const auto& each : loggers)
        each->SetLevel(value);
}

Subscription DeviceLogManagerImpl::Subscribe(DeviceLogConsumer value)
{
    std::lock_guard<std::mutex> guard(lock);
    consumer = std::move(value);
    // Drops the stop actions of the earlier run first; the loop then fills the list with one new
    // action per logger.
    stopActions.clear();
    for (const auto& each : loggers) {
        each->Stop();
        each->SetConsumer(consumer);
        stopActions.push_back(each->Start());
    }
    std::weak_ptr<DeviceLogManagerImpl> weak = weak_from_this();
    return Subscription([weak] {
        if (auto self = weak.lock()) {
            std::vector<Subscription> released;
            {
                std::lock_guard<std::mutex> guard(self->lock);
                released.swap(self->stopActions);
            }
            // The loggers stop as their actions are released, outside the manager's lock.
        }
    });
}

void DeviceLogManagerImpl::Pause()
{
    std::lock_guard<std::mutex> guard(lock);
    if (paused)
        return;
    paused = true;
    for (const auto& each : loggers)
        each->Pause();
}

void DeviceLogManagerImpl::Resume()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!paused)
        return;
    paused = false;
    for (const auto& each : loggers) {
        // Loggers created during the pause have never been started, so Resume alone would not
        // subscribe them.
        if (!each->IsStarted())
            stopActions.push_back(each->Start());
        each->Resume();
    }
}

void DeviceLogManagerImpl::StartDeferredLoggers()
{
    for (const auto& weak : deferred) {
        if (auto each = weak.lock())
            stopActions.push_back(each->Start());
    }
    deferred.clear();
}

// Runs on the job's thread after its device tasks have ended, and takes the lock itself.
void DeviceLogManagerImpl::FinishDownload(const std::vector<std::string>& guids)
{
    std::lock_guard<std::mutex> guard(lock);
    StartDeferredLoggers();
    for (const auto& guid : guids)
        downloading.erase(guid);
}

std::future<void> DeviceLogManagerImpl::DownloadLogs(std::vector<DeviceLogDownloadRequest> requests, int rowCount,
                                                     CancellationFlag cancel, int64_t timeoutSeconds,
                                                     ProgressFunction progress)
{
    std::lock_guard<std::mutex> guard(lock);
    auto job = std::make_shared<DownloadJob>();
    job->progress = std::move(progress);
    job->rowCount = rowCount;
    job->cancel = std::move(cancel);
    job->timeoutSeconds = timeoutSeconds;
    std::vector<std::string> guids;
    for (const auto& request : requests) {
        // Thrown before anything is added to `downloading` and before any task starts, so a
        // refused call leaves no device reserved.
        if (downloading.count(request.deviceGuid))
            throw std::runtime_error("Device " + request.deviceGuid +
                                     " is currently downloading. Multiple queries running on the same devices "
                                     "are not supported.");
        // A device has one log subscription at a time: listed twice, it is fetched once.
        if (std::find(guids.begin(), guids.end(), request.deviceGuid) != guids.end())
            continue;
        // Devices that are not connected are reserved too, although they get no entry, no file and
        // no share in the progress.
        guids.push_back(request.deviceGuid);
        const auto device = repository ? repository->FindDeviceRecord(request.deviceGuid) : nullptr;
        if (!device || !device->connected || !logger)
            continue;
        quentaLogger* const bridge = logger;
        const std::string guid = request.deviceGuid;
        const int priority = PriorityOfLevel(request.level);
        // Captures copies and the bridge pointer only, so the downloader can open a stream from
        // any mark without touching the manager.
        auto factory = [bridge, guid, priority](int64_t mark) -> std::unique_ptr<Stream<DeviceLogEntry>> {
            return std::make_unique<QNDeviceLogStream>(*bridge, guid, mark, priority);
        };
        DownloadJob::Entry entry;
        entry.live = FindLoggerLocked(guid);
        entry.downloader = DeviceLogDownloaderImpl::Create(std::move(factory), repository, guid);
        entry.guid = guid;
        entry.path = request.path;
        entry.level = request.level;
        job->entries.push_back(std::move(entry));
    }
    downloading.insert(guids.begin(), guids.end());

    auto self = shared_from_this();
    // The task holds the manager alive through `self`. A future from std::async waits in its
    // destructor, so a caller that discards the result blocks until the downloads end.
    return std::async(std::launch::async, [self, job, guids] {
        std::vector<std::future<void>> futures;
        futures.reserve(job->entries.size());
        for (size_t i = 0; i < job->entries.size(); ++i)
            futures.push_back(std::async(std::launch::async, [job, i] { DownloadDevice(job, i); }));
        try {
            WaitAll(futures);
        } catch (...) {
            // Needed on the failure path too: otherwise the devices would stay in `downloading`
            // and each later request for them would be refused.
            self->FinishDownload(guids);
            throw;
        }
        self->FinishDownload(guids);
    });
}

} // namespace Veyra
