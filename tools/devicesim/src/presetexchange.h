#pragma once
// What a simulated loudspeaker's presets object takes in one exec: a preset collection handed to
// "receive" (or asked for with "send") carries whole presets, far longer than one value.

#include <cstddef>
#include <string>

namespace DeviceSim {

// The longest preset collection one exec argument may carry.
inline constexpr std::size_t kMaxPresetCollectionText = 16u * 1024u * 1024u;

// The longest text argument the exec accepts; `valueLimit` for every command but the preset
// exchange.
inline std::size_t MaxExecArgumentText(const std::string& path, const std::string& command, std::size_t valueLimit)
{
    if (path == "/Presets" && (command == "receive" || command == "send"))
        return kMaxPresetCollectionText;
    return valueLimit;
}

} // namespace DeviceSim
