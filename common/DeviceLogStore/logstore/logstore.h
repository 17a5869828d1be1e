#pragma once

#include "logstore/event.h"
#include "logstore/qnlogdb.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veyra {

class DeviceRecordLookup;

// An entry of the program's own event log; level is a LogLevel code (1 Error .. 5 Audit).
struct LogEntry {
    int level = 0;
    std::string category;
    std::string event;
};

// One log row of a device as the device sends it.
struct DeviceLogEntry {
    std::string deviceGuid;
    uint64_t seqNo = 0;
    int64_t time = 0;      // the device's time stamp, seconds since 1970 UTC
    uint32_t priority = 0; // device priority code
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

    // The item's line of the CSV export, without line end.
    std::string ToCsvRow() const;
};

// The stored-log event's arguments: the row just stored, as the control API sees it.
struct OnLogStoredEventArgs {
    bool isNew = true;
    std::string qnid;
    int64_t timeReceived = 0;
    std::string event;
    int level = 0;
    std::string category;
    std::string deviceType;
    int64_t seqNumber = 0;
    std::string senderGuid;

    StoredLogItem ToItem() const
    {
        return StoredLogItem{isNew, qnid, timeReceived, event, level, category, deviceType, seqNumber, senderGuid};
    }
};

// LogLevel codes and the device priorities they stand for: Error 1 / 3, Warning 2 / 2,
// Information 3 / 1, Debug 4 / 0, Audit 5 / 4; any other level is priority 255. Every priority
// without a level of its own (3, 255, ...) reads back as Error.
int PriorityOfLevel(int level);
int LevelOfPriority(int priority);
// "Error", "Warning", "Information", "Debug", "Audit"; "Unknown" for any other code.
std::string LevelName(int level);

// The device event log as the program sees it: device rows and the program's own entries stored in
// the event-log database, each row really stored announced through the stored-log event. One store
// per program, created by the control API server at start. Database errors never leave the store.
// Storing and the sequence-number queries run one at a time under the store's lock; the stored-log
// event's handlers run on the storing thread while it is held, so a handler must not store or ask
// for sequence numbers itself. Listing, deleting and marking rely on the database's own lock.
class LogStore {
public:
    using StoredEvent = Event<LogStore, OnLogStoredEventArgs>;

    // The store over the database at path (opened, and created, when needed). Own entries carry
    // ownGuid; device rows take their QNID and device type from the repository's record of the
    // sender (not owned; may be null, as may the record: both stay empty then). Throws
    // SQLite::Exception when the database cannot be opened.
    static std::shared_ptr<LogStore> Create(const std::string& databasePath, DeviceRecordLookup* repository,
                                            std::string ownGuid);
    // The same without a protocol bridge: no repository and the empty own GUID.
    static std::shared_ptr<LogStore> Create(const std::string& databasePath);

    virtual ~LogStore() = default;
    virtual void StoreDeviceEntry(const DeviceLogEntry& entry) = 0;
    // Stores one entry of the program itself under the next own sequence number.
    virtual void StoreOwnEntry(const LogEntry& entry) = 0;
    virtual std::optional<int64_t> GetOwnMaxSeqNum() = 0;
    virtual std::optional<int64_t> GetMaxSeqNum(const std::string& senderGuid) = 0;
    // Oldest first; empty on a database failure.
    virtual std::vector<StoredLogItem> GetAll() = 0;
    // The same items, oldest first, handed over at most pageSize at a time, so a caller that
    // converts them as they come never holds every row twice; stops at a database failure.
    virtual void ReadAllPaged(std::size_t pageSize, const std::function<void(std::vector<StoredLogItem>&&)>& page) = 0;
    virtual std::vector<StoredLogItem> Get(const std::vector<LogRecordKey>& keys) = 0;
    virtual void DeleteAll() = 0;
    virtual void Delete(const std::vector<LogRecordKey>& keys) = 0;
    virtual void MarkAllAsRead(bool read) = 0;
    virtual void MarkAsRead(const std::vector<LogRecordKey>& keys, bool read) = 0;

    StoredEvent& OnLogStored() { return *storedEvent; }

protected:
    LogStore() : storedEvent(StoredEvent::Create()) {}

private:
    std::shared_ptr<StoredEvent> storedEvent;
};

} // namespace Veyra
