#include "concurrenttask.h"

#include "taskclock.h"

#include <string>
#include <thread>

namespace Quenta {

ConcurrentTask::ConcurrentTask(std::function<void()> work, std::function<void()> completion)
    : _identifier(NewTaskIdentifier())
    , _work(std::move(work))
    , _completion(std::move(completion))
{
    SetLogModuleName("Task");
}

ConcurrentTask::~ConcurrentTask()
{
    Abort().Wait();
    // The future's destructor waits for the worker to be released.
}

std::string ConcurrentTask::Id() const
{
    return std::to_string(_identifier);
}

void ConcurrentTask::Run()
{
    LogTextAtLevel(7, "Concurrent task(" + Id() + ") started.");
    Abort().Wait();
    _abort.store(false);
    _running.store(true);
    auto next = std::async(std::launch::async, [this] { Body(); });
    std::future<void> previous;
    {
        std::lock_guard<std::mutex> lock(_resultLock);
        previous = std::move(_result);
        _result = std::move(next);
    }
    // The previous run has ended (Wait above); releasing its result outside the lock keeps
    // Abort from waiting on the worker's release.
}

bool ConcurrentTask::HasRun() const
{
    std::lock_guard<std::mutex> lock(_resultLock);
    return _result.valid();
}

void ConcurrentTask::Body()
{
    std::lock_guard<std::mutex> run(_runMutex);
    try {
        if (_abort.load()) {
            LogTextAtLevel(7, "Concurrent task(" + Id() + ") skiped");
        } else {
            LogTextAtLevel(6, "Concurrent task(" + Id() + ") fired");
            _work();
        }
        LogTextAtLevel(7, "Concurrent task(" + Id() + ") finished");
    } catch (...) {
        // The exception stays in the run result; the flags must still clear so waiters return.
        _abort.store(false);
        _running.store(false);
        throw;
    }
    _abort.store(false);
    _running.store(false);
    _completion();
}

ConcurrentTask& ConcurrentTask::Abort()
{
    LogTextAtLevel(7, "Aborting concurrent task(" + Id() + ")");
    if (HasRun())
        _abort.store(true);
    return *this;
}

ConcurrentTask& ConcurrentTask::Wait()
{
    LogTextAtLevel(7, "Waiting for finishing concurrent task(" + Id() + ")");
    if (!HasRun())
        return *this;
    for (;;) {
        std::unique_lock<std::mutex> run(_runMutex);
        if (!_running.load())
            return *this;
        std::this_thread::yield();
    }
}

bool ConcurrentTask::IsFinished() const
{
    std::lock_guard<std::mutex> lock(_resultLock);
    if (!_result.valid())
        throw std::future_error(std::future_errc::no_state);
    return _result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace Quenta
