/*
 * Keeps the simulated devices in a registry by GUID and passes requests on to each device's model
 * client. The registry lock guards the map and the device infos, the model mutex guards the
 * clients and the remembered device types. A method that needs both looks up the shared record
 * first, releases the registry lock and only then takes the model mutex. Adding a device creates
 * and registers its record, loads the model, then subscribes to its configuration values; a failed
 * load takes the record out again. The timer thread steps the same records under the model mutex.
 */
#include "impl/veyrainterfaceimpl.h"

#include "bridge/modelbridge.h"
#include "client/modeltree.h"
#include "client/valuetext.h"
#include "clientlog/clientlog.h"
#include "impl/devicestorage.h"
#include "modelcontract/formats/valueformats.h"
#include "modelcontract/interfaces/simulateddevicecap.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "veyra/parameters/parameterbase.h"
#include "veyra/values/modelstream.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace Veyra {

namespace {

constexpr const char* PresetGroupClass = "tavrin.common.PresetGroup";

using Guard = std::lock_guard<std::recursive_mutex>;
using ModelGuard = std::lock_guard<ModelMutex>;

// Walks the tree depth first: an object's own preset groups come before those of its children. A
// group that FormatParameterValue reports as not formatted is left out, unlike in
// ForEachParameterValue, which keeps an entry for each parameter.
void collectPresetGroups(ModelObject* object, std::vector<std::pair<std::string, std::string>>& values)
{
    for (ParameterBase* parameter : parametersOf(object)) {
        if (parameter->getClassName() != PresetGroupClass)
            continue;
        std::string text;
        if (FormatParameterValue(*parameter, ValueFormat::Variant, text))
            values.emplace_back(parameter->getPath(), std::move(text));
    }
    for (ModelObject* child : childObjectsOf(object))
        collectPresetGroups(child, values);
}

} // namespace

// ---- life cycle ----

veyraInterfaceImpl::veyraInterfaceImpl()
    : timer(
          TimeStepMs, WatchdogPeriodMs, [this](xClient& record) { TimeStepDevice(record); },
          [this](xClient& record) { StartAppConnectionStatusTimer(record.info.guid, true, false); })
{
    // The context is initialised before the timer starts, since the timer thread's callbacks reach
    // clients that were built with it.
    context.initialise();
    VCLIENT_ERROR("veyraInterfaceImpl -> CTOR");
    timer.start();
}

veyraInterfaceImpl::~veyraInterfaceImpl()
{
    VCLIENT_ERROR("~veyraInterfaceImpl -> DTOR");
    // The timer goes first: its callbacks use this object's registry and model mutex, which must
    // still be there while one runs.
    timer.stop();
    // The records go outside the registry lock: their model clients take the model mutex.
    std::unordered_map<std::string, std::shared_ptr<xClient>> records;
    {
        Guard lock(registryMutex);
        records.swap(registry);
    }
    records.clear();
    // Last, after the registry's references to the clients are dropped, because the clients were
    // made with this context.
    context.shutdown();
}

void veyraInterfaceImpl::SetBridge(IModelBridge* bridge)
{
    bridgePointer = bridge;
}

void veyraInterfaceImpl::SetStorageRoot(const std::string& path)
{
    Guard lock(registryMutex);
    storageRoot = path;
    // Folders of devices deleted by a run that stopped before their files were removed.
    reaper.sweep(path);
}

std::string veyraInterfaceImpl::GetStorageRoot() const
{
    Guard lock(registryMutex);
    return storageRoot;
}

void veyraInterfaceImpl::SetSubscriptionEngine(veyraClientSubscriptionEngine* engine)
{
    // The records are copied out so that the registry lock is free again before the model mutex is
    // taken. The copies also keep each client alive if its device is deleted meanwhile.
    std::vector<std::shared_ptr<xClient>> records;
    {
        Guard lock(registryMutex);
        subscriptionEngine = engine;
        for (const auto& entry : registry)
            records.push_back(entry.second);
    }
    ModelGuard model(modelMutex);
    for (const auto& record : records)
        record->client->SetSubscriptionEngine(engine);
}

