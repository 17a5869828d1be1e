/*
 * Task identifiers are read through an atomic function pointer, so the clock source can be swapped
 * while other threads create tasks.
 */
#include "runtime/taskclock.h"

#include <atomic>
#include <chrono>

namespace Quenta {

namespace {
std::atomic<TaskClockSource> clockSource{&MonotonicNanoseconds};
} // namespace

int64_t MonotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t NewTaskIdentifier()
{
    return clockSource.load()();
}

TaskClockSource SetTaskClockSource(TaskClockSource source)
{
    // Null is never stored, so NewTaskIdentifier can call what it loads without a check.
    return clockSource.exchange(source ? source : &MonotonicNanoseconds);
}

} // namespace Quenta
