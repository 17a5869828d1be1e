/*
 * Carves blocks of one size out of larger chunks and keeps free ones on a list threaded through
 * the blocks themselves. Both allocation paths find or create the pool for a size, then pop a
 * block; both release paths push it back and drop the pool once its last block is home. Plain
 * blocks are returned by size, object blocks through a pool pointer stored in front of them. The
 * sorted vector of pools exists only while it has a pool in it, and the private helpers rely on
 * their caller holding the set's mutex.
 */
#include "runtime/fixed_size_object.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <new>

namespace scriptpool {

constexpr std::size_t kBlocksPerChunk = 64;

// One pool: the blocks of one size, carved from chunks of 64, and the set it belongs to.
struct BlockPool {
    std::uint64_t blocksPerChunk;
    std::uint64_t blockSize;
    // Most recently returned block first; null means the next take must carve a new chunk.
    void* freeHead;
    void* chunkHead;
    // Reaching zero is what ends the pool, so each take and each return must be counted.
    std::int32_t blocksInUse;
    BlockPools* owner;
};

namespace {

// In front of an engine object: its pool. A whole word, so the object stays aligned.
constexpr std::size_t kHeaderBytes = sizeof(void*);

// The first word of a free block, or of a chunk, is its link. Pushing a block on the free list
// therefore overwrites the start of its old contents.
void*& nextOf(void* block)
{
    return *static_cast<void**>(block);
}

// Finds the pool of this size or the place to insert it, which works only while the vector stays
// in ascending order of block size.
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
    // The extra word links the chunks: with 8-byte pointers, a pool of 24-byte blocks asks for 24
    // * 64 + 8 = 1544 bytes.
    const std::size_t bytes = pool->blockSize * kBlocksPerChunk + sizeof(void*);
    char* chunk = static_cast<char*>(std::malloc(bytes));
    if (!chunk) {
        --pool->blocksInUse;
        throw std::bad_alloc();
    }
    nextOf(chunk) = pool->chunkHead;
    pool->chunkHead = chunk;
    char* first = chunk + sizeof(void*);
    // Starts at 1 because block 0 goes straight to the caller; blocks 1 to 63 become the free
    // list, the last one ending it.
    for (std::size_t i = 1; i < kBlocksPerChunk; ++i) {
        char* block = first + i * pool->blockSize;
        nextOf(block) = (i + 1 < kBlocksPerChunk) ? first + (i + 1) * pool->blockSize : nullptr;
    }
    pool->freeHead = first + pool->blockSize;
    return first;
}

} // namespace

BlockPools::~BlockPools()
{
    // Everything served from the set has gone back by now; what is left is a caller's fault,
    // and its memory goes with the set.
    assert(!pools && "a set of block pools went while blocks of it were in use");
    // Ends because removing the last pool also sets the vector pointer to null.
    while (pools)
        removePool(pools->front());
}

BlockPools& BlockPools::processWide()
{
    // Never destroyed: engine objects held by other statics may go back to it at exit.
    static BlockPools* set = new BlockPools();
    return *set;
}

void BlockPools::removePool(BlockPool* pool)
{
    if (lastAllocated == pool)
        lastAllocated = nullptr;
    if (lastReleased == pool)
        lastReleased = nullptr;
    for (void* chunk = pool->chunkHead; chunk;) {
        // The link lives inside the chunk, so it has to be read before the chunk is freed.
        void* previous = nextOf(chunk);
        std::free(chunk);
        chunk = previous;
    }
    pools->erase(std::find(pools->begin(), pools->end(), pool));
    delete pool;
    if (pools->empty()) {
        delete pools;
        pools = nullptr;
    }
}

// May delete the pool, so callers must not touch it afterwards.
void BlockPools::giveBack(BlockPool* pool, void* block)
{
    if (block) {
        --pool->blocksInUse;
        nextOf(block) = pool->freeHead;
        pool->freeHead = block;
    }
    if (pool->blocksInUse == 0)
        removePool(pool);
}

BlockPool* BlockPools::poolFor(std::size_t blockSize)
{
    if (!pools) {
        pools = new std::vector<BlockPool*>();
        lastAllocated = lastReleased = nullptr;
    } else if (lastAllocated && lastAllocated->blockSize == blockSize) {
        return lastAllocated;
    } else if (lastReleased && lastReleased->blockSize == blockSize) {
        return lastReleased;
    }
    auto at = lowerBound(*pools, blockSize);
    BlockPool* pool = nullptr;
    if (at != pools->end() && (*at)->blockSize == blockSize) {
        pool = *at;
    } else {
        pool = new BlockPool{kBlocksPerChunk, blockSize, nullptr, nullptr, 0, this};
        try {
            pools->insert(at, pool);
        } catch (...) {
            // The vector could not grow: the pool is not in it yet, and a vector made just for
            // this call must not stay behind empty.
            delete pool;
            if (pools->empty()) {
                delete pools;
                pools = nullptr;
            }
            throw;
        }
    }
    lastAllocated = pool;
    return pool;
}

