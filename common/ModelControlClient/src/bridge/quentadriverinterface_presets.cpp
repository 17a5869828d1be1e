// The bridge's side of the device presets: the exchange itself lives in BridgePresets; the bridge
// takes its lock around each call and answers what the exchange asks of the records and pairings.

#include "bridge/quentadriverinterface.h"

namespace Veyra {

std::string quentaDriverInterface::NewRequestGuid()
{
    return BridgePresets::NewRequestGuid();
}

std::string quentaDriverInterface::SendPresetCommand(const std::string& guid, const std::string& command,
                                                     const std::string& name, int presetType, const std::string& group,
                                                     const std::string& newName)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return presets.SendCommand(guid, command, name, presetType, group, newName);
}

std::size_t quentaDriverInterface::PendingPresetCommandCount() const
{
    return presets.PendingCommandCount();
}

bool quentaDriverInterface::SyncPresets(const std::string& guid, int presetKinds, int direction)
{
    StatusScope events;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return presets.Sync(guid, presetKinds, direction);
}

void quentaDriverInterface::ReceivePresets(const std::string& guid, bool success, const std::string& result)
{
    StatusScope events;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    presets.Receive(guid, success, result);
}

void quentaDriverInterface::ContinuePresetSync(const std::string& guid, int kindsFound)
{
    StatusScope events;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    presets.Continue(guid, kindsFound);
}

void quentaDriverInterface::RequestPresetsFromDevice(const std::string& guid, int kind)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    presets.RequestFromDevice(guid, kind);
}

void quentaDriverInterface::PushPresetsToDevice(const std::string& guid, int kind)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    presets.PushToDevice(guid, kind);
}

bool quentaDriverInterface::GetDevicePresetList(const std::string& guid, int kind,
                                                std::vector<PresetInfo>& presetList) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return presets.DevicePresetList(guid, kind, presetList);
}

bool quentaDriverInterface::GetPresetCollectionOf(const std::string& guid, PresetEntries& entries) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return presets.CollectionOf(guid, entries);
}

std::size_t quentaDriverInterface::PendingPresetRequestCount(const std::string& guid) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return presets.PendingRequestCount(guid);
}

// ---------------------------------------------------------------- what the exchange asks

std::shared_ptr<CDiscoveredDevice> quentaDriverInterface::PresetRecord(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return records.Find(guid);
}

bool quentaDriverInterface::PresetMatch(const std::string& guid, DeviceMatchInfo& match)
{
    return GetMatchInfo(guid, match);
}

bool quentaDriverInterface::PresetPaired(const std::string& guid)
{
    return ContainsDevice(guid);
}

bool quentaDriverInterface::PresetOnline(const std::string& guid)
{
    return ContainsMatch(guid);
}

bool quentaDriverInterface::PresetDriverRunning()
{
    return running();
}

bool quentaDriverInterface::PresetExec(const std::string& guid, const std::string& path, const std::string& command,
                                       const std::string& argument, const std::string& requestId)
{
    return SendExecCommand(guid, path, command, argument, requestId);
}

bool quentaDriverInterface::PresetPost(std::function<void(Quenta::IQuentaDriver&)> work)
{
    return PostedCall(std::move(work));
}

std::shared_ptr<Quenta::IDevice> quentaDriverInterface::PresetDevice(const std::string& guid)
{
    return findDevice(guid);
}

void quentaDriverInterface::PresetExecAnswer(const std::string& guid, const std::string& path,
                                             const std::string& command, bool success, const std::string& result,
                                             const std::string& requestId)
{
    OnExecResult(guid, path, command, success, result, requestId);
}

void quentaDriverInterface::PresetSyncComplete(const std::string& guid)
{
    OnPresetSyncComplete(guid);
}

} // namespace Veyra