veyraClientSubscriptionEngine* veyraInterfaceImpl::engine()
{
    Guard lock(registryMutex);
    return subscriptionEngine;
}

// ---- registry ----

std::shared_ptr<xClient> veyraInterfaceImpl::find(const std::string& guid)
{
    // Returns a shared reference, not one into the map, so the record stays valid for the caller
    // after another thread erases it.
    Guard lock(registryMutex);
    const auto it = registry.find(guid);
    return it == registry.end() ? nullptr : it->second;
}

// Runs the call on the device's client with the model mutex held and returns `absent` for an
// unknown GUID. The type of `absent` fixes the result type, so callers pass std::string() and not
// a literal. A result that refers into the client must be copied within the call, as the mutex is
// free again on return.
template <typename Result, typename Call>
Result veyraInterfaceImpl::withClient(const std::string& guid, Result absent, Call&& call)
{
    const auto record = find(guid);
    if (!record)
        return absent;
    ModelGuard model(modelMutex);
    return call(*record->client);
}

// Takes everything a caller needs to choose between the simulated and the matched device under one
// lock, so the values belong to the same moment. An unknown GUID gives a default Route.
veyraInterfaceImpl::Route veyraInterfaceImpl::route(const std::string& guid)
{
    Route result;
    Guard lock(registryMutex);
    const auto it = registry.find(guid);
    if (it == registry.end())
        return result;
    result.record = it->second;
    CSimDeviceInfo& info = result.record->info;
    result.mirroring = RefreshMirroring(info);
    result.online = info.online;
    result.matchedGuid = info.matchedGuid;
    return result;
}

std::shared_ptr<xClient> veyraInterfaceImpl::GetClient(const std::string& guid, bool create)
{
    if (auto record = find(guid))
        return record;
    if (!create)
        return nullptr;
    if (auto record = createClient(guid))
        return record;
    // createClient gives null both for a refusal and when another thread registered the GUID
    // first. Looking again tells them apart: the other thread's record is found, a refusal stays
    // null.
    return find(guid);
}

// Works in three steps: read what is needed under the registry lock, build the client under the
// model mutex, then insert under the registry lock. The GUID can be taken between the first step
// and the last, so the insertion decides who wins. Null means a known GUID, a reached cap or a
// lost race.
std::shared_ptr<xClient> veyraInterfaceImpl::createClient(const std::string& guid, const DeviceFolder* found)
{
    std::string root;
    veyraClientSubscriptionEngine* currentEngine = nullptr;
    std::size_t existing = 0;
    {
        Guard lock(registryMutex);
        // An early way out that saves building a client; the insertion below tests the GUID again.
        if (registry.count(guid) != 0)
            return nullptr;
        existing = registry.size();
        root = storageRoot;
        currentEngine = subscriptionEngine;
    }
    if (!SimulatedDeviceCap::Fits(existing, 1)) {
        VCLIENT_ERROR("AddSimulatedDevice: refused device GUID [" + guid +
                      "]: " + SimulatedDeviceCap::RefusalText(existing, 1));
        return nullptr;
    }
    // Making a model client enters the library context: under the model mutex, which is never
    // taken inside the registry lock.
    std::shared_ptr<xClient> record;
    {
        ModelGuard model(modelMutex);
        record = std::make_shared<xClient>(guid, context, root, modelMutex);
        record->client->SetSubscriptionEngine(currentEngine);
        if (found && found->found)
            record->client->HandOnPresetFolder(found->folder.string(), *found->found);
    }
    bool inserted = false;
    {
        Guard lock(registryMutex);
        // emplace leaves an existing entry as it is, so a record another thread inserted is not
        // replaced.
        inserted = registry.emplace(guid, record).second;
        // Queued while the registry lock is held, as removals are. Otherwise a thread could find
        // the new entry, erase it and queue its removal before this add, and the timer would take
        // remove, then add, and go on stepping a deleted device.
        if (inserted)
            timer.add(record);
    }
    // Another thread made one meanwhile: ours goes, outside the registry lock.
    if (!inserted)
        record.reset();
    return record;
}

// Takes the registry lock itself through find and has released it on return; the caller need not
// hold it.
std::shared_ptr<xClient> veyraInterfaceImpl::GetClientLocked(const std::string& guid)
{
    return find(guid);
}

