// The bridge's side of the device presets: the exchange itself lives in BridgePresets; the bridge
// takes its lock around each call and answers what the exchange asks of the records and pairings.

#include "bridge/quentadriverinterface.h"

namespace Veyra {

std::string quentaDriverInterface::SendPresetCommand(const std::string& guid, const std::string& command,
                                                     const std::string& name, int presetType, const std::string& group,
                                                     const std::string& newName)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return presets.SendCommand(guid, command, name, presetType, group, newName);
}

bool quentaDriverInterface::SyncPresets(const std::string& guid, int presetKinds, int direction)
{
    StatusScope events;
    std::lock_guard<std::mutex> lock(_mutex);
    return presets.Sync(guid, presetKinds, direction);
}

void quentaDriverInterface::ReceivePresets(const std::string& guid, bool success, const std::string& result)
{
    StatusScope events;
    std::lock_guard<std::mutex> lock(_mutex);
    presets.Receive(guid, success, result);
}

void quentaDriverInterface::ContinuePresetSync(const std::string& guid, int kindsFound)
{
    StatusScope events;
    std::lock_guard<std::mutex> lock(_mutex);
    presets.Continue(guid, kindsFound);
}

void quentaDriverInterface::RequestPresetsFromDevice(const std::string& guid, int kind)
{
    StatusScope events;
    std::lock_guard<std::mutex> lock(_mutex);
    presets.RequestFromDevice(guid, kind);
}

void quentaDriverInterface::PushPresetsToDevice(const std::string& guid, int kind)
{
    StatusScope events;
    std::lock_guard<std::mutex> lock(_mutex);
    presets.PushToDevice(guid, kind);
}

bool quentaDriverInterface::GetDevicePresetList(const std::string& guid, int kind,
                                                std::vector<PresetInfo>& presetList) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return presets.DevicePresetList(guid, kind, presetList);
}

bool quentaDriverInterface::GetPresetCollectionOf(const std::string& guid, PresetEntries& entries) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return presets.CollectionOf(guid, entries);
}

std::size_t quentaDriverInterface::PendingPresetRequestCount(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return presets.PendingRequestCount(guid);
}

bool quentaDriverInterface::GoOnlinePending(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto record = records.Find(guid);
    return record && record->goOnlinePending;
}

// ---------------------------------------------------------------- what the exchange asks

std::shared_ptr<CDiscoveredDevice> quentaDriverInterface::PresetRecord(const std::string& guid)
{
    // The exchange asks with _mutex held; the registry's own lock covers the map.
    return records.Find(guid);
}

// Under _mutex. One timer per device on the driver's context; the record's deadline says when
// the exchange is due, so an answer need not touch the timer.
void quentaDriverInterface::PresetWatch(const std::string& guid, std::int64_t delayMs)
{
    if (!running())
        return;
    auto& timer = presetSyncTimers[guid];
    if (!timer)
        timer = timers.Create(guid + "_presetsync");
    timers.Start(timer, static_cast<int>(delayMs), [this, guid] { onPresetSyncDeadline(guid); });
}

void quentaDriverInterface::PresetUnwatch(const std::string& guid)
{
    const auto found = presetSyncTimers.find(guid);
    if (found == presetSyncTimers.end())
        return;
    timers.Remove(found->second);
    presetSyncTimers.erase(found);
}

void quentaDriverInterface::onPresetSyncDeadline(const std::string& guid)
{
    // A go-online given up here may raise status events: after the mutex is let go.
    StatusScope events;
    std::lock_guard<std::mutex> lock(_mutex);
    if (!running() || !presetSyncTimers.count(guid))
        return;
    const std::int64_t left = presets.ExpireSync(guid);
    const auto found = presetSyncTimers.find(guid);
    if (found == presetSyncTimers.end())
        return; // given up, and unwatched with it
    if (left <= 0) {
        timers.Remove(found->second);
        presetSyncTimers.erase(found);
        return;
    }
    // An answer came meanwhile: the rest of the wait from its deadline.
    timers.Stop(found->second);
    timers.Start(found->second, static_cast<int>(left), [this, guid] { onPresetSyncDeadline(guid); });
}

} // namespace Veyra
