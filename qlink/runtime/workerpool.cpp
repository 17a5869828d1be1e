#include "runtime/workerpool.h"

#include <system_error>
#include <thread>
#include <utility>

namespace Quenta {

// Shared with every worker, so that a worker still unwinding after the pool is gone touches
// nothing freed.
struct WorkerPool::State {
    explicit State(std::chrono::milliseconds limit) : idleLimit(limit) {}

    const std::chrono::milliseconds idleLimit;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::packaged_task<void()>> queue;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopping = false;
};

WorkerPool::WorkerPool(std::chrono::milliseconds idleLimit) : _state(std::make_shared<State>(idleLimit)) {}

WorkerPool::~WorkerPool()
{
    std::unique_lock<std::mutex> lock(_state->mutex);
    _state->stopping = true;
    _state->wake.notify_all();
    _state->ended.wait(lock, [this] { return _state->workers == 0; });
}

WorkerPool& WorkerPool::Shared()
{
    // Idle workers cost a sleeping thread each; ten seconds keeps them across bursts of runs.
    static WorkerPool* const pool = new WorkerPool(std::chrono::seconds(10));
    return *pool;
}

std::future<void> WorkerPool::Submit(std::function<void()> job)
{
    std::packaged_task<void()> task(std::move(job));
    std::future<void> result = task.get_future();
    std::unique_lock<std::mutex> lock(_state->mutex);
    _state->queue.push_back(std::move(task));
    if (_state->queue.size() <= _state->idle) {
        _state->wake.notify_one();
        return result;
    }
    try {
        std::thread(&WorkerPool::Work, _state).detach();
        ++_state->workers;
    } catch (const std::system_error&) {
        // No new thread: a busy worker takes the job later; with none at all, the caller hears it.
        if (_state->workers == 0) {
            _state->queue.pop_back();
            throw;
        }
    }
    return result;
}

void WorkerPool::Work(const std::shared_ptr<State>& shared)
{
    const std::shared_ptr<State> state = shared; // the thread's own reference
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        bool timedOut = false;
        while (state->queue.empty() && !state->stopping && !timedOut) {
            ++state->idle;
            timedOut = state->wake.wait_for(lock, state->idleLimit) == std::cv_status::timeout;
            --state->idle;
        }
        if (state->queue.empty())
            break;
        std::packaged_task<void()> task = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        task(); // what the job throws goes to its future
        task = {};
        lock.lock();
    }
    --state->workers;
    if (state->workers == 0)
        state->ended.notify_all();
}

std::size_t WorkerPool::Workers() const
{
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->workers;
}

std::size_t WorkerPool::IdleWorkers() const
{
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->idle;
}

} // namespace Quenta
