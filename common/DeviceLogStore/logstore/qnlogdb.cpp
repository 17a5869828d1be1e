/*
 * Keeps the log rows in one SQLite table and bounds its size by cutting long texts and pruning the
 * oldest rows after inserts. OpenLogDatabase hands out one QNLogDBImpl per path, whose mutex
 * serializes the use of its connection. Sender GUID and sequence number identify a row, while the
 * automatic id gives the insertion order on which listing, paging and pruning rely. Reads put the
 * shared column list in front of a query tail, and ReadRecord picks the values by position.
 * Inserts and keyed changes run in transactions that roll back unless committed.
 */
#include "logstore/qnlogdb.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace Veyra {

namespace {

// The table holds at most this many rows after an insert; a prune brings it back to 20000 (the
// prune statement's offset).
constexpr int64_t PruneAbove = 20100;
// Keys listed in one statement at most.
constexpr int MaxKeysPerStatement = 500;
// What one row may hold, so that the table's rows bound its bytes too: the event text is cut
// (with a marker), the short texts are cut, and a row whose sender GUID is longer is refused.
constexpr std::size_t MaxEventBytes = 2048;
constexpr std::size_t MaxShortTextBytes = 256;
constexpr const char* CutMarker = " [...]";

// The text cut to at most `limit` bytes, never inside a UTF-8 sequence, marked when cut.
std::string Cut(const std::string& text, std::size_t limit, const char* marker = "")
{
    if (text.size() <= limit)
        return text;
    // The marker counts towards the limit, which must therefore not be smaller than the marker's
    // length.
    const std::size_t room = limit - std::char_traits<char>::length(marker);
    // text[end] is the first byte left out. If it is a continuation byte, end moves back to the
    // first byte of that character, which is then dropped whole. For a 3000-byte event the 6-byte
    // marker leaves room for 2042; with a three-byte character at 2041 to 2043, end becomes 2041
    // and the result has 2047 bytes.
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + marker;
}

constexpr const char* CreateTable = "\n    CREATE TABLE IF NOT EXISTS LogTbl ("
                                    "\n    id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                    "\n    senderguid TEXT,"
                                    "\n    seqnum NUMERIC,"
                                    "\n    event TEXT,"
                                    "\n    category NUMERIC,"
                                    "\n    priority NUMERIC,"
                                    "\n    timerecv DATETIME,"
                                    "\n    qnid TEXT,"
                                    "\n    devtype TEXT,"
                                    "\n    isnew BOOLEAN DEFAULT TRUE"
                                    "\n    );";
// Makes the pair the row's key: inserting a pair that is already stored fails with an exception
// instead of adding a second row.
constexpr const char* CreateIndex = "\n    CREATE UNIQUE INDEX IF NOT EXISTS devidx"
                                    "\n    ON LogTbl(senderguid, seqnum);";
constexpr const char* CountRows = "SELECT COUNT(id) FROM LogTbl;";
constexpr const char* InsertRow =
    "\n    INSERT INTO LogTbl (senderguid, seqnum, event, category, priority, timerecv, qnid, devtype, isnew)"
    "\n    VALUES (:senderguid, :seqnum, :event, :category, :priority, :timerecv, :qnid, :devtype, :isnew)";
// Counted from the newest, 20000 rows are skipped and the rest deleted; at 20101 rows that is 101.
// LIMIT -1 means no limit and is there because SQLite takes OFFSET only after a LIMIT.
constexpr const char* PruneRows = "\n    DELETE FROM LogTbl"
                                  "\n    WHERE ROWID IN"
                                  "\n    (SELECT ROWID FROM LogTbl ORDER BY ROWID DESC LIMIT -1 OFFSET 20000);";
constexpr const char* DeleteRow = "\n    DELETE FROM LogTbl"
                                  "\n    WHERE senderguid = :senderguid"
                                  "\n    AND seqnum = :seqno";
constexpr const char* DeleteRows = "\n    DELETE FROM LogTbl;";
// ReadRecord reads these by position, 0 to 8, so a change here needs the same change there. A
// query that needs the id appends it as column 9.
constexpr const char* Columns =
    "\n    SELECT senderguid, seqnum, event, category, priority, timerecv, qnid, devtype, isnew";
constexpr const char* ListAll = "\n    FROM LogTbl"
                                "\n    ORDER BY id;";
constexpr const char* ListPage = "\n    FROM LogTbl"
                                 "\n    WHERE id > :after"
                                 "\n    ORDER BY id"
                                 "\n    LIMIT :limit;";
constexpr const char* ListKeysHead = "\n    FROM LogTbl"
                                     "\n    WHERE (senderguid, seqnum) IN (";
constexpr const char* ListKeysTail = "\n    )"
                                     "\n    ORDER BY id;";
constexpr const char* MaxSeqNum = "\n    SELECT MAX(seqnum)"
                                  "\n    FROM LogTbl"
                                  "\n    WHERE senderguid = :senderguid;";
constexpr const char* MarkRow = "\n    UPDATE LogTbl"
                                "\n    SET isnew = :unread"
                                "\n    WHERE senderguid = :senderguid"
                                "\n    AND seqnum = :seqnum;";
constexpr const char* MarkRows = "\n    UPDATE LogTbl"
                                 "\n    SET isnew = :unread;";

LogRecord ReadRecord(SQLite::Statement& query)
{
    LogRecord row;
    row.senderGuid = query.getColumn(0).getString();
    row.seqNum = query.getColumn(1).getInt64();
    row.event = query.getColumn(2).getString();
    row.category = query.getColumn(3).getString();
    row.priority = query.getColumn(4).getInt();
    row.timeReceived = query.getColumn(5).getInt64();
    row.qnid = query.getColumn(6).getString();
    row.deviceType = query.getColumn(7).getString();
    row.isNew = query.getColumn(8).getInt() != 0;
    return row;
}

class QNLogDBImpl : public QNLogDB {
public:
    explicit QNLogDBImpl(const std::string& path) : db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
    {
        // Table and index are created together or not at all.
        SQLite::Transaction transaction(db);
        db.exec(CreateTable);
        db.exec(CreateIndex);
        transaction.commit();
        rowCount = db.execAndGet(CountRows).getInt64();
    }

