#pragma once

#include "log/quenta_log.h"
#include "storage/istorage.h"

#include <memory>

// The guarded storage: wraps the host's storage, traces every call, answers a fixed fallback when
// it wraps nothing and catches what the wrapped storage throws on the busiest calls.
// Owned (shared) by the discovery service; it locks nothing, so callers serialise as for the
// wrapped storage.
class StorageModel : public Quenta::IStorage, public QuentaLoggable {
public:
    // Takes ownership of a plain pointer (or shares it when a shared owner already exists).
    explicit StorageModel(Quenta::IStorage* storage);
    explicit StorageModel(std::shared_ptr<Quenta::IStorage> storage);

    std::shared_ptr<Quenta::IStorage> GetStorage() const { return _storage; }

    std::ostream& Stream(std::ostream& out) override;
    void SetStorageEventHandler(Quenta::ISubscriptionService* service) override;
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& value) override;
    STATUS GetValueForPath(const char* path, const char* format, std::string& value) override;
    bool GetAttributesForPath(const char* path, Json::Value& attributes) override;
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool enforceAccess) override;
    STATUS SetValueForPath(const char* path, const char* format, Json::Value value, bool enforceAccess) override;
    void AddObjectToPath(const char* path, const char* name, std::string& json) override;
    std::string GetStatusString(STATUS status) override;
    bool StorePreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                     std::string& result) override;
    bool RecallPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                      std::string& result) override;
    bool AddPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                   std::string& result) override;
    void GetObjectsParameters(Quenta::ObjectParamContainer& container, bool fill) override;
    void SetObjectsParameters(Quenta::ObjectParamContainer& container) override;
    STATUS VerifyPath(const char* path, const char* format) override;
    std::vector<std::string> GetDescriptorForPath(const char* path, unsigned recursive) override;
    bool StoreEvent(const std::string& json) override;
    bool RetrieveEvents(int64_t seqno, uint32_t priority, std::vector<std::string>& events) override;

private:
    std::shared_ptr<Quenta::IStorage> _storage;
};
