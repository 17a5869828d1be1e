#pragma once

#include <cstdint>
#include <string>

namespace Veyra {

class GlobalAddress;

// The numeric kind of a preset type; a kind's bit in a collection's type mask is 1 << kind.
enum PresetKind : std::int32_t {
    PresetKindNone = 0,
    PresetKindParameter = 1,
    PresetKindDevice = 2,
    PresetKindScene = 3,
    PresetKindLocal = 4,
    PresetKindGlobals = 5,
    PresetKindSystem = 6,
    PresetKindSpeaker = 7,
    PresetKindProvisioning = 8,
    PresetKindFaults = 9, // has no type name; only the manager makes a group of it
};

// The exact, case-sensitive type names; any other text gives PresetKindNone.
PresetKind presetKindFromName(const std::string& name);

// Whether a preset type, group or preset name from outside may name a stored preset: a name
// that could leave its folder ("/", "\", NUL inside, or "." or "..") is refused. The empty
// name is allowed here (an empty group is the usual case); callers that need a name test it.
bool isSafePresetName(const std::string& name);

// The seven preset commands, addressed by (type, group, name) and the caller's address.
// Implemented by the manager, the groups, every preset class and the presets object; called
// by the preset exec commands. The model's thread only.
class IPresetCommands {
public:
    virtual ~IPresetCommands() = default;

    virtual bool recallPreset(const std::string& type, const std::string& group, const std::string& name,
                              const GlobalAddress& caller) = 0;
    virtual bool storePreset(const std::string& type, const std::string& group, const std::string& name,
                             std::string& versionOut, const GlobalAddress& caller) = 0;
    virtual bool addPreset(const std::string& type, const std::string& group, const std::string& name,
                           std::string& versionOut, const GlobalAddress& caller) = 0;
    virtual bool deletePreset(const std::string& type, const std::string& group, const std::string& name,
                              std::string& versionOut, const GlobalAddress& caller) = 0;
    virtual bool renamePreset(const std::string& type, const std::string& group, const std::string& name,
                              const std::string& newName, std::string& versionOut, const GlobalAddress& caller) = 0;
    // Collections: by default nothing happens and the call succeeds.
    virtual bool sendPresets(const std::string& request, const std::string& version, std::string& answer,
                             const GlobalAddress& caller);
    virtual bool receivePresets(const std::string& collection, const std::string& version, std::string& versionOut,
                                const GlobalAddress& caller);
};

// How the preset manager reports to its owner, the presets object. The model's thread only.
class IPresetsPO {
public:
    virtual ~IPresetsPO() = default;

    // A preset of that kind and group became the last recalled one (an empty name: none).
    virtual void presetRecalled(std::int32_t kind, const std::string& group, const std::string& name) = 0;
    // The model now differs (or no longer differs) from that group's last recalled preset.
    virtual void recalledChanged(std::int32_t kind, const std::string& group, bool changed) = 0;
    // The manager made a group with a non-empty group name.
    virtual void groupAdded(const std::string& group) = 0;
    // The set or content of the stored presets changed.
    virtual void presetsChanged() = 0;
};

} // namespace Veyra
