#include "services/get_file_version_info.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace Quenta {

bool GetFileTimes(const std::string& path, FileTimes& out)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return false;
    out.size = status.stx_size;
    out.modified = status.stx_mtime.tv_sec;
    out.created = (status.stx_mask & STATX_BTIME) ? status.stx_btime.tv_sec : status.stx_ctime.tv_sec;
    out.isFolder = S_ISDIR(status.stx_mode);
    return true;
}

bool GetFileVersionInfo(const std::string&, std::string&, bool&)
{
    // Linux executables and data files have no embedded version resource.
    return false;
}

} // namespace Quenta
