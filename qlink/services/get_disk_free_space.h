#pragma once

#include <cstdint>
#include <string>

namespace Quenta {

// Stands in for the platform's volume space query: every free byte of the volume that holds
// `path` (not only what quotas leave to the caller). False when the path does not exist or
// cannot be reached. Any thread.
bool GetDiskFreeSpace(const std::string& path, uint64_t& freeBytes);

} // namespace Quenta
