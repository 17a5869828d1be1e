#pragma once
// A temporary folder for the whole fuzzing process, made the working folder, so that whatever the
// code under test writes beside itself (logs, storage) lands there; removed at exit.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace Fuzz {

inline const std::filesystem::path& ProcessFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "malvent-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::filesystem::current_path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
            std::filesystem::remove_all(ProcessFolder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

} // namespace Fuzz
