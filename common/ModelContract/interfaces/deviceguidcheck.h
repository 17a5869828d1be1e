#pragma once

#include <string_view>

// The rule behind IModelInterface::IsValidDeviceGuid: a device GUID names a folder of its own under
// the simulated devices' storage root, so it must be one plain, non-empty name of at most
// MaxDeviceGuidLength bytes: not "." or "..", without "/", "\", ":", NUL or other control
// characters. Any thread.
constexpr std::size_t MaxDeviceGuidLength = 128;
bool IsSafeDeviceGuid(std::string_view guid);
