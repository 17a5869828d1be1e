/*
 * Forwards the event log's reads, writes and removals to a data-block provider, which store()
 * supplies, opening it at the first call if need be.
 */
#include "runtime/logstorage.h"

#include "runtime/datablock.h"
#include "runtime/sqliteblockstore.h"

#include <limits>

namespace Veyra {

LogStorage::LogStorage(std::unique_ptr<DataBlockProvider> provider) : provider(std::move(provider)) {}

LogStorage::LogStorage(std::function<std::unique_ptr<DataBlockProvider>()> open) : opener(std::move(open)) {}

LogStorage::~LogStorage() = default;

DataBlockProvider& LogStorage::store()
{
    if (!provider) {
        // If the opener throws, provider stays empty and opener stays set, so the next call tries
        // again.
        provider = opener();
        opener = nullptr;
    }
    return *provider;
}

bool LogStorage::read(const std::string& key, std::string& out)
{
    return store().readBlockToString(key, out);
}

bool LogStorage::write(const std::string& key, const std::string& data)
{
    return store().writeBlockFromString(key, data);
}

bool LogStorage::remove(const std::string& key)
{
    DataBlockProvider& blocks = store();
    if (!blocks.hasDataBlock(key))
        return false;
    blocks.deleteDataBlock(key);
    // A delete that did not happen is not reported as done.
    return !blocks.hasDataBlock(key);
}

bool LogStorage::clearAll(std::uint32_t lastNumber, const std::string& prefix, const std::string& lastNumberKey)
{
    std::uint32_t number = lastNumber;
    // The first missing key ends a walk. With lastNumber 2 this removes 2 and 1; the second walk
    // then starts at 4294967295, for records written before the number wrapped. Number 0 is not
    // tried.
    while (number != 0 && remove(prefix + std::to_string(number)))
        --number;
    number = std::numeric_limits<std::uint32_t>::max();
    while (number != 0 && remove(prefix + std::to_string(number)))
        --number;
    return remove(lastNumberKey);
}

namespace {

std::unique_ptr<DataBlockProvider> openStore(const std::string& path)
{
    return std::make_unique<SQLiteDataBlockProvider>(path.empty() ? std::string("./storage/EventLog.db") : path);
}

} // namespace

// The path is captured by value because the opener runs after this constructor has returned.
SqlLogStorage::SqlLogStorage(const std::string& databasePath)
    : LogStorage([databasePath] { return openStore(databasePath); })
{}

} // namespace Veyra
