#pragma once

#include "bridge/matchedmodels.h"
#include "impl/devicetypes.h"
#include "impl/folderreaper.h"
#include "impl/modelmutex.h"
#include "impl/modeltimer.h"
#include "impl/xclient.h"
#include "records/parameterrequest.h"
#include "records/presetinfo.h"
#include "records/simdeviceinfo.h"

#include "modelcontract/interfaces/bulksubscriptionrequest.h"
#include "modelcontract/interfaces/parameterproperties.h"
#include "modelcontract/interfaces/valuecallback.h"

#include "veyra/runtime/libcontext.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Veyra {

class IModelBridge;
class ModelStream;
class veyraClientSubscriptionEngine;
struct DeviceFolder;

// The implementation behind one model control facade: the simulated loudspeakers of that facade
// (made singly or in batches, deleted with their files), their model timer (a 100 ms time step for
// every model, the app-connection watchdog of mirroring devices every 10 s), and the routing of
// every read, write, step and subscription to a simulated model, the network device it mirrors or
// a pure network device. Owned by the facade's instance record.
// Threads: every operation may be called from any thread. Locks, in the only order they nest:
// the bridge's lock (held by the bridge when it calls in), the model mutex (re-entrant, every
// other holder let in ahead of the timer's steps, see ModelMutex; held for each call into a model
// or into the subscription engine, never while calling the bridge), a model client's own lock,
// the registry lock (re-entrant; held only around registry look-ups and info accesses, never
// while calling a model, the engine, the bridge or a callback).
// The overrides of IMatchedModels, what the bridge asks of it, are described there.
class veyraInterfaceImpl : public IMatchedModels {
public:
    using NameGuidPairs = std::vector<std::pair<std::string, std::string>>;

    static constexpr int TimeStepMs = 100;
    static constexpr int WatchdogPeriodMs = 10000;
    static constexpr const char* WatchdogPath = "/configuration/device/appconnectionstatustimer";

    // Starts the timer thread; a failure to start it throws std::system_error.
    veyraInterfaceImpl();
    ~veyraInterfaceImpl() override;
    veyraInterfaceImpl(const veyraInterfaceImpl&) = delete;
    veyraInterfaceImpl& operator=(const veyraInterfaceImpl&) = delete;

    // The bridge that reaches network devices; not owned, null until set. Without one, every
    // operation that would go to a network device fails.
    void SetBridge(IModelBridge* bridge);
    void SetStorageRoot(const std::string& path);
    std::string GetStorageRoot() const;
    // Not owned; handed to every model client, registered or later made. Null detaches it.
    void SetSubscriptionEngine(veyraClientSubscriptionEngine* engine);

    // The locks, for the bridge and the facade: the model mutex to enter the subscription engine
    // or a model themselves, the registry lock to read or write the info that GetSimInfo hands out.
    ModelMutex& GetModelMutex() { return modelMutex; }
    // One step of the model timer for one device (its presets kept, its rules advanced); nothing
    // for a device that has left the registry. It takes the model mutex only once no other thread
    // waits for it. The timer thread calls it; tests may too.
    void TimeStepDevice(xClient& record);
    std::recursive_mutex& GetRegistryMutex() { return registryMutex; }

    // ---- registry ----
    std::shared_ptr<xClient> GetClient(const std::string& guid, bool create = false);
    std::shared_ptr<xClient> GetClientLocked(const std::string& guid);
    bool HasSimulatedDevice(const std::string& guid);
    // The live info; use it only while holding GetRegistryMutex().
    CSimDeviceInfo* GetSimInfo(const std::string& guid);
    bool WithSimInfo(const std::string& guid, const std::function<void(CSimDeviceInfo&)>& function) override;
    // Copies every field but guid and matched.
    bool GetSimulatedDeviceInfo(const std::string& guid, CSimDeviceInfo& info);
    // A copy of the first device of exactly that name, in registry order.
    bool FindSimulatedDeviceByName(const std::string& name, CSimDeviceInfo& info);
    void GetSimulatedDevices(std::vector<CSimDeviceInfo>& devices);
    void GetSimulatedDeviceMap(std::map<std::string, std::string>& devices);
    // The registry's size: what the cap on simulated devices counts.
    std::size_t SimulatedDeviceCount() const;
    std::string GetConfigurationPath(const std::string& guid) override;
    std::vector<std::string> GetMeterPaths(const std::string& guid);
    std::vector<std::string> GetSensorPaths(const std::string& guid);

