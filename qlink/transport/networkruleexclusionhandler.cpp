#include "transport/networkruleexclusionhandler.h"

#include "messages/container_format_value.h"
#include "messages/object_param_container.h"
#include "storage/istorage.h"
#include "util/uuid_text.h"

#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <set>

namespace Quenta {

namespace {

constexpr uint64_t kDefaultSlots = 32;

const char* const kNoStorage = "Database not prepared for network rules";
const char* const kNothingToSet = "No parameter to set";
const char* const kGuidNotValid = "Guid not valid";
const char* const kAlreadyActive = "Network rule already active";

bool AllEmpty(std::vector<std::string>* lists[3])
{
    return lists[0]->empty() && lists[1]->empty() && lists[2]->empty();
}

// A whole-text unsigned decimal number.
bool ParseCount(const std::string& text, uint64_t& out)
{
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

// A category of the discovery rules, below the disco root.
std::string DiscoCategory(int32_t kind)
{
    std::string path = NetworkRuleExclusionHandler::kDiscoRoot;
    path += '/';
    path += NetworkRuleExclusionHandler::CategoryWord(kind);
    return path;
}

std::string SlotPath(const std::string& category, uint64_t slot)
{
    return category + "/" + std::to_string(slot) + "/name";
}

} // namespace

NetworkRuleExclusionHandler::NetworkRuleExclusionHandler(std::shared_ptr<IStorage> storage, IExclusionTarget* service)
    : _storage(std::move(storage)),
      _service(service)
{
    SetLogModuleName("RULE");
}

const char* NetworkRuleExclusionHandler::CategoryWord(int32_t kind)
{
    switch (kind) {
    case ClassName:
        return "classname";
    case Name:
        return "name";
    case Guid:
        return "guid";
    default:
        return "unknown";
    }
}

std::vector<NetworkRuleExclusionHandler::Rule> NetworkRuleExclusionHandler::DiscoveryRules() const
{
    std::lock_guard<std::mutex> lock(_rulesLock);
    return _discoveryRules;
}

std::vector<NetworkRuleExclusionHandler::Rule> NetworkRuleExclusionHandler::ListRequestRules() const
{
    std::lock_guard<std::mutex> lock(_rulesLock);
    return _listRules;
}

// --- loading -----------------------------------------------------------------------------

uint64_t NetworkRuleExclusionHandler::GetMaxElement(const std::string& category)
{
    LogAtLevel(LogLevel::Trace, "QN5314I NetworkRuleExclusionHandler::GetMaxElement begin");
    const std::string sizePath = category + "/.size";
    std::string text;
    const IStorage::STATUS status =
        _storage ? _storage->GetValueForPath(sizePath.c_str(), "variant", text) : IStorage::NoModel;
    if (ShouldLog(LogLevel::Debug))
        LogTextAtLevel(
            LogLevel::Debug,
            "QN5315I GetValueForPath(" + sizePath + ") returned " +
                (status == IStorage::PathOk ? text : "error " + std::to_string(static_cast<int32_t>(status))));
    uint64_t result = kDefaultSlots;
    uint64_t count = 0;
    if (status != IStorage::PathOk) {
        LogTextAtLevel(LogLevel::Warning, "QN5316W Could not find the path in storage: " + sizePath);
    } else if (!ParseCount(text, count)) {
        LogTextAtLevel(LogLevel::Error, "QN5317E Invalid parameter in storage: " + sizePath);
    } else if (count == 0) {
        LogTextAtLevel(LogLevel::Debug, "QN5318I Size parameter is 0, path: " + category);
        result = 0;
    } else {
        result = count;
    }
    LogAtLevel(LogLevel::Trace, "QN5319I NetworkRuleExclusionHandler::GetMaxElement end");
    return result;
}

bool NetworkRuleExclusionHandler::IsAnyNetworkRuleSet()
{
    LogAtLevel(LogLevel::Trace, "QN5303I NetworkRuleExclusionHandler::IsAnyNetworkRuleSet begin");
    uint64_t count = 0;
    if (_storage) {
        ContainerFormatValue set;
        set.AddContainer("exclude", "variant", 0, false);
        ObjectParamContainer container;
        container.AddContainers("/configuration/network/rules", set);
        _storage->GetObjectsParameters(container, true);
        const std::string root = kRoot;
        for (const std::string& name : container.GetContainerNames())
            if (name.compare(0, root.size(), root) == 0)
                ++count;
    }
    LogAtLevelWithCount(LogLevel::Info, "QN5304I Exclude rule categories found", count);
    return count > 0;
}

void NetworkRuleExclusionHandler::AddExclusionForEmptyParameters()
{
    LogAtLevel(LogLevel::Trace, "QN5321I NetworkRuleExclusionHandler::AddExclusionForEmptyParameters begin");
    {
        std::lock_guard<std::mutex> lock(_rulesLock);
        _discoveryRules.push_back(Rule{ClassName, ""});
        _discoveryRules.push_back(Rule{Name, ""});
    }
    LogAtLevel(LogLevel::Trace, "QN5322I NetworkRuleExclusionHandler::AddExclusionForEmptyParameters end");
}

void NetworkRuleExclusionHandler::LoadAllNetworkExclusion()
{
    LogAtLevel(LogLevel::Trace, "QN5300I NetworkRuleExclusionHandler::LoadAllNetworkExclusion begin");
    if (!IsAnyNetworkRuleSet()) {
        LogAtLevel(LogLevel::Debug, "QN5301I No network rules set found");
        return;
    }
    AddExclusionForEmptyParameters();
    std::vector<Rule> discovery, list;
    LoadNetworkExclusions(kDiscoRoot, discovery);
    LoadNetworkExclusions(kListRoot, list);
    {
        std::lock_guard<std::mutex> lock(_rulesLock);
        _discoveryRules.insert(_discoveryRules.end(), discovery.begin(), discovery.end());
        _listRules.insert(_listRules.end(), list.begin(), list.end());
    }
    LogAtLevel(LogLevel::Trace, "QN5302I NetworkRuleExclusionHandler::LoadAllNetworkExclusion end");
}

void NetworkRuleExclusionHandler::LoadNetworkExclusions(const std::string& root, std::vector<Rule>& list)
{
    LogAtLevel(LogLevel::Trace, "QN5306I NetworkRuleExclusionHandler::LoadNetworkExclusions begin");
    LoadNetworkExclusion(root, ClassName, list);
    LoadNetworkExclusion(root, Name, list);
    LoadNetworkExclusion(root, Guid, list);
    LogAtLevel(LogLevel::Trace, "QN5307I NetworkRuleExclusionHandler::LoadNetworkExclusions end");
}

void NetworkRuleExclusionHandler::LoadNetworkExclusion(const std::string& root, int32_t kind, std::vector<Rule>& list)
{
    LogAtLevel(LogLevel::Trace, "QN5308I NetworkRuleExclusionHandler::LoadNetworkExclusion begin");
    const std::string category = root + "/" + CategoryWord(kind);
    const uint64_t max = GetMaxElement(category);
    LogAtLevelWithCount(LogLevel::Debug, "QN5309I GetMaxElement returned", max);
    for (uint64_t i = 1; i <= max; ++i) {
        const std::string path = SlotPath(category, i);
        std::string value;
        if (!_storage || _storage->GetValueForPath(path.c_str(), "string", value) != IStorage::PathOk) {
            LogAtLevelWithText(LogLevel::Notice, "QN5312I Path not found in storage", path);
            return;
        }
        if (ShouldLog(LogLevel::Detail))
            LogTextAtLevel(LogLevel::Detail, "QN5310I Path " + path + " value: (" + value + ")");
        if (value.empty())
            continue;
        list.push_back(Rule{kind, value});
        LogAtLevelWithText(LogLevel::Notice, "QN5311I Exclusion added for", value);
    }
    LogAtLevel(LogLevel::Trace, "QN5313I NetworkRuleExclusionHandler::LoadNetworkExclusion end");
}

// --- matching ----------------------------------------------------------------------------

bool NetworkRuleExclusionHandler::Matches(const std::vector<Rule>& rules, const std::string& className,
                                          const std::string& name, const std::string& guid, bool classNamePrefix)
{
    for (const Rule& rule : rules) {
        if (rule.kind == ClassName &&
            (rule.value == className || (classNamePrefix && !rule.value.empty() && !className.empty() &&
                                         className.compare(0, rule.value.size(), rule.value) == 0)))
            return true;
    }
    for (const Rule& rule : rules)
        if (rule.kind == Name && rule.value == name)
            return true;
    for (const Rule& rule : rules)
        if (rule.kind == Guid && rule.value == guid)
            return true;
    return false;
}

bool NetworkRuleExclusionHandler::IsExcludedFromDiscovery(const std::string& className, const std::string& name,
                                                          const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(_rulesLock);
    return Matches(_discoveryRules, className, name, guid, true);
}

bool NetworkRuleExclusionHandler::IsExcludedFromListRequest(const std::string& className, const std::string& name,
                                                            const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(_rulesLock);
    return Matches(_listRules, className, name, guid, false);
}

// --- requests ----------------------------------------------------------------------------

void NetworkRuleExclusionHandler::Report(const Callback& callback, const std::string& message, bool success,
                                         const Results& results) const
{
    if (callback)
        callback(message, success, results);
}

bool NetworkRuleExclusionHandler::StartRequest(std::vector<std::string>* lists[3], Results& results, bool& failed,
                                               const Callback& callback)
{
    if (!IsAnyNetworkRuleSet()) {
        Report(callback, kNoStorage, false, results);
        return false;
    }
    failed = false;
    results.clear();
    if (AllEmpty(lists) || !CleanRequest(lists, results, failed)) {
        Report(callback, kNothingToSet, false, results);
        return false;
    }
    return true;
}

void NetworkRuleExclusionHandler::Finish(const Callback& callback, bool failed, const Results& results) const
{
    if (failed)
        Report(callback, "Error occurred", false, results);
    else
        Report(callback, "No error occurred", true, results);
}

bool NetworkRuleExclusionHandler::CleanRequest(std::vector<std::string>* lists[3], Results& results, bool& failed)
{
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::string>& list = *lists[kind];
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    std::vector<std::string>& guids = *lists[Guid];
    std::vector<std::string> valid;
    for (const std::string& text : guids) {
        boost::uuids::uuid id;
        if (ParseUuidText(text, id)) {
            valid.push_back(text);
        } else {
            results[kGuidNotValid].push_back(text);
            failed = true;
        }
    }
    guids.swap(valid);
    return !AllEmpty(lists);
}

void NetworkRuleExclusionHandler::AddNetworkExclusions(std::vector<std::string> classNames,
                                                       std::vector<std::string> names, std::vector<std::string> guids,
                                                       Callback callback)
{
    std::vector<std::string>* lists[3] = {&classNames, &names, &guids};
    if (!StartRequest(lists, _addResults, _addFailed, callback))
        return;
    {
        std::lock_guard<std::mutex> lock(_rulesLock);
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<std::string>& list = *lists[kind];
            std::vector<std::string> kept;
            for (const std::string& value : list) {
                if (std::find(_discoveryRules.begin(), _discoveryRules.end(), Rule{kind, value}) !=
                    _discoveryRules.end()) {
                    _addResults[kAlreadyActive].push_back(value);
                    _addFailed = true;
                } else {
                    kept.push_back(value);
                }
            }
            list.swap(kept);
        }
    }
    if (AllEmpty(lists)) {
        Report(callback, kNothingToSet, false, _addResults);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_rulesLock);
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<std::string>& list = *lists[kind];
            std::vector<std::string> added;
            for (const std::string& value : list) {
                const Rule rule{kind, value};
                if (std::find(_discoveryRules.begin(), _discoveryRules.end(), rule) != _discoveryRules.end()) {
                    // The same value further on in this request: one rule, one slot.
                    _addResults[kAlreadyActive].push_back(value);
                    _addFailed = true;
                    continue;
                }
                _discoveryRules.push_back(rule);
                _addResults["Added to active exclusion list"].push_back(value);
                added.push_back(value);
            }
            list.swap(added);
        }
    }
    for (int kind = 0; kind < 3; ++kind)
        if (!lists[kind]->empty() && _service)
            _service->ApplyExclusions(kind, *lists[kind]);
    for (int kind = 0; kind < 3; ++kind)
        if (!lists[kind]->empty())
            StoreNetworkExclusions(DiscoCategory(kind), *lists[kind]);
    Finish(callback, _addFailed, _addResults);
}

