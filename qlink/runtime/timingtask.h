#pragma once

#include "log/quenta_log.h"
#include "qlink_export.h"
#include "runtime/runresult.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>

namespace Quenta {

// A delay in nanoseconds. Delays beyond what nanoseconds can count are held at the ends of that
// range instead of wrapping around, so the longest delays wait as long as the clock can.
template <class Rep, class Period>
int64_t DelayNanoseconds(std::chrono::duration<Rep, Period> delay)
{
    using Nanoseconds = std::chrono::nanoseconds;
    const double wanted = std::chrono::duration<double, std::nano>(delay).count();
    if (wanted >= static_cast<double>(Nanoseconds::max().count()))
        return Nanoseconds::max().count();
    if (wanted <= static_cast<double>(Nanoseconds::min().count()))
        return Nanoseconds::min().count();
    return std::chrono::duration_cast<Nanoseconds>(delay).count();
}

// Runs a work function once after a delay on a pool worker, unless aborted; a completion
// function follows in every case. Owned by its creator; RunOnce/Abort/Wait from any caller thread.
class QLINK_API TimingTask : public QuentaLoggable {
public:
    static constexpr int64_t InvalidId = 0;

    TimingTask(std::function<void()> work, std::function<void()> completion);
    ~TimingTask();
    TimingTask(const TimingTask&) = delete;
    TimingTask& operator=(const TimingTask&) = delete;

    template <class Rep, class Period>
    void RunOnce(std::chrono::duration<Rep, Period> delay)
    {
        const int64_t delayNs = DelayNanoseconds(delay);
        LogTextAtLevel(Quenta::LogLevel::Debug, "QN7100I Timing task(" + std::to_string(_identifier) +
                                                    ") started as one shot will do task after " +
                                                    std::to_string(delay.count()));
        Start(delayNs);
    }

    TimingTask& Abort();
    TimingTask& Wait();
    // Throws std::future_error (no_state) when the task was never started.
    bool IsFinished() const;
    int64_t Identifier() const { return _identifier; }

private:
    void Start(int64_t delayNs);
    void Body(int64_t target, int64_t delayNs);

    const int64_t _identifier;
    std::function<void()> _work;
    std::function<void()> _completion;
    RunResult _result;
    std::mutex _waitMutex;
    std::condition_variable _waitCondition;
    std::mutex _runMutex;
    std::atomic<bool> _running{false};
    std::atomic<bool> _abort{false};
};

} // namespace Quenta
