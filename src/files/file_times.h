#pragma once

#include <QString>

#include <cstdint>

// Size and times of a file as the file records carry them: whole seconds since 1970-01-01 UTC.
// The creation time is the birth time where the file system keeps one (statx), else the
// status-change time. Any thread.
struct FileTimes {
    bool valid = false;
    std::int64_t size = 0;
    std::int64_t created = 0;
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
};

namespace FileTimesReader {

// The file's size and times, following symbolic links; valid false when it cannot be read.
FileTimes Read(const QString& path);
// Sets the file's last-access time to now and leaves its modification time; false on failure.
bool TouchAccessTime(const QString& path);

} // namespace FileTimesReader