bool veyraInterfaceImpl::HasSimulatedDevice(const std::string& guid)
{
    return find(guid) != nullptr;
}

CSimDeviceInfo* veyraInterfaceImpl::GetSimInfo(const std::string& guid)
{
    Guard lock(registryMutex);
    const auto it = registry.find(guid);
    return it == registry.end() ? nullptr : &it->second->info;
}

// The function runs with the registry lock held, so it must not take the model mutex. The lock is
// re-entrant, so lookups in this class may be called from it. False means that the GUID is unknown
// and the function was not called.
bool veyraInterfaceImpl::WithSimInfo(const std::string& guid, const std::function<void(CSimDeviceInfo&)>& function)
{
    Guard lock(registryMutex);
    const auto it = registry.find(guid);
    if (it == registry.end())
        return false;
    function(it->second->info);
    return true;
}

bool veyraInterfaceImpl::GetSimulatedDeviceInfo(const std::string& guid, CSimDeviceInfo& info)
{
    Guard lock(registryMutex);
    const auto it = registry.find(guid);
    if (it == registry.end())
        return false;
    // The caller's GUID and matched flag survive the copy: an info passed in with matched set
    // keeps it, whatever the record says, while the other fields come from the record. For an
    // unknown GUID nothing in it changes.
    const std::string keptGuid = info.guid;
    const bool keptMatched = info.matched;
    info = it->second->info;
    info.guid = keptGuid;
    info.matched = keptMatched;
    return true;
}

bool veyraInterfaceImpl::FindSimulatedDeviceByName(const std::string& name, CSimDeviceInfo& info)
{
    Guard lock(registryMutex);
    // The registry is unordered, so among devices of the same name it is not defined which one is
    // returned. With no match `info` stays as it was.
    for (const auto& entry : registry) {
        if (entry.second->info.name == name) {
            info = entry.second->info;
            return true;
        }
    }
    return false;
}

void veyraInterfaceImpl::GetSimulatedDevices(std::vector<CSimDeviceInfo>& devices)
{
    // The list is emptied before the lookup, and its entries are copies in no particular order;
    // sort them where the order matters.
    devices.clear();
    Guard lock(registryMutex);
    for (const auto& entry : registry)
        devices.push_back(entry.second->info);
}

std::size_t veyraInterfaceImpl::SimulatedDeviceCount() const
{
    Guard lock(registryMutex);
    return registry.size();
}

void veyraInterfaceImpl::GetSimulatedDeviceMap(std::map<std::string, std::string>& devices)
{
    devices.clear();
    Guard lock(registryMutex);
    for (const auto& entry : registry)
        devices[entry.first] = entry.second->info.name;
}

std::string veyraInterfaceImpl::GetConfigurationPath(const std::string& guid)
{
    // An unknown GUID gives an empty path, so a caller that appends to the result has to know that
    // the device exists.
    return withClient(guid, std::string(), [&](veyraClient& client) { return client.GetConfigurationPath(); });
}

std::vector<std::string> veyraInterfaceImpl::GetMeterPaths(const std::string& guid)
{
    // An empty list stands both for an unknown GUID and for a device without such paths.
    return withClient(guid, std::vector<std::string>(), [&](veyraClient& client) { return client.GetMeterPaths(); });
}

std::vector<std::string> veyraInterfaceImpl::GetSensorPaths(const std::string& guid)
{
    return withClient(guid, std::vector<std::string>(), [&](veyraClient& client) { return client.GetSensorPaths(); });
}

// ---- creating and deleting ----

