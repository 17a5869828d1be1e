// The device event-log database on real SQLite files in temporary folders.

#include "devicelogstore/logstore/qnlogdb.h"

#include "testsupport/tempfolder.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Veyra;

LogRecord Row(const std::string& guid, int64_t seq, const std::string& event = "event")
{
    LogRecord row;
    row.senderGuid = guid;
    row.seqNum = seq;
    row.event = event;
    row.category = "DVC";
    row.priority = 2;
    row.timeReceived = 1700000000000 + seq;
    row.qnid = "Left";
    row.deviceType = "T4";
    row.isNew = true;
    return row;
}

std::vector<int64_t> SeqNums(const std::vector<LogRecord>& rows)
{
    std::vector<int64_t> seqs;
    for (const auto& row : rows)
        seqs.push_back(row.seqNum);
    return seqs;
}

// A database written before this process opened it: the table with `rows` rows of sender "SEED",
// sequence numbers 0 .. rows-1 in insertion order, each with the event text given, written in one
// transaction.
void SeedDatabase(const std::filesystem::path& path, int rows, const std::string& event = "seeded")
{
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE LogTbl (id INTEGER PRIMARY KEY AUTOINCREMENT, senderguid TEXT, seqnum NUMERIC, "
            "event TEXT, category NUMERIC, priority NUMERIC, timerecv DATETIME, qnid TEXT, devtype TEXT, "
            "isnew BOOLEAN DEFAULT TRUE);");
    db.exec("CREATE UNIQUE INDEX devidx ON LogTbl(senderguid, seqnum);");
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO LogTbl (senderguid, seqnum, event, category, priority, timerecv, "
                                 "qnid, devtype, isnew) VALUES ('SEED', ?, ?, 'DVC', 2, 0, 'q', 't', 1)");
    for (int i = 0; i < rows; ++i) {
        insert.bind(1, static_cast<int64_t>(i));
        insert.bind(2, event);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

int64_t CountRows(const std::filesystem::path& path)
{
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT COUNT(*) FROM LogTbl").getInt64();
}

class LogDatabase : public TestSupport::TempFolderTest {
protected:
    // Every test has its own file: the registry keeps each path open for the whole process.
    std::shared_ptr<QNLogDB> Open(const std::string& name = "qnlog.db")
    {
        return OpenLogDatabase((folder / name).string());
    }
};

TEST_F(LogDatabase, AMissingFileIsCreatedWithTheTableAndTheUniqueIndex)
{
    auto db = Open();
    EXPECT_TRUE(db->GetAll().empty());
    SQLite::Database check((folder / "qnlog.db").string(), SQLite::OPEN_READONLY);
    EXPECT_TRUE(check.tableExists("LogTbl"));
    EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='devidx'").getInt(), 1);
}

TEST_F(LogDatabase, RowsReadBackFieldByFieldInInsertionOrder)
{
    auto db = Open();
    LogRecord first = Row("DEV-A", -3, "first");
    first.priority = 255;
    first.isNew = false;
    first.category = "42"; // a numeric-looking category reads back as its text
    EXPECT_EQ(db->Insert(first), 1);
    EXPECT_EQ(db->Insert(Row("DEV-B", 9000000000LL, "second")), 1);

    const auto rows = db->GetAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].senderGuid, "DEV-A");
    EXPECT_EQ(rows[0].seqNum, -3);
    EXPECT_EQ(rows[0].event, "first");
    EXPECT_EQ(rows[0].category, "42");
    EXPECT_EQ(rows[0].priority, 255);
    EXPECT_EQ(rows[0].timeReceived, 1700000000000 - 3);
    EXPECT_EQ(rows[0].qnid, "Left");
    EXPECT_EQ(rows[0].deviceType, "T4");
    EXPECT_FALSE(rows[0].isNew);
    EXPECT_EQ(rows[1].seqNum, 9000000000LL);
    EXPECT_TRUE(rows[1].isNew);
}

