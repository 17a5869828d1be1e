#pragma once

#include "log/quenta_log.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace Quenta::taskregistry {

// The lines a registry writes; a task's lines are the text before, its identifier, the text after.
struct Lines {
    const char* removedBefore;  // a finished task is removed
    const char* abortingBefore; // a task is aborted at dumping
    const char* dumped;         // every task was waited for
    const char* fired;          // the maintainer woke up
};

template <class Task>
using Registry = std::map<int64_t, std::unique_ptr<Task>>;

// Removes and destroys every stored task whose run has ended, in identifier order.
template <class Task>
void RemoveFinished(const QuentaLoggable& log, const Lines& lines, std::mutex& registryMutex, Registry<Task>& registry)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second->IsFinished()) {
            log.LogTextAtLevel(Quenta::LogLevel::Debug,
                               lines.removedBefore + std::to_string(it->first) + ") is removed.");
            it = registry.erase(it);
        } else {
            ++it;
        }
    }
}

// Aborts every stored task, then waits for each, then destroys them all.
template <class Task>
void AbortAndDumping(const QuentaLoggable& log, const Lines& lines, std::mutex& registryMutex, Registry<Task>& registry)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    for (auto& [id, task] : registry) {
        log.LogTextAtLevel(Quenta::LogLevel::Debug,
                           lines.abortingBefore + std::to_string(id) + ") is aborting and wait to finishing.");
        task->Abort();
    }
    for (auto& entry : registry)
        entry.second->Wait();
    log.LogTextAtLevel(Quenta::LogLevel::Debug, lines.dumped);
    registry.clear();
}

// The maintainer: sleeps until a task completes or the registry stops, then removes what has
// ended. One pass at least, so that a registry stopped before its thread got going still reports.
template <class Task>
void RunMaintainer(const QuentaLoggable& log, const Lines& lines, std::mutex& registryMutex, Registry<Task>& registry,
                   std::mutex& wakeMutex, std::condition_variable& wakeCondition, std::atomic<bool>& running,
                   std::atomic<bool>& wake)
{
    do {
        {
            std::unique_lock<std::mutex> lock(wakeMutex);
            wakeCondition.wait(lock, [&] { return !running.load() || wake.exchange(false); });
        }
        log.LogTextAtLevel(Quenta::LogLevel::Trace, lines.fired);
        RemoveFinished(log, lines, registryMutex, registry);
    } while (running.load());
}

// Calls act on the stored task with that identifier, if there is one, under the registry lock.
template <class Task, class Act>
void ForTask(std::mutex& registryMutex, Registry<Task>& registry, int64_t identifier, Act act)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry.find(identifier);
    if (it != registry.end())
        act(*it->second);
}

// Stops the registry once: under the gate, so that no task is added meanwhile, a maintainer
// waiting for work is woken to leave and dump (abort and drop every task) runs.
template <class Dump>
void StopOnce(std::shared_timed_mutex& gate, std::mutex& wakeMutex, std::condition_variable& wakeCondition,
              std::atomic<bool>& running, Dump dump)
{
    std::unique_lock<std::shared_timed_mutex> lock(gate);
    bool wasRunning;
    {
        std::lock_guard<std::mutex> wake(wakeMutex);
        wasRunning = running.exchange(false);
    }
    if (wasRunning) {
        wakeCondition.notify_all();
        dump();
    }
}

} // namespace Quenta::taskregistry