bool veyraInterfaceImpl::AddSimulatedDevice(const std::string& name, const std::string& guid,
                                            const std::string& designFile, const std::vector<std::string>& objectFiles,
                                            const std::vector<std::string>& meterPaths,
                                            const std::vector<std::string>& sensorPaths, ModelStream* stream)
{
    VCLIENT_SCOPE("AddSimulatedDevice");
    // The folder is resolved here once; the device's preset storage takes on what was found.
    const std::optional<DeviceFolder> found =
        IsSafeDeviceGuid(guid) ? DeviceStorageRoot(GetStorageRoot()).Folder(guid) : std::nullopt;
    if (!found) {
        VCLIENT_ERROR("AddSimulatedDevice: refused device GUID [" + guid + "]");
        return false;
    }
    // Null when the GUID is registered already or the cap is reached. Nothing was made then, so
    // there is nothing to undo, and a device already there under this GUID stays untouched.
    const auto record = createClient(guid, &*found);
    if (!record)
        return false;
    bool loaded = false;
    // The record is in the registry from here on, before its model is loaded, so both ways of
    // failing below have to take it out again.
    try {
        ModelGuard model(modelMutex);
        loaded = loadModel(*record->client, name, designFile, objectFiles, meterPaths, sensorPaths);
    } catch (...) {
        // A parser's fault: the half-made device goes, so the GUID can be tried again.
        RemoveClient(guid);
        throw;
    }
    if (!loaded) {
        RemoveClient(guid);
        return false;
    }
    RegisterSimulatedDevice(record, name, guid);
    // After the registration, so that the model is written with the name and GUID set there.
    if (stream)
        SaveModelToStream(guid, *stream);
    return true;
}

bool veyraInterfaceImpl::AddSimulatedDevices(const NameGuidPairs& pairs, const std::string& designFile,
                                             const std::vector<std::string>& objectFiles,
                                             const std::vector<std::string>& meterPaths,
                                             const std::vector<std::string>& sensorPaths,
                                             std::vector<std::string>* failedGuids)
{
    VCLIENT_SCOPE("AddSimulatedDevices");
    if (failedGuids)
        failedGuids->clear();
    bool result = true;
    // Notes one failure and lets the batch go on. With three pairs of which the second GUID is
    // taken, the first and third devices are added, `failedGuids` holds the second GUID and the
    // result is false.
    const auto fail = [&](const std::string& guid) {
        result = false;
        if (failedGuids)
            failedGuids->push_back(guid);
    };
    // The whole batch within the cap, or none of it: nothing is built for a batch past it.
    const std::size_t existing = SimulatedDeviceCount();
    if (!SimulatedDeviceCap::Fits(existing, pairs.size())) {
        VCLIENT_ERROR("AddSimulatedDevices: refused: " + SimulatedDeviceCap::RefusalText(existing, pairs.size()));
        for (const auto& pair : pairs)
            fail(pair.second);
        return false;
    }
    // All pairs share the same files, so once one device has loaded from them the later ones can
    // read the remembered model instead of parsing. A GUID listed twice is added once, and its
    // second pair counts as failed.
    for (const auto& [name, guid] : pairs) {
        // AddSimulatedDevice checks the GUID as well; a parser's exception ends the batch as it
        // ends a single add.
        if (HasSimulatedDevice(guid) ||
            !AddSimulatedDevice(name, guid, designFile, objectFiles, meterPaths, sensorPaths))
            fail(guid);
    }
    return result;
}

bool veyraInterfaceImpl::loadModel(veyraClient& client, const std::string& name, const std::string& designFile,
                                   const std::vector<std::string>& objectFiles,
                                   const std::vector<std::string>& meterPaths,
                                   const std::vector<std::string>& sensorPaths)
{
    // The caller must hold the model mutex: it guards the remembered types, and the stream in
    // `type` is read in place. The pointer must not be used after the forget below.
    if (DeviceTypes::Type* type = types.find(designFile, objectFiles)) {
        if (client.LoadFromStream(name, type->model, meterPaths, sensorPaths, type->paths, type->presets,
                                  type->records))
            return true;
        // A model of the type that does not read back is no model of it: the next device parses.
        types.forget(designFile, objectFiles);
        return false;
    }
    if (!client.Load(name, designFile, objectFiles, meterPaths, sensorPaths))
        return false;
    // Remembered right after the load, before RegisterSimulatedDevice writes this device's name
    // and GUID, so the kept model is the one the files gave. A failed load is not remembered.
    types.remember(designFile, objectFiles, client);
    return true;
}

