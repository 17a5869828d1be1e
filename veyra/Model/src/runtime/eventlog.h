#pragma once

#include "runtime/logstorage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Veyra {

// The library's persistent log of its own events (short JSON texts with a "priority").
// log may be called from any thread; see EventLog for the rest.
class IEventLog {
public:
    virtual bool log(const std::string& text) = 0;
    // range > 0: from the last record down to number range; range < 0: the -range newest.
    // Records of at least minPriority, oldest first.
    virtual bool getEvents(std::int64_t range, std::uint32_t minPriority, std::vector<std::string>& out) = 0;
    virtual bool clear() = 0;
    virtual std::uint32_t lastSeqNo() = 0;
    virtual bool setMaxEvents(std::uint32_t count) = 0;
    virtual void setMinPriority(std::uint32_t priority) = 0;
    virtual void subscribe(const std::string& name, std::function<void(const std::string&)> callback) = 0;
    virtual void unsubscribe(const std::string& name) = 0;
    virtual ~IEventLog() = default;
};

// Fixed ring of event texts: any number of producers push without a lock, one consumer pops.
// Owned by its EventLog; at most slotCount - 1 events are pending at once.
struct EventRing {
    struct Slot {
        std::unique_ptr<char[]> buffer;
        std::atomic<bool> ready{false};
    };

    EventRing(std::uint32_t slotCount, std::uint32_t slotSize);

    // Any thread. False when the ring is full.
    bool push(const char* text, std::uint32_t length);
    // Consumer only. False when the ring is empty or the next slot is still being filled.
    bool pop(char* out);

    std::uint32_t slotCount;
    std::uint32_t mask;
    std::uint32_t slotSize;
    std::uint32_t readIndex = 0;
    std::atomic<std::uint32_t> writeCounter{0};
    std::atomic<std::uint32_t> fillCount{0};
    std::vector<Slot> slots;
};

// The event log: producers call log from any thread (no lock, no allocation); one worker
// thread numbers and stores the events and calls the subscribers. The other calls lock. The
// storage is first read by the worker as it starts (or by an earlier call), not by the builder.
class EventLog : public IEventLog {
public:
    EventLog(std::unique_ptr<ILogStorage> storage, std::uint32_t slotCount, std::uint32_t slotSize);
    ~EventLog() override;

    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    bool log(const std::string& text) override;
    bool getEvents(std::int64_t range, std::uint32_t minPriority, std::vector<std::string>& out) override;
    bool clear() override;
    std::uint32_t lastSeqNo() override;
    bool setMaxEvents(std::uint32_t count) override;
    void setMinPriority(std::uint32_t priority) override;
    void subscribe(const std::string& name, std::function<void(const std::string&)> callback) override;
    void unsubscribe(const std::string& name) override;

    // Stores every event still queued, then ends the worker; later log calls are refused.
    // The destructor calls it; callable once from any thread but the worker.
    void stop();
    bool isStopping() const { return stopping.load(); }

private:
    struct Subscriber {
        std::string name;
        std::function<void(const std::string&)> callback;
    };

    void run();
    void loadLocked();
    bool store(std::string& text);
    void prune();
    void notifySubscribers(const std::string& record);
    std::string recordKey(std::uint32_t number) const { return recordPrefix + std::to_string(number); }

    EventRing ring;
    std::vector<Subscriber> subscribers;
    std::thread worker;
    std::unique_ptr<ILogStorage> storage;
    const std::string lastNumberKey = "LastSeqNo";
    const std::string recordPrefix = "Event.";
    std::mutex stateLock;
    std::mutex subscriberLock;
    std::atomic<bool> ok{true};
    std::uint32_t slotCount;
    std::uint32_t slotSize;
    std::uint32_t minPriority = 1;
    std::uint32_t lastNumber = 0;
    bool loaded = false; // the storage's last number read (state lock)
    std::uint32_t maxEvents = 1000;
    std::atomic<bool> stopping{false};
    // Bumped after every push and by stop: the worker sleeps on it instead of polling.
    std::atomic<std::uint32_t> wakeups{0};
    std::once_flag stopOnce;
};

// The event log over an SQLite block store (an empty path: "./storage/EventLog.db").
// Owned by the library context; threads as EventLog.
class SqlEventLog : public EventLog {
public:
    SqlEventLog(std::uint32_t slotCount, std::uint32_t slotSize, const std::string& databasePath);
};

} // namespace Veyra
