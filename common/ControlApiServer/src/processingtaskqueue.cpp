/*
 * Hands callables from posting threads to a draining one through a deque and an open flag, both
 * guarded by one mutex. No task runs while that mutex is held, so a running task may itself call
 * Post or Close.
 */
#include "processingtaskqueue.h"

#include "caslogging.h"

#include <exception>

bool ProcessingTaskQueue::Post(std::function<void()> task)
{
    if (!task)
        return false;
    std::lock_guard<std::mutex> guard(_lock);
    if (!_open)
        return false;
    _tasks.push_back(std::move(task));
    return true;
}

void ProcessingTaskQueue::RunPending()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // Once swapped out, the batch is beyond the reach of Close and runs to its end.
        batch.swap(_tasks);
    }
    for (auto& task : batch) {
        try {
            task();
        } catch (const std::exception& failure) {
            CAS_LOG(Error, "ProcessingTaskQueue::RunPending",
                    std::string("Posted task threw an exception: ") + failure.what());
        } catch (...) {
            CAS_LOG(Error, "ProcessingTaskQueue::RunPending", "Posted task threw an unknown exception");
        }
    }
}

void ProcessingTaskQueue::Open()
{
    std::lock_guard<std::mutex> guard(_lock);
    _open = true;
}

void ProcessingTaskQueue::Close()
{
    // Declared before the guard, so it is destroyed after the unlock: destructors of captured
    // objects run without the mutex.
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> guard(_lock);
    _open = false;
    dropped.swap(_tasks);
}

bool ProcessingTaskQueue::IsOpen() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _open;
}
