/*
 * Stores the program's own log entries through the shared database object and announces each
 * stored row. An entry gets the next own sequence number, becomes a LogRecord with the level
 * translated to a priority code, and is raised as a StoredLogItem with the level translated back.
 * Database failures after construction are swallowed here and show only as a missing event, an
 * empty list or nullopt.
 */
#include "logstore/logstore.h"

#include "logstore/qnlogdb.h"

#include <chrono>
#include <exception>
#include <mutex>

namespace Veyra {

namespace {

int64_t NowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

StoredLogItem ItemOf(const LogRecord& row)
{
    // Positional: the order must follow the fields of StoredLogItem.
    return StoredLogItem{row.isNew,    row.qnid,       row.timeReceived, row.event,     LevelOfPriority(row.priority),
                         row.category, row.deviceType, row.seqNum,       row.senderGuid};
}

class LogStoreImpl : public LogStore {
public:
    LogStoreImpl(std::shared_ptr<QNLogDB> db, std::string ownGuid) : db(std::move(db)), ownGuid(std::move(ownGuid))
    {
        // Numbering resumes after the highest stored number, so an empty table makes the first
        // entry 1. Restarting lower would collide with the unique index on sender and number.
        ownSeqNo = this->db->GetMaxSeqNum(this->ownGuid).value_or(0);
    }

    void StoreOwnEntry(const LogEntry& entry) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Advanced before the insert, so a failed insert leaves a gap and its number is not used
        // again.
        ++ownSeqNo;
        LogRecord row;
        row.senderGuid = ownGuid;
        row.seqNum = ownSeqNo;
        row.event = entry.event;
        row.category = entry.category;
        row.priority = PriorityOfLevel(entry.level);
        row.timeReceived = NowMilliseconds();
        row.qnid = "Malvent";
        row.isNew = true;
        int inserted = 0;
        try {
            inserted = db->Insert(row);
        } catch (const std::exception&) {
            inserted = 0;
        }
        // Handlers run with the store's lock held and must not call StoreOwnEntry or
        // GetOwnMaxSeqNum on this thread.
        if (inserted > 0)
            OnLogStored().Raise(this, OnLogStoredEventArgs{ItemOf(row)});
    }

    std::optional<int64_t> GetOwnMaxSeqNum() override
    {
        std::lock_guard<std::mutex> guard(lock);
        try {
            // Asks the database, not ownSeqNo, which is ahead after a failed insert; nullopt means
            // no own row or a failure.
            return db->GetMaxSeqNum(ownGuid);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::vector<StoredLogItem> GetAll() override
    {
        std::vector<StoredLogItem> items;
        try {
            for (const auto& row : db->GetAll())
                items.push_back(ItemOf(row));
        } catch (const std::exception&) {
            items.clear();
        }
        return items;
    }

private:
    std::mutex lock;
    std::shared_ptr<QNLogDB> db;
    const std::string ownGuid;
    int64_t ownSeqNo = 0;
};

} // namespace

int PriorityOfLevel(int level)
{
    switch (level) {
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 1;
    case 4:
        return 0;
    case 5:
        return 4;
    default:
        return 255;
    }
}

// Inverse of PriorityOfLevel for levels 1 to 5. Level 1 is stored as 3 and returns through the
// default; an unknown level such as 9 is stored as 255 and also comes back as 1.
int LevelOfPriority(int priority)
{
    switch (priority) {
    case 0:
        return 4;
    case 1:
        return 3;
    case 2:
        return 2;
    case 4:
        return 5;
    default:
        return 1;
    }
}

std::shared_ptr<LogStore> LogStore::Create(const std::string& databasePath)
{
    // The protocol bridge that knows the gateway GUID is not part of the program yet: own entries
    // are stored under the empty GUID, as they are before the bridge has a configuration.
    return std::make_shared<LogStoreImpl>(OpenLogDatabase(databasePath), std::string());
}

} // namespace Veyra
