#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace Quenta {

// The future of a task's current run, held by the task. The owner replaces it when it starts a
// run while other threads may ask at the same time whether a run exists and whether it ended.
class RunResult {
public:
    // Takes the new run's future. The previous run has ended; its future is released outside
    // the lock, so that no asker waits for a worker thread's release.
    void Replace(std::future<void> next)
    {
        std::future<void> previous; // declared first, so it is released after the lock
        std::lock_guard<std::mutex> lock(_lock);
        previous = std::move(_future);
        _future = std::move(next);
    }

    bool Exists() const
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _future.valid();
    }

    // Whether the run has ended, asked without waiting; std::future_error (no_state) before the
    // first run.
    bool IsReady() const
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (!_future.valid())
            throw std::future_error(std::future_errc::no_state);
        return _future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

private:
    mutable std::mutex _lock;
    std::future<void> _future;
};

// Blocks until a run, which holds `runMutex` from its start to its end, has cleared `running`.
inline void WaitForRunEnd(std::mutex& runMutex, const std::atomic<bool>& running)
{
    for (;;) {
        std::unique_lock<std::mutex> run(runMutex);
        if (!running.load())
            return;
        std::this_thread::yield();
    }
}

} // namespace Quenta
