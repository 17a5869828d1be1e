#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Veyra {

class DataBlockProvider;

// Where the event log keeps its records and its last number, by key. Called only under the
// event log's state lock.
class ILogStorage {
public:
    virtual bool read(const std::string& key, std::string& out) = 0;
    virtual bool write(const std::string& key, const std::string& data) = 0;
    virtual bool remove(const std::string& key) = 0;
    // Removes every record prefix + n, walking down from lastNumber and on past the wrap,
    // then the last-number key; true when that key was there.
    virtual bool clearAll(std::uint32_t lastNumber, const std::string& prefix, const std::string& lastNumberKey) = 0;
    virtual ~ILogStorage() = default;
};

// Log storage over one data-block provider, which it owns; owned by the event log and
// called only under its state lock. Given an opener, it makes the provider at its first call.
class LogStorage : public ILogStorage {
public:
    explicit LogStorage(std::unique_ptr<DataBlockProvider> provider);
    explicit LogStorage(std::function<std::unique_ptr<DataBlockProvider>()> opener);
    ~LogStorage() override;

    bool read(const std::string& key, std::string& out) override;
    bool write(const std::string& key, const std::string& data) override;
    bool remove(const std::string& key) override;
    bool clearAll(std::uint32_t lastNumber, const std::string& prefix, const std::string& lastNumberKey) override;

    // Empty until the first call when made with an opener.
    DataBlockProvider* getProvider() const { return provider.get(); }

private:
    DataBlockProvider& store();

    std::function<std::unique_ptr<DataBlockProvider>()> opener;
    std::unique_ptr<DataBlockProvider> provider;
};

// Log storage in an SQLite block store; an empty path means "./storage/EventLog.db" under the
// process's working folder. The database is opened (made, when new) at the first call, on the
// thread that makes it, not on the one that builds the storage.
class SqlLogStorage : public LogStorage {
public:
    explicit SqlLogStorage(const std::string& databasePath);
};

} // namespace Veyra