    // ---- creating, describing, deleting ----
    // Past the cap on simulated devices (SimulatedDeviceCap) nothing is made: an add is refused
    // with an error line before any model is built, a batch whole.
    // False for a taken GUID, a GUID that could not name a folder of its own under the storage
    // root, the cap reached, or a model that did not load. A definition or design parser's exception
    // is thrown on, with the half-made device removed. A given stream receives the loaded model. The
    // files are parsed for the first device of a type (design and class files) only: the later ones
    // read the model that device had when it had loaded (DeviceTypes).
    bool AddSimulatedDevice(const std::string& name, const std::string& guid, const std::string& designFile,
                            const std::vector<std::string>& objectFiles, const std::vector<std::string>& meterPaths,
                            const std::vector<std::string>& sensorPaths, ModelStream* stream = nullptr);
    // Each pair as AddSimulatedDevice makes it: one parse of the files at most, for the first
    // device of the type. True when every pair was made; the others land in the failed list
    // (cleared first).
    bool AddSimulatedDevices(const NameGuidPairs& pairs, const std::string& designFile,
                             const std::vector<std::string>& objectFiles, const std::vector<std::string>& meterPaths,
                             const std::vector<std::string>& sensorPaths,
                             std::vector<std::string>* failedGuids = nullptr);
    // Unregisters each device (its timer steps end) and, when asked, removes its folder under the
    // storage root, registered or not: the folder is gone from its path on return, its files are
    // removed off the caller's thread (FinishRemovals waits for them). A GUID that could leave the
    // root is refused with an error line; a removal that fails is an error line; the list goes
    // on. Always true.
    bool DeleteXClientDevice(const std::vector<std::string>& guids, bool removeStoredFiles);
    // Waits until the files of every folder deleted so far are removed.
    void FinishRemovals() { reaper.drain(); }
    // Writes name, label, location and container into the model (or to the network device).
    bool SetDeviceInfo(const std::string& guid, const CDeviceInfo& info);
    bool PresetClearAll(const std::string& guid);
    // Writes "30" (enable) or "0" to the matched network device's watchdog: with force when
    // matched, else only when mirroring.
    void StartAppConnectionStatusTimer(const std::string& guid, bool enable, bool force) override;
    bool SaveModelToStream(const std::string& guid, ModelStream& stream);
    bool ForEachParameterValue(const std::string& guid, const ValueVisitor& visitor) override;
    // Every parameter of class "tavrin.common.PresetGroup", from the root down.
    bool ForEachPresetGroupValue(const std::string& guid, const ValueVisitor& visitor);

    // ---- hand-overs to the model client ----
    std::string GetChecksum(const std::string& guid);
    bool DumpTree(const std::string& guid, std::string& out);
    bool DumpObjects(const std::string& guid, const std::string& parentPath, std::string& out);
    bool DumpParameters(const std::string& guid, const std::string& parentPath, std::string& out);
    bool PresetRecall(const std::string& guid, const std::string& name, std::int32_t type,
                      const std::string& group) override;
    bool PresetStore(const std::string& guid, const std::string& name, std::int32_t type, const std::string& group);
    bool PresetAdd(const std::string& guid, const std::string& name, std::int32_t type, const std::string& group);
    bool PresetDelete(const std::string& guid, const std::string& name, std::int32_t type, const std::string& group);
    bool PresetRename(const std::string& guid, const std::string& name, const std::string& newName, std::int32_t type,
                      const std::string& group);
    bool PresetReceive(const std::string& guid, const std::string& collection) override;
    // Copies of the client's lists (the client's own change at its next preset update).
    bool GetPresetGroup(const std::string& guid, std::int32_t type, std::vector<PresetInfo>& presets) override;
    bool GetPresetGroups(const std::string& guid, std::map<std::int32_t, std::vector<PresetInfo>>& groups) override;
    bool GetPresetList(const std::string& guid, std::int32_t type, const PresetEntries* deviceCollection,
                       std::vector<std::string>& requests) override;
    bool GetPresetListWithCollection(const std::string& guid, std::int32_t type, const PresetEntries* deviceCollection,
                                     std::vector<std::string>& collections, std::vector<PresetKey>& keys) override;

