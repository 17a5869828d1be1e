/*
 * Translates preset type codes to names and to collection-mask bits by exact match, so a combined
 * kinds mask is no type here: 3 (Local and Speaker) gives "Unknown" and 0.
 */
#include "records/presetinfo.h"

namespace Veyra {

std::string PresetInfo::PresetTypeName(std::int32_t type)
{
    switch (type) {
    case PresetType::Local:
        return "Local";
    case PresetType::Speaker:
        return "Speaker";
    case PresetType::Scene:
        return "Scene";
    case PresetType::System:
        return "System";
    default:
        return "Unknown";
    }
}

// The comparison is whole and case-sensitive: "local" gives 0, which PresetTypeMask turns into an
// empty mask and PresetTypeName into "Unknown".
std::int32_t PresetTypeCode(const std::string& typeName)
{
    if (typeName == "Local")
        return PresetType::Local;
    if (typeName == "System")
        return PresetType::System;
    if (typeName == "Speaker")
        return PresetType::Speaker;
    if (typeName == "Scene")
        return PresetType::Scene;
    return 0;
}

std::uint32_t PresetTypeMask(std::int32_t type)
{
    switch (type) {
    case PresetType::Local:
        return 0x10;
    case PresetType::Speaker:
        return 0x80;
    case PresetType::Scene:
        return 0x08;
    case PresetType::System:
        return 0x40;
    default:
        return 0;
    }
}

} // namespace Veyra
