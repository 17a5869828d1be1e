/*
 * Drives a provider that keeps named blocks as rows of a single SQLite table, and checks what
 * reaches the file, what listeners hear and what is refused. The provider does the work while a
 * second connection to the same file reads the rows, plants a trigger or prepares a table of the
 * wrong shape. The fixture's folder is also the working directory, so relative paths and paths
 * built from it name the same files. Written content is looked for after the block has been
 * flushed or destroyed, which is why many steps sit in scopes of their own.
 */
#include "runtime_test_support.h"

#include "runtime/sqliteblockstore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>

using namespace Veyra;
namespace fs = std::filesystem;

namespace {

// A second, plain connection to the same file: how the tests look at and tamper with the
// table behind the provider's back.
class RawDatabase {
public:
    // SQLite creates a file that does not exist yet, which lets a test lay down its own table
    // before a provider opens the path.
    explicit RawDatabase(const std::string& path) { sqlite3_open(path.c_str(), &database); }
    // sqlite3_close refuses to close while a statement is still open, so column() has to finalize
    // its own before it returns.
    ~RawDatabase() { sqlite3_close(database); }
    bool exec(const std::string& sql)
    {
        // Runs several statements separated by semicolons and stops at the first that fails; the
        // table with a view over it depends on this.
        return sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Collects one column, counted from zero, over all rows. SQL that does not prepare yields an
    // empty vector, which then fails the caller's comparison.
    std::vector<std::string> column(const std::string& sql, int index = 0)
    {
        std::vector<std::string> values;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                // The blob is fetched before its length because fetching may convert the value: a
                // count(*) of 1 arrives as the text "1". A NULL or an empty blob gives a null
                // pointer, replaced below by "" with length 0.
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
                values.emplace_back(bytes ? bytes : "",
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
            }
        }
        // Finalizing a null statement does nothing, so a failed prepare needs no branch of its
        // own.
        sqlite3_finalize(statement);
        return values;
    }

private:
    sqlite3* database = nullptr;
};

// Sizes the buffer from the block, then cuts it to the number of bytes read, so a short read shows
// up as a shorter string and not as trailing zeros.
std::string readAll(DataBlock& block)
{
    std::string text(block.size(), '\0');
    if (!text.empty())
        text.resize(block.read(text.data(), static_cast<std::uint32_t>(text.size())));
    return text;
}

struct RecordingListener : DataBlockListener {
    std::vector<std::string> events;
    // Resets leave no entry, so the expected lists hold changes, renames and deletions only.
    void onReset() override {}
    void onChanged(const std::string& name) override { events.push_back("changed " + name); }
    void onRenamed(const std::string& from, const std::string& to) override
    {
        events.push_back("renamed " + from + " " + to);
    }
    void onDeleted(const std::string& name) override { events.push_back("deleted " + name); }
};

} // namespace

using SQLiteBlockStoreTest = VeyraTest::TempFolderTest;

TEST_F(SQLiteBlockStoreTest, FreshFileGetsTheBlocksTableWithNameAndData)
{
    {
        // The storage folder does not exist yet; the provider has to make it before SQLite can
        // create the file there.
        SQLiteDataBlockProvider provider("./storage/EventLog.db");
        EXPECT_TRUE(provider.isDatabase());
    }
    ASSERT_TRUE(fs::exists(folder / "storage" / "EventLog.db"));
    RawDatabase raw("storage/EventLog.db");
    // cid is the column's position in the table, so this checks the order of the columns as well
    // as their names.
    EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('Blocks') ORDER BY cid"),
              (std::vector<std::string>{"Name", "Data"}));
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type='table'"), std::vector<std::string>{"Blocks"});
}

