// The bridge's poll groups: a named poll subscription on a device and the timer that asks the
// device for its values at the group's period; every answer goes to the group's result callback.

#include "bridge/quentadriverinterface.h"

#include "clientlog/clientlog.h"
#include "impl/veyrainterfaceimpl.h"

#include "qlink/device/idevice.h"

#include <exception>

namespace Veyra {

int quentaDriverInterface::GetMeterPollInterval(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = _discovermap.find(guid);
    return found == _discovermap.end() || !found->second ? 0 : found->second->meterPollInterval;
}

int quentaDriverInterface::GetSensorPollInterval(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = _discovermap.find(guid);
    return found == _discovermap.end() || !found->second ? 0 : found->second->sensorPollInterval;
}

bool quentaDriverInterface::SubscribeGroup(const std::string& guid, const char* group,
                                           const std::vector<std::string>& paths, MeterData::ResultCallback callback,
                                           const char* format, int period, int publishDefaults)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!group || !*group || paths.empty() || !callback)
        return false;
    const std::string key = guid + group;
    auto made = std::make_shared<MeterData>();
    made->guid = guid;
    if (const auto found = _discovermap.find(guid); found != _discovermap.end() && found->second)
        made->simulatedGuid = found->second->matchedGuid;
    made->groupKey = key;
    made->format = format ? format : "variant";
    made->paths = paths;
    made->resultCallback = std::move(callback);
    made->timer = CreateTimer(key);
    made->publishDefaults = publishDefaults;
    made->pollPeriod = period;
    _pollGroups[key] = made;
    RepostPollSubscriptions(*made, false);
    return true;
}

void quentaDriverInterface::RepostPollSubscriptions(const MeterData& group, bool startTimer)
{
    if (!_driverRunning.load())
        return;
    PostedCall([this, guid = group.guid, key = group.groupKey, paths = group.paths, format = group.format,
                period = group.pollPeriod, startTimer](Quenta::IQuentaDriver&) {
        const auto device = findDevice(guid);
        if (!device || !device->IsConnected())
            return;
        VCLIENT_INFO("Creating poll subscriptions : " + guid);
        device->SetPollCallback([this](const char* name, const Json::Value& values) { OnPollResult(name, values); });
        device->SubscribePoll(key.c_str(), paths, format.c_str());
        if (startTimer)
            StartPollTimer(key, period, true);
    });
}

bool quentaDriverInterface::StartPollTimer(const std::string& key, int period, bool createTimer)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = _pollGroups.find(key);
    if (found == _pollGroups.end())
        return false;
    MeterData& group = *found->second;
    if (period != 0 && period != group.pollPeriod)
        group.pollPeriod = period;
    if (createTimer && !group.timer)
        group.timer = CreateTimer(key);
    if (!group.timer || group.timer->IsRunning())
        return false;
    StartTimer(group.timer, group.pollPeriod, [this, guid = group.guid, key] { PollTick(guid, key); });
    return true;
}

bool quentaDriverInterface::StartGroupPoll(const std::string& guid, const std::string& group, int interval)
{
    return StartPollTimer(guid + group, interval, false);
}

bool quentaDriverInterface::StopGroupPoll(const std::string& guid, const std::string& group)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = _pollGroups.find(guid + group);
    if (found == _pollGroups.end())
        return false;
    StopTimer(found->second->timer);
    return true;
}

bool quentaDriverInterface::PollGroupState(const std::string& key, int& period, bool& polling) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = _pollGroups.find(key);
    if (found == _pollGroups.end())
        return false;
    period = found->second->pollPeriod;
    polling = found->second->timer && found->second->timer->IsRunning();
    return true;
}

void quentaDriverInterface::PollTick(const std::string& guid, const std::string& key)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return;
    const auto device = findDevice(guid);
    if (device && device->IsConnected())
        device->Poll(key.c_str());
}

void quentaDriverInterface::OnPollResult(const char* name, const Json::Value& values)
{
    if (!_driverRunning.load() || !name)
        return;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_pollGroups.count(name))
        return;
    std::vector<std::string> texts;
    if (values.isArray() || values.isObject()) {
        texts.reserve(values.size());
        for (const auto& value : values)
            texts.push_back(value.isConvertibleTo(Json::stringValue) ? value.asString() : std::string());
    }
    _MeterCallback(name, texts);
}

void quentaDriverInterface::_MeterCallback(const char* key, const std::vector<std::string>& values)
{
    if (!key) {
        VCLIENT_WARNING("_MeterCallback called with NULL Key");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = _pollGroups.find(key);
    if (found == _pollGroups.end()) {
        VCLIENT_WARNING("_MeterCallback called with Key=" + std::string(key) + " but meter subscription not found");
        return;
    }
    const MeterData& group = *found->second;
    if (group.resultCallback)
        group.resultCallback(group.simulatedGuid, key, group.paths, values);
}

bool quentaDriverInterface::RemoveMeterGroup(const std::string& guid, const char* group)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const std::string key = guid + (group ? group : "");
    const auto found = _pollGroups.find(key);
    if (found == _pollGroups.end())
        return false;
    const auto held = found->second;
    StopTimer(held->timer);
    if (!_driver)
        return true;
    PostedCall([this, guid, key](Quenta::IQuentaDriver&) {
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
    RemoveTimer(held->timer);
    // Meters fall back to rest instead of freezing at their last value.
    PublishDefaultMeterValues(guid, key);
    _pollGroups.erase(key);
    return true;
}

void quentaDriverInterface::PublishDefaultMeterValues(const std::string& guid, const std::string& key)
{
    VCLIENT_TRACE("quentaDriverInterface::PublishDefaultMeterValues  GUID MeterGroupName ->SsTART ");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = _pollGroups.find(key);
    const auto match = matchInfo.find(guid);
    if (found != _pollGroups.end() && found->second && found->second->publishDefaults && match != matchInfo.end() &&
        match->second.owner) {
        const MeterData& group = *found->second;
        std::vector<std::string> defaults;
        defaults.reserve(group.paths.size());
        for (const auto& path : group.paths) {
            std::string value;
            if (!match->second.owner->GetParameterDefault(group.simulatedGuid, path, value, group.format))
                value.clear();
            defaults.push_back(std::move(value));
        }
        _MeterCallback(key.c_str(), defaults);
    }
    VCLIENT_TRACE("quentaDriverInterface::PublishDefaultMeterValues  GUID MeterGroupName ->end ");
}

void quentaDriverInterface::PublishDefaultMeterValues(const std::string& guid)
{
    VCLIENT_TRACE("quentaDriverInterface::PublishDefaultMeterValues guid ->sTART");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    std::vector<std::string> keys;
    for (const auto& [key, group] : _pollGroups)
        if (group && group->guid == guid && group->publishDefaults)
            keys.push_back(key);
    for (const auto& key : keys)
        PublishDefaultMeterValues(guid, key);
    VCLIENT_TRACE("quentaDriverInterface::PublishDefaultMeterValues guid ->end");
}

void quentaDriverInterface::DisablePollSubscriptions(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    VCLIENT_INFO("Disabling poll subscriptions : " + guid);
    for (auto& [key, group] : _pollGroups)
        if (group && group->guid == guid && group->timer) {
            RemoveTimer(group->timer);
            group->timer.reset();
        }
}

} // namespace Veyra
