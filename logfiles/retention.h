#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LogFiles {

// One file of a log's family in its folder.
struct FamilyFile {
    std::string path;
    std::string name;
    std::uint64_t bytes = 0;
    std::filesystem::file_time_type written;
};

enum class Oldest {
    ByName,  // names that carry their time: the smallest name is the oldest
    ByWrite, // the file written longest ago is the oldest
};

// The plain files of the folder (hidden ones too, no links) whose names belong to the family,
// oldest first; false with the reason when the folder cannot be listed.
bool ListFamily(const std::string& folder, const std::function<bool(std::string_view name)>& member, Oldest order,
                std::vector<FamilyFile>& files, std::string& error);

// What a pruning pass did: how many files went, and why the others that should have did not.
struct Pruned {
    int removed = 0;
    std::vector<std::string> failures;
};

// Removes the oldest files of the list (oldest first, as ListFamily gives it; never `keep`) until
// at most keepFiles remain and together they hold at most keepBytes; no value: no limit of that
// kind. The kept file counts towards both.
Pruned PruneOldest(const std::vector<FamilyFile>& files, std::optional<std::size_t> keepFiles,
                   std::optional<std::uint64_t> keepBytes, const std::string& keep = std::string());

} // namespace LogFiles
