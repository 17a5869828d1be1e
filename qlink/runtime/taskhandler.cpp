/*
 * Runs work as ConcurrentTask objects kept in a map under the registry mutex. RunAsync starts and
 * stores a task, whose completion calls WakeUp; the maintainer thread then erases the tasks whose
 * futures are ready. RunAsync holds the gate shared while the destructor takes it exclusively to
 * clear the running flag and dump the map, so no task can be added after the dump.
 */
#include "runtime/taskhandler.h"

#include "runtime/taskregistry.h"

#include <string>

namespace Quenta {

namespace {
const taskregistry::Lines kLines{"Task(", "Task(", "All concurrent task is dumped.", "Maintainer thread is fired."};
} // namespace

TaskHandler::TaskHandler() : _maintainer(std::thread([this] { Run(); }))
{
    SetLogModuleName("TaskHandler");
}

TaskHandler::~TaskHandler()
{
    taskregistry::StopOnce(_gate, _wakeMutex, _wakeCondition, _running, [this] { AbortAndDumping(); });
    // _maintainer is destroyed first among the members and joins the woken thread.
}

void TaskHandler::WakeUp()
{
    {
        // The flag is set under the mutex the maintainer waits with; otherwise the store could
        // fall between its check and its sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> wake(_wakeMutex);
        _wake.store(true);
    }
    _wakeCondition.notify_one();
}

int64_t TaskHandler::RunAsync(std::function<void()> work)
{
    std::shared_lock<std::shared_timed_mutex> gate(_gate);
    if (!_running.load()) {
        LogTextAtLevel(Quenta::LogLevel::Warning, "Task handler is not running. Concurrent task is not created.");
        return ConcurrentTask::InvalidId;
    }
    auto task = std::make_unique<ConcurrentTask>(std::move(work), [this] { WakeUp(); });
    std::unique_lock<std::mutex> registry(_registryMutex);
    const int64_t id = task->Identifier();
    if (_registry.count(id) != 0) {
        LogTextAtLevel(Quenta::LogLevel::Warning, "Task identifier is not unique. Concurrent task is not created.");
        registry.unlock();
        // Destroyed with the registry unlocked, as this also destroys the work's captures. The
        // task never ran, so its destructor has nothing to wait for.
        task.reset();
        return ConcurrentTask::InvalidId;
    }
    // Started before it is stored, but under the registry lock: the maintainer sees the task only
    // once it has a future, so IsFinished does not throw no_state there.
    task->Run();
    _registry.emplace(id, std::move(task));
    return id;
}

TaskHandler& TaskHandler::Abort(int64_t identifier)
{
    taskregistry::ForTask(_registryMutex, _registry, identifier, [](ConcurrentTask& task) { task.Abort(); });
    return *this;
}

TaskHandler& TaskHandler::Wait(int64_t identifier)
{
    // The registry mutex stays held for the whole wait, which keeps the maintainer from erasing
    // the task; other lookups and RunAsync block until it ends.
    taskregistry::ForTask(_registryMutex, _registry, identifier, [](ConcurrentTask& task) { task.Wait(); });
    return *this;
}

void TaskHandler::RemoveFinished()
{
    taskregistry::RemoveFinished(*this, kLines, _registryMutex, _registry);
}

void TaskHandler::AbortAndDumping()
{
    taskregistry::AbortAndDumping(*this, kLines, _registryMutex, _registry);
}

void TaskHandler::Run()
{
    taskregistry::RunMaintainer(*this, kLines, _registryMutex, _registry, _wakeMutex, _wakeCondition, _running, _wake);
}

uint64_t TaskHandler::StoredTaskNumber() const
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    return _registry.size();
}

} // namespace Quenta
