// The bridge's side of the poll groups: the groups themselves live in BridgePollGroups; what is
// here finds the simulated device a group belongs to and polls the device at each tick.

#include "bridge/quentadriverinterface.h"

#include "bridge/matchedmodels.h"
#include "clientlog/clientlog.h"

#include "qlink/device/idevice.h"

namespace Veyra {

// Answers from the device's record under the bridge's lock. An unknown GUID gives 0, which a
// caller cannot tell from a record that holds 0.
int quentaDriverInterface::GetMeterPollInterval(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = records.Find(guid);
    return found ? found->meterPollInterval : 0;
}

int quentaDriverInterface::GetSensorPollInterval(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = records.Find(guid);
    return found ? found->sensorPollInterval : 0;
}

bool quentaDriverInterface::SubscribeGroup(const std::string& guid, const char* group,
                                           const std::vector<std::string>& paths, MeterData::ResultCallback callback,
                                           const char* format, int period, int publishDefaults)
{
    // Stays empty when the GUID has no record; the subscription is still handed on, with an empty
    // simulated GUID. The inner scope lets the lock go before the poll groups are called.
    std::string simulatedGuid;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (const auto found = records.Find(guid))
            simulatedGuid = found->matchedGuid;
    }
    return polls.Subscribe(guid, simulatedGuid, group, paths, std::move(callback), format, period, publishDefaults);
}

bool quentaDriverInterface::StartGroupPoll(const std::string& guid, const std::string& group, int interval)
{
    // The poll's key is GUID and group joined with no separator, so "G1" and "Main" give "G1Main".
    // StopGroupPoll builds the same key and must be given the same two strings to find the poll.
    return polls.StartPoll(guid + group, interval, false);
}

bool quentaDriverInterface::StopGroupPoll(const std::string& guid, const std::string& group)
{
    return polls.StopPoll(guid + group);
}

void quentaDriverInterface::PollTick(const std::string& guid, const std::string& key)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A tick that comes after the bridge has stopped, or while the device is missing or
    // disconnected, is skipped without an error; the poll itself is not stopped here.
    if (!running())
        return;
    const auto device = findDevice(guid);
    if (device && device->IsConnected())
        device->Poll(key.c_str());
}

bool quentaDriverInterface::RemoveMeterGroup(const std::string& guid, const char* group)
{
    return polls.Remove(guid, group, runner.Driver() != nullptr, defaultsOf(guid));
}

// Builds the function the poll groups use to look up default values. It is empty when the GUID has
// no pairing or the pairing has no owner, so whoever receives it must allow for that.
BridgePollGroups::DefaultValue quentaDriverInterface::defaultsOf(const std::string& guid) const
{
    DeviceMatchInfo match;
    if (!matches.Get(guid, match) || !match.owner)
        return {};
    // Only the raw pointer is captured, not the match entry: the function does not keep the owner
    // alive and must not be called after the owner is gone.
    IMatchedModels* owner = match.owner;
    // The last two arguments change places: the function takes format before value, while
    // GetParameterDefault takes value before format. Both are strings, so a mix-up could go
    // unnoticed.
    return [owner](const std::string& simulatedGuid, const std::string& path, const std::string& format,
                   std::string& value) { return owner->GetParameterDefault(simulatedGuid, path, value, format); };
}

void quentaDriverInterface::PublishDefaultMeterValues(const std::string& guid, const std::string& key)
{
    VCLIENT_TRACE("quentaDriverInterface::PublishDefaultMeterValues  GUID MeterGroupName ->SsTART ");
    polls.PublishDefaults(key, defaultsOf(guid));
    VCLIENT_TRACE("quentaDriverInterface::PublishDefaultMeterValues  GUID MeterGroupName ->end ");
}

void quentaDriverInterface::PublishDefaultMeterValues(const std::string& guid)
{
    VCLIENT_TRACE("quentaDriverInterface::PublishDefaultMeterValues guid ->sTART");
    polls.PublishDeviceDefaults(guid, defaultsOf(guid));
    VCLIENT_TRACE("quentaDriverInterface::PublishDefaultMeterValues guid ->end");
}

void quentaDriverInterface::RestorePollSubscriptions(const std::string& guid)
{
    DeviceMatchInfo entry;
    if (!matches.Get(guid, entry) || !entry.owner)
        return;
    // One reason is enough: a pairing marked to poll constantly, or a meter or sensor subscription
    // on the simulated device. The result is passed on even when false, so Restore hears that no
    // poll is wanted.
    const bool wanted = entry.alwaysPoll || entry.owner->HasMeterSubscriptions(entry.simulatedGuid) ||
                        entry.owner->HasSensorSubscriptions(entry.simulatedGuid);
    polls.Restore(guid, wanted);
}

} // namespace Veyra
