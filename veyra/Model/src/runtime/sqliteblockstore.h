#pragma once

#include "runtime/datablock.h"

#include <string>
#include <vector>

struct sqlite3;

namespace Veyra {

class SQLiteDataBlockProvider;

// The content of one row of the Blocks table, held in memory; written back as one row when
// flushed or closed. Owned by whoever opened it; the provider's thread only.
class SQLiteDataBlock : public MemDataBlock {
public:
    SQLiteDataBlock(SQLiteDataBlockProvider* provider, const std::string& name);
    ~SQLiteDataBlock() override;

    void write(const char* data, std::uint32_t length) override;
    void flush() override;
    bool hasFailed() const override { return failed; }

    // The row's bytes are replaced by whatever is written next.
    void truncate() { rowData.clear(); }

private:
    std::vector<char> rowData;
    SQLiteDataBlockProvider* owner;
    std::string blockName;
    bool dirty = false;
    bool failed = false;
};

// Blocks as rows (Name TEXT PRIMARY KEY, Data BLOB) of one SQLite file. Errors are written as
// one line to stderr and never thrown. No lock of its own: its owner serialises every call.
class SQLiteDataBlockProvider : public DataBlockProvider {
public:
    explicit SQLiteDataBlockProvider(std::string path);
    ~SQLiteDataBlockProvider() override;

    DataBlock* createDataBlock(const std::string& name) override;
    DataBlock* openDataBlock(const std::string& name) override;
    void deleteDataBlock(const std::string& name) override;
    void renameDataBlock(const std::string& from, const std::string& to) override;
    bool hasDataBlock(const std::string& name) override;
    bool listDataBlocks(std::list<DataBlockInfo>& out, const std::string& path) override;
    void sync() override {}
    bool isDatabase() override { return true; }
    void listBlocks(std::list<std::string>& out) override;

    sqlite3* getConnection() const { return database; }
    const std::string& getPath() const { return path; }

private:
    sqlite3* database = nullptr;
    std::string path;
};

} // namespace Veyra
