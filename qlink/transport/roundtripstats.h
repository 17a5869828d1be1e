#pragma once
// Round-trip times of a link or of a device's links: least, most and mean, in seconds.
// Owned by a device handle or a connection. Threads: any thread may call; one mutex guards them.

#include "qlink_export.h"

#include <cstdint>
#include <mutex>

namespace Quenta {

class QLINK_API RoundTripStats {
public:
    RoundTripStats() = default;
    RoundTripStats(const RoundTripStats&) = delete;
    RoundTripStats& operator=(const RoundTripStats&) = delete;

    // A sample from start to end, in ticks of 100 ns.
    void Add(int64_t start, int64_t end);
    double Min() const;
    double Max() const;
    double Average() const;
    uint64_t Count() const;

private:
    mutable std::mutex lock_; // guards everything below
    double total_ = 0, min_ = 0, max_ = 0, average_ = 0;
    uint64_t count_ = 0;
};

} // namespace Quenta
