#include "runtime/fixed_size_object.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <mutex>
#include <new>

namespace scriptpool {
namespace {

constexpr std::size_t kBlocksPerChunk = 64;

struct BlockPool {
    std::uint64_t blocksPerChunk;
    std::uint64_t blockSize;
    void* freeHead;
    void* chunkHead;
    std::int32_t blocksInUse;
};

struct BlockPoolRegistry {
    std::vector<BlockPool*>* pools = nullptr;
    BlockPool* lastAllocated = nullptr;
    BlockPool* lastReleased = nullptr;
};

std::mutex& poolMutex()
{
    static std::mutex mutex;
    return mutex;
}

BlockPoolRegistry& registry()
{
    static BlockPoolRegistry reg;
    return reg;
}

void*& nextOf(void* block)
{
    return *static_cast<void**>(block);
}

std::vector<BlockPool*>::iterator lowerBound(std::vector<BlockPool*>& pools, std::size_t size)
{
    return std::lower_bound(pools.begin(), pools.end(), size,
                            [](const BlockPool* pool, std::size_t s) { return pool->blockSize < s; });
}

void* takeBlock(BlockPool* pool)
{
    ++pool->blocksInUse;
    if (pool->freeHead) {
        void* block = pool->freeHead;
        pool->freeHead = nextOf(block);
        return block;
    }
    const std::size_t bytes = pool->blockSize * kBlocksPerChunk + sizeof(void*);
    char* chunk = static_cast<char*>(std::malloc(bytes));
    if (!chunk) {
        --pool->blocksInUse;
        throw std::bad_alloc();
    }
    nextOf(chunk) = pool->chunkHead;
    pool->chunkHead = chunk;
    char* first = chunk + sizeof(void*);
    for (std::size_t i = 1; i < kBlocksPerChunk; ++i) {
        char* block = first + i * pool->blockSize;
        nextOf(block) = (i + 1 < kBlocksPerChunk) ? first + (i + 1) * pool->blockSize : nullptr;
    }
    pool->freeHead = first + pool->blockSize;
    return first;
}

void removePool(BlockPoolRegistry& reg, BlockPool* pool)
{
    if (reg.lastAllocated == pool)
        reg.lastAllocated = nullptr;
    if (reg.lastReleased == pool)
        reg.lastReleased = nullptr;
    for (void* chunk = pool->chunkHead; chunk;) {
        void* previous = nextOf(chunk);
        std::free(chunk);
        chunk = previous;
    }
    auto& pools = *reg.pools;
    pools.erase(std::find(pools.begin(), pools.end(), pool));
    delete pool;
    if (pools.empty()) {
        delete reg.pools;
        reg.pools = nullptr;
    }
}

void giveBack(BlockPoolRegistry& reg, BlockPool* pool, void* block)
{
    if (block) {
        --pool->blocksInUse;
        nextOf(block) = pool->freeHead;
        pool->freeHead = block;
    }
    if (pool->blocksInUse == 0)
        removePool(reg, pool);
}

} // namespace

void* allocate(std::size_t size)
{
    std::lock_guard lock(poolMutex());
    auto& reg = registry();
    const std::size_t blockSize = std::max<std::size_t>(size, 8);
    BlockPool* pool = nullptr;
    if (!reg.pools) {
        reg.pools = new std::vector<BlockPool*>();
        reg.lastAllocated = reg.lastReleased = nullptr;
    } else if (reg.lastAllocated && reg.lastAllocated->blockSize == blockSize) {
        pool = reg.lastAllocated;
    } else if (reg.lastReleased && reg.lastReleased->blockSize == blockSize) {
        pool = reg.lastReleased;
    }
    if (!pool) {
        auto& pools = *reg.pools;
        auto at = lowerBound(pools, blockSize);
        if (at != pools.end() && (*at)->blockSize == blockSize) {
            pool = *at;
        } else {
            pool = new BlockPool{kBlocksPerChunk, blockSize, nullptr, nullptr, 0};
            try {
                pools.insert(at, pool);
            } catch (...) {
                delete pool;
                throw;
            }
        }
        reg.lastAllocated = pool;
    }
    try {
        return takeBlock(pool);
    } catch (...) {
        if (pool->blocksInUse == 0)
            removePool(reg, pool);
        throw;
    }
}

void release(void* block, std::size_t size)
{
    std::lock_guard lock(poolMutex());
    auto& reg = registry();
    if (!reg.pools)
        return;
    const std::size_t blockSize = std::max<std::size_t>(size, 8);
    if (reg.lastAllocated && reg.lastAllocated->blockSize == blockSize) {
        giveBack(reg, reg.lastAllocated, block);
        return;
    }
    if (reg.lastReleased && reg.lastReleased->blockSize == blockSize) {
        giveBack(reg, reg.lastReleased, block);
        return;
    }
    auto& pools = *reg.pools;
    auto at = lowerBound(pools, blockSize);
    if (at == pools.end() || (*at)->blockSize != blockSize) {
        // A block of a size that was never handed out: a caller's fault.
        assert(!block && "released a block of a size that has no pool");
        return;
    }
    reg.lastReleased = *at;
    giveBack(reg, *at, block);
}

PoolInfo info(std::size_t size)
{
    std::lock_guard lock(poolMutex());
    PoolInfo result;
    auto& reg = registry();
    if (!reg.pools)
        return result;
    const std::size_t blockSize = std::max<std::size_t>(size, 8);
    auto at = lowerBound(*reg.pools, blockSize);
    if (at == reg.pools->end() || (*at)->blockSize != blockSize)
        return result;
    const BlockPool* pool = *at;
    result.exists = true;
    result.blockSize = pool->blockSize;
    result.blocksInUse = pool->blocksInUse;
    for (void* chunk = pool->chunkHead; chunk; chunk = nextOf(chunk))
        ++result.chunks;
    for (void* block = pool->freeHead; block; block = nextOf(block))
        ++result.freeBlocks;
    return result;
}

std::vector<std::size_t> poolSizes()
{
    std::lock_guard lock(poolMutex());
    std::vector<std::size_t> sizes;
    if (auto* pools = registry().pools)
        for (const BlockPool* pool : *pools)
            sizes.push_back(pool->blockSize);
    return sizes;
}

bool registryExists()
{
    std::lock_guard lock(poolMutex());
    return registry().pools != nullptr;
}

} // namespace scriptpool
