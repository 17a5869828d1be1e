/*
 * Moves a folder into a trash folder beside it with one rename and leaves the slow removal to a
 * worker thread. Callers put paths on a queue under the mutex; the worker takes them one at a time
 * and removes each with the mutex released. The worker starts with the first queued path, and the
 * destructor lets it empty the queue before joining it.
 */
#include "impl/folderreaper.h"

#include "clientlog/clientlog.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace Veyra {

namespace fs = std::filesystem;

FolderReaper::~FolderReaper()
{
    {
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

bool FolderReaper::discard(const fs::path& folder, std::error_code& error)
{
    error.clear();
    const fs::file_status status = fs::symlink_status(folder, error);
    if (status.type() == fs::file_type::not_found) {
        // A missing folder may also be reported as an error; here it counts as success.
        error.clear();
        return true;
    }
    if (error)
        return false;
    // Beside the folder, so that moving it is a rename within one file system.
    const fs::path root = folder.parent_path();
    const fs::path trash = root / TrashName;
    {
        std::lock_guard lock(mutex);
        // Before the rename: a sweep after it would list the new folder too and queue it twice.
        sweepLocked(root);
        std::error_code ignored;
        fs::create_directories(trash, ignored);
        // The process id keeps apart the names of runs that share a root.
        const fs::path target =
            trash / (std::to_string(::getpid()) + "-" + std::to_string(next++) + "-" + folder.filename().string());
        std::error_code moved;
        fs::rename(folder, target, moved);
        if (!moved) {
            queue.push_back(target);
            start();
            wake.notify_one();
            return true;
        }
    }
    // Not movable (another file system, a name taken): removed here as before.
    fs::remove_all(folder, error);
    return !error;
}

void FolderReaper::sweep(const fs::path& root)
{
    std::lock_guard lock(mutex);
    sweepLocked(root);
}

void FolderReaper::sweepLocked(const fs::path& root)
{
    // A second listing would queue again the folders that already wait in the queue.
    if (std::find(seenRoots.begin(), seenRoots.end(), root) != seenRoots.end())
        return;
    seenRoots.push_back(root);
    const fs::path trash = root / TrashName;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(trash, error)))
        return;
    for (const fs::directory_entry& entry : fs::directory_iterator(trash, error))
        queue.push_back(entry.path());
    if (queue.empty()) {
        fs::remove(trash, error);
        return;
    }
    start();
    wake.notify_one();
}

void FolderReaper::drain()
{
    std::unique_lock lock(mutex);
    // The queue alone is not enough: the worker takes a path off it before removing the files, and
    // `busy` covers that time.
    idle.wait(lock, [this] { return queue.empty() && !busy; });
}

void FolderReaper::start()
{
    if (!worker.joinable())
        worker = std::thread([this] { run(); });
}

void FolderReaper::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        // Reached with an empty queue only when stopping, so paths still queued at the stop are
        // removed first.
        if (queue.empty())
            return;
        const fs::path folder = std::move(queue.front());
        queue.pop_front();
        busy = true;
        lock.unlock();
        std::error_code error;
        fs::remove_all(folder, error);
        if (error)
            VCLIENT_ERROR("FolderReaper: cannot remove " + folder.string() + ": " + error.message());
        lock.lock();
        busy = false;
        if (queue.empty()) {
            // The trash goes with its last folder; a later discard makes it again.
            std::error_code ignored;
            fs::remove(folder.parent_path(), ignored);
            idle.notify_all();
        }
    }
}

} // namespace Veyra
