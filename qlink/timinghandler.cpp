#include "timinghandler.h"

#include <string>

namespace Quenta {

TimingHandler::TimingHandler()
{
    SetLogModuleName("TIME");
}

TimingHandler::~TimingHandler()
{
    std::unique_lock<std::shared_timed_mutex> gate(_gate);
    bool wasRunning;
    {
        std::lock_guard<std::mutex> wake(_wakeMutex);
        wasRunning = _running.exchange(false);
    }
    if (wasRunning) {
        _wakeCondition.notify_all();
        AbortAndDumping();
    }
}

void TimingHandler::Abort(int64_t identifier)
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    auto it = _registry.find(identifier);
    if (it != _registry.end())
        it->second->Abort();
}

void TimingHandler::AbortAndDumping()
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    for (auto& [id, task] : _registry) {
        LogTextAtLevel(7, "QN7008I Timer(" + std::to_string(id) + ") is aborting and wait to finishing.");
        task->Abort();
    }
    for (auto& entry : _registry)
        entry.second->Wait();
    LogTextAtLevel(7, "QN7009I All timer is dumped.");
    _registry.clear();
}

void TimingHandler::RemoveFinished()
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    for (auto it = _registry.begin(); it != _registry.end();) {
        if (it->second->IsFinished()) {
            LogTextAtLevel(7, "QN7007I Timer(" + std::to_string(it->first) + ") is removed.");
            it = _registry.erase(it);
        } else {
            ++it;
        }
    }
}

// The maintainer procedure; no thread runs it, as nothing stores timed tasks here.
void TimingHandler::Run()
{
    // One pass at least, so that a registry stopped before its thread got going still reports.
    do {
        {
            std::unique_lock<std::mutex> wake(_wakeMutex);
            _wakeCondition.wait(wake, [this] { return !_running.load() || _wake.exchange(false); });
        }
        LogTextAtLevel(6, "QN7006I Maintainer thread is fired.");
        RemoveFinished();
    } while (_running.load());
}

uint64_t TimingHandler::StoredTimerNumber() const
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    return _registry.size();
}

} // namespace Quenta
