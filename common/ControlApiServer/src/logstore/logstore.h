#pragma once

#include "logstore/event.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veyra {

// An entry of the program's own event log; level is a LogLevel code (1 Error .. 5 Audit).
struct LogEntry {
    int level = 0;
    std::string category;
    std::string event;
};

// A stored row as the control API sees it.
struct StoredLogItem {
    bool isNew = true;
    std::string qnid;
    int64_t timeReceived = 0; // milliseconds since 1970 UTC
    std::string event;
    int level = 0; // LogLevel code
    std::string category;
    std::string deviceType;
    int64_t seqNumber = 0;
    std::string senderGuid;
};

// The stored-log event's arguments: the row just stored.
struct OnLogStoredEventArgs {
    StoredLogItem item;
};

// Device priority codes stored for a LogLevel code, and back.
int PriorityOfLevel(int level);
int LevelOfPriority(int priority);

// The device event log as the program sees it: rows stored in the event-log database and announced
// through the stored-log event. One store per program, created by the control API server at start.
// Store operations run one at a time under the store's lock, on the caller's thread; the event's
// handlers run on the storing thread while that lock is held.
class LogStore {
public:
    using StoredEvent = Event<LogStore, OnLogStoredEventArgs>;

    // Opens (creating when needed) the database at path. Own entries carry the gateway GUID the
    // protocol bridge was configured with, empty while there is none. Throws when the database
    // cannot be opened.
    static std::shared_ptr<LogStore> Create(const std::string& databasePath);

    virtual ~LogStore() = default;
    // Stores one entry of the program itself under the next own sequence number.
    virtual void StoreOwnEntry(const LogEntry& entry) = 0;
    virtual std::optional<int64_t> GetOwnMaxSeqNum() = 0;
    // Every stored item, oldest first; empty on a database failure.
    virtual std::vector<StoredLogItem> GetAll() = 0;

    StoredEvent& OnLogStored() { return *storedEvent; }

protected:
    LogStore() : storedEvent(StoredEvent::Create()) {}

private:
    std::shared_ptr<StoredEvent> storedEvent;
};

} // namespace Veyra
