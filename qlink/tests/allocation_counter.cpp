#include "allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};
thread_local std::size_t t_failFrom = 0;

void* Allocate(std::size_t size)
{
    if (t_failFrom != 0 && size >= t_failFrom)
        throw std::bad_alloc();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    const auto held = static_cast<int64_t>(malloc_usable_size(p));
    const int64_t now = g_current.fetch_add(held, std::memory_order_relaxed) + held;
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
    return p;
}

void Release(void* p) noexcept
{
    if (!p)
        return;
    g_current.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

namespace AllocationCounter {

int64_t Current()
{
    return g_current.load(std::memory_order_relaxed);
}

int64_t Peak()
{
    return g_peak.load(std::memory_order_relaxed);
}

void ResetPeak()
{
    g_peak.store(g_current.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

FailLargeAllocations::FailLargeAllocations(std::size_t bytes) : _previous(t_failFrom)
{
    t_failFrom = bytes;
}

FailLargeAllocations::~FailLargeAllocations()
{
    t_failFrom = _previous;
}

} // namespace AllocationCounter

// The replacements every operator new and delete of the test binary goes through (the aligned
// forms keep the library's own, which this count does not see).
void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}
