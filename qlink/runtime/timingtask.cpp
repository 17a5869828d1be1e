/*
 * Runs work on a pool worker after a delay, unless it is aborted first. Start ends the previous
 * run and submits Body with an absolute target time; Body sleeps on a condition variable until the
 * target or an abort, runs the work if it is due, then calls the completion. Wait needs both the
 * run's future and the running flag to show the end.
 */
#include "runtime/timingtask.h"

#include "runtime/taskclock.h"
#include "runtime/workerpool.h"

#include <limits>
#include <thread>

namespace Quenta {

TimingTask::TimingTask(std::function<void()> work, std::function<void()> completion)
    : _identifier(NewTaskIdentifier()),
      _work(std::move(work)),
      _completion(std::move(completion))
{
    SetLogModuleName("TASK");
}

TimingTask::~TimingTask()
{
    Abort().Wait();
}

void TimingTask::Start(int64_t delayNs)
{
    const int64_t now = MonotonicNanoseconds();
    // Saturates instead of overflowing: if the limit were 100, now 90 and a delay of 20 would give
    // 90 > 80, so the target becomes 100. A zero or negative delay gives a target that is already
    // due.
    const int64_t target = delayNs > 0 && now > std::numeric_limits<int64_t>::max() - delayNs
                               ? std::numeric_limits<int64_t>::max()
                               : now + delayNs;
    // The earlier run must have ended before the flag is cleared below, or it could miss its abort
    // and still fire.
    Abort().Wait();
    _abort.store(false);
    _running.store(true);
    auto next = WorkerPool::Shared().Submit([this, target, delayNs] { Body(target, delayNs); });
    _result.Replace(std::move(next));
}

void TimingTask::Body(int64_t target, int64_t delayNs)
{
    std::lock_guard<std::mutex> run(_runMutex);
    try {
        bool due;
        {
            std::unique_lock<std::mutex> wait(_waitMutex);
            auto condition = [this, target] { return _abort.load() || MonotonicNanoseconds() >= target; };
            if (delayNs > 0) {
                using Clock = std::chrono::steady_clock;
                const auto start = Clock::now();
                const auto room = Clock::time_point::max() - start;
                // A delay that reaches the clock's last time point is capped, as the sum would
                // overflow. Since start is read after the target was computed, a timeout at the
                // bound finds the target reached.
                const auto bound = std::chrono::nanoseconds(delayNs) >= room
                                       ? Clock::time_point::max()
                                       : start + std::chrono::nanoseconds(delayNs);
                due = _waitCondition.wait_until(wait, bound, condition);
            } else {
                due = condition();
            }
        }
        // An abort also makes due true, so the flag is tested again before the work runs.
        if (due && !_abort.load()) {
            LogTextAtLevel(Quenta::LogLevel::Trace, "QN7101I Timing task(" + std::to_string(_identifier) + ") fired");
            _work();
        }
        LogTextAtLevel(Quenta::LogLevel::Debug, "QN7102I Timing task(" + std::to_string(_identifier) + ") finished");
    } catch (...) {
        // Wait loops on this flag, so it must clear even when the work throws; the completion is
        // skipped on this path.
        _running.store(false);
        throw;
    }
    _running.store(false);
    _completion();
}

TimingTask& TimingTask::Abort()
{
    if (!_result.Exists())
        return *this;
    {
        std::lock_guard<std::mutex> wait(_waitMutex);
        // Set under the wait mutex so the worker cannot miss it between testing the condition and
        // falling asleep, which would delay the abort until the bound.
        _abort.store(true);
    }
    _waitCondition.notify_one();
    return *this;
}

TimingTask& TimingTask::Wait()
{
    // A run the owner starts meanwhile sets the flag before its future is stored: wait for that one too.
    _result.WaitForEnd();
    while (_running.load()) {
        std::this_thread::yield();
        _result.WaitForEnd();
    }
    return *this;
}

bool TimingTask::IsFinished() const
{
    return _result.IsReady();
}

} // namespace Quenta
