#pragma once

#include "presets/preset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Veyra {

class IPresetStorage;
class ModelObject;

// The family of presets whose parameter list is chosen from the model by flags and marks.
// A new one ("{}") fills itself from the model on its first load. The base selects the local
// parameters: InPreset, not provisioning, outside speaker-tuning subtrees.
class LocalPreset : public ParameterPreset {
public:
    LocalPreset(ModelRoot* root, const std::string& name);

    bool initText() override;
    bool populate() override;
    bool revalidate() override;
    std::unique_ptr<Preset> createEmpty() override;
    int selectionClass() const override { return 2; }

    // Walks the object depth first and adds an entry for every parameter the selection class
    // takes; false when the walk fails.
    static bool collectParameters(LocalPreset* preset, ModelObject* object, int selection, bool tuningInherited,
                                  bool userDspInherited);
};

// Parameters of the current state kept outside the presets: InCurrent, not InPreset.
class GlobalsPreset : public LocalPreset {
public:
    GlobalsPreset(ModelRoot* root, const std::string& name);
    std::unique_ptr<Preset> createEmpty() override;
    int selectionClass() const override { return 3; }
};

// The speaker tuning: InPreset parameters inside subtrees marked for speaker tuning, read-only
// and constant ones included.
class SpeakerPreset : public LocalPreset {
public:
    SpeakerPreset(ModelRoot* root, const std::string& name);
    std::unique_ptr<Preset> createEmpty() override;
    int selectionClass() const override { return 4; }
};

// The provisioning parameters (all, or only the resettable ones), with the aliases under which
// their values are also stored. Cannot be added or deleted through the commands.
class ProvisioningPreset : public LocalPreset {
public:
    ProvisioningPreset(ModelRoot* root, const std::string& name, bool resettableOnly = false, bool keepTexts = true);

    bool addPreset(const std::string&, const std::string&, const std::string&, std::string&,
                   const GlobalAddress&) override
    {
        return false;
    }
    bool deletePreset(const std::string&, const std::string&, const std::string&, std::string&,
                      const GlobalAddress&) override
    {
        return false;
    }
    std::unique_ptr<Preset> createEmpty() override;
    int selectionClass() const override { return resettableOnly ? 6 : 5; }
    bool keepsTextValues() const override { return resettableOnly ? false : keepTexts; }
    // Zero or empty, so that a fresh provisioning preset clears its parameters.
    AnyValue initialEntryValue(ParameterBase* parameter) override;
    std::size_t addEntry(ParameterEntry entry) override;
    void clearEntries() override;

    // Saves each aliased value under ("Provisioning", "", alias); stops at the first failure.
    bool writeAliases(IPresetStorage& storage);
    const std::vector<std::pair<std::uint32_t, std::string>>& getAliases() const { return aliases; }

private:
    std::vector<std::pair<std::uint32_t, std::string>> aliases;
    bool resettableOnly;
    bool keepTexts;
};

// The user DSP part of the local parameters; recalled only, never changed by the commands.
class SystemPreset : public LocalPreset {
public:
    SystemPreset(ModelRoot* root, const std::string& name);

    bool storePreset(const std::string&, const std::string&, const std::string&, std::string&,
                     const GlobalAddress&) override
    {
        return false;
    }
    bool addPreset(const std::string&, const std::string&, const std::string&, std::string&,
                   const GlobalAddress&) override
    {
        return false;
    }
    bool deletePreset(const std::string&, const std::string&, const std::string&, std::string&,
                      const GlobalAddress&) override
    {
        return false;
    }
    bool renamePreset(const std::string&, const std::string&, const std::string&, const std::string&, std::string&,
                      const GlobalAddress&) override
    {
        return false;
    }
    std::unique_ptr<Preset> createEmpty() override;
    int selectionClass() const override { return 7; }
};

// Fault thresholds: InFaults, neither InCurrent nor InPreset.
class FaultsPreset : public LocalPreset {
public:
    FaultsPreset(ModelRoot* root, const std::string& name);
    std::unique_ptr<Preset> createEmpty() override;
    int selectionClass() const override { return 8; }
};

// The longest device list a device preset reads.
inline constexpr std::size_t MaxPresetDevices = 65536;

// A list of device names, stored as {"devices":[...]}; other members of the text stay.
class DevicePreset : public virtual Preset {
public:
    DevicePreset(ModelRoot* root, const std::string& name);

    bool recallPreset(const std::string&, const std::string&, const std::string&, const GlobalAddress&) override
    {
        return true;
    }
    bool storePreset(const std::string&, const std::string&, const std::string&, std::string&,
                     const GlobalAddress&) override
    {
        return true;
    }
    bool addPreset(const std::string&, const std::string&, const std::string&, std::string&,
                   const GlobalAddress&) override
    {
        return true;
    }
    bool deletePreset(const std::string&, const std::string&, const std::string&, std::string&,
                      const GlobalAddress&) override
    {
        return true;
    }
    bool renamePreset(const std::string&, const std::string&, const std::string&, const std::string&, std::string&,
                      const GlobalAddress&) override
    {
        return true;
    }
    bool loadText(bool tolerant) override;
    bool saveText() override;
    std::unique_ptr<Preset> createEmpty() override;

    const std::vector<std::string>& getDevices() const { return devices; }
    std::vector<std::string>& getDevices() { return devices; }

protected:
    std::vector<std::string> devices;
};

// A scene: device names and parameter values in one text; each command runs the device part,
// then the parameter part.
class ScenePreset : public DevicePreset, public ParameterPreset {
public:
    ScenePreset(ModelRoot* root, const std::string& name);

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
    bool loadText(bool tolerant) override;
    bool saveText() override;
    std::unique_ptr<Preset> createEmpty() override;
    void pollChanges(std::uint32_t periodMs) override { ParameterPreset::pollChanges(periodMs); }
    bool initText() override { return true; }
    bool revalidate() override { return true; }
};

} // namespace Veyra
