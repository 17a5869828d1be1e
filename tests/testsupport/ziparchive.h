#pragma once
// Reading archives back in tests, through libzip: for test targets that link it.

#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>; // name, bytes

// Every entry of an archive in its order, as libzip reads it; empty when it does not open.
inline ArchiveEntries ReadArchive(const std::filesystem::path& path)
{
    ArchiveEntries entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0)
            continue;
        std::string content(static_cast<std::size_t>(stat.size), '\0');
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(file, content.data(), stat.size);
            zip_fclose(file);
        }
        entries.emplace_back(stat.name, std::move(content));
    }
    zip_discard(archive);
    return entries;
}

// The one entry of an archive; empty when it has not exactly one.
inline std::pair<std::string, std::string> OnlyEntry(const std::filesystem::path& path)
{
    ArchiveEntries entries = ReadArchive(path);
    return entries.size() == 1 ? std::move(entries.front()) : std::pair<std::string, std::string>{};
}

} // namespace TestSupport
