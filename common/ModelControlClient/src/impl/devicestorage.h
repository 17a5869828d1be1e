#pragma once

#include "presets/veyraclientpresetstorage.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Veyra {

// Whether a device GUID may name a simulated device and its folder: not empty, at most 128
// characters, only letters, digits, '-', '_', '{' and '}'.
bool IsSafeDeviceGuid(const std::string& guid);

// A device's folder in the storage root, and what its preset storage may take on of how it was
// found (set when the folder above it was looked at and the folder was no link).
struct DeviceFolder {
    std::filesystem::path folder;
    std::optional<xClientPreset::ResolvedFolder> found;
};

// A storage root resolved once (links followed), for the folders of the devices looked up in it.
// Made and used by one caller for one operation: a root changed after it is not seen.
class DeviceStorageRoot {
public:
    explicit DeviceStorageRoot(const std::string& root);
    // The device's folder, root + "/" + GUID, when it resolves strictly below the resolved root;
    // nothing otherwise.
    std::optional<DeviceFolder> Folder(const std::string& guid) const;

private:
    std::filesystem::path root;
    std::filesystem::path resolvedRoot;
    bool resolved = false;
    // The root as looked at before it was resolved (a root not made yet has none).
    bool identified = false;
    std::uint64_t rootDevice = 0;
    std::uint64_t rootInode = 0;
};

// DeviceStorageRoot(root).Folder(guid)'s folder.
std::optional<std::filesystem::path> DeviceStorageFolder(const std::string& root, const std::string& guid);

} // namespace Veyra
