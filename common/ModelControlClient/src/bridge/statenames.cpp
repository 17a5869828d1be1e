/*
 * Translates between codes, names and log text. The functions keep no state, so they can be called
 * from any thread.
 */
#include "bridge/statenames.h"

#include "records/presetinfo.h"

#include <cstdio>

namespace Veyra {

const char* DeviceNetStateName(std::int32_t state)
{
    switch (state) {
    // These are string literals, so the caller may keep the pointer and must not free it.
    case 1:
        return "NEW";
    case 2:
        return "CONNECTED";
    case 3:
        return "DISCONNECTED";
    case 4:
        return "LOST";
    case 5:
        return "DISCO UPDATE";
    case 6:
        return "REMOVED";
    case 7:
        return "UNRESPONSIVE";
    case 8:
        return "CONNECTING";
    default:
        return "UNKNOWN";
    }
}

std::int32_t PresetTypeFromName(const std::string& name)
{
    if (name == "Local")
        return PresetType::Local;
    if (name == "Speaker")
        return PresetType::Speaker;
    if (name == "Scene")
        return PresetType::Scene;
    if (name == "System")
        return PresetType::System;
    return 0;
}

std::string AddressText(const void* object)
{
    char text[32];
    // snprintf cuts off at the buffer's size and ends the text with a null character, so it cannot
    // overrun.
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

} // namespace Veyra
