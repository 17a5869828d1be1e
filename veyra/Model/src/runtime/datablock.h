#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Veyra {

class DataBlockProvider;

// A named sequence of bytes opened from a provider; whoever opened it deletes it to close it.
// Used by one thread at a time, like the provider that made it.
class DataBlock {
public:
    virtual ~DataBlock() = default;

    virtual std::uint32_t size() = 0;
    // Copies up to length bytes from the read position; VeyraException "End of block" when
    // nothing can be read.
    virtual std::uint32_t read(char* buffer, std::uint32_t length) = 0;
    virtual bool good() = 0;
    virtual void write(const char* data, std::uint32_t length) = 0;
    virtual void flush() = 0;
    virtual bool isReadOnly() { return !isWritable(); }
    virtual bool isWritable() = 0;

    // True once a write or flush of this block did not reach its store (disk full, no
    // permission, a database error): callers that save must not report success then.
    virtual bool hasFailed() const { return false; }
};

// Hears about changes of a provider's blocks; registered by its owner, not owned by the
// provider. Called on the provider's thread.
class DataBlockListener {
public:
    virtual ~DataBlockListener() = default;
    virtual void onReset() = 0;
    virtual void onChanged(const std::string& name) = 0;
    virtual void onRenamed(const std::string& from, const std::string& to) = 0;
    virtual void onDeleted(const std::string& name) = 0;
};

// One entry of a folder listing, as listDataBlocks reports it: a plain value, copied
// freely.
struct DataBlockInfo {
    std::string name;
    std::int64_t modified = 0; // seconds since 1970-01-01 UTC
    bool isFolder = false;
    bool readOnly = false;
    std::uint64_t size = 0;
};

// A block over a byte vector it does not own: a provider's listing text, or the row content
// that an SQLite block embeds. Writes append wherever the read position is.
class MemDataBlock : public DataBlock {
public:
    MemDataBlock(DataBlockProvider* provider, std::string name, std::vector<char>* data, bool writable);
    ~MemDataBlock() override;

    std::uint32_t size() override;
    std::uint32_t read(char* buffer, std::uint32_t length) override;
    bool good() override;
    void write(const char* data, std::uint32_t length) override;
    void flush() override {}
    bool isWritable() override { return writable; }
    // "End of block" beyond the size; the size itself is allowed.
    virtual std::uint32_t seek(std::uint32_t position);

protected:
    std::uint32_t position = 0;
    DataBlockProvider* provider;
    std::string name;
    std::vector<char>* data;
    bool writable;
};

// A store of named blocks (a folder on disk, an SQLite table). Blocks it hands out belong to
// the caller and must be deleted before the provider. One thread at a time.
class DataBlockProvider {
public:
    DataBlockProvider() = default;
    virtual ~DataBlockProvider() = default;

    DataBlockProvider(const DataBlockProvider&) = delete;
    DataBlockProvider& operator=(const DataBlockProvider&) = delete;

    virtual bool getFreeSpace(std::uint64_t& bytes);
    virtual DataBlock* createDataBlock(const std::string& name) = 0;
    virtual DataBlock* openDataBlock(const std::string& name) = 0;
    virtual void deleteDataBlock(const std::string& name) = 0;
    virtual void renameDataBlock(const std::string& from, const std::string& to) = 0;
    virtual bool hasDataBlock(const std::string& name) = 0;
    virtual bool listDataBlocks(std::list<DataBlockInfo>& out, const std::string& path) = 0;
    virtual void sync() = 0;
    virtual bool isDatabase() { return false; }
    // A text listing of the path; it reads this provider's listing buffer in place, so it is
    // valid only while the provider lives and until the next listing.
    virtual MemDataBlock* openListing(const std::string& path);
    virtual bool createFolder(const std::string& path);
    virtual bool removeFolder(const std::string& path);
    virtual void notifyReset();
    virtual void notifyChanged(const std::string& name);
    virtual void notifyRenamed(const std::string& from, const std::string& to);
    virtual void notifyDeleted(const std::string& name);
    virtual void listBlocks(std::list<std::string>& out);

    // Whole-block helpers of the event-log storage. readBlockToString is false for a missing
    // or empty block; writeBlockFromString is false unless the bytes reached the store.
    bool readBlockToString(const std::string& name, std::string& out);
    bool writeBlockFromString(const std::string& name, const std::string& data);

    void addListener(DataBlockListener* listener) { listeners.push_back(listener); }
    void removeListener(DataBlockListener* listener) { listeners.remove(listener); }
    bool isProviderReadOnly() const { return readOnly; }
    void setProviderReadOnly(bool value) { readOnly = value; }

protected:
    bool readOnly = false;
    std::vector<char> listing;
    std::list<DataBlockListener*> listeners;
};

} // namespace Veyra
