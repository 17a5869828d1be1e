#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace Veyra {

// Where the parameters of a model tree read at once live: while a ParameterBlocks::Scope is open on
// a thread, the parameters made on it and their own names are placed one after another in a few
// blocks instead of one heap block each (a device read from its type's stream makes some hundreds
// at once, and a venue frees thousands of devices at once); otherwise each is a heap block of its
// own. A block is aligned to its size, so that its start is found from any address in
// it and nothing placed in it carries a header of its own; a block goes when its scope has moved
// on or closed and the last thing in it is freed, on whichever thread frees it. One scope per
// thread at a time.
class ParameterBlocks {
public:
    static constexpr std::size_t BlockSize = 4096;
    // Every type placed fits this alignment (checked where the types are made).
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

    private:
        bool opened = false;
        std::byte* block = nullptr;
        std::size_t used = BlockSize;
    };

    // What ParameterBase's operator new calls: memory in the open scope's blocks, else on the heap.
    static void* allocate(std::size_t size);
    // For a type aligned past Alignment: never in a block; up to what the heap's own blocks are
    // aligned to, so that it is freed as any heap block is.
    static void* allocateAligned(std::size_t size, std::align_val_t align);
    // Whether the object at this address lies in memory allocate placed in a block on this thread
    // for an object not made yet; asked once by each parameter's constructor.
    static bool tookLast(const void* object) noexcept;
    // Frees what allocate gave; inBlock is what tookLast answered for it.
    static void release(void* memory, bool inBlock) noexcept;
    // Frees what allocate just gave for an object whose constructor threw.
    static void releaseUnmade(void* memory) noexcept;
    // Told by a parameter's Placement as it goes, for releaseUnmade.
    static void destroyed(const void* object, bool inBlock) noexcept;

    // Room for a text of this many bytes in the open scope's current block; null without a scope or
    // for a long text. Freed with releaseText.
    static char* takeText(std::size_t bytes);
    static void releaseText(const char* text) noexcept;

    // Held by each parameter: whether it is in a block, told again when it goes (declared ahead of
    // the parameter's names, so that it goes after them).
    class Placement {
    public:
        explicit Placement(const void* object) noexcept : inBlock(tookLast(object)) {}
        Placement(const Placement&) = delete;
        Placement& operator=(const Placement&) = delete;
        ~Placement() { destroyed(this, inBlock); }
        const bool inBlock;
    };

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
