#include "taskhandler.h"

#include <string>

namespace Quenta {

TaskHandler::TaskHandler()
    : _maintainer(std::thread([this] { Run(); }))
{
    SetLogModuleName("TaskHandler");
}

TaskHandler::~TaskHandler()
{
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
    // _maintainer is destroyed first among the members and joins the woken thread.
}

void TaskHandler::WakeUp()
{
    {
        std::lock_guard<std::mutex> wake(_wakeMutex);
        _wake.store(true);
    }
    _wakeCondition.notify_one();
}

int64_t TaskHandler::RunAsync(std::function<void()> work)
{
    std::shared_lock<std::shared_timed_mutex> gate(_gate);
    if (!_running.load()) {
        LogTextAtLevel(2, "Task handler is not running. Concurrent task is not created.");
        return ConcurrentTask::InvalidId;
    }
    auto task = std::make_unique<ConcurrentTask>(std::move(work), [this] { WakeUp(); });
    std::unique_lock<std::mutex> registry(_registryMutex);
    const int64_t id = task->Identifier();
    if (_registry.count(id) != 0) {
        LogTextAtLevel(2, "Task identifier is not unique. Concurrent task is not created.");
        registry.unlock();
        task.reset();
        return ConcurrentTask::InvalidId;
    }
    task->Run();
    _registry.emplace(id, std::move(task));
    return id;
}

TaskHandler& TaskHandler::Abort(int64_t identifier)
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    auto it = _registry.find(identifier);
    if (it != _registry.end())
        it->second->Abort();
    return *this;
}

TaskHandler& TaskHandler::Wait(int64_t identifier)
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    auto it = _registry.find(identifier);
    if (it != _registry.end())
        it->second->Wait();
    return *this;
}

void TaskHandler::RemoveFinished()
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    for (auto it = _registry.begin(); it != _registry.end();) {
        if (it->second->IsFinished()) {
            LogTextAtLevel(7, "Task(" + std::to_string(it->first) + ") is removed.");
            it = _registry.erase(it);
        } else {
            ++it;
        }
    }
}

void TaskHandler::AbortAndDumping()
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    for (auto& [id, task] : _registry) {
        LogTextAtLevel(7, "Task(" + std::to_string(id) + ") is aborting and wait to finishing.");
        task->Abort();
    }
    for (auto& entry : _registry)
        entry.second->Wait();
    LogTextAtLevel(7, "All concurrent task is dumped.");
    _registry.clear();
}

void TaskHandler::Run()
{
    // One pass at least, so that a registry stopped before its thread got going still reports.
    do {
        {
            std::unique_lock<std::mutex> wake(_wakeMutex);
            _wakeCondition.wait(wake, [this] { return !_running.load() || _wake.exchange(false); });
        }
        LogTextAtLevel(6, "Maintainer thread is fired.");
        RemoveFinished();
    } while (_running.load());
}

uint64_t TaskHandler::StoredTaskNumber() const
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    return _registry.size();
}

} // namespace Quenta