    int Insert(const LogRecord& record) override
    {
        std::lock_guard<std::mutex> guard(lock);
        return InsertLocked(record);
    }

    unsigned InsertMany(const std::vector<LogRecord>& records) override
    {
        unsigned inserted = 0;
        for (const auto& record : records) {
            std::lock_guard<std::mutex> guard(lock);
            inserted += static_cast<unsigned>(InsertLocked(record));
        }
        return inserted;
    }

    void Delete(const std::vector<LogRecordKey>& keys) override
    {
        if (keys.empty())
            return;
        std::lock_guard<std::mutex> guard(lock);
        SQLite::Transaction transaction(db);
        // One statement serves the whole list and must be reset before new values can be bound. A
        // key without a row deletes nothing.
        SQLite::Statement remove(db, DeleteRow);
        for (const auto& key : keys) {
            remove.bind(":senderguid", key.senderGuid);
            remove.bind(":seqno", static_cast<int64_t>(key.seqNum));
            remove.exec();
            remove.reset();
            remove.clearBindings();
        }
        transaction.commit();
    }

    void DeleteAll() override
    {
        std::lock_guard<std::mutex> guard(lock);
        // No transaction is opened here because SQLite refuses VACUUM inside one; the delete
        // commits by itself first.
        db.exec(DeleteRows);
        // The file gives its pages back: a cleared log takes no room.
        db.exec("VACUUM;");
    }