TEST_F(SQLiteBlockStoreTest, PathWithoutSeparatorCreatesNoFolder)
{
    SQLiteDataBlockProvider provider("plain.db");
    EXPECT_TRUE(fs::exists(folder / "plain.db"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    // Counted while the provider is still open, so a stray folder or a second file beside the
    // database would show.
    EXPECT_EQ(entries, 1u);
}

TEST_F(SQLiteBlockStoreTest, BlocksRoundTripThroughTheFileAcrossConnections)
{
    // The explicit length keeps the embedded zero byte; built from the literal alone, the string
    // would end after "a".
    const std::string binary("a\0b\xff", 4);
    {
        SQLiteDataBlockProvider provider("db/blocks.db");
        EXPECT_TRUE(provider.writeBlockFromString("first", "one"));
        EXPECT_TRUE(provider.writeBlockFromString("binary", binary));
        // Two writes to one block must join up as "abcd". The block is declared after the provider
        // and so is destroyed first, while the connection is still there to store it.
        std::unique_ptr<DataBlock> block(provider.createDataBlock("pieces"));
        block->write("ab", 2);
        block->write("cd", 2);
    }
    SQLiteDataBlockProvider provider("db/blocks.db");
    std::string text;
    ASSERT_TRUE(provider.readBlockToString("first", text));
    EXPECT_EQ(text, "one");
    ASSERT_TRUE(provider.readBlockToString("binary", text));
    EXPECT_EQ(text, binary);
    std::unique_ptr<DataBlock> block(provider.openDataBlock("pieces"));
    EXPECT_EQ(readAll(*block), "abcd");
    EXPECT_FALSE(block->isWritable());

    std::list<std::string> names;
    provider.listBlocks(names);
    // The test relies on no order in the listing, so it sorts the names before comparing.
    names.sort();
    EXPECT_EQ(names, (std::list<std::string>{"binary", "first", "pieces"}));
}

TEST_F(SQLiteBlockStoreTest, NeverWrittenNameOpensEmpty)
{
    SQLiteDataBlockProvider provider("blocks.db");
    // A name without a row still yields a block object. good() and the false from
    // readBlockToString tell it apart from a block that exists.
    std::unique_ptr<DataBlock> block(provider.openDataBlock("never"));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 0u);
    EXPECT_FALSE(block->good());
    EXPECT_FALSE(provider.hasDataBlock("never"));
    std::string text;
    EXPECT_FALSE(provider.readBlockToString("never", text));
}

TEST_F(SQLiteBlockStoreTest, CreateReplacesOnlyWhenWrittenAndEmptyBlocksKeepTheRow)
{
    SQLiteDataBlockProvider provider("blocks.db");
    ASSERT_TRUE(provider.writeBlockFromString("row", "previous content"));
    RecordingListener listener;
    provider.addListener(&listener);
    {
        // Created and destroyed without a write: the new block looks empty, yet the stored row
        // stays and no listener is told.
        std::unique_ptr<DataBlock> untouched(provider.createDataBlock("row"));
        EXPECT_EQ(untouched->size(), 0u);
    }
    std::string text;
    ASSERT_TRUE(provider.readBlockToString("row", text));
    EXPECT_EQ(text, "previous content");
    EXPECT_TRUE(listener.events.empty());
    {
        std::unique_ptr<DataBlock> block(provider.createDataBlock("row"));
        block->write("12345", 5);
    }
    RawDatabase raw("blocks.db");
    // Five bytes take the place of sixteen, and nothing of the longer old content may remain
    // behind them.
    EXPECT_EQ(raw.column("SELECT Data FROM Blocks WHERE Name='row'"), std::vector<std::string>{"12345"});
    EXPECT_EQ(listener.events, std::vector<std::string>{"changed row"});
}

TEST_F(SQLiteBlockStoreTest, RenameOntoAnExistingRowChangesNothingButStillNotifies)
{
    SQLiteDataBlockProvider provider("blocks.db");
    ASSERT_TRUE(provider.writeBlockFromString("a", "A"));
    ASSERT_TRUE(provider.writeBlockFromString("b", "B"));
    RecordingListener listener;
    provider.addListener(&listener);
    // Name is the primary key, so the row cannot take a name already in use. Both rows keep their
    // content although the listener hears of a rename.
    provider.renameDataBlock("a", "b");
    std::string text;
    ASSERT_TRUE(provider.readBlockToString("a", text));
    EXPECT_EQ(text, "A");
    ASSERT_TRUE(provider.readBlockToString("b", text));
    EXPECT_EQ(text, "B");
    provider.renameDataBlock("a", "c");
    EXPECT_FALSE(provider.hasDataBlock("a"));
    EXPECT_TRUE(provider.hasDataBlock("c"));
    provider.deleteDataBlock("c");
    EXPECT_FALSE(provider.hasDataBlock("c"));
    // The two setup writes came before the listener was added, so they are missing from this list.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"renamed a b", "renamed a c", "deleted c"}));
}

TEST_F(SQLiteBlockStoreTest, NamesAreBoundNotSpliced)
{
    SQLiteDataBlockProvider provider("blocks.db");
    // Put into the SQL text, this name would close the string and drop the table. Bound as a value
    // it is stored, found and deleted like any other, and the row "other" outlives it.
    const std::string hostile = "x'); DROP TABLE Blocks; --";
    ASSERT_TRUE(provider.writeBlockFromString(hostile, "v"));
    ASSERT_TRUE(provider.writeBlockFromString("other", "w"));
    EXPECT_TRUE(provider.hasDataBlock(hostile));
    provider.deleteDataBlock(hostile);
    EXPECT_TRUE(provider.hasDataBlock("other"));
}

TEST_F(SQLiteBlockStoreTest, FailedInsertIsReportedAsFailure)
{
    SQLiteDataBlockProvider provider("blocks.db");
    RawDatabase raw("blocks.db");
    // The trigger aborts inserts of one name only, so the same connection can show both a refused
    // write and, at the end, an accepted one.
    ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON Blocks WHEN NEW.Name = 'refused' "
                         "BEGIN SELECT RAISE(ABORT, 'no room'); END;"));
    EXPECT_FALSE(provider.writeBlockFromString("refused", "data"));
    EXPECT_FALSE(provider.hasDataBlock("refused"));
    std::unique_ptr<DataBlock> block(provider.createDataBlock("refused"));
    block->write("x", 1);
    // Flushing by hand brings the failed insert out while the block still exists and can be asked
    // about it.
    block->flush();
    EXPECT_TRUE(block->hasFailed());
    EXPECT_TRUE(provider.writeBlockFromString("accepted", "data"));
}

