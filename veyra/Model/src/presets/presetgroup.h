#pragma once

#include "presets/preset.h"
#include "presets/presetinterfaces.h"
#include "values/modeladdress.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Veyra {

class IPresetStorage;
class PresetTemplates;
class StartUpWalk;

// One group of presets of one kind (a type and a group name): loads, creates, renames, deletes
// and saves presets of its kind through the storage, and holds the current preset (the one last
// recalled or created). Owned by the preset manager; owns its current preset; borrows the
// model root and the storage. The model's thread only.
class PresetGroup : public IPresetCommands {
public:
    // The caller of the store that completes an add: kind 3, never equal to any address.
    class QuentaAddressDummy : public GlobalAddress {
    public:
        AddressKind getKind() const override { return AddressKind::PresetDummy; }
        bool equals(const GlobalAddress&) const override { return false; }
    };

    PresetGroup(ModelRoot* root, IPresetStorage* storage, const std::string& groupName, PresetKind kind);
    PresetGroup(const PresetGroup&) = delete;
    PresetGroup& operator=(const PresetGroup&) = delete;
    ~PresetGroup() override;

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

    // recallPreset of a preset whose stored text the caller holds already (written just now).
    bool recallText(const std::string& type, const std::string& group, const std::string& presetName,
                    const std::string& text, const GlobalAddress& caller);

    Preset* currentPreset() const { return current.get(); }
    // The current preset's name; empty without one.
    const std::string& currentPresetName() const;
    bool isCurrentModified() const { return current && current->isModified(); }
    void pollCurrent(std::uint32_t periodMs);
    // After a failed save the current preset stays modified and a retry waits this long.
    static constexpr std::uint32_t RetryPauseMs = 3000;
    // Whether a save may be tried on this poll; counts a pending pause down by the period.
    bool saveRetryDue(std::uint32_t periodMs);
    void clearCurrent() { current.reset(); }
    PresetKind getKind() const { return kind; }
    const std::string& getName() const { return name; }
    // The device type's shared contents, handed to every preset the group makes; none by default.
    void setTemplates(PresetTemplates* value, StartUpWalk* walk = nullptr)
    {
        templates = value;
        startUpWalk = walk;
    }

    // A new preset of the group's kind in the holder; false (holder untouched) for a kind
    // without a class.
    bool createPreset(const std::string& presetName, std::unique_ptr<Preset>& holder);
    // The stored preset, loaded strictly, in the holder; false leaves the holder empty.
    bool loadPreset(const std::string& type, const std::string& group, const std::string& presetName,
                    std::unique_ptr<Preset>& holder);
    // The same from the stored text.
    bool loadText(const std::string& presetName, const std::string& stored, std::unique_ptr<Preset>& holder);

private:
    std::string name;
    ModelRoot* root;
    IPresetStorage* storage;
    std::unique_ptr<Preset> current;
    PresetTemplates* templates = nullptr;
    StartUpWalk* startUpWalk = nullptr;
    PresetKind kind;
    std::uint32_t retryPauseMs = 0;
};

} // namespace Veyra
