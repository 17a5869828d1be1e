#pragma once

#include <cstdint>
#include <string>

namespace Veyra {

// Preset type codes of the model client and of the devices' preset commands; also bits of a kinds
// mask.
namespace PresetType {
inline constexpr std::int32_t Local = 1;
inline constexpr std::int32_t Speaker = 2;
inline constexpr std::int32_t Scene = 4;
inline constexpr std::int32_t System = 8;
} // namespace PresetType

// One preset as the model client and the device-protocol bridge track it. A plain value.
struct PresetInfo {
    std::int32_t type = 0; // a PresetType code; 0 for a type the client has no code for
    std::string name;
    std::string group;
    std::string checksum;     // the entry's stored text, or its checksum in a name-and-checksum listing
    std::string modifiedTime; // ctime form: 24 characters and a newline
    std::string extra1;       // not filled by the client
    std::string extra2;       // not filled by the client
    std::string newName;      // only for a pending rename

    // 1 "Local", 2 "Speaker", 4 "Scene", 8 "System", any other "Unknown".
    static std::string PresetTypeName(std::int32_t type);
};

// The type code of a preset type name; 0 for any name without one ("Provisioning").
std::int32_t PresetTypeCode(const std::string& typeName);

// The bit of a preset collection's type mask for a type code: 1 -> 0x10, 2 -> 0x80, 4 -> 0x08,
// 8 -> 0x40, any other -> 0.
std::uint32_t PresetTypeMask(std::int32_t type);

} // namespace Veyra
