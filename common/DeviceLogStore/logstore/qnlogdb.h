#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veyra {

// One row of the event-log table, in the column order of every listing.
struct LogRecord {
    std::string senderGuid;
    int64_t seqNum = 0;
    std::string event;
    std::string category;
    int32_t priority = 0;     // device priority code
    int64_t timeReceived = 0; // milliseconds since 1970 UTC
    std::string qnid;
    std::string deviceType;
    bool isNew = true;
};

// Selects one row: a sender's sequence number is unique in the table.
struct LogRecordKey {
    std::string senderGuid;
    int64_t seqNum = 0;
};

// The event-log database: one SQLite file, table LogTbl, unique on (sender GUID, sequence number),
// pruned to the newest 20000 rows once it passes 20100. A row's texts are bounded (the event cut
// at 2048 bytes with " [...]", the other texts at 256; a longer sender GUID is refused), so the
// file is bounded in bytes too; clearing it gives its space back. Every operation of one object runs under
// its lock, so any thread may call it; SQLite failures arrive as SQLite::Exception.
class QNLogDB {
public:
    virtual ~QNLogDB() = default;
    // Each row is its own transaction; returns the rows inserted (1, or 0 when refused).
    virtual int Insert(const LogRecord& record) = 0;
    // Inserts one at a time and stops at the first failure (the earlier rows stay).
    virtual unsigned InsertMany(const std::vector<LogRecord>& records) = 0;
    virtual void Delete(const std::vector<LogRecordKey>& keys) = 0;
    virtual void DeleteAll() = 0;
    virtual std::vector<LogRecord> GetAll() = 0;
    // Every row in insertion order, handed over at most pageSize (at least 1) at a time; the lock is
    // taken per page, so other calls run between pages.
    virtual void ReadPages(std::size_t pageSize, const std::function<void(std::vector<LogRecord>&&)>& page) = 0;
    // The rows of the keys that exist, in insertion order, each once.
    virtual std::vector<LogRecord> Get(const std::vector<LogRecordKey>& keys) = 0;
    virtual std::optional<int64_t> GetMaxSeqNum(const std::string& senderGuid) = 0;
    virtual void MarkAsRead(const std::vector<LogRecordKey>& keys, bool read) = 0;
    virtual void MarkAllAsRead(bool read) = 0;
};

// The database of a path (compared byte by byte), opened and created when needed on the first call
// for that path and kept open for the process's lifetime. Throws SQLite::Exception when it cannot
// be opened; nothing is kept then, so a later call tries again.
std::shared_ptr<QNLogDB> OpenLogDatabase(const std::string& path);

} // namespace Veyra