void veyraInterfaceImpl::RegisterSimulatedDevice(const std::shared_ptr<xClient>& record, const std::string& name,
                                                 const std::string& guid)
{
    VCLIENT_INFO("Added Simulated Device:: Name=" + name + ", GUID=" + guid);
    const std::string configuration = GetConfigurationPath(guid);
    // One handle serves the subscriptions of all the fields: the GUID "abc" gives "abcConfig_Sub".
    const std::string handle = guid + "Config_Sub";
    {
        // The engine is read once more because createClient read it before the record was in the
        // registry. A SetSubscriptionEngine call in between would have updated the registered
        // clients only and missed this one. It is fetched before the model mutex is taken, as
        // engine() takes the registry lock.
        veyraClientSubscriptionEngine* current = engine();
        ModelGuard model(modelMutex);
        record->client->SetSubscriptionEngine(current);
    }

    using Field = std::string CSimDeviceInfo::*;
    // Pairs each path with the info member that mirrors it, so one loop and one callback body
    // serve them all: a new value "Hall" at the location path lands in info.location.
    const std::pair<const char*, Field> fields[] = {
        {"/configuration/device/name", &CSimDeviceInfo::name},
        {"/configuration/device/classname", &CSimDeviceInfo::className},
        {"/configuration/device/manufacturer", &CSimDeviceInfo::manufacturer},
        {"/configuration/device/family", &CSimDeviceInfo::family},
        {"/configuration/device/model", &CSimDeviceInfo::model},
        {"/configuration/device/label", &CSimDeviceInfo::label},
        {"/configuration/device/location", &CSimDeviceInfo::location},
        {"/configuration/device/container", &CSimDeviceInfo::container},
    };
    for (const auto& [path, field] : fields) {
        const bool isName = field == &CSimDeviceInfo::name;
        // The callback finds the device again each time: it may run after the device is gone.
        ValueCallback callback = [this, guid, field = field, isName](std::string, std::string value) {
            std::shared_ptr<xClient> current;
            {
                Guard lock(registryMutex);
                const auto it = registry.find(guid);
                if (it == registry.end())
                    return;
                // The shared copy keeps the client alive after the registry lock is released, for
                // the name update below.
                current = it->second;
                current->info.*field = value;
            }
            // The client is told of a new name as well. This waits until the registry lock is
            // released, because it needs the model mutex.
            if (isName) {
                ModelGuard model(modelMutex);
                current->client->SetDeviceName(value);
            }
        };
        SubscribeParameter(guid, handle, callback, path, ValueFormat::Variant);
    }

    // The values are written only now that the subscriptions stand, so that the change of the name
    // can reach the callback above and fill the info.
    ModelGuard model(modelMutex);
    record->client->SetParameterValue(configuration + "/device/name", name, ValueFormat::String, false);
    record->client->SetParameterValue(configuration + "/device/guid", guid, ValueFormat::String, false);
}

void veyraInterfaceImpl::RemoveClient(const std::string& guid)
{
    std::shared_ptr<xClient> record;
    {
        Guard lock(registryMutex);
        const auto it = registry.find(guid);
        if (it == registry.end())
            return;
        // Moved out before the erase: if the map held the last reference, the erase would destroy
        // the client, which takes the model mutex, inside the registry lock.
        record = std::move(it->second);
        registry.erase(it);
        // Only queued: the timer thread may still hold the record and step it until it takes this
        // request, which is why detach marks the record too.
        timer.remove(record);
    }
    detach(*record);
}

void veyraInterfaceImpl::detach(xClient& record)
{
    // The record may outlive its registration (the timer thread or a caller still holds it); its
    // subscriptions go now, so that its late destruction cannot take those of a new device of the
    // same GUID.
    ModelGuard model(modelMutex);
    detachLocked(record);
}

// The caller holds the model mutex. TimeStepDevice reads `detached` under the same mutex, so once
// this returns no further step touches the model, even while the timer still holds the record.
// With `folderGoes` the held presets are dropped, since writing them would put files into a folder
// that is about to be removed.
void veyraInterfaceImpl::detachLocked(xClient& record, bool folderGoes)
{
    record.client->SetSubscriptionEngine(nullptr);
    record.detached = true;
    // Now, not when the record goes: a timer step may hold it past the folder's removal.
    if (xClientPreset* presets = record.client->GetPresetStorage()) {
        if (folderGoes)
            presets->DropHeld();
        else if (!presets->WriteHeld())
            VCLIENT_ERROR("Presets of device GUID [" + record.client->GetGuid() + "] not written");
    }
}

