#pragma once

#include "client/modelpaths.h"
#include "presets/veyraclientpresetstorage.h"
#include "records/presetinfo.h"

#include "modelcontract/interfaces/parameterproperties.h"
#include "modelcontract/interfaces/valuecallback.h"

#include "veyra/objects/device.h"
#include "veyra/parsers/designparser.h"
#include "veyra/presets/presetcollection.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Veyra {

class LibContext;
class ModelStream;
class PresetManager;
class PresetTemplates;
class QuentaConsole;
class veyraClientSubscriptionEngine;

// The low 32 bits of the 64-bit FNV-1a hash of the GUID's bytes: the id of a device model.
std::uint32_t DeviceIdFromGuid(const std::string& guid);

// Whether a GUID can name a folder of its own under a storage root: not empty, not "." or "..",
// no separator, NUL or drive prefix.
bool IsStorableGuid(const std::string& guid);

// The device model of one simulated loudspeaker: built from the device family's class files and a
// design file (or another client's model stream), read and written by slash path in four value
// formats, described as ParameterProperties, summed into the checksum devices compare, dumped as
// text, and reporting every change to the subscription engine. Owned by the model client
// implementation, one per simulated-device GUID.
// Threads: the object model takes no lock, so the owner lets one thread at a time into the model
// (parameter operations, checksum, loads). The client lock serialises only the destructor, stream
// writes, dumps and preset commands, as the owner expects.
class veyraClient : public Device {
public:
    // The flags that keep a parameter out of the checksum: SENSOR, READONLY, WRITEONLY,
    // NOT_SYNCHRONIZED.
    static constexpr std::uint32_t ChecksumExcludeMask = 0x80062;
    // What the design instantiation is told to skip: device abstractions, bindings, layouts.
    static constexpr std::uint32_t DesignSettingsNumber = 294;

    // Initialises the context when that has not been done yet, and registers the creators of the
    // amplified-speaker rule objects in it.
    veyraClient(const std::string& guid, LibContext& context, const std::string& presetStorageRoot);
    ~veyraClient() override;
    veyraClient(const veyraClient&) = delete;
    veyraClient& operator=(const veyraClient&) = delete;

    // Reads the class files, then the design, and builds the design's first device as the main
    // object "Node". A reader's std::exception is logged and thrown on; a failure while building
    // is logged and gives false (the client is then to be discarded).
    bool Load(const std::string& deviceName, const std::string& designFile, const std::vector<std::string>& objectFiles,
              const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths);
    // Builds the model from another client's WriteModelToStream. False (logged) when the stream
    // cannot be read or finished. A model of the same type hands over its path table, which this
    // model then shares when its paths are the same, and its preset templates, which the presets
    // take instead of filling themselves from the model.
    bool LoadFromStream(const std::string& deviceName, ModelStream& stream, const std::vector<std::string>& meterPaths,
                        const std::vector<std::string>& sensorPaths,
                        const std::shared_ptr<const ModelPathTable>& typePaths = nullptr,
                        const std::shared_ptr<PresetTemplates>& typePresets = nullptr,
                        const std::shared_ptr<SharedRecords>& typeRecords = nullptr);
    void WriteModelToStream(ModelStream& stream);
    // Not owned; removes this GUID's subscriptions from the engine set before.
    void SetSubscriptionEngine(veyraClientSubscriptionEngine* engine);
    // What the device's maker found of its preset folder (storage root / GUID), taken by the next
    // load when it makes the preset storage of that folder, so that the folder is not resolved
    // again.
    void HandOnPresetFolder(const std::string& folder, const xClientPreset::ResolvedFolder& found);
    veyraClientSubscriptionEngine* GetSubscriptionEngine() const { return subscriptionEngine; }

