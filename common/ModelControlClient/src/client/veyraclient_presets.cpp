// The client's preset commands and preset lists, over the preset manager of the model's presets
// object and the collections it exchanges.

#include "client/veyraclient.h"

#include "clientlog/clientlog.h"

#include "veyra/presets/presetmanager.h"
#include "veyra/values/modeladdress.h"

#include <ctime>
#include <list>
#include <mutex>

namespace Veyra {

namespace {

// Turns seconds since the epoch into local time in the fixed asctime layout, which ends with a
// line break that stays in the returned text. A time that asctime_r cannot express gives an empty
// string.
std::string ctimeText(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    char text[64];
    if (!asctime_r(&local, text))
        return std::string();
    return text;
}

// A holder over a copy of a device's listing, for the collection comparison.
std::unique_ptr<PresetCollection> holderOf(const PresetEntries& entries)
{
    auto holder = std::make_unique<PresetCollection>(nullptr, false);
    holder->getEntries() = entries;
    return holder;
}

// A collection exchange with the manager; a failure below it (storage, model) is an error line
// and false, like any other failed exchange.
bool exchangeWith(PresetManager* manager, std::unique_ptr<PresetCollection>& holder, int kind, std::uint32_t typeMask,
                  const std::list<PresetKey>& keys)
{
    // The exchange wants a version string to work with; nothing here reads it afterwards.
    std::string version;
    try {
        if (PresetCollection::exchange(holder, manager, kind, typeMask, version, keys, internalCaller))
            return true;
    } catch (const std::exception& error) {
        VCLIENT_ERROR(std::string("Preset exchange failed, Reason=") + error.what());
    }
    // A failed exchange may have filled the holder in part. Emptying it lets callers such as
    // listPresets take a null holder as the only sign of failure.
    holder.reset();
    return false;
}

} // namespace

// The result of the exchange is dropped because a null return already says it failed. The manager
// is passed on unchecked here; diffWithDevice tests it before calling.
std::unique_ptr<PresetCollection> veyraClient::listPresets(int kind, std::uint32_t typeMask)
{
    std::unique_ptr<PresetCollection> holder;
    exchangeWith(presetManager, holder, kind, typeMask, {});
    return holder;
}

bool veyraClient::runPresetCommand(const char* command, const std::string& name, const std::string& newName,
                                   std::int32_t type, const std::string& group)
{
    // Held until the lists are refreshed too, so no other command can run between the change and
    // the new lists.
    std::lock_guard<std::mutex> lock(mutex);
    if (!presetManager)
        return false;
    const std::string typeName = PresetInfo::PresetTypeName(type);
    const std::string what(command);
    std::string version;
    // Stays false for a command word that matches none of the branches below, so a misspelt
    // command fails without touching the manager.
    bool result = false;
    // What fails below the manager (the files, the model) is the command's failure.
    try {
        if (what == "new")
            result = presetManager->addPreset(typeName, group, name, version, internalCaller);
        else if (what == "update")
            result = presetManager->storePreset(typeName, group, name, version, internalCaller);
        else if (what == "recall")
            result = presetManager->recallPreset(typeName, group, name, internalCaller);
        else if (what == "delete")
            result = presetManager->deletePreset(typeName, group, name, version, internalCaller);
        else if (what == "rename")
            result = presetManager->renamePreset(typeName, group, name, newName, version, internalCaller);
    } catch (const std::exception& error) {
        VCLIENT_ERROR("Preset command failed, Command=" + what + ", Type=" + typeName + ", Group=" + group +
                      ", Name=" + name + ", Reason=" + error.what());
        result = false;
    }
    // Runs after a failure as well, so the lists follow what the manager really holds and not what
    // the command was meant to do.
    UpdatePresetList();
    return result;
}

bool veyraClient::PresetAdd(const std::string& name, std::int32_t type, const std::string& group)
{
    return runPresetCommand("new", name, std::string(), type, group);
}

bool veyraClient::PresetStore(const std::string& name, std::int32_t type, const std::string& group)
{
    return runPresetCommand("update", name, std::string(), type, group);
}

bool veyraClient::PresetRecall(const std::string& name, std::int32_t type, const std::string& group)
{
    return runPresetCommand("recall", name, std::string(), type, group);
}

bool veyraClient::PresetDelete(const std::string& name, std::int32_t type, const std::string& group)
{
    return runPresetCommand("delete", name, std::string(), type, group);
}

// The only command that passes a second name; the others hand over an empty one, which
// runPresetCommand reads for "rename" alone.
bool veyraClient::PresetRename(const std::string& name, const std::string& newName, std::int32_t type,
                               const std::string& group)
{
    return runPresetCommand("rename", name, newName, type, group);
}

bool veyraClient::PresetClearAll()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!presetManager)
        return false;
    // An exception leaves this false, and the lists are still refreshed below before it is
    // returned.
    bool result = false;
    try {
        result = presetManager->factoryReset(std::string());
    } catch (const std::exception& error) {
        VCLIENT_ERROR(std::string("Preset reset failed, Reason=") + error.what());
    }
    UpdatePresetList();
    return result;
}

// False means only that there is no preset manager. A collection that fails to store is logged and
// still gives true.
bool veyraClient::PresetReceive(const std::string& collection)
{
    if (!presetManager)
        return false;
    // The manager stores what it can; its result is not the caller's business.
    try {
        std::string version;
        presetManager->receivePresets(collection, std::string(), version, internalCaller);
    } catch (const std::exception& error) {
        VCLIENT_ERROR(std::string("Preset receive failed, Reason=") + error.what());
    }
    UpdatePresetList();
    return true;
}

