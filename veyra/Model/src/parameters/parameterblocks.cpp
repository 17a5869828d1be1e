/*
 * Packs parameters and their texts into shared blocks while a scope is open on the thread, and
 * leaves them to the heap otherwise. Taking memory moves a position forward in the scope's block
 * and adds a hold to the count at the block's start; each release drops one, and the last frees
 * the block. A thread-local list links allocation to construction: allocate enters the memory, the
 * parameter's Placement claims it, and releaseUnmade settles a failed construction.
 */
#include "parameters/parameterblocks.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace Veyra {

namespace {

thread_local ParameterBlocks::Scope* openOnThread = nullptr;
// What allocate placed in blocks on this thread for parameters whose constructor has not asked
// tookLast yet: one, or a few should a parameter's making make another.
thread_local std::vector<std::pair<const std::byte*, std::size_t>> unmade;
// The block of the parameter whose Placement went last on this thread; null for one on the heap.
thread_local const std::byte* lastDestroyedIn = nullptr;

std::atomic<std::size_t> liveCount{0};
std::atomic<std::size_t> blockCount{0};

} // namespace

ParameterBlocks::Scope::Scope()
{
    // An inner scope leaves opened false, so its destructor does not close the outer one.
    if (openOnThread)
        return;
    opened = true;
    openOnThread = this;
}

ParameterBlocks::Scope::~Scope()
{
    if (!opened)
        return;
    openOnThread = nullptr;
    if (block)
        drop(block);
}

void* ParameterBlocks::Scope::take(std::size_t size)
{
    const std::size_t needed = (size + Alignment - 1) / Alignment * Alignment;
    // The position starts at BlockSize, so the first take makes a block. It never passes
    // BlockSize, so the subtraction cannot wrap.
    if (BlockSize - used < needed) {
        // Made before the old block is dropped, so that a failed allocation leaves the scope as it
        // was.
        std::byte* fresh = newBlock();
        if (block)
            drop(block);
        block = fresh;
        used = HeaderSize;
    }
    std::byte* at = block + used;
    used += needed;
    // Relaxed is enough: the scope's own hold keeps the count above zero meanwhile.
    reinterpret_cast<Header*>(block)->holders.fetch_add(1, std::memory_order_relaxed);
    return at;
}

void* ParameterBlocks::allocate(std::size_t size)
{
    Scope* scope = openOnThread;
    // The limit is 1024 bytes, so a request fits any new block and a block left behind wastes less
    // than that at its end.
    if (!scope || size > BlockSize / 4)
        return ::operator new(size);
    // Room first: once taken, the memory must reach its parameter.
    unmade.reserve(unmade.size() + 1);
    void* memory = scope->take(size);
    liveCount.fetch_add(1, std::memory_order_relaxed);
    unmade.emplace_back(static_cast<const std::byte*>(memory), size);
    return memory;
}

void* ParameterBlocks::allocateAligned(std::size_t size, std::align_val_t align)
{
    if (static_cast<std::size_t>(align) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        throw std::bad_alloc();
    return ::operator new(size);
}

bool ParameterBlocks::tookLast(const void* object) noexcept
{
    const auto* at = static_cast<const std::byte*>(object);
    for (auto it = unmade.end(); it != unmade.begin();) {
        --it;
        // A range test, since the Placement asks with its own address inside the parameter. The
        // newest entry is tried first.
        if (at >= it->first && at < it->first + it->second) {
            unmade.erase(it);
            return true;
        }
    }
    return false;
}

void ParameterBlocks::release(void* memory, bool inBlock) noexcept
{
    if (!memory)
        return;
    if (!inBlock) {
        ::operator delete(memory);
        return;
    }
    liveCount.fetch_sub(1, std::memory_order_relaxed);
    drop(blockOf(memory));
}

char* ParameterBlocks::takeText(std::size_t bytes)
{
    Scope* scope = openOnThread;
    if (!scope || bytes > BlockSize / 4)
        return nullptr;
    return static_cast<char*>(scope->take(bytes));
}

void ParameterBlocks::releaseText(const char* text) noexcept
{
    drop(blockOf(text));
}

std::byte* ParameterBlocks::blockOf(const void* memory) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    // Clears the low 12 bits, so 0x12345 gives 0x12000. This holds only because newBlock aligns
    // each block to its size.
    return reinterpret_cast<std::byte*>(address & ~static_cast<std::uintptr_t>(BlockSize - 1));
}

void ParameterBlocks::releaseUnmade(void* memory) noexcept
{
    for (auto it = unmade.end(); it != unmade.begin();) {
        --it;
        // Still listed means that no Placement has claimed it, and only block memory is listed.
        if (it->first == memory) {
            unmade.erase(it);
            release(memory, true);
            return;
        }
    }
    // Its constructor asked already, so its Placement has just gone and said where it was.
    release(memory, lastDestroyedIn && lastDestroyedIn == blockOf(memory));
}

void ParameterBlocks::destroyed(const void* object, bool inBlock) noexcept
{
    lastDestroyedIn = inBlock ? blockOf(object) : nullptr;
}

std::byte* ParameterBlocks::newBlock()
{
    auto* block = static_cast<std::byte*>(::operator new (BlockSize, std::align_val_t{BlockSize}));
    // The first hold is the scope's, so the block outlasts its parameters while it is being
    // filled.
    new (block) Header{1};
    blockCount.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void ParameterBlocks::drop(std::byte* block) noexcept
{
    // The last holder frees the block; what the others wrote into it is seen before.
    auto* header = reinterpret_cast<Header*>(block);
    if (header->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    header->~Header();
    blockCount.fetch_sub(1, std::memory_order_relaxed);
    ::operator delete (block, std::align_val_t{BlockSize});
}

std::size_t ParameterBlocks::liveInBlocks() noexcept
{
    return liveCount.load(std::memory_order_relaxed);
}

std::size_t ParameterBlocks::blocksHeld() noexcept
{
    return blockCount.load(std::memory_order_relaxed);
}

void BlockText::assign(const char* text, std::size_t length)
{
    // The old text goes first, so the new one must not point into it; if the allocation below
    // throws, the text is left empty.
    reset();
    if (char* placed = ParameterBlocks::takeText(length + 1)) {
        std::memcpy(placed, text, length);
        placed[length] = '\0';
        // Bit 0 is free for the mark because take hands out addresses that are multiples of
        // Alignment.
        bits = reinterpret_cast<std::uintptr_t>(placed) | InBlock;
        return;
    }
    auto* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    bits = reinterpret_cast<std::uintptr_t>(copy);
}

void BlockText::reset() noexcept
{
    // The mark decides how to free, whatever scope is open now. Without a text this deletes null,
    // which does nothing.
    if (bits & InBlock)
        ParameterBlocks::releaseText(get());
    else
        delete[] get();
    bits = 0;
}

} // namespace Veyra
