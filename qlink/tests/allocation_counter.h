#pragma once
// The test binary's own count of the bytes it holds through operator new, with a peak that a
// test can reset, and a per-thread size above which allocations fail. Any thread.

#include <cstddef>
#include <cstdint>

namespace AllocationCounter {

// Bytes held now through operator new, by every thread of the process.
int64_t Current();
// The most held at once since the last ResetPeak.
int64_t Peak();
void ResetPeak();

// While it lives, operator new on this thread throws std::bad_alloc for any request of at least
// `bytes` bytes, as a system out of memory would.
class FailLargeAllocations {
public:
    explicit FailLargeAllocations(std::size_t bytes);
    ~FailLargeAllocations();
    FailLargeAllocations(const FailLargeAllocations&) = delete;
    FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;

private:
    std::size_t _previous;
};

} // namespace AllocationCounter
