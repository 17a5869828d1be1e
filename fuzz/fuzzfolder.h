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
    // Never destroyed: the exit handler below still needs it after the statics have gone.
    static const std::filesystem::path* const folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "malvent-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::filesystem::current_path(pattern);
        return new std::filesystem::path(pattern);
    }();
    static const bool removedAtExit = (std::atexit([] {
                                           std::error_code ignored;
                                           std::filesystem::current_path(folder->parent_path(), ignored);
                                           std::filesystem::remove_all(*folder, ignored);
                                       }),
                                       true);
    (void)removedAtExit;
    return *folder;
}

} // namespace Fuzz
