#include "bridge/bridgepollgroups.h"

#include "clientlog/clientlog.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>

namespace Veyra {

BridgePollGroups::BridgePollGroups(BridgeTimers& timers, Post post, FindDevice findDevice, Running running,
                                   PollDevice poll)
    : post(std::move(post)),
      findDevice(std::move(findDevice)),
      running(std::move(running)),
      poll(std::move(poll)),
      schedule(timers, [this](const std::string& guid, const std::string& key) { this->poll(guid, key); })
{}

bool BridgePollGroups::Subscribe(const std::string& guid, const std::string& simulatedGuid, const char* group,
                                 const std::vector<std::string>& paths, MeterData::ResultCallback callback,
                                 const char* format, int period, int publishDefaults)
{
    if (!group || !*group || paths.empty() || !callback)
        return false;
    const std::string key = guid + group;
    auto made = std::make_shared<MeterData>();
    made->guid = guid;
    made->simulatedGuid = simulatedGuid;
    made->groupKey = key;
    made->format = format ? format : "variant";
    made->paths = paths;
    made->listed.insert(paths.begin(), paths.end());
    made->resultCallback = std::move(callback);
    made->hasTimer = true;
    made->publishDefaults = publishDefaults;
    made->pollPeriod = period;
    const MeterData filed = *made; // StartPoll may change the period once it is filed
    {
        std::lock_guard<std::mutex> lock(mutex);
        groups[key] = made;
        // The group it replaces may poll; the new one polls once started.
        schedule.Remove(key);
    }
    repost(filed, false);
    return true;
}

void BridgePollGroups::repost(const MeterData& group, bool startTimer)
{
    if (!running())
        return;
    post([this, guid = group.guid, key = group.groupKey, paths = group.paths, format = group.format,
          period = group.pollPeriod, startTimer](Quenta::IQuentaDriver&) {
        const auto device = findDevice(guid);
        if (!device || !device->IsConnected())
            return;
        VCLIENT_INFO("Creating poll subscriptions : " + guid);
        device->SetPollCallback([this](const char* name, const Json::Value& values) { OnResult(name, values); });
        device->SubscribePoll(key.c_str(), paths, format.c_str());
        if (startTimer)
            StartPoll(key, period, true);
    });
}

bool BridgePollGroups::StartPoll(const std::string& key, int period, bool createTimer)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = groups.find(key);
    if (found == groups.end())
        return false;
    MeterData& group = *found->second;
    if (period != 0 && period != group.pollPeriod)
        group.pollPeriod = period;
    if (createTimer)
        group.hasTimer = true;
    if (!group.hasTimer)
        return false;
    return schedule.Add(key, group.guid, group.pollPeriod);
}

bool BridgePollGroups::StopPoll(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = groups.find(key);
    if (found == groups.end())
        return false;
    schedule.Remove(key);
    return true;
}

bool BridgePollGroups::State(const std::string& key, int& period, bool& polling) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = groups.find(key);
    if (found == groups.end())
        return false;
    period = found->second->pollPeriod;
    polling = schedule.Contains(key);
    return true;
}

std::string PollValueText(const Json::Value& value)
{
    if (value.type() == Json::realValue) {
        const double number = value.asDouble();
        if (std::isfinite(number)) {
            // The library's text of a double ("%.17g", and ".0" where that reads as a whole
            // number), without its formatted print.
            char text[40];
            const auto written = std::to_chars(text, text + sizeof text, number, std::chars_format::general, 17);
            if (written.ec == std::errc()) {
                std::string out(text, written.ptr);
                if (out.find_first_of(".e") == std::string::npos)
                    out += ".0";
                return out;
            }
        }
    }
    return value.isConvertibleTo(Json::stringValue) ? value.asString() : std::string();
}

namespace {

// Whether two scalars of an answer surely give the same text: the same type and value (a double
// bit for bit: 0.0 and -0.0 are written apart). Lists and objects are left to their texts.
bool SameScalar(const Json::Value& a, const Json::Value& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::nullValue:
        return true;
    case Json::intValue:
        return a.asLargestInt() == b.asLargestInt();
    case Json::uintValue:
        return a.asLargestUInt() == b.asLargestUInt();
    case Json::booleanValue:
        return a.asBool() == b.asBool();
    case Json::realValue: {
        const double x = a.asDouble();
        const double y = b.asDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::stringValue: {
        const char* aBegin = nullptr;
        const char* aEnd = nullptr;
        const char* bBegin = nullptr;
        const char* bEnd = nullptr;
        if (!a.getString(&aBegin, &aEnd) || !b.getString(&bBegin, &bEnd))
            return false;
        return std::string_view(aBegin, static_cast<std::size_t>(aEnd - aBegin)) ==
               std::string_view(bBegin, static_cast<std::size_t>(bEnd - bBegin));
    }
    default:
        return false;
    }
}

} // namespace

void BridgePollGroups::OnResult(const char* name, const Json::Value& values)
{
    if (!name || !running())
        return;
    const bool list = values.isArray() || values.isObject();
    std::shared_ptr<const MeterData> group;
    std::vector<std::string> paths;
    std::vector<std::string> changed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = groups.find(std::string_view(name));
        if (found == groups.end() || !found->second)
            return;
        MeterData& filed = *found->second;
        group = found->second;
        // One allocation for each list, not one for each value it grows by.
        paths.reserve(filed.paths.size());
        changed.reserve(filed.paths.size());
        if (!list || values.size() != filed.paths.size()) {
            // Not one value per path: handed on whole, for the pump to refuse.
            paths = filed.paths;
            if (list)
                for (const auto& value : values)
                    changed.push_back(PollValueText(value));
        } else {
            if (!filed.haveLast) {
                filed.last.assign(filed.paths.size(), std::string());
                filed.lastValues.assign(filed.paths.size(), Json::Value());
            }
            // A value the same as the last one is passed by before any text is made of it.
            std::size_t i = 0;
            for (const auto& value : values) {
                if (!filed.haveLast || !SameScalar(filed.lastValues[i], value)) {
                    std::string text = PollValueText(value);
                    filed.lastValues[i] = value;
                    if (!filed.haveLast || filed.last[i] != text) {
                        paths.push_back(filed.paths[i]);
                        changed.push_back(text);
                        filed.last[i] = std::move(text);
                    }
                }
                ++i;
            }
            filed.haveLast = true;
            if (paths.empty())
                return;
        }
    }
    deliver(*group, std::move(paths), std::move(changed));
}

