#pragma once

#include "devicelogs/quentalogger.h"

#include "devicelogstore/logstore/event.h"
#include "devicelogstore/logstore/logstore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace Veyra {

class quentaDriverEvents;

// What a consumer of live device logs receives: the entry stored, or the text of the error raised
// while storing it.
using DeviceLogMessage = std::variant<DeviceLogEntry, std::string>;
using DeviceLogConsumer = std::function<void(const DeviceLogMessage&)>;

// The live log subscription of one device: rows arrive from the bridge, are stored and handed to
// the consumer. Owned (shared) by the device log manager; every operation takes the logger's lock
// for its whole run, and subscribing and releasing take the bridge's lock inside it. Rows (driver
// thread) take it only to note the mark, and are stored and consumed outside it.
class DeviceLoggerImpl : public std::enable_shared_from_this<DeviceLoggerImpl> {
public:
    enum State { Running = 0, Waiting = 1, Paused = 2, Stopped = 3 };

    // Throws std::invalid_argument when the logger, the events or the store is missing.
    static std::shared_ptr<DeviceLoggerImpl> Create(quentaLogger* logger, quentaDriverEvents* events,
                                                    std::shared_ptr<LogStore> store, std::string deviceGuid);

    // Subscribes the log and the device's status events; releasing the result stops the logger.
    // Does nothing while running or held by a download.
    Subscription Start();
    void Stop();
    // The user's pause: rows the device logs meanwhile are never fetched.
    void Pause();
    // A download's hold: the mark stays, so the rows logged meanwhile come after it.
    void PauseForDownload();
    void Resume();
    void ResumeAfterDownload();
    void SetConsumer(DeviceLogConsumer consumer);
    void SetLogStore(std::shared_ptr<LogStore> store);
    void SetLevel(int level);
    void HandleRow(uint64_t seqNo, int64_t time, uint32_t priority, const std::string& category,
                   const std::string& event);
    void HandleDeviceStatus(const std::string& guid, bool up);

    State GetState() const { return static_cast<State>(state.load()); }
    int GetPriority() const { return priority.load(); }
    bool IsStarted();
    const std::string& DeviceGuid() const { return deviceGuid; }

private:
    DeviceLoggerImpl(quentaLogger* logger, quentaDriverEvents* events, std::shared_ptr<LogStore> store,
                     std::string deviceGuid);
    void SubscribeLog();
    void ReleaseLog();
    void StopLocked();

    quentaLogger* const logger;
    quentaDriverEvents* const events;
    std::shared_ptr<LogStore> store;
    const std::string deviceGuid;
    std::atomic<int> state{Stopped};
    bool downloading = false;
    std::atomic<int> priority{2};
    DeviceLogConsumer consumer;
    std::optional<std::weak_ptr<Subscription>> logHandle;
    std::optional<Subscription> connectionSubscription;
    std::optional<Subscription> onlineSubscription;
    int64_t mark = 0;
    bool started = false;
    LogRowCallback rowCallback;
    std::mutex lock;
};

} // namespace Veyra
