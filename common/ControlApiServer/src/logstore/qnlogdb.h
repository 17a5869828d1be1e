#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veyra {

// One row of the event-log table.
struct LogRecord {
    std::string senderGuid;
    int64_t seqNum = 0;
    std::string event;
    std::string category;
    int32_t priority = 0;
    int64_t timeReceived = 0; // milliseconds since 1970 UTC
    std::string qnid;
    std::string deviceType;
    bool isNew = true;
};

// The event-log database: one SQLite file, table LogTbl, the newest 20000 rows kept.
// Every operation of one object runs under its own lock; SQLite failures arrive as SQLite::Exception.
// The operations the control API server needs; listing by key, deleting and marking come with the
// device log store.
class QNLogDB {
public:
    virtual ~QNLogDB() = default;
    virtual int Insert(const LogRecord& record) = 0;
    virtual std::vector<LogRecord> GetAll() = 0;
    virtual std::optional<int64_t> GetMaxSeqNum(const std::string& senderGuid) = 0;
};

// The database of a path, opened (and created when needed) on the first call for that path and
// kept open for the process's lifetime. Throws SQLite::Exception when it cannot be opened.
std::shared_ptr<QNLogDB> OpenLogDatabase(const std::string& path);

} // namespace Veyra