    void ReadPages(std::size_t pageSize, const std::function<void(std::vector<LogRecord>&&)>& page) override
    {
        // A page size of 0 is raised to 1, since LIMIT 0 would find nothing and end the listing at
        // once.
        const auto limit = static_cast<int64_t>(std::max<std::size_t>(pageSize, 1));
        // The last id read; the next page starts above it. Unlike an offset, this neither skips
        // nor repeats rows when others are deleted between pages.
        int64_t after = std::numeric_limits<int64_t>::min();
        for (;;) {
            std::vector<LogRecord> rows;
            {
                // The lock covers only the query and is free while page runs, so page may use this
                // database itself and storing can go on between pages. Rows inserted meanwhile get
                // higher ids and so can only appear in later pages.
                std::lock_guard<std::mutex> guard(lock);
                SQLite::Statement query(db, std::string(Columns) + ", id" + ListPage);
                query.bind(":after", after);
                query.bind(":limit", limit);
                while (query.executeStep()) {
                    rows.push_back(ReadRecord(query));
                    after = query.getColumn(9).getInt64();
                }
            }
            if (rows.empty())
                return;
            // A page that is not full is the last: 250 rows at 100 come as 100, 100 and 50, while
            // 200 rows need a third query that finds nothing. Worked out before rows is handed
            // over, as page may empty it.
            const bool last = static_cast<int64_t>(rows.size()) < limit;
            page(std::move(rows));
            if (last)
                return;
        }
    }

    std::vector<LogRecord> GetAll() override
    {
        std::lock_guard<std::mutex> guard(lock);
        SQLite::Statement query(db, std::string(Columns) + ListAll);
        std::vector<LogRecord> rows;
        while (query.executeStep())
            rows.push_back(ReadRecord(query));
        return rows;
    }

    std::vector<LogRecord> Get(const std::vector<LogRecordKey>& keys) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (keys.empty())
            return {};
        // A key given twice yields its row once, also when its copies would fall into two chunks.
        std::vector<const LogRecordKey*> unique;
        // The views point into the caller's keys, which must stay unchanged during the call.
        std::set<std::pair<std::string_view, int64_t>> seen;
        for (const auto& key : keys) {
            if (seen.emplace(key.senderGuid, key.seqNum).second)
                unique.push_back(&key);
        }
        // Two bound parameters per key; a longer list goes in chunks under SQLite's limit, whose
        // rows are merged back into insertion order by their ids. SQLite looks each parameter name
        // up among the earlier ones while it parses, so chunks also stay small enough for that.
        const int limit = sqlite3_limit(db.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        // With a limit of 32766 parameters the half, 16383, is clamped to 500; with 999 it is 499.
        // The lower bound of 1 keeps the loop below advancing.
        const size_t perChunk = static_cast<size_t>(std::clamp(limit / 2, 1, MaxKeysPerStatement));
        if (unique.size() <= perChunk)
            return GetChunk(unique.data(), unique.size(), false);

        std::vector<std::pair<int64_t, LogRecord>> withIds;
        // 1200 keys make chunks of 500, 500 and 200. They run under the one lock taken above, so
        // no change through this object falls between them.
        for (size_t first = 0; first < unique.size(); first += perChunk) {
            const size_t count = std::min(perChunk, unique.size() - first);
            SQLite::Statement query = Prepare(unique.data() + first, count, true);
            while (query.executeStep())
                withIds.emplace_back(query.getColumn(9).getInt64(), ReadRecord(query));
        }
        std::sort(withIds.begin(), withIds.end(),
                  [](const auto& left, const auto& right) { return left.first < right.first; });
        std::vector<LogRecord> rows;
        rows.reserve(withIds.size());
        for (auto& entry : withIds)
            rows.push_back(std::move(entry.second));
        return rows;
    }

    std::optional<int64_t> GetMaxSeqNum(const std::string& senderGuid) override
    {
        std::lock_guard<std::mutex> guard(lock);
        SQLite::Statement query(db, MaxSeqNum);
        query.bind(":senderguid", senderGuid);
        // MAX over no rows still yields one row, holding NULL, so an unknown sender shows up as a
        // null column and not as a missing row.
        if (!query.executeStep() || query.getColumn(0).isNull())
            return std::nullopt;
        return query.getColumn(0).getInt64();
    }

    void MarkAsRead(const std::vector<LogRecordKey>& keys, bool read) override
    {
        std::lock_guard<std::mutex> guard(lock);
        SQLite::Transaction transaction(db);
        SQLite::Statement mark(db, MarkRow);
        for (const auto& key : keys) {
            // The column holds the opposite of read: true writes 0, false makes the row new again.
            mark.bind(":unread", read ? 0 : 1);
            mark.bind(":senderguid", key.senderGuid);
            mark.bind(":seqnum", static_cast<int64_t>(key.seqNum));
            mark.exec();
            mark.reset();
            mark.clearBindings();
        }
        transaction.commit();
    }