TEST_F(LogDatabase, InsertingPastTheTriggerKeepsTheNewestTwentyThousandRows)
{
    SeedDatabase(folder / "qnlog.db", 20100);
    auto db = Open();
    EXPECT_EQ(db->Insert(Row("DEV-A", 1)), 1);

    EXPECT_EQ(CountRows(folder / "qnlog.db"), 20000);
    const auto rows = db->GetAll();
    ASSERT_EQ(rows.size(), 20000u);
    // The 101 oldest seeded rows went; the newest row is the one just inserted.
    EXPECT_EQ(rows.front().senderGuid, "SEED");
    EXPECT_EQ(rows.front().seqNum, 101);
    EXPECT_EQ(rows.back().senderGuid, "DEV-A");
}

TEST_F(LogDatabase, AnExistingFileKeepsItsRowsAndCountsThemAtOpen)
{
    SeedDatabase(folder / "qnlog.db", 20099);
    auto db = Open();
    // 20100 rows: at the trigger, not past it.
    db->Insert(Row("DEV-A", 1));
    EXPECT_EQ(CountRows(folder / "qnlog.db"), 20100);
    db->Insert(Row("DEV-A", 2));
    EXPECT_EQ(CountRows(folder / "qnlog.db"), 20000);
}

TEST_F(LogDatabase, ASecondRowOfOneSenderAndSequenceNumberIsRefused)
{
    auto db = Open();
    db->Insert(Row("DEV-A", 7, "original"));
    EXPECT_THROW(db->Insert(Row("DEV-A", 7, "again")), SQLite::Exception);
    const auto rows = db->GetAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].event, "original");
    // The lock was released on the way out.
    EXPECT_EQ(db->Insert(Row("DEV-B", 7)), 1);
}

TEST_F(LogDatabase, InsertManyStopsAtTheFirstRefusedRow)
{
    auto db = Open();
    EXPECT_EQ(db->InsertMany({}), 0u);
    db->Insert(Row("DEV-A", 3));
    EXPECT_THROW(db->InsertMany({Row("DEV-A", 1), Row("DEV-A", 2), Row("DEV-A", 3), Row("DEV-A", 4)}),
                 SQLite::Exception);
    EXPECT_EQ(SeqNums(db->GetAll()), (std::vector<int64_t>{3, 1, 2}));
    EXPECT_EQ(db->InsertMany({Row("DEV-B", 1), Row("DEV-B", 2)}), 2u);
}

TEST_F(LogDatabase, GreatestSequenceNumberPerSender)
{
    auto db = Open();
    EXPECT_FALSE(db->GetMaxSeqNum("DEV-A").has_value());
    for (int64_t seq : {5, 90, 12})
        db->Insert(Row("DEV-A", seq));
    db->Insert(Row("DEV-B", 1000));
    EXPECT_EQ(db->GetMaxSeqNum("DEV-A"), 90);
    EXPECT_EQ(db->GetMaxSeqNum("DEV-B"), 1000);
    EXPECT_FALSE(db->GetMaxSeqNum("DEV-C").has_value());
}

TEST_F(LogDatabase, GetByKeysFollowsInsertionOrderAndYieldsEachRowOnce)
{
    auto db = Open();
    EXPECT_TRUE(db->Get({}).empty());
    for (int64_t seq = 1; seq <= 4; ++seq)
        db->Insert(Row("DEV-A", seq));
    const auto rows = db->Get({{"DEV-A", 4}, {"DEV-A", 2}, {"DEV-A", 1}, {"DEV-A", 2}, {"DEV-X", 1}, {"DEV-A", 99}});
    EXPECT_EQ(SeqNums(rows), (std::vector<int64_t>{1, 2, 4}));
}

