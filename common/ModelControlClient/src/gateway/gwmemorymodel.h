#pragma once

#include "qlink/storage/istorage.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Veyra {

// The gateway's own configuration as the protocol library's storage: a flat map from path to
// text, without objects, presets, events or access rules. Always owned by a shared pointer (the
// storage hands out references to itself); the process has one, `gatewayStorage`.
// Threads: every operation may be called from any thread; one lock guards the map and nothing is
// called out while it is held.
class GWMemoryModel : public Quenta::IStorage {
public:
    GWMemoryModel() = default;
    ~GWMemoryModel() override;

    std::ostream& Stream(std::ostream& out) override;
    void SetStorageEventHandler(Quenta::ISubscriptionService* service) override;
    // An absent path: InvalidPath, the output untouched. The type is ignored.
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& value) override;
    STATUS GetValueForPath(const char* path, const char* format, std::string& value) override;
    bool GetAttributesForPath(const char* path, Json::Value& attributes) override;
    // Stored as text, replacing any earlier value; type and notify flag are ignored.
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool notify) override;
    STATUS SetValueForPath(const char* path, const char* format, Json::Value value, bool notify) override;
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
    // Nothing here is a model path: InvalidPath for every path.
    STATUS VerifyPath(const char* path, const char* format) override;
    std::vector<std::string> GetDescriptorForPath(const char* path, unsigned recursive) override;
    bool StoreEvent(const std::string& json) override;
    bool RetrieveEvents(int64_t seqno, uint32_t priority, std::vector<std::string>& events) override;

    std::size_t Size() const;

private:
    bool lookup(const char* path, std::string& value) const;

    mutable std::mutex mutex;
    std::map<std::string, std::string> values;
};

// The process's gateway storage: made on first use, lives until the process ends.
std::shared_ptr<GWMemoryModel> gatewayStorage();

} // namespace Veyra
