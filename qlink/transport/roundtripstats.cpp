#include "transport/roundtripstats.h"

#include <limits>

namespace Quenta {

void RoundTripStats::Add(int64_t start, int64_t end)
{
    std::lock_guard<std::mutex> lock(lock_);
    // A sample that ends before it starts is not counted: it would only pull the average down.
    if (end < start)
        return;
    if (count_ == std::numeric_limits<uint64_t>::max()) {
        total_ = min_ = max_ = average_ = 0;
        count_ = 0;
    }
    ++count_;
    const double seconds = static_cast<double>(end - start) / 10000000.0;
    if (seconds > max_)
        max_ = seconds;
    if (min_ == 0 || seconds < min_)
        min_ = seconds;
    total_ += seconds;
    average_ = total_ / static_cast<double>(count_);
}

double RoundTripStats::Min() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return min_;
}

double RoundTripStats::Max() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return max_;
}

double RoundTripStats::Average() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return average_;
}

uint64_t RoundTripStats::Count() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return count_;
}

} // namespace Quenta