TEST_F(LogDatabase, GetPastTheBoundParameterLimitStillAnswersInInsertionOrder)
{
    auto db = Open();
    {
        // Rows of two senders interleaved in insertion order.
        std::vector<LogRecord> rows;
        for (int64_t seq = 0; seq < 300; ++seq)
            rows.push_back(Row(seq % 2 ? "DEV-B" : "DEV-A", seq));
        db->InsertMany(rows);
    }
    sqlite3* probe = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &probe), SQLITE_OK);
    const int limit = sqlite3_limit(probe, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    sqlite3_close(probe);

    // More keys than one statement may bind: absent keys, the stored ones in reverse spread across
    // the whole list, and a few given twice.
    const size_t total = static_cast<size_t>(limit) / 2 * 2 + 1000;
    std::vector<LogRecordKey> keys;
    keys.reserve(total);
    int64_t next = 299;
    const size_t stride = total / 320;
    for (size_t i = 0; i < total; ++i) {
        if (i % stride == 0 && next >= 0) {
            keys.push_back({next % 2 ? "DEV-B" : "DEV-A", next});
            --next;
        } else if (i % stride == 1 && next < 150) {
            keys.push_back({"DEV-A", 0});
        } else {
            keys.push_back({"ABSENT", static_cast<int64_t>(i)});
        }
    }
    ASSERT_LT(next, 0);
    const auto rows = db->Get(keys);
    ASSERT_EQ(rows.size(), 300u);
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i].seqNum, static_cast<int64_t>(i));
}

TEST_F(LogDatabase, MarkingSetsAndClearsTheUnreadFlag)
{
    auto db = Open();
    for (int64_t seq = 1; seq <= 3; ++seq)
        db->Insert(Row("DEV-A", seq));
    db->MarkAsRead({{"DEV-A", 1}, {"DEV-A", 3}}, true);
    auto rows = db->GetAll();
    EXPECT_FALSE(rows[0].isNew);
    EXPECT_TRUE(rows[1].isNew);
    EXPECT_FALSE(rows[2].isNew);
    db->MarkAsRead({{"DEV-A", 1}}, false);
    EXPECT_TRUE(db->GetAll()[0].isNew);
    db->MarkAsRead({}, true);

    db->MarkAllAsRead(true);
    for (const auto& row : db->GetAll())
        EXPECT_FALSE(row.isNew);
    db->MarkAllAsRead(false);
    for (const auto& row : db->GetAll())
        EXPECT_TRUE(row.isNew);
}

TEST_F(LogDatabase, DeleteRemovesTheListedKeysAndDeleteAllEverything)
{
    auto db = Open();
    for (int64_t seq = 1; seq <= 4; ++seq)
        db->Insert(Row("DEV-A", seq));
    db->Delete({});
    db->Delete({{"DEV-A", 2}, {"DEV-A", 4}, {"DEV-Z", 1}});
    EXPECT_EQ(SeqNums(db->GetAll()), (std::vector<int64_t>{1, 3}));
    db->DeleteAll();
    EXPECT_TRUE(db->GetAll().empty());
    // A deleted key may be stored again.
    EXPECT_EQ(db->Insert(Row("DEV-A", 2)), 1);
}

TEST_F(LogDatabase, AfterDeleteAllTheOverstatedCountOnlyPrunesWhatIsReallyTooMuch)
{
    SeedDatabase(folder / "qnlog.db", 20050);
    auto db = Open();
    db->DeleteAll();
    // The running count still says 20050: the inserts past 20100 run prunes that delete nothing.
    std::vector<LogRecord> rows;
    for (int64_t seq = 0; seq < 60; ++seq)
        rows.push_back(Row("DEV-A", seq));
    EXPECT_EQ(db->InsertMany(rows), 60u);
    EXPECT_EQ(db->GetAll().size(), 60u);
}

