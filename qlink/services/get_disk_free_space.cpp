#include "services/get_disk_free_space.h"

#include <sys/statvfs.h>

namespace Quenta {

bool GetDiskFreeSpace(const std::string& path, uint64_t& freeBytes)
{
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0)
        return false;
    freeBytes = static_cast<uint64_t>(volume.f_bfree) * static_cast<uint64_t>(volume.f_frsize);
    return true;
}

} // namespace Quenta