    // ---- parameters ----
    // A network device only gets a read request; `value` stays as it was.
    bool GetParameter(const std::string& guid, const std::string& path, std::string& value,
                      const std::string& formatName) override;
    bool GetParameterValues(const std::string& guid, ParameterRequests& requests);
    bool GetParametersValues(std::map<std::string, ParameterRequests>& requests);
    bool GetParameterDefault(const std::string& guid, const std::string& path, std::string& value,
                             const std::string& formatName) override;
    bool IsParameterDefault(const std::string& guid, const std::string& path, bool& isDefault);
    // For each path: nothing when it holds its default, else its value in the format, as
    // IsParameterDefault and GetParameter tell them; a simulated device's under one model lock.
    std::optional<std::uint64_t> GetChangeStamp(const std::string& guid);
    void GetValuesUnlessDefault(const std::string& guid, const std::vector<std::string>& paths,
                                const std::string& formatName, std::vector<std::optional<std::string>>& values);
    bool ConvertValueToNumber(const std::string& guid, const std::string& path, const std::string& value,
                              double& number);
    bool GetParameterInfo(const std::string& guid, const std::string& path, ParameterProperties& properties);

    // fromDevice: the value came from the device itself (written into the model, forced, never
    // sent back).
    bool SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                      std::uint32_t formatCode, bool fromDevice);
    bool SetParameterByFormat(const std::string& guid, const std::string& path, const std::string& value,
                              std::uint32_t formatCode, bool fromDevice);
    bool SetParameterByFormatName(const std::string& guid, const std::string& path, const std::string& value,
                                  const std::string& formatName, bool fromDevice) override;
    // Values the device itself sent (a poll result: meters, sensors), paths[i] taking values[i],
    // each as SetParameter from the device would write it; the device is looked up once. False
    // when any value was refused.
    bool SetParametersFromDevice(const std::string& guid, const std::vector<std::string>& paths,
                                 const std::vector<std::string>& values, std::uint32_t formatCode);
    bool SetValuesFromDevice(const std::string& guid, const ParameterRequests& requests) override;
    bool SetParameters(const std::vector<std::string>& guids, const std::string& path, const std::string& value,
                       std::uint32_t formatCode, bool fromDevice, std::vector<std::string>* failedGuids = nullptr);
    // As far as the simulated model tells (a network device alone has no model here: true).
    bool CheckParameterSet(const std::string& guid, const std::string& path, const std::string& value,
                           std::uint32_t formatCode, std::string& refusal);
    // A write from the program whose outcome `done` hears once: at once on a simulated model, when
    // the device answers (or its connection ends) for a network device or the one a simulated
    // device mirrors. Refused at once for an online pair whose loudspeaker is not connected.
    // `done` may run on the driver thread, also before this returns.
    void SetParameterConfirmed(const std::string& guid, const std::string& path, const std::string& value,
                               std::uint32_t formatCode, std::function<void(bool, const std::string&)> done);
    bool SetDeviceValues(const std::string& guid, const ParameterRequests& requests) override;
    bool SetDevicesValues(const std::map<std::string, ParameterRequests>& requests,
                          std::vector<std::string>* failedGuids = nullptr);
    bool BumpParamBySteps(const std::string& guid, const std::string& path, std::int32_t steps);
    bool BumpParamsBySteps(const std::vector<std::string>& guids, const std::string& path, std::int32_t steps,
                           std::vector<std::string>* failedGuids = nullptr);

    // ---- subscriptions ----
    // Only for simulated devices; false otherwise (the facade then asks the bridge).
    bool SubscribeParameter(const std::string& guid, const std::string& handle, const ValueCallback& callback,
                            const std::string& path, std::uint32_t formatCode);
    bool SubscribeParameters(BulkSubscriptionRequests& requests);
    bool UnsubscribeParameter(const std::string& guid, const std::string& handle);
    bool UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handles,
                               std::vector<std::string>* failedHandles = nullptr);
    bool HasMeterSubscriptions(const std::string& guid) override;
    bool HasSensorSubscriptions(const std::string& guid) override;
    bool DumpSubscriptions();
    bool DumpSubscriptionsOf(const std::string& guid);

