#pragma once

#include "log/quenta_log.h"
#include "runtime/concurrenttask.h"
#include "runtime/threadraii.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace Quenta {

// Registry of concurrent tasks by identifier; finished tasks are removed by its maintainer thread.
// Any thread may call RunAsync/Abort/Wait; the destructor aborts, waits for and drops every task.
class TaskHandler : public QuentaLoggable {
public:
    TaskHandler();
    ~TaskHandler();
    TaskHandler(const TaskHandler&) = delete;
    TaskHandler& operator=(const TaskHandler&) = delete;

    // The task's identifier, or ConcurrentTask::InvalidId when refused.
    int64_t RunAsync(std::function<void()> work);
    TaskHandler& Abort(int64_t identifier);
    TaskHandler& Wait(int64_t identifier);

private:
    friend class TaskHandlerProbe;

    void AbortAndDumping();
    void RemoveFinished();
    void Run();
    uint64_t StoredTaskNumber() const;
    void WakeUp();

    std::shared_timed_mutex _gate;
    std::atomic<bool> _running{true};
    std::atomic<bool> _wake{false};
    mutable std::mutex _registryMutex;
    std::map<int64_t, std::unique_ptr<ConcurrentTask>> _registry;
    std::mutex _wakeMutex;
    std::condition_variable _wakeCondition;
    ThreadRAII _maintainer; // last: starts once everything above exists
};

} // namespace Quenta
