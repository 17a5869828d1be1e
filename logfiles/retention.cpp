/*
 * Lists a folder's log files oldest first and deletes from the front of such a list until the
 * limits hold. PruneOldest relies on the order ListFamily gives and neither sorts nor checks it;
 * both hand back the reasons for failures as text.
 */
#include "retention.h"

#include <algorithm>
#include <system_error>

namespace LogFiles {

bool ListFamily(const std::string& folder, const std::function<bool(std::string_view name)>& member, Oldest order,
                std::vector<FamilyFile>& files, std::string& error)
{
    namespace fs = std::filesystem;
    files.clear();
    std::error_code code;
    fs::directory_iterator entries(folder, code);
    if (code) {
        error = "cannot list " + folder + ": " + code.message();
        return false;
    }
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::error_code status;
        // The link test comes before is_regular_file, which follows links and would accept one
        // that leads to a plain file.
        if (!member(name) || entry.is_symlink(status) || !entry.is_regular_file(status))
            continue;
        FamilyFile file;
        file.path = folder + "/" + name;
        file.name = name;
        file.bytes = entry.file_size(status);
        file.written = entry.last_write_time(status);
        if (!status)
            files.push_back(std::move(file));
    }
    if (order == Oldest::ByName)
        std::sort(files.begin(), files.end(), [](const FamilyFile& a, const FamilyFile& b) { return a.name < b.name; });
    else
        std::stable_sort(files.begin(), files.end(),
                         [](const FamilyFile& a, const FamilyFile& b) { return a.written < b.written; });
    return true;
}

Pruned PruneOldest(const std::vector<FamilyFile>& files, std::optional<std::size_t> keepFiles,
                   std::optional<std::uint64_t> keepBytes, const std::string& keep)
{
    Pruned pruned;
    std::size_t count = files.size();
    std::uint64_t total = 0;
    for (const FamilyFile& file : files)
        total += file.bytes;
    for (const FamilyFile& file : files) {
        const bool tooMany = keepFiles && count > *keepFiles;
        const bool tooBig = keepBytes && total > *keepBytes;
        if (!tooMany && !tooBig)
            break;
        // Compared as text, so keep must be spelled as ListFamily builds it: folder, slash, name.
        if (file.path == keep)
            continue;
        std::error_code code;
        std::filesystem::remove(file.path, code);
        if (code) {
            pruned.failures.push_back(file.path + ": " + code.message());
            // A file that could not be removed still counts, so a newer one goes in its place:
            // with four files and a limit of two, if the first fails, the second and third are
            // removed.
            continue;
        }
        ++pruned.removed;
        --count;
        total -= file.bytes;
    }
    return pruned;
}

} // namespace LogFiles
