#pragma once

#include <cstdint>

namespace Quenta {

// Monotonic clock reading in nanoseconds.
int64_t MonotonicNanoseconds();

// A new task's identifier: the clock reading at its construction (two tasks made within one
// clock tick share it, and a registry refuses the second).
int64_t NewTaskIdentifier();

// Replaces the clock identifiers are read from (null restores the monotonic clock) and returns
// the previous one. For tests that need two tasks within one clock tick.
using TaskClockSource = int64_t (*)();
TaskClockSource SetTaskClockSource(TaskClockSource source);

} // namespace Quenta
