#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Process-wide pools of fixed-size blocks. Every value, property link and token record of the
// script engine is served from here; one mutex guards all pools of all interpreters.
namespace scriptpool {

// Takes a block of exactly this size (at least 8 bytes) from its pool. Never returns null.
void* allocate(std::size_t size);
// Gives a block back to the pool of its size. A null block takes nothing but still lets an
// empty pool go. A size without a pool is a caller's fault (asserted in debug builds).
void release(void* block, std::size_t size);

// What a pool holds, for tests and benchmarks.
struct PoolInfo {
    bool exists = false;
    std::size_t blockSize = 0;
    int blocksInUse = 0;
    int chunks = 0;
    int freeBlocks = 0;
};
PoolInfo info(std::size_t size);
// Block sizes of all pools, in the registry's order.
std::vector<std::size_t> poolSizes();
// Whether the registry holds its vector (it goes with the last pool).
bool registryExists();

// True when engine objects bypass the pools (sanitizer builds), so that AddressSanitizer sees
// every block on its own.
constexpr bool bypassed()
{
#ifdef SCRIPT_POOL_BYPASS
    return true;
#else
    return false;
#endif
}

} // namespace scriptpool

// Base of every pooled engine class: class-specific new and delete serve blocks of the
// most-derived object's size. T is the most-base pooled class; N the blocks per chunk.
template <typename T, int N = 64>
class fixed_size_object {
public:
    static_assert(N == 64, "the pools carve 64 blocks per chunk");
    static void* operator new(std::size_t size)
    {
        if constexpr (scriptpool::bypassed())
            return ::operator new(size);
        else
            return scriptpool::allocate(size);
    }
    static void operator delete(void* block, std::size_t size)
    {
        if constexpr (scriptpool::bypassed())
            ::operator delete(block, size);
        else
            scriptpool::release(block, size);
    }

protected:
    fixed_size_object() = default;
    ~fixed_size_object() = default;
};
