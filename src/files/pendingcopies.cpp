#include "pendingcopies.h"

#include "logging/HLogger.h"

#include <exception>
#include <string>
#include <utility>

PendingCopies::PendingCopies(std::function<void()> copiesArg) : copies(std::move(copiesArg)) {}

PendingCopies::~PendingCopies()
{
    std::lock_guard lock(threadMutex);
    if (thread.joinable())
        thread.join();
}

void PendingCopies::RunOnce()
{
    std::call_once(once, [this] {
        // A copy that fails says so itself; the readers go on with what is there.
        try {
            if (copies)
                copies();
        } catch (const std::exception& error) {
            TAVRIN_LOG(Error, "PendingCopies::RunOnce", std::string("Data folder copies failed: ") + error.what());
        }
    });
}

void PendingCopies::Start()
{
    std::lock_guard lock(threadMutex);
    if (started)
        return;
    started = true;
    thread = std::thread([this] { RunOnce(); });
}

void PendingCopies::Await()
{
    RunOnce();
}
