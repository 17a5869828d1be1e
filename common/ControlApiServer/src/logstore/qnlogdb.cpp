/*
 * Keeps the event log in one SQLite table and hands out one shared object per path. The
 * constructor creates the schema and counts the rows once; Insert then keeps that count in memory
 * and prunes the oldest rows when it passes the threshold. One mutex per object serialises the
 * statements and the count.
 */
#include "logstore/qnlogdb.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <map>
#include <mutex>

namespace Veyra {

namespace {

// The gap between the two limits spares a delete on each insert: the 20101st row triggers a prune
// of 101 rows down to 20000, and the next prune comes 101 inserts later.
constexpr int64_t KeptRows = 20000;
constexpr int64_t PruneAbove = 20100;

class QNLogDBImpl : public QNLogDB {
public:
    explicit QNLogDBImpl(const std::string& path) : db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
    {
        // Table and index appear together or not at all: a transaction destroyed without a commit
        // rolls back.
        SQLite::Transaction transaction(db);
        db.exec("\n    CREATE TABLE IF NOT EXISTS LogTbl (\n    id INTEGER PRIMARY KEY AUTOINCREMENT,\n    senderguid "
                "TEXT,\n"
                "    seqnum NUMERIC,\n    event TEXT,\n    category NUMERIC,\n    priority NUMERIC,\n"
                "    timerecv DATETIME,\n    qnid TEXT,\n    devtype TEXT,\n    isnew BOOLEAN DEFAULT TRUE\n    );");
        // Allows one row per sender and sequence number; inserting a duplicate pair throws.
        db.exec("\n    CREATE UNIQUE INDEX IF NOT EXISTS devidx\n    ON LogTbl(senderguid, seqnum);");
        transaction.commit();
        // Later changes are tracked only by Insert, so rows written past this object would not be
        // counted.
        rowCount = db.execAndGet("SELECT COUNT(id) FROM LogTbl;").getInt64();
    }

    // Returns the number of rows added. If the insert throws, the transaction rolls back and
    // rowCount stays as it was.
    int Insert(const LogRecord& record) override
    {
        std::lock_guard<std::mutex> guard(lock);
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(
            db,
            "\n    INSERT INTO LogTbl (senderguid, seqnum, event, category, priority, timerecv, qnid, devtype, isnew)"
            "\n    VALUES (:senderguid, :seqnum, :event, :category, :priority, :timerecv, :qnid, :devtype, :isnew)");
        insert.bind(":senderguid", record.senderGuid);
        insert.bind(":seqnum", static_cast<int64_t>(record.seqNum));
        insert.bind(":event", record.event);
        insert.bind(":category", record.category);
        insert.bind(":priority", static_cast<int32_t>(record.priority));
        insert.bind(":timerecv", static_cast<int64_t>(record.timeReceived));
        insert.bind(":qnid", record.qnid);
        insert.bind(":devtype", record.deviceType);
        insert.bind(":isnew", record.isNew ? 1 : 0);
        const int changed = insert.exec();
        // Committed before any pruning, so a prune that fails throws to the caller with the new
        // row already stored; the count stays above the threshold and the next insert tries again.
        transaction.commit();
        rowCount += changed;
        if (rowCount > PruneAbove) {
            SQLite::Transaction prune(db);
            // ROWID is the id column here, so the newest rows are the last inserted, whatever
            // their timerecv. SQLite accepts OFFSET only after LIMIT, and -1 means no limit.
            const int deleted =
                db.exec("\n    DELETE FROM LogTbl\n    WHERE ROWID IN\n    (SELECT ROWID FROM LogTbl ORDER BY "
                        "ROWID DESC LIMIT -1 OFFSET " +
                        std::to_string(KeptRows) + ");");
            prune.commit();
            rowCount -= deleted;
        }
        return changed;
    }

    std::vector<LogRecord> GetAll() override
    {
        std::lock_guard<std::mutex> guard(lock);
        SQLite::Statement query(
            db, "\n    SELECT senderguid, seqnum, event, category, priority, timerecv, qnid, devtype, isnew"
                "\n    FROM LogTbl\n    ORDER BY id;");
        std::vector<LogRecord> rows;
        while (query.executeStep()) {
            LogRecord row;
            // Column numbers follow the order of the SELECT list above; change both together.
            row.senderGuid = query.getColumn(0).getString();
            row.seqNum = query.getColumn(1).getInt64();
            row.event = query.getColumn(2).getString();
            row.category = query.getColumn(3).getString();
            row.priority = query.getColumn(4).getInt();
            row.timeReceived = query.getColumn(5).getInt64();
            row.qnid = query.getColumn(6).getString();
            row.deviceType = query.getColumn(7).getString();
            row.isNew = query.getColumn(8).getInt() != 0;
            rows.push_back(std::move(row));
        }
        return rows;
    }

    std::optional<int64_t> GetMaxSeqNum(const std::string& senderGuid) override
    {
        std::lock_guard<std::mutex> guard(lock);
        SQLite::Statement query(db, "\n    SELECT MAX(seqnum)\n    FROM LogTbl\n    WHERE senderguid = :senderguid;");
        query.bind(":senderguid", senderGuid);
        // MAX over no rows still yields one row holding NULL, so the null test is what detects an
        // unknown sender.
        if (!query.executeStep() || query.getColumn(0).isNull())
            return std::nullopt;
        return query.getColumn(0).getInt64();
    }

private:
    std::mutex lock;
    SQLite::Database db;
    std::atomic<int64_t> rowCount{0};
};

} // namespace

std::shared_ptr<QNLogDB> OpenLogDatabase(const std::string& path)
{
    static std::mutex registryLock;
    static std::map<std::string, std::shared_ptr<QNLogDB>> registry;
    // Held while the database opens, so two threads asking for a new path at once get the same
    // object.
    std::lock_guard<std::mutex> guard(registryLock);
    // The key is the path's text: two spellings of one file would give two objects, each with its
    // own lock and row count.
    auto& entry = registry[path];
    if (!entry) {
        try {
            entry = std::make_shared<QNLogDBImpl>(path);
        } catch (...) {
            // Removes the empty entry made by the lookup above. The reference entry is dangling
            // from here on.
            registry.erase(path);
            throw;
        }
    }
    return entry;
}

} // namespace Veyra