private:
    // A record with what routing needs of its info, read under the registry lock.
    struct Route {
        std::shared_ptr<xClient> record;
        bool mirroring = false;
        bool online = false;
        std::string matchedGuid;
    };

    Route route(const std::string& guid);
    std::shared_ptr<xClient> find(const std::string& guid);
    // The call on the GUID's client under the model lock; `absent` when no such device.
    template <typename Result, typename Call>
    Result withClient(const std::string& guid, Result absent, Call&& call);
    // (path, value) pairs that `collect` gathers from the GUID's client under the model lock,
    // handed to the visitor as "variant" texts once the lock is let go; false for no visitor or
    // an unknown GUID.
    using PathValues = std::vector<std::pair<std::string, std::string>>;
    bool visitCollected(const std::string& guid, const ValueVisitor& visitor,
                        const std::function<void(xClient& record, PathValues& values)>& collect);
    // A new registered record, queued for time steps; null when the GUID is taken.
    // `found`, when given, is the device's folder as its GUID's check found it (handed to its model).
    std::shared_ptr<xClient> createClient(const std::string& guid, const DeviceFolder* found = nullptr);
    void RegisterSimulatedDevice(const std::shared_ptr<xClient>& record, const std::string& name,
                                 const std::string& guid);
    void RemoveClient(const std::string& guid);
    // Loads the client's model: from the type's model when a device of these files was made, else
    // from the files (the model then becomes the type's). Under the model mutex.
    bool loadModel(veyraClient& client, const std::string& name, const std::string& designFile,
                   const std::vector<std::string>& objectFiles, const std::vector<std::string>& meterPaths,
                   const std::vector<std::string>& sensorPaths);
    void detach(xClient& record);
    // The same under the model mutex, which the caller holds. The preset files a first start
    // still holds are written, or forgotten when the device's folder goes with it.
    void detachLocked(xClient& record, bool folderGoes = false);
    // Meter and sensor rule: the path joins its set at the engine; called under the model mutex.
    enum class PollGroup { None, Meters, Sensors };
    PollGroup notePolledPath(veyraClientSubscriptionEngine& subscriptions, const std::string& guid, veyraClient& client,
                             const std::string& path);
    void startPoll(const std::string& matchedGuid, PollGroup group);
    void stopIdlePolls(const std::string& guid, const std::string& matchedGuid);
    IModelBridge* bridge() const { return bridgePointer.load(); }
    veyraClientSubscriptionEngine* engine();

    LibContext context;
    ModelMutex modelMutex;
    DeviceTypes types; // under modelMutex
    mutable std::recursive_mutex registryMutex;
    std::unordered_map<std::string, std::shared_ptr<xClient>> registry;
    std::string storageRoot = "./storage";
    veyraClientSubscriptionEngine* subscriptionEngine = nullptr; // under registryMutex
    std::atomic<IModelBridge*> bridgePointer{nullptr};
    ModelTimer timer;
    // Last, so that it finishes its removals first.
    FolderReaper reaper;
};

} // namespace Veyra
