#pragma once

#include "log/quenta_log.h"
#include "runtime/timingtask.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace Quenta {

// Registry of timed tasks by identifier, built like the task registry but without a thread.
// Owned by its host (the gateway's device manager); Abort and AbortAndDumping from any thread.
class TimingHandler : public QuentaLoggable {
public:
    TimingHandler();
    ~TimingHandler();
    TimingHandler(const TimingHandler&) = delete;
    TimingHandler& operator=(const TimingHandler&) = delete;

    void Abort(int64_t identifier);
    void AbortAndDumping();

private:
    void RemoveFinished();
    void Run();
    uint64_t StoredTimerNumber() const;

    std::shared_timed_mutex _gate;
    std::atomic<bool> _running{true};
    std::atomic<bool> _wake{false};
    mutable std::mutex _registryMutex;
    std::map<int64_t, std::unique_ptr<TimingTask>> _registry;
    std::mutex _wakeMutex;
    std::condition_variable _wakeCondition;
};

} // namespace Quenta
