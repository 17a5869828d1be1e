#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Veyra {

// Where parameters live: while a ParameterBlocks::Scope is open on a thread, the parameters made
// on it are placed one after another in a few blocks instead of one heap block each (a device read
// from its type's stream makes some hundreds at once, and a venue frees thousands of devices at
// once); otherwise each is a heap block of its own. A block is aligned to its size, so a
// parameter's block is found from its address and a parameter carries no header of its own; a
// block goes when its scope has moved on or closed and the last parameter in it is freed, on
// whichever thread frees it. One scope per thread at a time.
class ParameterBlocks {
public:
    static constexpr std::size_t BlockSize = 4096;
    // Every parameter type fits this alignment (checked where the types are made).
    static constexpr std::size_t Alignment = alignof(void*);

    // Opens a scope on this thread until destroyed; a scope already open on it stays the one used.
    class Scope {
    public:
        Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

        // Within the scope's current block, from the next free byte.
        void* take(std::size_t size);
        bool holds(const void* memory) const noexcept;

    private:
        bool opened = false;
        std::byte* block = nullptr;
        std::size_t used = BlockSize;
    };

    // What ParameterBase's operator new calls: memory in the open scope's blocks, else on the heap.
    static void* allocate(std::size_t size);
    // Whether the object at this address was placed in a block by the last allocate on this thread;
    // asked once by the object's constructor.
    static bool tookLast(const void* object) noexcept;
    // Frees what allocate gave; inBlock is what tookLast answered for it.
    static void release(void* memory, bool inBlock) noexcept;
    // Frees what allocate just gave for an object whose constructor threw: in a block when it is in
    // the open scope's current one.
    static void releaseUnmade(void* memory) noexcept;

    // Room for a text of this many bytes in the open scope's current block; null without a scope or
    // for a long text. Freed with releaseText.
    static char* takeText(std::size_t bytes);
    static void releaseText(const char* text) noexcept;

    // The parameters whose memory is in blocks now, and the blocks themselves; for tests.
    static std::size_t liveInBlocks() noexcept;
    static std::size_t blocksHeld() noexcept;

private:
    // At the start of each block: one hold for each parameter in it, one while a scope fills it.
    struct Header {
        std::atomic<std::uint32_t> holders;
    };
    static constexpr std::size_t HeaderSize = (sizeof(Header) + Alignment - 1) / Alignment * Alignment;

    static std::byte* newBlock();
    static std::byte* blockOf(const void* memory) noexcept;
    static void drop(std::byte* block) noexcept;
};

// A parameter's own name or alias: in the block of the scope open when it was given, else a heap
// copy. Bit 0 of the address tells which, so that it is no larger than a pointer.
class BlockText {
public:
    BlockText() = default;
    BlockText(const BlockText&) = delete;
    BlockText& operator=(const BlockText&) = delete;
    ~BlockText() { reset(); }

    explicit operator bool() const { return bits != 0; }
    const char* get() const { return reinterpret_cast<const char*>(bits & ~InBlock); }
    // A copy of the text, its terminator included.
    void assign(const char* text, std::size_t length);
    void reset() noexcept;

private:
    static constexpr std::uintptr_t InBlock = 1;
    std::uintptr_t bits = 0;
};

} // namespace Veyra
