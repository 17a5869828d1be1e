#include "parameters/parameterblocks.h"

#include <new>

namespace Veyra {

namespace {

// Ahead of every parameter: the blocks that hold it, or none for a heap block of its own. Keeps
// the parameter at the alignment operator new gives.
struct alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) Header {
    ParameterBlocks* blocks;
};
constexpr std::size_t HeaderSize = sizeof(Header);

thread_local ParameterBlocks* openOnThread = nullptr;

std::atomic<std::size_t> liveCount{0};
std::atomic<std::size_t> blockCount{0};

} // namespace

ParameterBlocks::Scope::Scope()
{
    if (openOnThread)
        return;
    opened = new ParameterBlocks();
    openOnThread = opened;
}

ParameterBlocks::Scope::~Scope()
{
    if (!opened)
        return;
    openOnThread = nullptr;
    opened->drop();
}

void* ParameterBlocks::allocate(std::size_t size)
{
    if (size > BlockSize / 4 - HeaderSize || !openOnThread) {
        void* memory = ::operator new(HeaderSize + size);
        static_cast<Header*>(memory)->blocks = nullptr;
        return static_cast<std::byte*>(memory) + HeaderSize;
    }
    return openOnThread->take(size);
}

void* ParameterBlocks::take(std::size_t size)
{
    constexpr std::size_t Align = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    const std::size_t needed = (HeaderSize + size + Align - 1) / Align * Align;
    if (BlockSize - used < needed) {
        blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(BlockSize));
        blockCount.fetch_add(1, std::memory_order_relaxed);
        used = 0;
    }
    std::byte* at = blocks.back().get() + used;
    used += needed;
    reinterpret_cast<Header*>(at)->blocks = this;
    holders.fetch_add(1, std::memory_order_relaxed);
    liveCount.fetch_add(1, std::memory_order_relaxed);
    return at + HeaderSize;
}

void ParameterBlocks::release(void* memory) noexcept
{
    if (!memory)
        return;
    auto* header = reinterpret_cast<Header*>(static_cast<std::byte*>(memory) - HeaderSize);
    if (!header->blocks) {
        ::operator delete(header);
        return;
    }
    liveCount.fetch_sub(1, std::memory_order_relaxed);
    header->blocks->drop();
}

void ParameterBlocks::drop() noexcept
{
    // The last holder frees the blocks; what the others wrote into them is seen before.
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        blockCount.fetch_sub(blocks.size(), std::memory_order_relaxed);
        delete this;
    }
}

std::size_t ParameterBlocks::liveInBlocks() noexcept
{
    return liveCount.load(std::memory_order_relaxed);
}

std::size_t ParameterBlocks::blocksHeld() noexcept
{
    return blockCount.load(std::memory_order_relaxed);
}

} // namespace Veyra