bool veyraInterfaceImpl::DeleteXClientDevice(const std::vector<std::string>& guids, bool removeStoredFiles)
{
    VCLIENT_SCOPE("DeleteXClientDevice");
    // The root resolved once for the whole list, each folder found once.
    const DeviceStorageRoot storage(GetStorageRoot());
    // Both lists grow together: folders[i] belongs to accepted[i]. A refused GUID enters neither,
    // so nothing of it is erased or removed.
    std::vector<std::string> accepted;
    std::vector<std::filesystem::path> folders;
    accepted.reserve(guids.size());
    folders.reserve(guids.size());
    for (const std::string& guid : guids) {
        if (auto found = storage.Folder(guid)) {
            accepted.push_back(guid);
            folders.push_back(std::move(found->folder));
        } else {
            VCLIENT_ERROR("DeleteXClientDevice: refused device GUID [" + guid + "]");
        }
    }
    // The whole list in one pass of each lock, not a registry and a model lock per device: a
    // venue's 1,000 devices would wait behind the model timer's steps 1,000 times. Dropped after
    // the registry lock is released: a client takes the model mutex.
    std::vector<std::shared_ptr<xClient>> records;
    {
        Guard lock(registryMutex);
        for (const std::string& guid : accepted) {
            const auto it = registry.find(guid);
            // Not an error: a GUID without a registered device still has its stored folder removed
            // below. A GUID listed twice also ends here the second time, and discarding its folder
            // again does nothing, as the folder is gone.
            if (it == registry.end())
                continue;
            records.push_back(std::move(it->second));
            registry.erase(it);
            timer.remove(records.back());
        }
    }
    if (!records.empty()) {
        ModelGuard model(modelMutex);
        for (const auto& record : records)
            detachLocked(*record, removeStoredFiles);
    }
    // The folders go only after the records are detached, so presets a client still held are not
    // written into them afterwards.
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        if (removeStoredFiles) {
            const std::filesystem::path& folder = folders[i];
            // Out of the way at once, its files removed off this thread: a venue of 1,000
            // devices is emptied without waiting for every file of every folder.
            std::error_code error;
            if (!reaper.discard(folder, error))
                VCLIENT_ERROR("DeleteXClientDevice: cannot remove " + folder.string() + ": " + error.message());
        }
        VCLIENT_INFO("DeleteXClientDevice: GUID=" + accepted[i]);
    }
    // Refused GUIDs and folders that could not be removed are logged and do not change the result.
    return true;
}

bool veyraInterfaceImpl::SetDeviceInfo(const std::string& guid, const CDeviceInfo& info)
{
    ParameterRequests requests;
    const std::string configuration = GetConfigurationPath(guid);
    // For a GUID without a simulated device the list stays empty, and SetDeviceValues, called all
    // the same, gives the result. Of the info only the name, label, location and container are
    // written.
    if (HasSimulatedDevice(guid)) {
        requests.push_back({"string", info.name, configuration + "/device/name"});
        requests.push_back({"string", info.label, configuration + "/device/label"});
        requests.push_back({"string", info.location, configuration + "/device/location"});
        requests.push_back({"string", info.container, configuration + "/device/container"});
    }
    return SetDeviceValues(guid, requests);
}

bool veyraInterfaceImpl::PresetClearAll(const std::string& guid)
{
    VCLIENT_SCOPE("PresetClearAll");
    return withClient(guid, false, [&](veyraClient& client) { return client.PresetClearAll(); });
}