    void MarkAllAsRead(bool read) override
    {
        std::lock_guard<std::mutex> guard(lock);
        SQLite::Statement mark(db, MarkRows);
        mark.bind(":unread", read ? 0 : 1);
        mark.exec();
    }

private:
    int InsertLocked(const LogRecord& record)
    {
        // Refused rather than cut, because two long GUIDs cut to the same text would share their
        // keys.
        if (record.senderGuid.size() > MaxShortTextBytes)
            return 0;
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db, InsertRow);
        insert.bind(":senderguid", record.senderGuid);
        insert.bind(":seqnum", static_cast<int64_t>(record.seqNum));
        insert.bind(":event", Cut(record.event, MaxEventBytes, CutMarker));
        insert.bind(":category", Cut(record.category, MaxShortTextBytes));
        insert.bind(":priority", static_cast<int32_t>(record.priority));
        insert.bind(":timerecv", static_cast<int64_t>(record.timeReceived));
        insert.bind(":qnid", Cut(record.qnid, MaxShortTextBytes));
        insert.bind(":devtype", Cut(record.deviceType, MaxShortTextBytes));
        insert.bind(":isnew", record.isNew ? 1 : 0);
        // A pair already stored makes this throw; the transaction then rolls back and rowCount
        // stays as it was.
        const int changed = insert.exec();
        transaction.commit();
        rowCount += changed;
        if (rowCount > PruneAbove) {
            SQLite::Transaction prune(db);
            const int deleted = db.exec(PruneRows);
            prune.commit();
            rowCount -= deleted;
        }
        return changed;
    }

    SQLite::Statement Prepare(const LogRecordKey* const* keys, size_t count, bool withId)
    {
        // Two keys give VALUES (:senderguid0, :seqno0),(:senderguid1, :seqno1). The count must be
        // at least 1, as a bare VALUES is not valid SQL; Get returns earlier for an empty list.
        std::string values = "VALUES ";
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                values += ",";
            values += "(:senderguid" + std::to_string(i) + ", :seqno" + std::to_string(i) + ")";
        }
        SQLite::Statement query(db, std::string(Columns) + (withId ? ", id" : "") + ListKeysHead + "\n    " + values +
                                        ListKeysTail);
        // The named parameters are numbered in order of appearance, two per key; binding by that
        // number spares a search of every name per bind, which grows with the square of the list.
        for (size_t i = 0; i < count; ++i) {
            // SQLite counts parameters from 1, so the key at index 3 takes numbers 7 and 8.
            query.bind(static_cast<int>(2 * i + 1), keys[i]->senderGuid);
            query.bind(static_cast<int>(2 * i + 2), static_cast<int64_t>(keys[i]->seqNum));
        }
        return query;
    }

    std::vector<LogRecord> GetChunk(const LogRecordKey* const* keys, size_t count, bool withId)
    {
        SQLite::Statement query = Prepare(keys, count, withId);
        std::vector<LogRecord> rows;
        while (query.executeStep())
            rows.push_back(ReadRecord(query));
        return rows;
    }

    // Guards db and the statements made on it. It is not recursive: the private methods run with
    // it already held and must not lock it.
    std::mutex lock;
    SQLite::Database db;
    std::atomic<int64_t> rowCount{0};
};

} // namespace

std::shared_ptr<QNLogDB> OpenLogDatabase(const std::string& path)
{
    // The registry lives until the program ends, so a database once opened stays open even when no
    // store uses it.
    static std::mutex registryLock;
    static std::map<std::string, std::shared_ptr<QNLogDB>> registry;
    // Held while the database opens, so two threads asking for the same path get one object. Paths
    // are compared as text, so another spelling of a path counts as another database.
    std::lock_guard<std::mutex> guard(registryLock);
    const auto found = registry.find(path);
    if (found != registry.end())
        return found->second;
    // When opening throws, nothing has been registered yet, and the next call tries again.
    auto db = std::make_shared<QNLogDBImpl>(path);
    registry.emplace(path, db);
    return db;
}

} // namespace Veyra
