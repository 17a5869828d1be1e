#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Veyra {

// Whether a device GUID may name a simulated device and its folder: not empty, at most 128
// characters, only letters, digits, '-', '_', '{' and '}'.
bool IsSafeDeviceGuid(const std::string& guid);

// The device's folder, root + "/" + GUID, when it resolves (links followed) strictly below the
// resolved root; nothing otherwise.
std::optional<std::filesystem::path> DeviceStorageFolder(const std::string& root, const std::string& guid);

} // namespace Veyra
