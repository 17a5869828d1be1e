#pragma once

#include "presets/presetinterfaces.h"
#include "presets/presettemplates.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veyra {

class Device;
class IPresetStorage;
class Preset;
class PresetCollection;
class PresetGroup;

// The engine of a device's presets: routes the seven preset commands to the group of their
// kind and group name (made on demand), guards speaker presets, keeps the special presets
// ("Current", "Globals", "Faults", "mfg.provisioning") loaded and saved as the model changes,
// creates the default presets, upgrades stored presets after a firmware change and resets by
// level. Owned by the presets object and destroyed before the storage it borrows. Throws
// nothing of its own; the model's thread only.
class PresetManager : public IPresetCommands {
public:
    // Bits of the special presets.
    static constexpr std::uint32_t CurrentBit = 0x01;
    static constexpr std::uint32_t GlobalsBit = 0x02;
    static constexpr std::uint32_t ProvisioningBit = 0x04;
    static constexpr std::uint32_t FaultsBit = 0x08;
    static constexpr std::uint32_t DefaultBit = 0x10;

    PresetManager(Device* device, IPresetsPO* listener, IPresetStorage* storage, std::uint32_t specialPresets,
                  std::uint32_t localPresetCount);
    PresetManager(const PresetManager&) = delete;
    PresetManager& operator=(const PresetManager&) = delete;
    ~PresetManager() override;

    static const std::string& localTypeName();
    static const std::string& provisioningTypeName();
    static const std::string& sceneTypeName();
    static const std::string& speakerTypeName();
    static const std::string& systemTypeName();

    // Once, right after construction: the firmware check, then the special presets.
    bool initialise();

    bool recallPreset(const std::string& type, const std::string& group, const std::string& name,
                      const GlobalAddress& caller) override;
    bool storePreset(const std::string& type, const std::string& group, const std::string& name,
                     std::string& versionOut, const GlobalAddress& caller) override;
    bool addPreset(const std::string& type, const std::string& group, const std::string& name, std::string& versionOut,
                   const GlobalAddress& caller) override;
    bool deletePreset(const std::string& type, const std::string& group, const std::string& name,
                      std::string& versionOut, const GlobalAddress& caller) override;
    bool renamePreset(const std::string& type, const std::string& group, const std::string& name,
                      const std::string& newName, std::string& versionOut, const GlobalAddress& caller) override;
    bool sendPresets(const std::string& request, const std::string& version, std::string& answer,
                     const GlobalAddress& caller) override;
    bool receivePresets(const std::string& collection, const std::string& version, std::string& versionOut,
                        const GlobalAddress& caller) override;

    // Every stored preset of every collection type, with all that a collection carries of it: what
    // an exchange of such a listing hands over, without the answer's JSON written and read back.
    // Null where that exchange fails.
    std::unique_ptr<PresetCollection> listAll();

    // "system" (and ""), "config", "provisioningReset", "provisioningClear".
    bool factoryReset(const std::string& level);
    // The periodic check: last-recalled state of the groups, saving of the special presets.
    void poll(std::uint32_t periodMs);
    void setSpeakerProtected(bool value) { speakerProtected = value; }
    // The device type's shared preset contents, which the special presets take (or fill) while
    // initialise sets them up; given before it. None by default.
    void setTemplates(PresetTemplates* value) { templates = value; }
    bool isSpeakerProtected() const { return speakerProtected; }

    // Writes the presets; `written`, when given, receives the text of the last one written.
    bool createDefaultPresets(std::uint32_t count, std::uint32_t mask, std::string* written = nullptr);
    bool setUpSpecialPresets();
    bool checkFirmwareVersion();
    bool upgradeStoredPresets();
    bool upgradePreset(Preset& preset, const std::string& type, const std::string& group, const std::string& name);
    bool writePreset(const std::string& type, Preset& preset);
    PresetGroup* findOrCreateGroup(const std::string& type, const std::string& groupName);

    const std::vector<std::unique_ptr<PresetGroup>>& getGroups() const { return groups; }
    PresetGroup* getCurrentGroup() const { return currentGroup.get(); }
    PresetGroup* getGlobalsGroup() const { return globalsGroup.get(); }
    PresetGroup* getFaultsGroup() const { return faultsGroup.get(); }
    PresetGroup* getProvisioningGroup() const { return provisioningGroup.get(); }

private:
    // A command names a preset the manager may touch: safe names, a group only for scenes, and
    // a speaker preset only for the library itself while speaker presets are protected.
    bool admits(const std::string& type, const std::string& group, const std::string& name,
                const GlobalAddress& caller) const;
    bool resetSystem(bool resetGlobals);
    bool resetProvisioning(bool clear);

    Device* device;
    IPresetStorage* storage;
    IPresetsPO* listener;
    std::unique_ptr<PresetGroup> currentGroup;
    std::unique_ptr<PresetGroup> globalsGroup;
    std::unique_ptr<PresetGroup> faultsGroup;
    std::unique_ptr<PresetGroup> provisioningGroup;
    std::vector<std::unique_ptr<PresetGroup>> groups;
    PresetTemplates* templates = nullptr;
    // The model walked once for every special preset the start-up takes from the templates.
    StartUpWalk startUpWalk;
    bool startingUp = false;
    std::uint32_t localPresetCount;
    std::uint32_t specialPresets;
    bool speakerProtected = false;
};

} // namespace Veyra
