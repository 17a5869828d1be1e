#include "runtime/concurrenttask.h"

#include "runtime/taskclock.h"
#include "runtime/workerpool.h"

#include <string>
#include <thread>

namespace Quenta {

ConcurrentTask::ConcurrentTask(std::function<void()> work, std::function<void()> completion)
    : _identifier(NewTaskIdentifier()),
      _work(std::move(work)),
      _completion(std::move(completion))
{
    SetLogModuleName("Task");
}

ConcurrentTask::~ConcurrentTask()
{
    Abort().Wait();
}

std::string ConcurrentTask::Id() const
{
    return std::to_string(_identifier);
}

void ConcurrentTask::LogRun(uint64_t level, const char* before, const char* after) const
{
    // Every run writes several of these: the text is built only when it will be written.
    if (ShouldLog(level))
        LogTextAtLevel(level, before + Id() + after);
}

void ConcurrentTask::Run()
{
    LogRun(Quenta::LogLevel::Debug, "Concurrent task(", ") started.");
    Abort().Wait();
    _abort.store(false);
    _running.store(true);
    auto next = WorkerPool::Shared().Submit([this] { Body(); });
    _result.Replace(std::move(next));
}

void ConcurrentTask::Body()
{
    std::lock_guard<std::mutex> run(_runMutex);
    try {
        if (_abort.load()) {
            LogRun(Quenta::LogLevel::Debug, "Concurrent task(", ") skiped");
        } else {
            LogRun(Quenta::LogLevel::Trace, "Concurrent task(", ") fired");
            _work();
        }
        LogRun(Quenta::LogLevel::Debug, "Concurrent task(", ") finished");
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
    LogRun(Quenta::LogLevel::Debug, "Aborting concurrent task(", ")");
    if (_result.Exists())
        _abort.store(true);
    return *this;
}

ConcurrentTask& ConcurrentTask::Wait()
{
    LogRun(Quenta::LogLevel::Debug, "Waiting for finishing concurrent task(", ")");
    // A run the owner starts meanwhile sets the flag before its future is stored: wait for that one too.
    _result.WaitForEnd();
    while (_running.load()) {
        std::this_thread::yield();
        _result.WaitForEnd();
    }
    return *this;
}

bool ConcurrentTask::IsFinished() const
{
    return _result.IsReady();
}

} // namespace Quenta
