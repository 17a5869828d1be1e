#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace Veyra {

// Takes device folders out of the way at once and removes their files later, off the caller's
// thread: emptying a venue of 1,000 devices costs the caller one rename per folder instead of
// every file's removal. A folder goes into the ".removed" folder beside it (a name no device
// GUID can take), which the reaper's thread empties; what an earlier run left there goes too.
// Owned by the model client implementation. Threads: discard, drain and the destructor from any
// thread; the removals run on the reaper's own thread, which the destructor finishes and joins.
class FolderReaper {
public:
    static constexpr const char* TrashName = ".removed";

    FolderReaper() = default;
    FolderReaper(const FolderReaper&) = delete;
    FolderReaper& operator=(const FolderReaper&) = delete;
    // Removes what is still queued, then stops.
    ~FolderReaper();

    // The folder is gone from its path on return (moved into the ".removed" folder beside it), its
    // files later. Where it cannot be moved, it is removed here and now; false with the error when
    // that fails too. Nothing happens for a folder that does not exist.
    bool discard(const std::filesystem::path& folder, std::error_code& error);
    // Removes what an earlier run left in the root's ".removed" folder (once per root; discard
    // does the same for the folder's own root).
    void sweep(const std::filesystem::path& root);
    // Waits until every folder handed over so far is removed.
    void drain();

private:
    void run();
    void sweepLocked(const std::filesystem::path& root);
    // Starts the thread once; called under the lock.
    void start();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::filesystem::path> queue;
    // The folders whose trash was looked at for an earlier run's leftovers.
    std::deque<std::filesystem::path> seenRoots;
    std::uint64_t next = 0;
    bool busy = false;
    bool stopping = false;
    std::thread worker;
};

} // namespace Veyra
