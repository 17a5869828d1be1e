#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace Veyra {

// Where parameters live: while a ParameterBlocks::Scope is open on a thread, the parameters made
// on it share a few large blocks instead of one heap block each (a device read from its type's
// stream makes some hundreds at once, and a venue frees thousands of devices at once); otherwise
// each is a heap block of its own. The blocks go when the scope has closed and the last of its
// parameters is freed, on whichever thread frees it. One scope per thread at a time.
class ParameterBlocks {
public:
    // Opens a scope on this thread until destroyed; a scope already open on it stays the one used.
    class Scope {
    public:
        Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        ParameterBlocks* opened = nullptr;
    };

    // What ParameterBase's operator new and delete call.
    static void* allocate(std::size_t size);
    static void release(void* memory) noexcept;

    // The parameters (of any scope) whose memory is in blocks now, and the blocks themselves; for
    // tests.
    static std::size_t liveInBlocks() noexcept;
    static std::size_t blocksHeld() noexcept;

private:
    ParameterBlocks() = default;
    void* take(std::size_t size);
    void drop() noexcept;

    // Each block holds parameters one after another; a parameter larger than a quarter of one is a
    // heap block of its own.
    static constexpr std::size_t BlockSize = 16 * 1024;
    std::vector<std::unique_ptr<std::byte[]>> blocks;
    std::size_t used = BlockSize;
    // One for each parameter in the blocks, one while the scope is open.
    std::atomic<std::size_t> holders{1};
};

} // namespace Veyra
