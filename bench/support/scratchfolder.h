#pragma once
// A fresh temporary folder made the working folder for a benchmark's body, for code that writes
// relative paths ("./storage/..."); the previous working folder comes back and the folder goes.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace BenchSupport {

class ScratchWorkingFolder {
public:
    explicit ScratchWorkingFolder(const std::string& prefix = "bench") : previous(std::filesystem::current_path())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        std::filesystem::current_path(folder);
    }
    ~ScratchWorkingFolder()
    {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ScratchWorkingFolder(const ScratchWorkingFolder&) = delete;
    ScratchWorkingFolder& operator=(const ScratchWorkingFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path previous;
    std::filesystem::path folder;
};

} // namespace BenchSupport