void NetworkRuleExclusionHandler::StoreNetworkExclusions(const std::string& category,
                                                         const std::vector<std::string>& values)
{
    const uint64_t max = GetMaxElement(category);
    std::set<uint64_t> taken;
    for (const std::string& value : values) {
        uint64_t slot = 0;
        for (uint64_t i = 1; i <= max && slot == 0; ++i) {
            if (taken.count(i))
                continue;
            std::string current;
            const std::string path = SlotPath(category, i);
            if (!_storage || _storage->GetValueForPath(path.c_str(), "variant", current) != IStorage::PathOk ||
                current.empty())
                slot = i;
        }
        if (slot == 0) {
            _addResults["Database full"].push_back(value);
            _addFailed = true;
            continue;
        }
        taken.insert(slot);
        const std::string path = SlotPath(category, slot);
        if (!_storage ||
            _storage->SetValueForPath(path.c_str(), "variant", Json::Value(value), true) != IStorage::PathOk) {
            LogTextAtLevel(LogLevel::Error, "QN5320E Error writing parameter to path: " + path);
            _addResults["Could not write parameter to storage"].push_back(value);
            _addFailed = true;
        } else {
            _addResults["Added to storage"].push_back(value);
        }
    }
}

void NetworkRuleExclusionHandler::RemoveNetworkExclusions(std::vector<std::string> classNames,
                                                          std::vector<std::string> names,
                                                          std::vector<std::string> guids, Callback callback)
{
    std::vector<std::string>* lists[3] = {&classNames, &names, &guids};
    if (!StartRequest(lists, _removeResults, _removeFailed, callback))
        return;
    {
        std::lock_guard<std::mutex> lock(_rulesLock);
        std::vector<Rule> kept;
        for (const Rule& rule : _discoveryRules) {
            const auto& requested = *lists[rule.kind];
            if (std::find(requested.begin(), requested.end(), rule.value) != requested.end())
                _removeResults["Removed from active exclusion list"].push_back(rule.value);
            else
                kept.push_back(rule);
        }
        _discoveryRules.swap(kept);
    }
    for (int kind = 0; kind < 3; ++kind)
        if (!lists[kind]->empty())
            ClearStoredExclusions(DiscoCategory(kind), *lists[kind]);
    Finish(callback, _removeFailed, _removeResults);
}

void NetworkRuleExclusionHandler::ClearStoredExclusions(const std::string& category,
                                                        const std::vector<std::string>& values)
{
    const uint64_t max = GetMaxElement(category);
    for (uint64_t i = 1; i <= max; ++i) {
        const std::string path = SlotPath(category, i);
        std::string current;
        if (!_storage || _storage->GetValueForPath(path.c_str(), "variant", current) != IStorage::PathOk)
            return;
        if (std::find(values.begin(), values.end(), current) == values.end())
            continue;
        if (_storage->SetValueForPath(path.c_str(), "variant", Json::Value(""), false) == IStorage::PathOk) {
            _removeResults["Removed from storage"].push_back(current);
        } else {
            _removeResults["Remove from storage failed"].push_back(current);
            _removeFailed = true;
        }
    }
}

} // namespace Quenta
