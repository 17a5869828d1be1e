#pragma once

#include <chrono>
#include <future>
#include <mutex>

namespace Quenta {

// The future of a task's current run, held by the task. The owner replaces it when it starts a
// run while other threads may ask at the same time whether a run exists, whether it ended, or
// wait for its end.
class RunResult {
public:
    // Takes the new run's future; the previous run has ended.
    void Replace(std::future<void> next)
    {
        std::shared_future<void> shared = next.share();
        std::lock_guard<std::mutex> lock(_lock);
        _future = std::move(shared);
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

    // Blocks until the current run has returned (what it threw stays in the future); returns at
    // once when there never was a run. Sleeps rather than spins, so the worker has the core.
    void WaitForEnd() const
    {
        std::shared_future<void> current;
        {
            std::lock_guard<std::mutex> lock(_lock);
            current = _future;
        }
        if (current.valid())
            current.wait();
    }

private:
    mutable std::mutex _lock;
    std::shared_future<void> _future;
};

} // namespace Quenta
