/*
 * Applies the shared taskregistry templates to a map of TimingTask objects, passing in its own
 * mutexes, flags and log lines. Destruction takes the gate, clears the running flag, then aborts,
 * waits for and erases what the map holds.
 */
#include "runtime/timinghandler.h"

#include "runtime/taskregistry.h"

#include <string>

namespace Quenta {

namespace {
const taskregistry::Lines kLines{"QN7007I Timer(", "QN7008I Timer(", "QN7009I All timer is dumped.",
                                 "QN7006I Maintainer thread is fired."};
} // namespace

TimingHandler::TimingHandler()
{
    SetLogModuleName("TIME");
}

TimingHandler::~TimingHandler()
{
    taskregistry::StopOnce(_gate, _wakeMutex, _wakeCondition, _running, [this] { AbortAndDumping(); });
}

void TimingHandler::Abort(int64_t identifier)
{
    // An unknown identifier is ignored; a known task is told to stop but stays in the map.
    taskregistry::ForTask(_registryMutex, _registry, identifier, [](TimingTask& task) { task.Abort(); });
}

void TimingHandler::AbortAndDumping()
{
    // All tasks are aborted before the first wait, so they wind down side by side rather than one
    // after another.
    taskregistry::AbortAndDumping(*this, kLines, _registryMutex, _registry);
}

void TimingHandler::RemoveFinished()
{
    taskregistry::RemoveFinished(*this, kLines, _registryMutex, _registry);
}

// The maintainer procedure; no thread runs it, as nothing stores timed tasks here.
void TimingHandler::Run()
{
    taskregistry::RunMaintainer(*this, kLines, _registryMutex, _registry, _wakeMutex, _wakeCondition, _running, _wake);
}

uint64_t TimingHandler::StoredTimerNumber() const
{
    std::lock_guard<std::mutex> registry(_registryMutex);
    return _registry.size();
}

} // namespace Quenta