// The pointer leads into presetLists itself, which UpdatePresetList clears, so it must not be kept
// across a preset command or a receive. UpdatePresetList makes a list only along with its first
// preset, so a type without presets gives null and not an empty list.
const std::vector<PresetInfo>* veyraClient::GetPresetGroup(std::int32_t type) const
{
    const auto it = presetLists.find(type);
    return it == presetLists.end() ? nullptr : &it->second;
}

// Must not lock the mutex itself: runPresetCommand and PresetClearAll call it with the lock held,
// and a std::mutex cannot be taken twice by one thread.
void veyraClient::UpdatePresetList()
{
    if (!presetManager)
        return;
    VCLIENT_INFO("Updating simulted device preset list...");
    // What a listing of everything gives, taken from the manager directly: only the keys and
    // checksums are kept.
    std::unique_ptr<PresetCollection> listing;
    try {
        listing = presetManager->listAll();
    } catch (const std::exception& error) {
        VCLIENT_ERROR(std::string("Preset exchange failed, Reason=") + error.what());
    }
    // The old lists are cleared only once a new listing is there, so a failed listing leaves the
    // previous ones in place.
    if (listing) {
        presetLists.clear();
        // Read once before the loop, so all presets without a time of their own show the same
        // moment.
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        for (const auto& [key, entry] : listing->getEntries()) {
            PresetInfo info;
            info.type = PresetTypeCode(key.type);
            info.name = key.name;
            info.group = key.group;
            info.checksum = entry.checksum;
            // The preset's own modification time; the moment of the update when it has none.
            info.modifiedTime =
                ctimeText(entry.modifiedTime != 0 ? static_cast<std::int64_t>(entry.modifiedTime) : now);
            // The index operator adds the list for a type on its first preset. The type is read
            // before push_back moves the info away.
            presetLists[info.type].push_back(std::move(info));
        }
    }
    VCLIENT_INFO("Done.");
}

// Compares the local presets of one type with the device's listing. The caller chooses which side
// is the first operand; the output lists are swapped along with the operands, so onlyDevice and
// onlyLocal keep their meaning in both orders.
bool veyraClient::diffWithDevice(std::int32_t type, const PresetEntries* deviceCollection, bool deviceFirst,
                                 PresetDiff& diff)
{
    if (!presetManager)
        return false;
    std::unique_ptr<PresetCollection> local = listPresets(2, PresetTypeMask(type));
    // A missing device listing is a failure and not an empty device. Otherwise GetPresetList would
    // find each local preset to be local only and delete it.
    if (!local || !deviceCollection)
        return false;
    std::unique_ptr<PresetCollection> device = holderOf(*deviceCollection);
    const bool diffed = deviceFirst
                            ? PresetCollection::diff(device, local, diff.onlyDevice, diff.onlyLocal, diff.differing)
                            : PresetCollection::diff(local, device, diff.onlyLocal, diff.onlyDevice, diff.differing);
    if (!diffed)
        return false;
    diff.typeName = PresetInfo::PresetTypeName(type);
    return true;
}

// Brings the local presets in line with the device: a request for each preset that is missing here
// or differs, and deletion of those the device lacks. With A and B on the device, and a different
// B and a C here, it requests A and B and deletes C. It must not hold the mutex, since
// PresetDelete takes it.
bool veyraClient::GetPresetList(std::int32_t type, const PresetEntries* deviceCollection,
                                std::vector<std::string>& requests)
{
    PresetDiff diff;
    if (!diffWithDevice(type, deviceCollection, true, diff))
        return false;
    for (const std::list<PresetKey>* keys : {&diff.onlyDevice, &diff.differing})
        for (const PresetKey& key : *keys) {
            // The diff may name presets of other types; only those of the requested type are acted
            // on.
            if (key.type != diff.typeName)
                continue;
            std::unique_ptr<PresetCollection> none;
            std::string request;
            // Only the key goes into the request, so the holder stays null. A key that cannot be
            // written is passed over and the rest go on.
            if (PresetCollection::writeJson(none, request, 6, PresetCollection::LocalBit, {key}))
                requests.push_back(std::move(request));
        }
    // The first failed deletion ends the call with false; earlier deletions stand and the requests
    // built above stay in the caller's list. The loop runs over the diff's own keys, so the list
    // refresh inside each deletion does not disturb it.
    for (const PresetKey& key : diff.onlyLocal)
        if (key.type == diff.typeName && !PresetDelete(key.name, type, key.group))
            return false;
    return true;
}

// The opposite direction of GetPresetList: it prepares what would make the device match the local
// side. With A and B on the device, and a different B and a C here, it gives collections for C and
// B, and the key of A. Nothing is changed locally.
bool veyraClient::GetPresetListWithCollection(std::int32_t type, const PresetEntries* deviceCollection,
                                              std::vector<std::string>& collections, std::vector<PresetKey>& keys)
{
    PresetDiff diff;
    if (!diffWithDevice(type, deviceCollection, false, diff))
        return false;
    for (const std::list<PresetKey>* list : {&diff.onlyLocal, &diff.differing})
        for (const PresetKey& key : *list) {
            if (key.type != diff.typeName)
                continue;
            // The preset with its content, then written as a collection to store.
            std::unique_ptr<PresetCollection> preset;
            std::string collection;
            // The exchange loads this one preset and the writer then takes it from the holder,
            // hence the empty key list. If either step fails the preset is left out, and the call
            // still returns true.
            if (exchangeWith(presetManager, preset, 6, PresetCollection::LocalBit, {key}) &&
                PresetCollection::writeJson(preset, collection, 5, PresetCollection::LocalBit, {}))
                collections.push_back(std::move(collection));
        }
    // Presets found only on the device are handed back as keys; what happens to them is up to the
    // caller.
    for (const PresetKey& key : diff.onlyDevice)
        if (key.type == diff.typeName)
            keys.push_back(key);
    return true;
}

} // namespace Veyra