// Writes the watchdog value to the matched device, not to the simulated one. With `force` a match
// is enough; without it the device must be mirroring. For a device that is matched but not
// mirroring, the timer's regular call (enable, no force) writes nothing, while a forced call does.
void veyraInterfaceImpl::StartAppConnectionStatusTimer(const std::string& guid, bool enable, bool force)
{
    std::string matchedGuid;
    bool write = false;
    {
        Guard lock(registryMutex);
        const auto it = registry.find(guid);
        if (it == registry.end())
            return;
        CSimDeviceInfo& info = it->second->info;
        const bool mirroring = RefreshMirroring(info);
        write = force ? info.matched : mirroring;
        // Copied so that the bridge is called with the registry lock released; the info must not
        // be read after that.
        matchedGuid = info.matchedGuid;
    }
    if (!write)
        return;
    // Without a bridge there is no one to write to, and the call does nothing.
    if (IModelBridge* network = bridge())
        network->SetValues(matchedGuid, WatchdogPath, ValueFormat::Variant, enable ? "30" : "0");
}

bool veyraInterfaceImpl::SaveModelToStream(const std::string& guid, ModelStream& stream)
{
    const auto record = find(guid);
    if (!record)
        return false;
    ModelGuard model(modelMutex);
    record->client->WriteModelToStream(stream);
    // True says that the device was found, not that the stream took the data; the write itself
    // reports nothing here.
    return true;
}

// Collects copies under the model mutex and calls the visitor after releasing it, so a slow
// visitor holds up neither the timer nor other requests, and it may call back into this class. The
// price is that a value can have changed by the time it is visited. True means that the device was
// found, even if there was nothing to visit.
bool veyraInterfaceImpl::visitCollected(const std::string& guid, const ValueVisitor& visitor,
                                        const std::function<void(xClient& record, PathValues& values)>& collect)
{
    if (!visitor || guid.empty())
        return false;
    const auto record = find(guid);
    if (!record)
        return false;
    PathValues values;
    {
        ModelGuard model(modelMutex);
        collect(*record, values);
    }
    for (const auto& [path, value] : values)
        visitor(path, value, "variant");
    return true;
}

bool veyraInterfaceImpl::ForEachParameterValue(const std::string& guid, const ValueVisitor& visitor)
{
    return visitCollected(guid, visitor, [](xClient& record, PathValues& values) {
        const auto* parameters = record.client->GetChecksumParameters();
        // No checksum parameters means no values; the visit still counts as done.
        if (!parameters)
            return;
        values.reserve(parameters->size());
        for (ParameterBase* parameter : *parameters) {
            std::string text;
            // Caught for each parameter, so one that cannot be formatted does not end the walk. It
            // is still listed, with whatever text was written before the exception, which keeps
            // one entry per parameter in their order.
            try {
                FormatParameterValue(*parameter, ValueFormat::Variant, text);
            } catch (const std::exception& error) {
                VCLIENT_ERROR("Invalid Parameter, Path=" + parameter->getPath() + ", Reason=" + error.what());
            }
            values.emplace_back(parameter->getPath(), std::move(text));
        }
    });
}

bool veyraInterfaceImpl::ForEachPresetGroupValue(const std::string& guid, const ValueVisitor& visitor)
{
    return visitCollected(guid, visitor, [](xClient& record, PathValues& values) {
        // One catch around the whole walk: the groups collected before an exception are still
        // visited, those after it are not.
        try {
            collectPresetGroups(record.client.get(), values);
        } catch (const std::exception& error) {
            VCLIENT_ERROR(std::string("ForEachPresetGroupValue: ") + error.what());
        }
    });
}

// ---- hand-overs ----

std::string veyraInterfaceImpl::GetChecksum(const std::string& guid)
{
    // An unknown GUID gives an empty string.
    return withClient(guid, std::string(), [&](veyraClient& client) { return client.GetChecksum(); });
}

bool veyraInterfaceImpl::DumpTree(const std::string& guid, std::string& out)
{
    // `out` is left as it was for an unknown GUID, as the client is not called then.
    return withClient(guid, false, [&](veyraClient& client) { return client.DumpTree(out); });
}

bool veyraInterfaceImpl::DumpObjects(const std::string& guid, const std::string& parentPath, std::string& out)
{
    return withClient(guid, false, [&](veyraClient& client) { return client.DumpObjects(parentPath, out); });
}

bool veyraInterfaceImpl::DumpParameters(const std::string& guid, const std::string& parentPath, std::string& out)
{
    return withClient(guid, false, [&](veyraClient& client) { return client.DumpParameters(parentPath, out); });
}

