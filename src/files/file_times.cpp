#include "file_times.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace FileTimesReader {

FileTimes Read(const QString& path)
{
    FileTimes times;
    const QByteArray native = QFile::encodeName(path);
    struct statx info {};
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return times;
    times.valid = true;
    times.size = static_cast<std::int64_t>(info.stx_size);
    times.modified = info.stx_mtime.tv_sec;
    times.accessed = info.stx_atime.tv_sec;
    times.created = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_ctime.tv_sec;
    return times;
}

bool TouchAccessTime(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_OMIT;
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

} // namespace FileTimesReader
