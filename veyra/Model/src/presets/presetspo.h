#pragma once

#include "objects/modelobject.h"
#include "presets/presetinterfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Veyra {

class IPresetStorage;
class LibContext;
class ParameterBase;
class PresetAddExecCommand;
class PresetDeleteExecCommand;
class PresetManager;
class PresetReceiveExecCommand;
class PresetRecallExecCommand;
class PresetRenameExecCommand;
class PresetSendExecCommand;
class PresetStoreExecCommand;
class PresetTemplates;

// The model object that gives a device its presets ("tavrin.common.PresetPO", the child
// "Presets" of the main object): carries the seven preset exec commands, forwards the preset
// commands to its manager, publishes each group's last recalled preset and whether the model
// changed since, and a version text that changes whenever the stored presets change. Owns its
// storage, its manager (made in start pass 0) and its commands; destroys the manager before the
// storage. The model's thread only.
class PresetsPO : public ModelObject, public IPresetsPO, public IPresetCommands {
public:
    explicit PresetsPO(const ClassName& className);
    PresetsPO(std::uint32_t id, const ClassName& className, const std::string& instanceName, const std::string& alias,
              ModelObjectStructureBase* structure);
    ~PresetsPO() override;

    static std::string className() { return "tavrin.common.PresetPO"; }

    PresetManager* getPresetManager() const { return manager.get(); }
    // Takes the storage; only a storage given before start pass 0 is used by the manager.
    void setPresetStorage(std::unique_ptr<IPresetStorage> newStorage);
    IPresetStorage* getPresetStorage() const { return storage.get(); }
    // The preset contents the devices of this one's type share; only what is given before start
    // pass 0 reaches the manager. None by default: every preset fills itself.
    void setPresetTemplates(std::shared_ptr<PresetTemplates> value) { templates = std::move(value); }
    const std::shared_ptr<PresetTemplates>& getPresetTemplates() const { return templates; }
    // Folders of the default storage ("./storage" and "./storage/ReadOnly" when empty).
    void setDeviceInfo(const std::string& storageFolder, const std::string& fallbackFolder);
    const std::string& getVersion() const { return version; }

    // The attribute's unsigned 32-bit value; BadAttributeTypeException (with the id) when it
    // holds another type.
    std::uint32_t readUInt32Attribute(std::uint16_t id);

    void initialise(ExpandOffsets offsets, MemberInfo& info, ModelObjectSettings* settings) override;
    void notifyChildren(std::uint32_t code) override;
    bool applyFactoryReset(const std::string& level, std::string& message) override;
    bool initialisePass(std::uint32_t pass) override;

    void presetRecalled(std::int32_t kind, const std::string& group, const std::string& name) override;
    void recalledChanged(std::int32_t kind, const std::string& group, bool changed) override;
    void groupAdded(const std::string& group) override;
    void presetsChanged() override;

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
    // The expected version is always the one the "Version" parameter shows.
    bool sendPresets(const std::string& request, const std::string& version, std::string& answer,
                     const GlobalAddress& caller) override;
    bool receivePresets(const std::string& collection, const std::string& version, std::string& versionOut,
                        const GlobalAddress& caller) override;

    // A random version-4 UUID in lower case (36 characters).
    static std::string newVersionText();

private:
    void createCommands();
    // The object that shows the state of a kind's group: "Local", "Speaker" or "Scene"/group.
    ModelObject* objectOfKind(std::int32_t kind, const std::string& group);
    std::string publishedVersion();

    std::unique_ptr<IPresetStorage> storage;
    // Declared before the manager, whose presets borrow it.
    std::shared_ptr<PresetTemplates> templates;
    std::unique_ptr<PresetManager> manager;
    std::unique_ptr<PresetRecallExecCommand> recallExec;
    std::unique_ptr<PresetStoreExecCommand> storeExec;
    std::unique_ptr<PresetAddExecCommand> addExec;
    std::unique_ptr<PresetDeleteExecCommand> deleteExec;
    std::unique_ptr<PresetRenameExecCommand> renameExec;
    std::unique_ptr<PresetSendExecCommand> sendExec;
    std::unique_ptr<PresetReceiveExecCommand> receiveExec;
    std::string storageFolder;
    std::string fallbackFolder;
    std::string version;
    ParameterBase* versionParameter = nullptr;
    std::uint32_t specialPresets = 0;
    std::uint32_t localPresetCount = 0;
};

// Enters the creator of the presets object in the context's class registry (owned by it).
// The model's thread, before devices are built.
void registerPresetCreators(LibContext* context);

} // namespace Veyra
