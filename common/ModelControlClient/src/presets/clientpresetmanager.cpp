/*
 * Sorts the keys of two preset listings into missing on one side or changed, by looking up the
 * keys of each in the other.
 */
#include "presets/clientpresetmanager.h"

namespace Veyra {

void DiffPresets(const PresetEntries& first, const PresetEntries& second, std::vector<PresetKey>& onlyFirst,
                 std::vector<PresetKey>& onlySecond, std::vector<PresetKey>& differing)
{
    for (const auto& [key, entry] : first) {
        const auto other = second.find(key);
        if (other == second.end())
            onlyFirst.push_back(key);
        else if (entry.checksum.empty() || other->second.checksum.empty() || entry.checksum != other->second.checksum)
            differing.push_back(key);
    }
    // Looks for missing keys only, as shared ones were compared above. Results are appended, never
    // cleared.
    for (const auto& [key, entry] : second)
        if (first.find(key) == first.end())
            onlySecond.push_back(key);
}

} // namespace Veyra