bool BridgePollGroups::Lists(const std::string& guid, const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Keys begin with the GUID: the device's groups sit together.
    for (auto found = groups.lower_bound(guid);
         found != groups.end() && found->first.compare(0, guid.size(), guid) == 0; ++found)
        if (found->second && found->second->guid == guid && found->second->listed.count(path))
            return true;
    return false;
}

std::vector<std::string> BridgePollGroups::PathsOf(const std::string& guid) const
{
    std::vector<std::string> paths;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto found = groups.lower_bound(guid);
         found != groups.end() && found->first.compare(0, guid.size(), guid) == 0; ++found)
        if (found->second && found->second->guid == guid)
            paths.insert(paths.end(), found->second->paths.begin(), found->second->paths.end());
    return paths;
}

void BridgePollGroups::Deliver(const char* key, const std::vector<std::string>& values)
{
    if (!key) {
        VCLIENT_WARNING("_MeterCallback called with NULL Key");
        return;
    }
    std::shared_ptr<const MeterData> group;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = groups.find(key);
        if (found != groups.end())
            group = found->second;
    }
    if (!group) {
        VCLIENT_WARNING("_MeterCallback called with Key=" + std::string(key) + " but meter subscription not found");
        return;
    }
    deliver(*group, group->paths, values);
}

void BridgePollGroups::deliver(const MeterData& group, std::vector<std::string> paths, std::vector<std::string> values)
{
    // Called without the lock: the callback may call back in. Only the timer flag and the last
    // answer of a group change after it is filed, and the callback reads neither.
    if (group.resultCallback)
        group.resultCallback(group.simulatedGuid, group.groupKey.c_str(), std::move(paths), std::move(values));
}

bool BridgePollGroups::Remove(const std::string& guid, const char* group, bool driverPresent,
                              const DefaultValue& defaults)
{
    const std::string key = guid + (group ? group : "");
    std::shared_ptr<MeterData> held;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = groups.find(key);
        if (found == groups.end())
            return false;
        held = found->second;
        schedule.Remove(key);
    }
    if (!driverPresent)
        return true;
    post([this, guid, key](Quenta::IQuentaDriver&) {
        const auto device = findDevice(guid);
        if (!device) {
            VCLIENT_INFO("RemoveMeterSubs: Device not found");
            return;
        }
        VCLIENT_INFO("RemoveMeterSubs: Device found, unsubscribing poll (connected=" +
                     std::string(device->IsConnected() ? "1" : "0") + ")");
        try {
            device->UnsubscribePoll(key.c_str());
            VCLIENT_INFO("RemoveMeterSubs: UnsubscribePoll completed");
        } catch (const std::exception& error) {
            VCLIENT_WARNING(std::string("RemoveMeterSubs: UnsubscribePoll threw exception: ") + error.what());
        }
    });
    // Meters fall back to rest instead of freezing at their last value.
    PublishDefaults(key, defaults);
    std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = groups.find(key); found != groups.end() && found->second == held)
        groups.erase(found);
    return true;
}

void BridgePollGroups::PublishDefaults(const std::string& key, const DefaultValue& defaults)
{
    if (!defaults)
        return;
    std::shared_ptr<const MeterData> group;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = groups.find(key);
        if (found == groups.end() || !found->second)
            return;
        // The model falls back to rest: the next answer is news again, whatever it holds.
        found->second->haveLast = false;
        if (!found->second->publishDefaults)
            return;
        group = found->second;
    }
    std::vector<std::string> values;
    values.reserve(group->paths.size());
    for (const auto& path : group->paths) {
        std::string value;
        if (!defaults(group->simulatedGuid, path, group->format, value))
            value.clear();
        values.push_back(std::move(value));
    }
    Deliver(key.c_str(), values);
}

void BridgePollGroups::PublishDeviceDefaults(const std::string& guid, const DefaultValue& defaults)
{
    std::vector<std::string> keys;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [key, group] : groups)
            if (group && group->guid == guid && group->publishDefaults)
                keys.push_back(key);
    }
    for (const auto& key : keys)
        PublishDefaults(key, defaults);
}

void BridgePollGroups::Disable(const std::string& guid)
{
    VCLIENT_INFO("Disabling poll subscriptions : " + guid);
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [key, group] : groups)
        if (group && group->guid == guid) {
            schedule.Remove(key);
            group->hasTimer = false;
        }
}

void BridgePollGroups::Restore(const std::string& guid, bool pollNow)
{
    std::vector<MeterData> reposted; // copies: StartPoll may change a period meanwhile
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [key, group] : groups) {
            if (!group || group->guid != guid)
                continue;
            group->haveLast = false; // the device may have restarted with other values
            reposted.push_back(*group);
            if (!pollNow)
                group->hasTimer = true;
        }
    }
    for (const auto& group : reposted)
        repost(group, pollNow);
}

void BridgePollGroups::EndRun()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [key, group] : groups)
        if (group)
            group->hasTimer = false;
    schedule.Clear();
}

} // namespace Veyra
