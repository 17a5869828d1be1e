#pragma once

#include "modelcontract/interfaces/networkrecords.h"

#include <cstdint>
#include <string>

namespace Veyra {

// "NEW" .. "CONNECTING" for the codes 1 to 8, "UNKNOWN" for any other.
const char* DeviceNetStateName(std::int32_t state);

// The PresetType code of exactly "Local", "Speaker", "Scene" or "System" (case counts, no
// trimming); 0 for anything else.
std::int32_t PresetTypeFromName(const std::string& name);

// An object's address in hexadecimal: how timers and installed callbacks are told apart in the log.
std::string AddressText(const void* object);

} // namespace Veyra
