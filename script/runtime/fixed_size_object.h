#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace scriptpool {

struct BlockPool;

// What a pool holds, for tests and benchmarks.
struct PoolInfo {
    bool exists = false;
    std::size_t blockSize = 0;
    int blocksInUse = 0;
    int chunks = 0;
    int freeBlocks = 0;
};

// Pools of fixed-size blocks, one per block size, all guarded by one mutex. Every value,
// property link and token record of the script engine is served from a set of these: by default
// the process-wide one that every interpreter shares; an interpreter handed a set of its own
// (through its configuration) takes no lock that another interpreter holds. A set must outlive
// everything served from it. Any thread may call any member.
class BlockPools {
public:
    BlockPools() = default;
    ~BlockPools();
    BlockPools(const BlockPools&) = delete;
    BlockPools& operator=(const BlockPools&) = delete;

    // Takes a block of exactly this size (at least 8 bytes) from its pool. Never returns null.
    void* allocate(std::size_t size);
    // Gives a block back to the pool of its size. A null block takes nothing but still lets an
    // empty pool go. A size without a pool is a caller's fault (asserted in debug builds).
    void release(void* block, std::size_t size);

    PoolInfo info(std::size_t size) const;
    // Block sizes of all pools, in the registry's order.
    std::vector<std::size_t> poolSizes() const;
    // Whether the registry holds its vector (it goes with the last pool).
    bool registryExists() const;

    // The set shared by every interpreter that is handed no other.
    static BlockPools& processWide();

    // An engine object's block: `size` bytes for the object behind a header that names the pool
    // it came from, so that it goes back there whoever deletes it, without a look-up by size.
    void* allocateObject(std::size_t size);
    static void releaseObject(void* object);

private:
    BlockPool* poolFor(std::size_t blockSize);
    void giveBack(BlockPool* pool, void* block);
    void removePool(BlockPool* pool);

    mutable std::mutex mutex;
    std::vector<BlockPool*>* pools = nullptr;
    BlockPool* lastAllocated = nullptr;
    BlockPool* lastReleased = nullptr;
};

// The process-wide set's members, for callers that name no set.
void* allocate(std::size_t size);
void release(void* block, std::size_t size);
PoolInfo info(std::size_t size);
std::vector<std::size_t> poolSizes();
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
// most-derived object's size. `new (pools) T(...)` takes the block from that set of pools, a
// plain `new T(...)` from the process-wide set. T is the most-base pooled class; N the blocks per
// chunk.
template <typename T, int N = 64>
class fixed_size_object {
public:
    static_assert(N == 64, "the pools carve 64 blocks per chunk");
    static void* operator new(std::size_t size, scriptpool::BlockPools& pools)
    {
        if constexpr (scriptpool::bypassed())
            return ::operator new(size);
        else
            return pools.allocateObject(size);
    }
    static void* operator new(std::size_t size) { return operator new(size, scriptpool::BlockPools::processWide()); }
    static void operator delete(void* block, std::size_t size)
    {
        if constexpr (scriptpool::bypassed())
            ::operator delete(block, size);
        else
            scriptpool::BlockPools::releaseObject(block);
    }
    // When a constructor throws after `new (pools)`.
    static void operator delete(void* block, scriptpool::BlockPools&)
    {
        if constexpr (scriptpool::bypassed())
            ::operator delete(block);
        else
            scriptpool::BlockPools::releaseObject(block);
    }

protected:
    fixed_size_object() = default;
    ~fixed_size_object() = default;
};