void* BlockPools::allocate(std::size_t size)
{
    std::lock_guard lock(mutex);
    BlockPool* pool = poolFor(std::max<std::size_t>(size, 8));
    try {
        return takeBlock(pool);
    } catch (...) {
        // A count of zero here means poolFor has just created the pool; one already serving blocks
        // stays.
        if (pool->blocksInUse == 0)
            removePool(pool);
        throw;
    }
}

void BlockPools::release(void* block, std::size_t size)
{
    std::lock_guard lock(mutex);
    if (!pools)
        return;
    // Must round as allocate does: a 3-byte request came from the 8-byte pool and has to find it
    // again.
    const std::size_t blockSize = std::max<std::size_t>(size, 8);
    if (lastAllocated && lastAllocated->blockSize == blockSize) {
        giveBack(lastAllocated, block);
        return;
    }
    if (lastReleased && lastReleased->blockSize == blockSize) {
        giveBack(lastReleased, block);
        return;
    }
    auto at = lowerBound(*pools, blockSize);
    if (at == pools->end() || (*at)->blockSize != blockSize) {
        // A block of a size that was never handed out: a caller's fault.
        assert(!block && "released a block of a size that has no pool");
        return;
    }
    // Set before giving back, since that may delete the pool and removePool then clears this
    // pointer. The other order could leave it dangling.
    lastReleased = *at;
    giveBack(*at, block);
}

void* BlockPools::allocateObject(std::size_t size)
{
    std::lock_guard lock(mutex);
    // The header counts towards the block size: with 8-byte pointers, a 24-byte object shares the
    // pool of plain 32-byte blocks.
    BlockPool* pool = poolFor(std::max<std::size_t>(size + kHeaderBytes, 8));
    void* block = nullptr;
    try {
        block = takeBlock(pool);
    } catch (...) {
        if (pool->blocksInUse == 0)
            removePool(pool);
        throw;
    }
    *static_cast<BlockPool**>(block) = pool;
    return static_cast<char*>(block) + kHeaderBytes;
}

void BlockPools::releaseObject(void* object)
{
    if (!object)
        return;
    void* block = static_cast<char*>(object) - kHeaderBytes;
    BlockPool* pool = *static_cast<BlockPool**>(block);
    // Read ahead of the lock, which is possible because this block still counts as in use and
    // keeps the pool alive. The reference names the set itself, so unlocking works even after the
    // pool is gone.
    BlockPools& set = *pool->owner;
    std::lock_guard lock(set.mutex);
    set.giveBack(pool, block);
}

PoolInfo BlockPools::info(std::size_t size) const
{
    std::lock_guard lock(mutex);
    PoolInfo result;
    if (!pools)
        return result;
    const std::size_t blockSize = std::max<std::size_t>(size, 8);
    auto at = lowerBound(*pools, blockSize);
    if (at == pools->end() || (*at)->blockSize != blockSize)
        return result;
    const BlockPool* pool = *at;
    result.exists = true;
    result.blockSize = pool->blockSize;
    result.blocksInUse = pool->blocksInUse;
    // Walks both lists under the lock, so the cost grows with the pool. After a first allocation
    // it reports 1 chunk, 1 block in use and 63 free.
    for (void* chunk = pool->chunkHead; chunk; chunk = nextOf(chunk))
        ++result.chunks;
    for (void* block = pool->freeHead; block; block = nextOf(block))
        ++result.freeBlocks;
    return result;
}

std::vector<std::size_t> BlockPools::poolSizes() const
{
    std::lock_guard lock(mutex);
    std::vector<std::size_t> sizes;
    if (pools)
        for (const BlockPool* pool : *pools)
            sizes.push_back(pool->blockSize);
    return sizes;
}

bool BlockPools::registryExists() const
{
    std::lock_guard lock(mutex);
    return pools != nullptr;
}

// Blocks from here carry no header, so they go back through release with the same size, not
// through releaseObject.
void* allocate(std::size_t size)
{
    return BlockPools::processWide().allocate(size);
}

void release(void* block, std::size_t size)
{
    BlockPools::processWide().release(block, size);
}

PoolInfo info(std::size_t size)
{
    return BlockPools::processWide().info(size);
}

std::vector<std::size_t> poolSizes()
{
    return BlockPools::processWide().poolSizes();
}

bool registryExists()
{
    return BlockPools::processWide().registryExists();
}

} // namespace scriptpool