    // Parameters. Every failure is an error line in the client log and false; the model stays as
    // it was.
    bool GetParameter(const std::string& path, std::string& value, const std::string& formatName);
    bool GetParameterByCode(const std::string& path, std::string& value, std::uint32_t formatCode);
    bool GetDefaultValue(const std::string& path, std::string& value, const std::string& formatName);
    bool GetDefaultValueByCode(const std::string& path, std::string& value, std::uint32_t formatCode);
    // passThrough forces the write (a value from the device itself).
    bool SetParameter(const std::string& path, const std::string& value, const std::string& formatName,
                      bool passThrough);
    bool SetParameterValue(const std::string& path, const std::string& value, std::uint32_t formatCode,
                           bool passThrough);
    // Whether the model would take the write as asked: false, with the reason, for a path it does
    // not have, a number it cannot read, or a number ("number", "norm") outside the parameter's
    // range where the law has no out value on that side. Nothing is written, nothing logged.
    bool CheckSetValue(const std::string& path, const std::string& value, std::uint32_t formatCode,
                       std::string& refusal) const;
    // The text parsed the way the parameter parses it, as a display number; nothing is written.
    bool ValueFromText(const std::string& path, const std::string& text, double& number);
    bool IsDefaultValue(const std::string& path, bool& isDefault);
    bool BumpParamBySteps(const std::string& path, std::int32_t steps);
    bool GetParameterInfo(const std::string& path, ParameterProperties& properties);
    ParameterBase* FindParameter(const std::string& path) const;
    // FindParameter that logs an unknown path.
    ParameterBase* KnownParameter(const std::string& path) const;
    bool IsMeterPath(const std::string& path) const;
    bool IsSensorPath(const std::string& path) const;
    // Hands the callback the current values at once: one parameter, or every parameter at and
    // below an object, in a single format (a mask of several formats delivers nothing). The lasting
    // registration is the subscription engine's.
    void SubscribeParameter(const std::string& path, const ValueCallback& callback, std::uint32_t formatMask);
    // The FNV-1a checksum of the checksum parameters' values, as Base64 text.
    const std::string& GetChecksum();

    // Dumps (text appended to out).
    bool DumpTree(std::string& out);
    bool DumpObjects(const std::string& parentPath, std::string& out);
    bool DumpParameters(const std::string& parentPath, std::string& out);

    // Preset commands by type code (PresetType); false without a preset manager.
    bool PresetAdd(const std::string& name, std::int32_t type, const std::string& group);
    bool PresetStore(const std::string& name, std::int32_t type, const std::string& group);
    bool PresetRecall(const std::string& name, std::int32_t type, const std::string& group);
    bool PresetDelete(const std::string& name, std::int32_t type, const std::string& group);
    bool PresetRename(const std::string& name, const std::string& newName, std::int32_t type, const std::string& group);
    bool PresetClearAll();
    bool PresetReceive(const std::string& collection);
    // Owned by the client; they change at the next UpdatePresetList.
    const std::vector<PresetInfo>* GetPresetGroup(std::int32_t type) const;
    const std::map<std::int32_t, std::vector<PresetInfo>>* GetPresetGroups() const { return &presetLists; }
    void UpdatePresetList();
    // The fetch requests for the presets of the type that the device holds alone or differently;
    // deletes the model's presets of the type that the device lacks. Null device listing: false.
    bool GetPresetList(std::int32_t type, const PresetEntries* deviceCollection, std::vector<std::string>& requests);
    // The collections to send for the model's presets of the type that the device lacks or holds
    // differently, and the keys of the device's presets of the type that the model lacks.
    bool GetPresetListWithCollection(std::int32_t type, const PresetEntries* deviceCollection,
                                     std::vector<std::string>& collections, std::vector<PresetKey>& keys);
    // The preset manager of the model's "Presets" object; owned by that object, null when the
    // model has none.
    PresetManager* GetPresetManager() const { return presetManager; }
    // The file storage handed to the model's "Presets" object, which owns it; null when the model
    // has none or the GUID cannot name a folder.
    xClientPreset* GetPresetStorage() const { return presetStorage; }

    // The change hook of the device: listeners first, then the subscription engine.
    using Device::parameterChanged;
    void parameterChanged(ModelObject* source, ParameterBase* parameter, std::uint8_t flags,
                          const GlobalAddress& caller) override;
    // The subscription engine hears every set once the model is loaded.
    bool hearsUnchangedValues() const override;

    // New at every change that travels the change relay (every value but the meters' and
    // sensors'), drawn from one count for the whole process: a device made again under the same
    // GUID never repeats its predecessor's stamp. Safe to read from any thread.
    std::uint64_t GetChangeStamp() const { return changeStamp.load(); }

