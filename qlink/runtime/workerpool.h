#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace Quenta {

// Worker threads kept between task runs, so that a run costs a hand-over instead of a new thread.
// A job never waits behind another: when no worker is idle a new one starts, so work that waits
// for other work (or a delay) cannot starve the pool. Workers left idle for the idle limit end.
// Any thread may submit; the process-wide pool lives until the process ends (never destroyed, so
// that tasks held by other static objects may still run while statics are torn down).
class WorkerPool {
public:
    explicit WorkerPool(std::chrono::milliseconds idleLimit);
    // Only for pools of one's own: waits for the queued jobs to run and the workers to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    static WorkerPool& Shared();

    // Runs the job on a worker; the future becomes ready when it returned, holding what it threw.
    std::future<void> Submit(std::function<void()> job);

    std::size_t Workers() const;
    std::size_t IdleWorkers() const;

private:
    struct State;
    static void Work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> _state;
};

} // namespace Quenta
