#pragma once
// The rules that keep devices out of discovery (by class-name prefix, name or GUID) and out of
// the requests for the devices behind a router, kept in the configuration storage.

#include "log/quenta_log.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {

class IStorage;

// What the exclusion rules need of the discovery service that owns them: closing the known
// devices that newly added rules exclude (kind 0 class name, 1 name, 2 GUID; exact values).
class IExclusionTarget {
public:
    virtual void ApplyExclusions(int32_t kind, const std::vector<std::string>& values) = 0;

protected:
    virtual ~IExclusionTarget() = default;
};

// Owned by the discovery service and living as long as it. The rule lists are read for every
// discovery reply on the I/O threads while add and remove requests come from the program: the
// lists sit behind a lock, held only while a list is read or changed (never while the storage,
// the service or a callback is called). Add and remove requests come one at a time.
class NetworkRuleExclusionHandler : public QuentaLoggable {
public:
    enum Kind : int32_t { ClassName = 0, Name = 1, Guid = 2 };

    struct Rule {
        int32_t kind = ClassName;
        std::string value;
        bool operator==(const Rule& other) const { return kind == other.kind && value == other.value; }
    };

    // Result text -> the values that got it, for one request.
    using Results = std::map<std::string, std::vector<std::string>>;
    // Called once per request with the message text, the success flag and the results.
    using Callback = std::function<void(const std::string& message, bool success, const Results& results)>;

    static constexpr const char* kRoot = "/configuration/network/rules/exclude";
    static constexpr const char* kDiscoRoot = "/configuration/network/rules/exclude/disco";
    static constexpr const char* kListRoot = "/configuration/network/rules/exclude/list";

    NetworkRuleExclusionHandler(std::shared_ptr<IStorage> storage, IExclusionTarget* service);

    // Loads both lists from storage (the discovery service's start).
    void LoadAllNetworkExclusion();
    bool IsAnyNetworkRuleSet();
    void LoadNetworkExclusions(const std::string& root, std::vector<Rule>& list);
    void LoadNetworkExclusion(const std::string& root, int32_t kind, std::vector<Rule>& list);
    // The slot count of a category: its ".size", 32 when that is missing or malformed.
    uint64_t GetMaxElement(const std::string& category);
    // So that a device with an empty class name or name is excluded once any rule is set.
    void AddExclusionForEmptyParameters();

    bool IsExcludedFromDiscovery(const std::string& className, const std::string& name, const std::string& guid) const;
    bool IsExcludedFromListRequest(const std::string& className, const std::string& name,
                                   const std::string& guid) const;

    // Change the discovery list and the storage, and report through the callback.
    void AddNetworkExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                              std::vector<std::string> guids, Callback callback);
    void RemoveNetworkExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                                 std::vector<std::string> guids, Callback callback);
    // The storage halves of the two requests, for one category.
    void StoreNetworkExclusions(const std::string& category, const std::vector<std::string>& values);
    void ClearStoredExclusions(const std::string& category, const std::vector<std::string>& values);

    std::vector<Rule> DiscoveryRules() const;
    std::vector<Rule> ListRequestRules() const;

    // "classname", "name", "guid"; "unknown" for any other kind.
    static const char* CategoryWord(int32_t kind);

private:
    // What every request starts with: the storage test, a fresh report and a clean request;
    // false when the request has been answered already.
    bool StartRequest(std::vector<std::string>* lists[3], Results& results, bool& failed, const Callback& callback);
    void Finish(const Callback& callback, bool failed, const Results& results) const;
    // Drops repeated neighbours and GUID texts that are not GUIDs; false when nothing is left.
    bool CleanRequest(std::vector<std::string>* lists[3], Results& results, bool& failed);
    static bool Matches(const std::vector<Rule>& rules, const std::string& className, const std::string& name,
                        const std::string& guid, bool classNamePrefix);
    void Report(const Callback& callback, const std::string& message, bool success, const Results& results) const;

    std::shared_ptr<IStorage> _storage;
    IExclusionTarget* _service;
    mutable std::mutex _rulesLock; // guards both rule lists
    std::vector<Rule> _discoveryRules;
    std::vector<Rule> _listRules;
    bool _addFailed = false;
    bool _removeFailed = false;
    Results _addResults;
    Results _removeResults;
};

} // namespace Quenta
