#include "parameters/parameterblocks.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace Veyra {

namespace {

thread_local ParameterBlocks::Scope* openOnThread = nullptr;
// The memory the last allocate on this thread placed in a block; its object's constructor asks.
thread_local const void* lastTaken = nullptr;

std::atomic<std::size_t> liveCount{0};
std::atomic<std::size_t> blockCount{0};

} // namespace

ParameterBlocks::Scope::Scope()
{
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
    lastTaken = nullptr;
    if (block)
        drop(block);
}

void* ParameterBlocks::Scope::take(std::size_t size)
{
    const std::size_t needed = (size + Alignment - 1) / Alignment * Alignment;
    if (BlockSize - used < needed) {
        std::byte* fresh = newBlock();
        if (block)
            drop(block);
        block = fresh;
        used = HeaderSize;
    }
    std::byte* at = block + used;
    used += needed;
    reinterpret_cast<Header*>(block)->holders.fetch_add(1, std::memory_order_relaxed);
    return at;
}

bool ParameterBlocks::Scope::holds(const void* memory) const noexcept
{
    const auto* at = static_cast<const std::byte*>(memory);
    return block && at >= block && at < block + BlockSize;
}

void* ParameterBlocks::allocate(std::size_t size)
{
    Scope* scope = openOnThread;
    if (!scope || size > BlockSize / 4) {
        lastTaken = nullptr;
        return ::operator new(size);
    }
    void* memory = scope->take(size);
    liveCount.fetch_add(1, std::memory_order_relaxed);
    lastTaken = memory;
    return memory;
}

bool ParameterBlocks::tookLast(const void* object) noexcept
{
    if (!object || object != lastTaken)
        return false;
    lastTaken = nullptr;
    return true;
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
    return reinterpret_cast<std::byte*>(address & ~static_cast<std::uintptr_t>(BlockSize - 1));
}

void ParameterBlocks::releaseUnmade(void* memory) noexcept
{
    const Scope* scope = openOnThread;
    if (lastTaken == memory)
        lastTaken = nullptr;
    release(memory, scope && scope->holds(memory));
}

std::byte* ParameterBlocks::newBlock()
{
    auto* block = static_cast<std::byte*>(::operator new (BlockSize, std::align_val_t{BlockSize}));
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
    reset();
    if (char* placed = ParameterBlocks::takeText(length + 1)) {
        std::memcpy(placed, text, length);
        placed[length] = '\0';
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
    if (bits & InBlock)
        ParameterBlocks::releaseText(get());
    else
        delete[] get();
    bits = 0;
}

} // namespace Veyra
