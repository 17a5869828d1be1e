#include "devicelogs/devicelogger.h"

#include "devicelogs/quentadriverevents.h"

#include <exception>
#include <stdexcept>

namespace Veyra {

std::shared_ptr<DeviceLoggerImpl> DeviceLoggerImpl::Create(quentaLogger* logger, quentaDriverEvents* events,
                                                           std::shared_ptr<LogStore> store, std::string deviceGuid)
{
    if (!logger)
        throw std::invalid_argument("QNLogger must be set");
    if (!events)
        throw std::invalid_argument("QNEvents must be set");
    if (!store)
        throw std::invalid_argument("LogStore must be set");
    std::shared_ptr<DeviceLoggerImpl> created(
        new DeviceLoggerImpl(logger, events, std::move(store), std::move(deviceGuid)));
    // Rows reach the logger only while it exists.
    std::weak_ptr<DeviceLoggerImpl> weak = created;
    created->rowCallback = [weak](const uint64_t& seqNo, const int64_t& time, const uint32_t& priority,
                                  const std::string& category, const std::string& event) {
        if (auto self = weak.lock())
            self->HandleRow(seqNo, time, priority, category, event);
    };
    return created;
}

DeviceLoggerImpl::DeviceLoggerImpl(quentaLogger* logger, quentaDriverEvents* events, std::shared_ptr<LogStore> store,
                                   std::string deviceGuid)
    : logger(logger),
      events(events),
      store(std::move(store)),
      deviceGuid(std::move(deviceGuid))
{}

void DeviceLoggerImpl::SubscribeLog()
{
    logHandle = logger->OnLog(deviceGuid, mark, priority.load(), rowCallback);
}

void DeviceLoggerImpl::ReleaseLog()
{
    if (logHandle) {
        if (auto handle = logHandle->lock())
            handle->Unsubscribe();
    }
}

Subscription DeviceLoggerImpl::Start()
{
    std::lock_guard<std::mutex> guard(lock);
    if (state == Running || downloading)
        return Subscription();
    state = Running;
    started = true;
    ReleaseLog();
    SubscribeLog();
    std::weak_ptr<DeviceLoggerImpl> weak = weak_from_this();
    connectionSubscription = events->GetConnectionStatusEvent().Do(
        [weak](quentaDriverEvents*, const ConnectionStatusChangedEventArgs& args) {
            if (auto self = weak.lock())
                self->HandleDeviceStatus(args.guid, args.connected);
        });
    onlineSubscription =
        events->GetOnlineStatusEvent().Do([weak](quentaDriverEvents*, const OnlineStatusChangedEventArgs& args) {
            if (auto self = weak.lock())
                self->HandleDeviceStatus(args.guid, args.online);
        });
    return Subscription([weak] {
        if (auto self = weak.lock()) {
            std::lock_guard<std::mutex> guard(self->lock);
            self->StopLocked();
            self->started = false;
        }
    });
}

void DeviceLoggerImpl::Stop()
{
    std::lock_guard<std::mutex> guard(lock);
    StopLocked();
}

void DeviceLoggerImpl::StopLocked()
{
    if (state == Stopped)
        return;
    state = Stopped;
    ReleaseLog();
    logHandle.reset();
    connectionSubscription.reset();
    onlineSubscription.reset();
    consumer = nullptr;
}

void DeviceLoggerImpl::Pause()
{
    std::lock_guard<std::mutex> guard(lock);
    if ((state == Running || state == Waiting) && !downloading) {
        state = Paused;
        mark = 0;
        ReleaseLog();
    }
}

void DeviceLoggerImpl::PauseForDownload()
{
    std::lock_guard<std::mutex> guard(lock);
    if ((state == Running || state == Waiting) && !downloading) {
        state = Paused;
        downloading = true;
        ReleaseLog();
    }
}

void DeviceLoggerImpl::Resume()
{
    std::lock_guard<std::mutex> guard(lock);
    if ((state == Waiting || state == Paused) && !downloading) {
        state = Running;
        SubscribeLog();
    }
}

void DeviceLoggerImpl::ResumeAfterDownload()
{
    std::lock_guard<std::mutex> guard(lock);
    // Only the download's own hold ends here: a logger the user paused stays paused.
    if ((state == Waiting || state == Paused) && downloading) {
        state = Running;
        downloading = false;
        SubscribeLog();
    }
}

void DeviceLoggerImpl::SetConsumer(DeviceLogConsumer value)
{
    std::lock_guard<std::mutex> guard(lock);
    consumer = std::move(value);
}

void DeviceLoggerImpl::SetLogStore(std::shared_ptr<LogStore> value)
{
    std::lock_guard<std::mutex> guard(lock);
    store = std::move(value);
}

void DeviceLoggerImpl::SetLevel(int level)
{
    std::lock_guard<std::mutex> guard(lock);
    priority = PriorityOfLevel(level);
    if (state == Running) {
        ReleaseLog();
        SubscribeLog();
    }
}

bool DeviceLoggerImpl::IsStarted()
{
    std::lock_guard<std::mutex> guard(lock);
    return started;
}

void DeviceLoggerImpl::HandleRow(uint64_t seqNo, int64_t time, uint32_t rowPriority, const std::string& category,
                                 const std::string& event)
{
    // Rows come one at a time on the driver's thread. They are stored and consumed outside the
    // logger's lock: storing reads the bridge's device records, and the bridge raises its status
    // events (whose handlers take this lock) while it holds its own.
    std::shared_ptr<LogStore> target;
    DeviceLogConsumer receiver;
    {
        std::lock_guard<std::mutex> guard(lock);
        mark = static_cast<int64_t>(seqNo);
        target = store;
        receiver = consumer;
    }
    DeviceLogEntry entry{deviceGuid, seqNo, time, rowPriority, category, event};
    DeviceLogMessage message = entry;
    try {
        if (target)
            target->StoreDeviceEntry(entry);
    } catch (const std::exception& failure) {
        message = std::string(failure.what());
    }
    if (receiver)
        receiver(message);
}

void DeviceLoggerImpl::HandleDeviceStatus(const std::string& guid, bool up)
{
    if (guid != deviceGuid)
        return;
    std::lock_guard<std::mutex> guard(lock);
    if (!up && state == Running) {
        state = Waiting;
        ReleaseLog();
    } else if (up && state == Waiting) {
        state = Running;
        SubscribeLog();
    }
}

} // namespace Veyra