// A row's texts are bounded, so the table's row limit bounds its bytes: the event is cut with a
// marker (never inside a character), the short texts cut, an overlong sender GUID refused.
TEST_F(LogDatabase, ARowsTextsAreBoundedBeforeTheyAreStored)
{
    auto db = Open();
    LogRecord big = Row("DEV-A", 1, std::string(2046, 'e') + "\xc3\xa9" + std::string(10 * 1024 * 1024, 'x'));
    big.qnid = std::string(1000, 'q');
    big.category = std::string(1000, 'c');
    big.deviceType = std::string(1000, 't');
    EXPECT_EQ(db->Insert(big), 1);
    EXPECT_EQ(db->Insert(Row(std::string(257, 'g'), 2)), 0);
    const auto rows = db->GetAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].event, std::string(2042, 'e') + " [...]");
    EXPECT_EQ(rows[0].qnid, std::string(256, 'q'));
    EXPECT_EQ(rows[0].category, std::string(256, 'c'));
    EXPECT_EQ(rows[0].deviceType, std::string(256, 't'));
    // A cut that would split a character keeps it whole or leaves it out.
    EXPECT_EQ(db->Insert(Row("DEV-A", 3, std::string(2041, 'e') + "\xc3\xa9" + std::string(100, 'x'))), 1);
    EXPECT_EQ(db->GetAll()[1].event, std::string(2041, 'e') + " [...]");
}

// Reading in pages hands over every row once, in insertion order, a page at most at a time.
TEST_F(LogDatabase, PagesHandOverEveryRowInInsertionOrder)
{
    auto db = Open();
    std::vector<LogRecord> rows;
    for (int64_t seq = 0; seq < 25; ++seq)
        rows.push_back(Row(seq % 2 ? "DEV-B" : "DEV-A", 100 - seq));
    ASSERT_EQ(db->InsertMany(rows), 25u);
    db->Delete({{"DEV-A", 100}}); // a gap in the ids
    for (const std::size_t pageSize : {std::size_t(1), std::size_t(10), std::size_t(24), std::size_t(100)}) {
        std::vector<std::size_t> sizes;
        std::vector<int64_t> seqs;
        db->ReadPages(pageSize, [&](std::vector<LogRecord>&& page) {
            sizes.push_back(page.size());
            for (const auto& row : page)
                seqs.push_back(row.seqNum);
        });
        EXPECT_EQ(seqs, SeqNums(db->GetAll())) << pageSize;
        for (const std::size_t size : sizes)
            EXPECT_LE(size, pageSize);
        EXPECT_EQ(sizes.size(), (24 + pageSize - 1) / pageSize) << pageSize;
    }
    std::size_t pages = 0;
    db->DeleteAll();
    db->ReadPages(10, [&](std::vector<LogRecord>&&) { ++pages; });
    EXPECT_EQ(pages, 0u);
}

// Clearing the log gives the file's space back.
TEST_F(LogDatabase, DeleteAllShrinksTheFile)
{
    // Seeded in one transaction: two thousand inserts of their own take as many syncs of the disk.
    SeedDatabase(folder / "qnlog.db", 1999, std::string(2000, 'e'));
    auto db = Open();
    ASSERT_EQ(db->Insert(Row("DEV-A", 1999, std::string(2000, 'e'))), 1);
    ASSERT_EQ(db->GetAll().size(), 2000u);
    const auto full = std::filesystem::file_size(folder / "qnlog.db");
    EXPECT_GT(full, 2000u * 2000u);
    db->DeleteAll();
    EXPECT_LT(std::filesystem::file_size(folder / "qnlog.db"), full / 20);
    EXPECT_TRUE(db->GetAll().empty());
    EXPECT_EQ(db->Insert(Row("DEV-A", 1)), 1);
}

TEST_F(LogDatabase, OnePathStringIsOneObject)
{
    auto first = Open();
    EXPECT_EQ(Open(), first);
    // Another spelling of the same file is another connection on it.
    auto other = OpenLogDatabase((folder / "." / "qnlog.db").string());
    EXPECT_NE(other, first);
    first->Insert(Row("DEV-A", 1));
    EXPECT_EQ(other->GetAll().size(), 1u);
}

TEST_F(LogDatabase, AFileThatCannotBeOpenedIsNotRegistered)
{
    const auto path = folder / "missing" / "qnlog.db";
    EXPECT_THROW(OpenLogDatabase(path.string()), SQLite::Exception);
    std::filesystem::create_directory(folder / "missing");
    auto db = OpenLogDatabase(path.string());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->Insert(Row("DEV-A", 1)), 1);
}

} // namespace
