#pragma once

#include <cstdint>
#include <string>

namespace Quenta {

// Status of one file or folder as a listing describes it: size (64-bit), creation time (the
// birth time where the file system keeps one, else the last status change) and modification
// time, in seconds since 1970. Stands in for the platform's file status and attribute calls.
struct FileTimes {
    uint64_t size = 0;
    int64_t created = 0;
    int64_t modified = 0;
    bool isFolder = false;
};

// False, with errno set, when the status cannot be read.
bool GetFileTimes(const std::string& path, FileTimes& out);

// Stands in for the platform's file version resource: "a.b.c.d" and the read-only attribute.
// Files here carry no version resource, so it answers false and the listing reports neither.
bool GetFileVersionInfo(const std::string& path, std::string& version, bool& readOnly);

} // namespace Quenta