TEST_F(SQLiteBlockStoreTest, UnopenableDatabaseStoresNothingAndSaysSo)
{
    // A directory standing where the file should be cannot be opened as a database.
    fs::create_directories(folder / "adir.db");
    SQLiteDataBlockProvider provider("adir.db");
    EXPECT_FALSE(provider.writeBlockFromString("k", "v"));
    EXPECT_FALSE(provider.hasDataBlock("k"));
    // The entry put in beforehand shows that the list is cleared even when there is nothing to
    // list.
    std::list<std::string> names{"stale"};
    provider.listBlocks(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(SQLiteBlockStoreTest, ABlocksTableOfAnotherShapeIsRefusedAndLeftAsItWas)
{
    // Each entry departs from the expected table in one respect: an extra column, no key, the type
    // of Name, the column order, a missing Data, the type of Data, or a view in place of a table.
    const char* const shapes[] = {
        "CREATE TABLE Blocks (Name TEXT PRIMARY KEY, Data BLOB, Extra TEXT)",
        "CREATE TABLE Blocks (Name TEXT, Data BLOB)", // no key: every write would add a row
        "CREATE TABLE Blocks (Name INTEGER PRIMARY KEY, Data BLOB)",
        "CREATE TABLE Blocks (Data BLOB, Name TEXT PRIMARY KEY)",
        "CREATE TABLE Blocks (Name TEXT PRIMARY KEY)",
        "CREATE TABLE Blocks (Name TEXT PRIMARY KEY, Data TEXT)",
        "CREATE TABLE Other (Name TEXT PRIMARY KEY, Data BLOB); CREATE VIEW Blocks AS SELECT * FROM Other",
    };
    int serial = 0;
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        const std::string path = "shape" + std::to_string(serial++) + ".db";
        {
            // The scope closes this connection before the provider opens the file.
            RawDatabase raw(path);
            ASSERT_TRUE(raw.exec(shape));
        }
        // The complaint is written while the provider is constructed, so the capture has to start
        // before that.
        testing::internal::CaptureStderr();
        SQLiteDataBlockProvider provider(path);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find(path + " : the table Blocks is not (Name TEXT PRIMARY KEY, Data BLOB)"),
                  std::string::npos)
            << logged;
        EXPECT_EQ(provider.getConnection(), nullptr);
        // Keeps whatever the refused calls print out of the test output. This second capture has
        // to be ended as well, since only one may be active at a time.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(provider.writeBlockFromString("k", "v"));
        EXPECT_FALSE(provider.hasDataBlock("k"));
        testing::internal::GetCapturedStderr();
        RawDatabase raw(path);
        // sqlite_master lists views as well as tables, so the count is 1 for the view too.
        EXPECT_EQ(raw.column("SELECT count(*) FROM sqlite_master WHERE name = 'Blocks'"),
                  std::vector<std::string>{"1"});
        EXPECT_EQ(raw.column("SELECT count(*) FROM Blocks"), std::vector<std::string>{"0"});
    }
    // The right shape, however it is spelled, is used.
    {
        RawDatabase raw("spelled.db");
        // SQLite ignores case in table names and column types, so the check on the shape must do
        // so too.
        ASSERT_TRUE(raw.exec("create table blocks (name text primary key, data blob)"));
    }
    SQLiteDataBlockProvider provider("spelled.db");
    EXPECT_NE(provider.getConnection(), nullptr);
    EXPECT_TRUE(provider.writeBlockFromString("k", "v"));
    EXPECT_TRUE(provider.hasDataBlock("k"));
}

TEST_F(SQLiteBlockStoreTest, StarOpensTheFreeSpaceLineOnly)
{
    SQLiteDataBlockProvider provider("blocks.db");
    ASSERT_TRUE(provider.writeBlockFromString("a", "A"));
    // The star is not looked up as a row name, and the stored block "a" does not appear in the
    // text it gives.
    std::unique_ptr<DataBlock> listing(provider.openDataBlock("*"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(readAll(*listing), "Free space unknown\n");
}
