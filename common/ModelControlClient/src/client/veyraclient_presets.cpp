// The client's preset commands and preset lists.

#include "client/veyraclient.h"

#include "clientlog/clientlog.h"

#include <ctime>
#include <mutex>

namespace Veyra {

namespace {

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

} // namespace

bool veyraClient::runPresetCommand(const char* command, const std::string& name, const std::string& newName,
                                   std::int32_t type, const std::string& group)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!presetManager)
        return false;
    const std::string typeName = PresetInfo::PresetTypeName(type);
    const std::string what(command);
    std::string version;
    bool result = false;
    if (what == "new")
        result = presetManager->addPreset(typeName, group, name, version);
    else if (what == "update")
        result = presetManager->storePreset(typeName, group, name, version);
    else if (what == "recall")
        result = presetManager->recallPreset(typeName, group, name);
    else if (what == "delete")
        result = presetManager->deletePreset(typeName, group, name, version);
    else if (what == "rename")
        result = presetManager->renamePreset(typeName, group, name, newName, version);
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
    const bool result = presetManager->factoryReset(std::string());
    UpdatePresetList();
    return result;
}

bool veyraClient::PresetReceive(const std::string& collection)
{
    if (!presetManager)
        return false;
    presetManager->receivePresets(collection);
    UpdatePresetList();
    return true;
}

const std::vector<PresetInfo>* veyraClient::GetPresetGroup(std::int32_t type) const
{
    const auto it = presetLists.find(type);
    return it == presetLists.end() ? nullptr : &it->second;
}

void veyraClient::UpdatePresetList()
{
    if (!presetManager)
        return;
    VCLIENT_INFO("Updating simulted device preset list...");
    PresetEntries entries;
    if (presetManager->listPresets(4, 1023, entries)) {
        presetLists.clear();
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        for (const auto& [key, entry] : entries) {
            PresetInfo info;
            info.type = PresetTypeCode(key.type);
            info.name = key.name;
            info.group = key.group;
            info.checksum = entry.checksum;
            // The preset's own modification time; the moment of the update when it has none.
            info.modifiedTime =
                ctimeText(entry.modifiedTime != 0 ? static_cast<std::int64_t>(entry.modifiedTime) : now);
            presetLists[info.type].push_back(std::move(info));
        }
    }
    VCLIENT_INFO("Done.");
}

bool veyraClient::GetPresetList(std::int32_t type, const PresetEntries* deviceCollection,
                                std::vector<std::string>& requests)
{
    if (!presetManager)
        return false;
    PresetEntries local;
    if (!presetManager->listPresets(2, PresetTypeMask(type), local) || !deviceCollection)
        return false;
    std::vector<PresetKey> onlyDevice;
    std::vector<PresetKey> onlyLocal;
    std::vector<PresetKey> differing;
    DiffPresets(*deviceCollection, local, onlyDevice, onlyLocal, differing);
    const std::string typeName = PresetInfo::PresetTypeName(type);
    for (const std::vector<PresetKey>* keys : {&onlyDevice, &differing})
        for (const PresetKey& key : *keys) {
            if (key.type != typeName)
                continue;
            std::string request;
            if (presetManager->writeFetchRequest(key, request))
                requests.push_back(std::move(request));
        }
    for (const PresetKey& key : onlyLocal)
        if (key.type == typeName && !PresetDelete(key.name, type, key.group))
            return false;
    return true;
}

bool veyraClient::GetPresetListWithCollection(std::int32_t type, const PresetEntries* deviceCollection,
                                              std::vector<std::string>& collections, std::vector<PresetKey>& keys)
{
    if (!presetManager)
        return false;
    PresetEntries local;
    if (!presetManager->listPresets(2, PresetTypeMask(type), local) || !deviceCollection)
        return false;
    std::vector<PresetKey> onlyLocal;
    std::vector<PresetKey> onlyDevice;
    std::vector<PresetKey> differing;
    DiffPresets(local, *deviceCollection, onlyLocal, onlyDevice, differing);
    const std::string typeName = PresetInfo::PresetTypeName(type);
    for (const std::vector<PresetKey>* list : {&onlyLocal, &differing})
        for (const PresetKey& key : *list) {
            if (key.type != typeName)
                continue;
            std::string collection;
            if (presetManager->exportPreset(key, collection))
                collections.push_back(std::move(collection));
        }
    for (const PresetKey& key : onlyDevice)
        if (key.type == typeName)
            keys.push_back(key);
    return true;
}

} // namespace Veyra
