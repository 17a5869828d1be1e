// The facade's preset listing and factory reset.

#include "facade/veyrainterface.h"

#include "clientlog/clientlog.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The braces fill PresetRecord by position, so the order here must follow the order of its fields.
std::vector<PresetRecord> recordsOf(const std::vector<Veyra::PresetInfo>& presets)
{
    std::vector<PresetRecord> records;
    records.reserve(presets.size());
    for (const Veyra::PresetInfo& preset : presets)
        records.push_back({preset.type, preset.name, preset.group, preset.checksum, preset.modifiedTime});
    return records;
}

} // namespace

std::optional<std::vector<PresetRecord>> veyraInterface::PresetList(const std::string& guid, int32_t presetType)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    std::vector<Veyra::PresetInfo> presets;
    // The empty callback makes this a plain test for a simulated device. Once it succeeds the
    // bridge is not asked, even when the device has no list of that type.
    if (self.implementation->WithSimInfo(guid, [](Veyra::CSimDeviceInfo&) {})) {
        if (!self.implementation->GetPresetGroup(guid, presetType, presets))
            return std::nullopt;
        return recordsOf(presets);
    }
    if (!bridge().GetDevicePresetList(guid, presetType, presets))
        return std::nullopt;
    return recordsOf(presets);
}

bool veyraInterface::PresetFactoryreset(const std::string& guid)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    VCLIENT_SCOPE("PresetFactoryreset");
    Veyra::veyraInterfaceImpl& implementation = *self.implementation;
    if (implementation.WithSimInfo(guid, [](Veyra::CSimDeviceInfo&) {}))
        return implementation.PresetClearAll(guid);
    // An undiscovered device, or one without a known simulated partner, skips the clearing but is
    // still sent the reset.
    if (const auto record = bridge().FindDiscoveredDevice(guid)) {
        const std::string simulated = record->matchedGuid;
        if (!simulated.empty() && implementation.WithSimInfo(simulated, [](Veyra::CSimDeviceInfo&) {}))
            implementation.PresetClearAll(simulated);
    }
    // Takes the lock a second time, which the recursive mutex allows. The explicit vector selects
    // the list form, and the result is the exec's alone, not that of the partner's clearing.
    return SendExecCommand(guid, "/", "reset", std::vector<std::string>{std::string()});
}
