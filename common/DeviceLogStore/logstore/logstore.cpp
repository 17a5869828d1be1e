/*
 * Stores log rows in the event-log database and announces the ones really inserted. A device entry
 * gets its name and model from the repository, an own entry the fixed QNID and the next number of
 * an in-memory counter; both then go through InsertAndAnnounce under the store's lock. Listing,
 * deleting and marking pass to the database object and keep its exceptions from the caller. The
 * database holds device priorities while callers see levels, so the two are translated on the way
 * in and out.
 */
#include "logstore/logstore.h"

#include "logstore/devicerecordlookup.h"
#include "logstore/logcsv.h"

#include <exception>
#include <mutex>

namespace Veyra {

namespace {

// The program's own rows carry this QNID and no device type.
constexpr const char* OwnQnid = "Malvent";

// The braces fill the members by position, so this order must follow the declaration of
// StoredLogItem; two swapped strings would still compile.
StoredLogItem ItemOf(const LogRecord& row)
{
    return StoredLogItem{row.isNew,    row.qnid,       row.timeReceived, row.event,     LevelOfPriority(row.priority),
                         row.category, row.deviceType, row.seqNum,       row.senderGuid};
}

OnLogStoredEventArgs ArgsOf(const LogRecord& row)
{
    return OnLogStoredEventArgs{
        row.isNew,    row.qnid,       row.timeReceived, row.event,     LevelOfPriority(row.priority),
        row.category, row.deviceType, row.seqNum,       row.senderGuid};
}

std::vector<StoredLogItem> ItemsOf(const std::vector<LogRecord>& rows)
{
    std::vector<StoredLogItem> items;
    items.reserve(rows.size());
    for (const auto& row : rows)
        items.push_back(ItemOf(row));
    return items;
}

class LogStoreImpl : public LogStore {
public:
    LogStoreImpl(DeviceRecordLookup* repository, std::shared_ptr<QNLogDB> db, std::string ownGuid)
        : repository(repository),
          db(std::move(db)),
          ownGuid(std::move(ownGuid))
    {
        // The parameters are moved from by now, so this-> is needed to reach the members. Own
        // numbering goes on from the highest number stored under ownGuid: after 41 the first own
        // entry gets 42, with none stored it gets 1.
        ownSeqNo = this->db->GetMaxSeqNum(this->ownGuid).value_or(0);
    }

    void StoreDeviceEntry(const DeviceLogEntry& entry) override
    {
        std::lock_guard<std::mutex> guard(lock);
        LogRecord row;
        row.senderGuid = entry.deviceGuid;
        row.seqNum = static_cast<int64_t>(entry.seqNo);
        row.event = entry.event;
        row.category = entry.category;
        row.priority = static_cast<int32_t>(entry.priority);
        row.timeReceived = NowMilliseconds();
        // A sender the bridge does not (or no longer) know is kept, with an empty QNID and type.
        if (const auto device = repository ? repository->FindDeviceRecord(entry.deviceGuid) : nullptr) {
            row.qnid = device->name;
            row.deviceType = device->model;
        }
        row.isNew = true;
        InsertAndAnnounce(row);
    }

    void StoreOwnEntry(const LogEntry& entry) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Not taken back when the row is refused, so a failed insert leaves a gap in the numbers.
        ++ownSeqNo;
        LogRecord row;
        row.senderGuid = ownGuid;
        row.seqNum = ownSeqNo;
        row.event = entry.event;
        row.category = entry.category;
        row.priority = PriorityOfLevel(entry.level);
        row.timeReceived = NowMilliseconds();
        row.qnid = OwnQnid;
        row.isNew = true;
        InsertAndAnnounce(row);
    }

    // Asks the database rather than ownSeqNo, so it is empty once no own rows are left, although
    // the counter goes on. GetMaxSeqNum takes the mutex, which is not recursive, so it must not be
    // locked here.
    std::optional<int64_t> GetOwnMaxSeqNum() override { return GetMaxSeqNum(ownGuid); }

