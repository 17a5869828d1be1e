#include "runtime/logstorage.h"

#include "runtime/datablock.h"
#include "runtime/sqliteblockstore.h"

#include <limits>

namespace Veyra {

LogStorage::LogStorage(std::unique_ptr<DataBlockProvider> provider) : provider(std::move(provider)) {}

LogStorage::~LogStorage() = default;

bool LogStorage::read(const std::string& key, std::string& out)
{
    return provider->readBlockToString(key, out);
}

bool LogStorage::write(const std::string& key, const std::string& data)
{
    return provider->writeBlockFromString(key, data);
}

bool LogStorage::remove(const std::string& key)
{
    if (!provider->hasDataBlock(key))
        return false;
    provider->deleteDataBlock(key);
    // A delete that did not happen is not reported as done.
    return !provider->hasDataBlock(key);
}

bool LogStorage::clearAll(std::uint32_t lastNumber, const std::string& prefix, const std::string& lastNumberKey)
{
    std::uint32_t number = lastNumber;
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

SqlLogStorage::SqlLogStorage(const std::string& databasePath) : LogStorage(openStore(databasePath)) {}

} // namespace Veyra