bool veyraInterfaceImpl::PresetRecall(const std::string& guid, const std::string& name, std::int32_t type,
                                      const std::string& group)
{
    // As in the other preset calls, false stands both for an unknown GUID and for a refusal by the
    // client; a caller that must tell them apart asks HasSimulatedDevice.
    return withClient(guid, false, [&](veyraClient& client) { return client.PresetRecall(name, type, group); });
}

bool veyraInterfaceImpl::PresetStore(const std::string& guid, const std::string& name, std::int32_t type,
                                     const std::string& group)
{
    return withClient(guid, false, [&](veyraClient& client) { return client.PresetStore(name, type, group); });
}

bool veyraInterfaceImpl::PresetAdd(const std::string& guid, const std::string& name, std::int32_t type,
                                   const std::string& group)
{
    return withClient(guid, false, [&](veyraClient& client) { return client.PresetAdd(name, type, group); });
}

bool veyraInterfaceImpl::PresetDelete(const std::string& guid, const std::string& name, std::int32_t type,
                                      const std::string& group)
{
    return withClient(guid, false, [&](veyraClient& client) { return client.PresetDelete(name, type, group); });
}

bool veyraInterfaceImpl::PresetRename(const std::string& guid, const std::string& name, const std::string& newName,
                                      std::int32_t type, const std::string& group)
{
    return withClient(guid, false,
                      [&](veyraClient& client) { return client.PresetRename(name, newName, type, group); });
}

bool veyraInterfaceImpl::PresetReceive(const std::string& guid, const std::string& collection)
{
    return withClient(guid, false, [&](veyraClient& client) { return client.PresetReceive(collection); });
}

bool veyraInterfaceImpl::GetPresetGroup(const std::string& guid, std::int32_t type, std::vector<PresetInfo>& presets)
{
    const auto record = find(guid);
    if (!record)
        return false;
    ModelGuard model(modelMutex);
    const std::vector<PresetInfo>* group = record->client->GetPresetGroup(type);
    if (!group)
        return false;
    // Copied while the model mutex is held, because `group` points into the client's own list,
    // which another request may change once the mutex is free. On a false return `presets` is
    // unchanged.
    presets = *group;
    return true;
}

bool veyraInterfaceImpl::GetPresetGroups(const std::string& guid,
                                         std::map<std::int32_t, std::vector<PresetInfo>>& groups)
{
    const auto record = find(guid);
    if (!record)
        return false;
    ModelGuard model(modelMutex);
    // The whole map is copied under the mutex and replaces what the caller passed in.
    groups = *record->client->GetPresetGroups();
    return true;
}

bool veyraInterfaceImpl::GetPresetList(const std::string& guid, std::int32_t type,
                                       const PresetEntries* deviceCollection, std::vector<std::string>& requests)
{
    return withClient(guid, false,
                      [&](veyraClient& client) { return client.GetPresetList(type, deviceCollection, requests); });
}

bool veyraInterfaceImpl::GetPresetListWithCollection(const std::string& guid, std::int32_t type,
                                                     const PresetEntries* deviceCollection,
                                                     std::vector<std::string>& collections,
                                                     std::vector<PresetKey>& keys)
{
    return withClient(guid, false, [&](veyraClient& client) {
        return client.GetPresetListWithCollection(type, deviceCollection, collections, keys);
    });
}

// ---- the model timer ----

void veyraInterfaceImpl::TimeStepDevice(xClient& record)
{
    // Behind every request that waits: the timer takes the mutex once per device.
    modelMutex.lockAfterWaiters();
    // lockAfterWaiters has taken the mutex already; the guard adopts it and only lets it go. A
    // plain guard would lock the re-entrant mutex a second time and release it once, so the depth
    // would go 1, 2, 1 and the timer thread would keep it.
    ModelGuard model(modelMutex, std::adopt_lock);
    // The device may have been deleted while the timer waited for the mutex, so the mark is tested
    // only now, with the mutex held.
    if (!record.detached)
        record.client->TimeStep(TimeStepMs);
}

} // namespace Veyra