    const std::string& GetGuid() const { return guid; }
    const std::string& GetDeviceName() const { return deviceName; }
    void SetDeviceName(const std::string& name) { deviceName = name; }
    // Set once loading from files or a stream has finished; safe to read from any thread.
    bool IsLoaded() const { return loaded.load(); }
    // The model's time step (the presets' timed work among it), under the client lock, once the
    // model is loaded; whether it ran.
    bool TimeStep(std::uint32_t milliseconds);
    // The client lock, for an owner that runs several whole-model steps as one (the console).
    std::mutex& GetMutex() { return mutex; }
    // The parameters that enter the checksum, in checksum order; null before loading.
    const std::vector<ParameterBase*>* GetChecksumParameters() const { return checksumParameters.get(); }
    const std::string& GetConfigurationPath() const { return configurationPath; }
    // The paths of the model's objects and parameters; null before loading.
    const std::shared_ptr<const ModelPathTable>& GetPathTable() const { return paths.table(); }
    // What the model's presets filled from the model, for the later models of its type; null
    // before loading and for a model without presets.
    const std::shared_ptr<PresetTemplates>& GetPresetTemplates() const { return presetTemplates; }
    const std::vector<std::string>& GetMeterPaths() const { return meterPaths; }
    const std::vector<std::string>& GetSensorPaths() const { return sensorPaths; }
    QuentaConsole* GetConsole() const { return console.get(); }
    ModelObject* FindObject(const std::string& path) const;

private:
    void finishLoading(const std::string& name, const std::string& guidText, const std::vector<std::string>& meters,
                       const std::vector<std::string>& sensors,
                       const std::shared_ptr<const ModelPathTable>& typePaths = nullptr,
                       const std::shared_ptr<PresetTemplates>& typePresets = nullptr,
                       const std::shared_ptr<SharedRecords>& typeRecords = nullptr);
    // `path`: the parameter's path when the caller found it by that path (null: it is built).
    void deliver(ParameterBase* parameter, const std::string* path, const ValueCallback& callback,
                 std::uint32_t formatMask);
    void deliverTree(ModelObject* object, const ValueCallback& callback, std::uint32_t formatMask);
    // The manager's listing of the types of a collection type mask: 2 names and checksums, 4
    // everything. Null when the listing failed.
    std::unique_ptr<PresetCollection> listPresets(int kind, std::uint32_t typeMask);
    // The local listing of a preset type against the device's collection: what only one side
    // has and what differs, the diff run with the device's side first or the local side first.
    // False without a manager, a listing or a collection, or when the diff fails.
    struct PresetDiff {
        std::list<PresetKey> onlyDevice;
        std::list<PresetKey> onlyLocal;
        std::list<PresetKey> differing;
        std::string typeName;
    };
    bool diffWithDevice(std::int32_t type, const PresetEntries* deviceCollection, bool deviceFirst, PresetDiff& diff);
    bool runPresetCommand(const char* command, const std::string& name, const std::string& newName, std::int32_t type,
                          const std::string& group);

    static std::uint64_t NextChangeStamp();
    std::atomic<std::uint64_t> changeStamp{NextChangeStamp()};
    std::string deviceName = "DefaultClient";
    std::unique_ptr<QuentaConsole> console;
    std::unique_ptr<std::vector<ParameterBase*>> checksumParameters;
    std::unique_ptr<DesignDevices> design;
    std::string guid;
    std::string lastChecksum;
    std::string configurationPath;
    LibContext* context;
    std::mutex mutex;
    veyraClientSubscriptionEngine* subscriptionEngine = nullptr;
    std::atomic<bool> loaded{false};
    ModelPaths paths;
    std::vector<std::string> meterPaths;
    std::vector<std::string> sensorPaths;
    std::string presetStorageRoot;
    std::optional<std::pair<std::string, xClientPreset::ResolvedFolder>> presetFolderFound;
    PresetManager* presetManager = nullptr;
    xClientPreset* presetStorage = nullptr; // owned by the presets object
    std::shared_ptr<PresetTemplates> presetTemplates;
    std::map<std::int32_t, std::vector<PresetInfo>> presetLists;
};

} // namespace Veyra
