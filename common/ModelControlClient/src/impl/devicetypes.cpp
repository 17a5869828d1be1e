/*
 * Remembers what loading a device type gave, so that a later device with the same files can reuse
 * it. An entry is filled from a client and stamped with the size and modification time of its
 * files, and is handed out only while those stamps still match. Beyond MaxTypes the least recently
 * used entry goes, with a running counter as the clock. Nothing here takes a lock, so calls must
 * not overlap.
 */
#include "impl/devicetypes.h"

#include "client/veyraclient.h"

#include "veyra/objects/sharedrecords.h"

#include <sys/stat.h>

#include <algorithm>

namespace Veyra {

// The order of the class files counts: {"a", "b"} and {"b", "a"} give different keys.
std::string DeviceTypes::keyOf(const std::string& designFile, const std::vector<std::string>& classFiles)
{
    // NUL separates the names: no file name holds one.
    std::string key = designFile;
    for (const std::string& file : classFiles) {
        key += '\0';
        key += file;
    }
    return key;
}

bool DeviceTypes::stampsOf(const std::string& designFile, const std::vector<std::string>& classFiles,
                           std::vector<Stamp>& stamps)
{
    stamps.clear();
    stamps.reserve(classFiles.size() + 1);
    // One look at each file: a device of a known type is made with these looks alone.
    const auto add = [&](const std::string& path) {
        struct stat found {};
        if (::stat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode))
            return false;
        stamps.push_back({path, static_cast<std::uintmax_t>(found.st_size),
                          static_cast<std::int64_t>(found.st_mtim.tv_sec),
                          static_cast<std::int64_t>(found.st_mtim.tv_nsec)});
        return true;
    };
    if (!add(designFile))
        return false;
    // Stops at the first file that is absent or not a regular one; the stamps are then incomplete
    // and must not be used.
    return std::all_of(classFiles.begin(), classFiles.end(), add);
}

// The pointer is good only until its entry is erased or replaced, which a later find, remember or
// forget may do.
DeviceTypes::Type* DeviceTypes::find(const std::string& designFile, const std::vector<std::string>& classFiles)
{
    const auto found = types.find(keyOf(designFile, classFiles));
    if (found == types.end())
        return nullptr;
    std::vector<Stamp> now;
    if (!stampsOf(designFile, classFiles, now) || now != found->second->stamps) {
        types.erase(found);
        return nullptr;
    }
    found->second->lastUse = ++uses;
    Type& type = found->second->type;
    type.model.clear();
    return &type;
}

void DeviceTypes::remember(const std::string& designFile, const std::vector<std::string>& classFiles,
                           veyraClient& client)
{
    auto entry = std::make_unique<Entry>();
    if (!stampsOf(designFile, classFiles, entry->stamps))
        return;
    client.WriteModelToStream(entry->type.model);
    // The stream is not written again while the type lives, so its records stay where they are.
    entry->type.records = std::make_shared<SharedRecords>(entry->type.model);
    entry->type.paths = client.GetPathTable();
    entry->type.presets = client.GetPresetTemplates();
    entry->lastUse = ++uses;
    const std::string key = keyOf(designFile, classFiles);
    // Only a new key needs room, as replacing a known one leaves the count unchanged. In a full
    // table with last uses 4, 9 and 7, the entry with 4 goes.
    if (types.count(key) == 0 && types.size() >= MaxTypes) {
        const auto oldest = std::min_element(types.begin(), types.end(), [](const auto& a, const auto& b) {
            return a.second->lastUse < b.second->lastUse;
        });
        types.erase(oldest);
    }
    types[key] = std::move(entry);
}

void DeviceTypes::forget(const std::string& designFile, const std::vector<std::string>& classFiles)
{
    types.erase(keyOf(designFile, classFiles));
}

} // namespace Veyra