    std::optional<int64_t> GetMaxSeqNum(const std::string& senderGuid) override
    {
        std::lock_guard<std::mutex> guard(lock);
        try {
            return db->GetMaxSeqNum(senderGuid);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::vector<StoredLogItem> GetAll() override
    {
        try {
            return ItemsOf(db->GetAll());
        } catch (const std::exception&) {
            return {};
        }
    }

    void ReadAllPaged(std::size_t pageSize, const std::function<void(std::vector<StoredLogItem>&&)>& page) override
    {
        // The try also covers the caller's page function: a std::exception thrown there ends the
        // listing just as quietly.
        try {
            db->ReadPages(pageSize, [&](std::vector<LogRecord>&& rows) { page(ItemsOf(rows)); });
        } catch (const std::exception&) {
            // the items handed over so far stand
        }
    }

    std::vector<StoredLogItem> Get(const std::vector<LogRecordKey>& keys) override
    {
        try {
            return ItemsOf(db->Get(keys));
        } catch (const std::exception&) {
            return {};
        }
    }

    void DeleteAll() override
    {
        try {
            db->DeleteAll();
        } catch (const std::exception&) {}
    }

    void Delete(const std::vector<LogRecordKey>& keys) override
    {
        try {
            db->Delete(keys);
        } catch (const std::exception&) {}
    }

    void MarkAllAsRead(bool read) override
    {
        try {
            db->MarkAllAsRead(read);
        } catch (const std::exception&) {}
    }

    void MarkAsRead(const std::vector<LogRecordKey>& keys, bool read) override
    {
        try {
            db->MarkAsRead(keys, read);
        } catch (const std::exception&) {}
    }

private:
    // Runs with the store's lock held. A refused row (a key stored before, a database failure)
    // stores nothing and announces nothing; a handler's exception leaves to the storing thread.
    void InsertAndAnnounce(const LogRecord& row)
    {
        int inserted = 0;
        try {
            inserted = db->Insert(row);
        } catch (const std::exception&) {
            inserted = 0;
        }
        if (inserted > 0)
            OnLogStored().Raise(this, ArgsOf(row));
    }

    // Held from the numbering to the end of the announcement, so handlers hear of rows in the
    // order in which this store inserted them.
    std::mutex lock;
    DeviceRecordLookup* const repository;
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
        // An unknown level does not survive the way back: level 9 is stored as 255, which
        // LevelOfPriority turns into 1.
        return 255;
    }
}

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

std::string LevelName(int level)
{
    switch (level) {
    case 1:
        return "Error";
    case 2:
        return "Warning";
    case 3:
        return "Information";
    case 4:
        return "Debug";
    case 5:
        return "Audit";
    default:
        return "Unknown";
    }
}

std::string StoredLogItem::ToCsvRow() const
{
    // The column order must match LogCsvHeader. Time, level name and number hold no commas or
    // quotes and go in as they are. An own entry may give Malvent,2024-03-05
    // 14:07:09,"Started",Information,System,,42 with the device type left empty.
    std::string row = CsvTextField(qnid);
    row += ',';
    row += FormatLogTime(timeReceived);
    row += ',';
    row += QuoteCsvField(event);
    row += ',';
    row += LevelName(level);
    row += ',';
    row += CsvTextField(category);
    row += ',';
    row += CsvTextField(deviceType);
    row += ',';
    row += std::to_string(seqNumber);
    return row;
}

std::shared_ptr<LogStore> LogStore::Create(const std::string& databasePath, DeviceRecordLookup* repository,
                                           std::string ownGuid)
{
    // Stores created over the same path share one database object, but each has its own lock,
    // counter and event, so a row stored through one is not announced by the other.
    return std::make_shared<LogStoreImpl>(repository, OpenLogDatabase(databasePath), std::move(ownGuid));
}

std::shared_ptr<LogStore> LogStore::Create(const std::string& databasePath)
{
    return Create(databasePath, nullptr, std::string());
}

} // namespace Veyra
