/*
 * Keeps named byte blocks as rows of the Blocks table in one SQLite file. The provider opens the
 * file and holds the one connection, giving it up again when the table has the wrong shape; the
 * row operations each prepare a short-lived statement on it. A block loads its row when
 * constructed, gathers writes in memory, puts the whole row back on flush or destruction and then
 * notifies the provider. Because a block goes through its provider for that last flush, the
 * provider has to outlive its blocks.
 */
#include "runtime/sqliteblockstore.h"

#include <sqlite3.h>

#include <cstdio>
#include <sys/stat.h>

namespace Veyra {

namespace {

// One prepared statement, finalized when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* database, const char* text)
    {
        // A length of -1 makes SQLite read the text up to its terminator.
        result = sqlite3_prepare_v2(database, text, -1, &statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Empty SQL text compiles to SQLITE_OK with a null statement, hence both tests. Ask before
    // binding or stepping: those overwrite result, and after a row it holds SQLITE_ROW.
    bool prepared() const { return result == SQLITE_OK && statement; }
    int code() const { return result; }
    sqlite3_stmt* get() const { return statement; }

    bool bindText(int index, const std::string& text)
    {
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the string must stay
        // alive and unchanged until the statement has finished stepping. The same holds for
        // bindBlob.
        result = sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
        return result == SQLITE_OK;
    }
    bool bindBlob(int index, const std::vector<char>& bytes)
    {
        result = sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        return result == SQLITE_OK;
    }
    int step()
    {
        result = sqlite3_step(statement);
        return result;
    }

private:
    sqlite3_stmt* statement = nullptr;
    int result = SQLITE_OK;
};

int errorCode(sqlite3* database, int result)
{
    // Without a connection there is nothing to ask for the extended code, so the call's own result
    // is printed.
    return database ? sqlite3_extended_errcode(database) : result;
}

void reportError(const char* where, sqlite3* database, int result)
{
    // The words come from the plain result, the number from the connection. A clash on the primary
    // key, for instance, reads as the text for 19 with errCode = 1555.
    std::fprintf(stderr, "%s : %s, errCode = %d\n", where, sqlite3_errstr(result), errorCode(database, result));
}

// A write statement is done only when its step says so; anything else is a lost write.
bool runWrite(Statement& statement, const char* where, sqlite3* database)
{
    if (statement.step() == SQLITE_DONE)
        return true;
    reportError(where, database, statement.code());
    return false;
}

bool sameWord(const unsigned char* text, const char* word)
{
    // A NULL column arrives as a null pointer and matches no word.
    return text && sqlite3_stricmp(reinterpret_cast<const char*>(text), word) == 0;
}

// Whether the file's Blocks is the table this store writes: exactly the columns Name TEXT,
// the primary key, and Data BLOB, in that order (names and types compared as SQLite does,
// without regard to case). A table of another shape belongs to something else.
bool hasBlocksShape(sqlite3* database)
{
    // Exactly one object may carry the name and it must be a table, so a view called Blocks is
    // refused. The type text is compared before the second step, because stepping invalidates it.
    Statement kind(database, "SELECT type FROM sqlite_master WHERE name = 'Blocks' COLLATE NOCASE");
    if (!kind.prepared() || kind.step() != SQLITE_ROW || !sameWord(sqlite3_column_text(kind.get(), 0), "table") ||
        kind.step() != SQLITE_DONE)
        return false;
    // Each row describes one column in table order: field 1 is the name, 2 the declared type and 5
    // the position in the primary key, counted from 1, with 0 for a column outside it.
    Statement columns(database, "PRAGMA table_info(Blocks)");
    if (!columns.prepared())
        return false;
    const struct {
        const char* name;
        const char* type;
        int key;
    } expected[] = {{"Name", "TEXT", 1}, {"Data", "BLOB", 0}};
    for (const auto& column : expected) {
        if (columns.step() != SQLITE_ROW || !sameWord(sqlite3_column_text(columns.get(), 1), column.name) ||
            !sameWord(sqlite3_column_text(columns.get(), 2), column.type) ||
            sqlite3_column_int(columns.get(), 5) != column.key)
            return false;
    }
    // A further row here would be a third column, which makes the shape wrong.
    return columns.step() == SQLITE_DONE;
}

} // namespace

// Loads the row straight into rowData, the buffer handed to the base class. A name without a row
// is no error: the step gives SQLITE_DONE and the block starts empty.
SQLiteDataBlock::SQLiteDataBlock(SQLiteDataBlockProvider* provider, const std::string& name)
    : MemDataBlock(nullptr, name, &rowData, false),
      owner(provider),
      blockName(name)
{
    sqlite3* database = owner->getConnection();
    Statement select(database, "SELECT Data FROM Blocks WHERE Name=? ");
    if (!select.prepared()) {
        reportError("SQLiteDataBlock::SQLiteDataBlock()", database, select.code());
        return;
    }
    if (!select.bindText(1, name)) {
        reportError("SQLiteDataBlock::SQLiteDataBlock()", database, select.code());
        return;
    }
    const int stepped = select.step();
    if (stepped == SQLITE_ROW) {
        const int bytes = sqlite3_column_bytes(select.get(), 0);
        // The pointer belongs to the statement and dies with it, so the bytes are copied out.
        // SQLite returns null for a blob of zero length.
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(select.get(), 0));
        if (bytes > 0 && blob)
            rowData.assign(blob, blob + bytes);
    } else if (stepped != SQLITE_DONE) {
        reportError("SQLiteDataBlock::SQLiteDataBlock()", database, stepped);
        failed = true;
    }
}

SQLiteDataBlock::~SQLiteDataBlock()
{
    // An exception must not leave a destructor, so whatever the last flush throws ends here.
    try {
        flush();
    } catch (...) {}
}

void SQLiteDataBlock::write(const char* bytes, std::uint32_t length)
{
    // The base call comes first, so a write that throws does not mark the block dirty.
    MemDataBlock::write(bytes, length);
    dirty = true;
}

void SQLiteDataBlock::flush()
{
    // A block that was only read never touches the table.
    if (!dirty)
        return;
    // An empty block is never stored: the row keeps what it held.
    if (!rowData.empty()) {
        sqlite3* database = owner->getConnection();
        // The primary key on Name makes this one statement serve both cases: it inserts a new row
        // or replaces the existing one whole.
        Statement insert(database, "INSERT OR REPLACE INTO Blocks (Name, Data) VALUES (?, ? ); ");
        if (!insert.prepared()) {
            reportError("SQLiteDataBlock::flush()", database, insert.code());
            failed = true;
        } else if (!insert.bindText(1, blockName) || !insert.bindBlob(2, rowData)) {
            reportError("SQLiteDataBlock::flush()", database, insert.code());
            failed = true;
        } else if (!runWrite(insert, "SQLiteDataBlock::flush()", database)) {
            failed = true;
        }
        owner->notifyChanged(blockName);
    }
    // With the flag cleared, the flush in the destructor does not write the same content again.
    dirty = false;
}

// Opens or creates the file and its table. Whether it worked shows in the connection, which is
// null after a failed open or a refused table.
SQLiteDataBlockProvider::SQLiteDataBlockProvider(std::string databasePath) : path(std::move(databasePath))
{
    std::size_t separator = path.rfind('/');
    if (separator == std::string::npos)
        separator = path.rfind('\\');
    // Only the last directory level is created: "a/b/store.db" makes "a/b" and needs "a" to exist.
    // The result is ignored because the directory is usually there already. A separator at
    // position 0 is the root and needs no creating.
    if (separator != std::string::npos && separator > 0)
        ::mkdir(path.substr(0, separator).c_str(), 0777);

    if (sqlite3_open(path.c_str(), &database) != SQLITE_OK) {
        // A failed open normally still hands back a handle; it supplies the message and has to be
        // closed all the same.
        std::fprintf(stderr, "Can't open database: %s\n", sqlite3_errmsg(database));
        sqlite3_close(database);
        database = nullptr;
        return;
    }
    char* message = nullptr;
    // IF NOT EXISTS also succeeds when a Blocks table with other columns is present, so the shape
    // is checked separately below. A failed creation does not return early either: that check then
    // finds no table and drops the connection.
    const int result = sqlite3_exec(database, "CREATE TABLE IF NOT EXISTS Blocks (Name TEXT PRIMARY KEY, Data BLOB);",
                                    nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        std::fprintf(stderr, "SQLiteDataBlock::SQLiteDataBlockProvider() : %s, %s, %s, errCode = %d\n", path.c_str(),
                     sqlite3_errstr(result), message ? message : "", sqlite3_extended_errcode(database));
        sqlite3_free(message);
    }
    // An existing Blocks of another shape is not written into: the store keeps no connection,
    // so every read sees nothing and every write fails, as for a file that cannot be opened.
    if (!hasBlocksShape(database)) {
        std::fprintf(stderr,
                     "SQLiteDataBlockProvider() : %s : the table Blocks is not (Name TEXT PRIMARY KEY, Data BLOB); "
                     "the store is not used\n",
                     path.c_str());
        // The check's statements were finalized when it returned; sqlite3_close refuses a
        // connection that still has open ones.
        sqlite3_close(database);
        database = nullptr;
    }
}

SQLiteDataBlockProvider::~SQLiteDataBlockProvider()
{
    // Closing a null connection does nothing, so a store that never opened needs no test.
    sqlite3_close(database);
}

DataBlock* SQLiteDataBlockProvider::createDataBlock(const std::string& name)
{
    if (readOnly)
        return nullptr;
    // The constructor loads any existing row and truncate drops it from memory only. The stored
    // row changes once something is written and flushed. The caller owns the block.
    auto* block = new SQLiteDataBlock(this, name);
    block->truncate();
    return block;
}

DataBlock* SQLiteDataBlockProvider::openDataBlock(const std::string& name)
{
    if (readOnly)
        return nullptr;
    if (name == "*")
        return openListing(std::string());
    // A name without a row gives an empty block, not null; hasDataBlock tells the two apart.
    return new SQLiteDataBlock(this, name);
}

void SQLiteDataBlockProvider::deleteDataBlock(const std::string& name)
{
    if (readOnly)
        return;
    // Deleting a name that has no row also ends in SQLITE_DONE and counts as success.
    Statement remove(database, "DELETE FROM Blocks WHERE Name=? ");
    if (!remove.prepared() || !remove.bindText(1, name))
        reportError("SQLiteDataBlockProvider::deleteDataBlock()", database, remove.code());
    else
        runWrite(remove, "SQLiteDataBlockProvider::deleteDataBlock()", database);
    notifyDeleted(name);
}

void SQLiteDataBlockProvider::renameDataBlock(const std::string& from, const std::string& to)
{
    if (readOnly)
        return;
    // The new name is parameter 1 and the old one parameter 2. If the new name is already taken,
    // the primary key makes the update fail and both rows stay as they were.
    Statement rename(database, "UPDATE Blocks SET Name=? WHERE Name=? ");
    if (!rename.prepared() || !rename.bindText(1, to) || !rename.bindText(2, from))
        reportError("SQLiteDataBlockProvider::renameDataBlock", database, rename.code());
    else
        runWrite(rename, "SQLiteDataBlockProvider::renameDataBlock", database);
    notifyRenamed(from, to);
}

bool SQLiteDataBlockProvider::hasDataBlock(const std::string& name)
{
    Statement select(database, "SELECT Name FROM Blocks WHERE Name=? ");
    if (!select.prepared() || !select.bindText(1, name)) {
        reportError("SQLiteDataBlockProvider::hasDataBlock", database, select.code());
        // An error gives the same answer as a missing row; only the line on stderr tells them
        // apart.
        return false;
    }
    const int stepped = select.step();
    if (stepped == SQLITE_ROW)
        return true;
    if (stepped != SQLITE_DONE)
        reportError("SQLiteDataBlockProvider::hasDataBlock", database, stepped);
    return false;
}

bool SQLiteDataBlockProvider::listDataBlocks(std::list<DataBlockInfo>& out, const std::string&)
{
    // Gives no entries for any path; the names in this store come from listBlocks.
    out.clear();
    return false;
}

void SQLiteDataBlockProvider::listBlocks(std::list<std::string>& out)
{
    out.clear();
    // The query sets no order, so callers cannot rely on one. If a step fails midway, the names
    // gathered so far stay in the list.
    Statement select(database, "SELECT Name FROM Blocks");
    if (!select.prepared()) {
        std::fprintf(stderr, "SQLiteDataBlockProvider::listBlocks() error: %s, errCode = %d\n",
                     sqlite3_errstr(select.code()), errorCode(database, select.code()));
        return;
    }
    int stepped;
    while ((stepped = select.step()) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(select.get(), 0);
        // The size is asked for after the text, so it counts the UTF-8 bytes just returned. A NULL
        // name, which SQLite permits in a TEXT primary key, is listed as an empty string.
        const int bytes = sqlite3_column_bytes(select.get(), 0);
        out.emplace_back(text ? reinterpret_cast<const char*>(text) : "", text ? static_cast<std::size_t>(bytes) : 0u);
    }
    if (stepped != SQLITE_DONE)
        std::fprintf(stderr, "SQLiteDataBlockProvider::listBlocks() error: %s, errCode = %d\n", sqlite3_errstr(stepped),
                     errorCode(database, stepped));
}

} // namespace Veyra
