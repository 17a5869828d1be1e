#pragma once

#include "log/quenta_log.h"
#include "runtime/runresult.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>

namespace Quenta {

// One piece of work and its completion function, run together on a worker of the shared pool.
// Owned by its creator (or a TaskHandler); Run/Abort/Wait may be called from any caller thread,
// the work and completion functions run on the worker. The object must not move while it runs.
class ConcurrentTask : public QuentaLoggable {
public:
    static constexpr int64_t InvalidId = 0;

    ConcurrentTask(std::function<void()> work, std::function<void()> completion);
    ~ConcurrentTask();
    ConcurrentTask(const ConcurrentTask&) = delete;
    ConcurrentTask& operator=(const ConcurrentTask&) = delete;

    void Run();
    ConcurrentTask& Abort();
    ConcurrentTask& Wait();
    // Throws std::future_error (no_state) when the task never ran.
    bool IsFinished() const;
    int64_t Identifier() const { return _identifier; }

private:
    void Body();
    std::string Id() const;
    void LogRun(uint64_t level, const char* before, const char* after) const;

    const int64_t _identifier;
    std::function<void()> _work;
    std::function<void()> _completion;
    RunResult _result;
    std::mutex _runMutex;
    std::atomic<bool> _running{false};
    std::atomic<bool> _abort{false};
};

} // namespace Quenta
