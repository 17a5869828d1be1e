#pragma once

#include <chrono>
#include <cstdint>

namespace Quenta {

// Monotonic clock reading in nanoseconds; the identifier of concurrent and timed tasks.
inline int64_t MonotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace Quenta
