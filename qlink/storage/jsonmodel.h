#pragma once

#include "log/quenta_log.h"
#include "storage/istorage.h"
#include "storage/jsoneventlog.h"
#include "storage/logrow.h"
#include "util/value_format.h"

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

class JsonContainerAccess;
class PresetsImpl;

// The library's own storage: the whole configuration tree as one JSON document whose
// descriptor objects (members beginning with ".") type and guard the parameters; with an event
// log kept beside it in "event.log". Held in shared ownership by its host. The document takes no
// lock (callers serialise reads and writes); the event log (its own locks and writer thread) may
// be used from any thread. The typing rules (JsonValueRules) and the container reads and writes
// (JsonContainerAccess) are parts of their own, called under the same serialisation.
class JsonModel : public IStorage, public QuentaLoggable {
public:
    enum Type { None = 0, Object = 1, Parameter = 2, PlainString = 3, Array = 4 };

    // The most JSON values the expansion of array descriptors may add to one document.
    static constexpr uint64_t kMaxExpandedNodes = 1u << 20;
    // How long after a record is stored it is written to the event file (records stored in the
    // meantime go with it): what a crash can lose.
    static constexpr std::chrono::milliseconds kEventFlushDelay = JsonEventLog::kFlushDelay;

    explicit JsonModel(std::istream& in);
    explicit JsonModel(const std::string& text);
    ~JsonModel() override;
    JsonModel(const JsonModel&) = delete;
    JsonModel& operator=(const JsonModel&) = delete;

    Json::Value& GetRoot() { return _root; }

    static std::string ConvertJsonValueToString(const Json::Value& value);
    // The number at the start of a text (decimal or hexadecimal floating point); 0 otherwise.
    static double stod(const std::string& text);

    Json::Value& valueForPath(const std::string& path);
    // True when a node above the path is write-only: its attributes and anything below it are
    // never read out, so a secret kept in such a node does not leave the store.
    bool IsInsideWriteOnly(const std::string& path);
    static Type getKind(const Json::Value& node);
    int GetFlagInt(const Json::Value& node) const;
    bool isNoSub(const Json::Value& node) const;
    std::vector<std::string> GetChildren(const std::string& path);
    std::vector<std::string> GetImmediateChildren(const std::string& path);
    // Expands the array descriptors of a document; throws Json::RuntimeError when the values it
    // would add pass kMaxExpandedNodes.
    bool CreateJsonTree(Json::Value& node);
    void FillRecursively(ObjectParamContainer& container);
    STATUS GetStringForPath(const char* path, const char* format, std::string& value);
    bool StoreEvent(LOGROW& row);

    std::ostream& Stream(std::ostream& out) override;
    void SetStorageEventHandler(ISubscriptionService* service) override;
    // The values written from BeginChanges to the matching EndChanges, on this thread, are
    // published together (see ISubscriptionService::BeginChanges).
    void BeginChanges();
    void EndChanges();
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
    void GetObjectsParameters(ObjectParamContainer& container, bool fill) override;
    void SetObjectsParameters(ObjectParamContainer& container) override;
    STATUS VerifyPath(const char* path, const char* format) override;
    std::vector<std::string> GetDescriptorForPath(const char* path, unsigned recursive) override;
    bool StoreEvent(const std::string& json) override;
    bool RetrieveEvents(int64_t seqno, uint32_t priority, std::vector<std::string>& events) override;

private:
    void Load(const std::function<bool(Json::Value&, std::string&)>& parse, const char* errorCode);
    bool CreateJsonTree(Json::Value& node, uint64_t& budget);

    STATUS ProcessAttribute(const std::string& path, valueformat::Format format, Json::Value& value,
                            bool enforceAccess);
    STATUS ProcessListEntry(const std::string& path, valueformat::Format format, Json::Value& value,
                            bool enforceAccess);
    STATUS SetDescriptorValue(Json::Value& node, const std::string& path, valueformat::Format format,
                              Json::Value& value, bool enforceAccess);

    Json::Value _missing;
    Json::Value _root;
    std::shared_ptr<PresetsImpl> _presets;
    ISubscriptionService* _subscriptionService = nullptr;
    std::unique_ptr<JsonEventLog> _events;
    std::unique_ptr<JsonContainerAccess> _containers;
};

} // namespace Quenta
