/*
 * Turns preset type names into kinds, vets names that come from outside, and gives the two
 * collection commands a default that succeeds without doing anything.
 */
#include "presets/presetinterfaces.h"

#include <array>
#include <string_view>
#include <utility>

namespace Veyra {

PresetKind presetKindFromName(const std::string& name)
{
    static constexpr std::array<std::pair<std::string_view, PresetKind>, 8> kinds{{
        {"Parameter", PresetKindParameter},
        {"Device", PresetKindDevice},
        {"Scene", PresetKindScene},
        {"Local", PresetKindLocal},
        {"Globals", PresetKindGlobals},
        {"System", PresetKindSystem},
        {"Speaker", PresetKindSpeaker},
        {"Provisioning", PresetKindProvisioning},
    }};
    for (const auto& [text, kind] : kinds)
        if (name == text)
            return kind;
    // The text "Faults" ends here too, as that kind has no entry in the table.
    return PresetKindNone;
}

// Dots are refused only as the whole name: ".." fails, while "a..b" passes.
bool isSafePresetName(const std::string& name)
{
    if (name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

// The answer string is left as the caller passed it.
bool IPresetCommands::sendPresets(const std::string&, const std::string&, std::string&, const GlobalAddress&)
{
    return true;
}

bool IPresetCommands::receivePresets(const std::string&, const std::string&, std::string&, const GlobalAddress&)
{
    return true;
}

} // namespace Veyra
