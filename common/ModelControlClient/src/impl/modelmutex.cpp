#include "impl/modelmutex.h"

namespace Veyra {

void ModelMutex::took(bool byTimer)
{
    if (depth++ == 0) {
        owner.store(std::this_thread::get_id());
        heldByTimer = byTimer;
        // A request that holds the mutex is as recent as one that just let it go: without this, the
        // first request of a burst, still holding it, would not keep the timer out.
        if (!byTimer)
            lastRequestEnd.store(Clock::now().time_since_epoch().count());
    }
}

bool ModelMutex::try_lock()
{
    if (!mutex.try_lock())
        return false;
    took(false);
    return true;
}

void ModelMutex::lock()
{
    if (try_lock())
        return;
    waiting.fetch_add(1);
    mutex.lock();
    took(false);
    if (waiting.fetch_sub(1) == 1) {
        // Under the gate: the timer reads the count under it before it sleeps, so it cannot miss this.
        std::lock_guard<std::mutex> lock(gate);
        drained.notify_all();
    }
}

void ModelMutex::unlock()
{
    if (--depth == 0) {
        owner.store(std::thread::id());
        if (!heldByTimer)
            lastRequestEnd.store(Clock::now().time_since_epoch().count());
        heldByTimer = false;
    }
    mutex.unlock();
}

void ModelMutex::lockAfterWaiters(Clock::duration quiet, Clock::duration patience)
{
    if (owner.load() != std::this_thread::get_id()) {
        std::unique_lock<std::mutex> lock(gate);
        if (!deferredSince)
            deferredSince = Clock::now();
        const Clock::time_point deadline = *deferredSince + patience;
        for (;;) {
            const Clock::time_point now = Clock::now();
            const Clock::time_point quietFrom = Clock::time_point(Clock::duration(lastRequestEnd.load())) + quiet;
            if (waiting.load() > 0) {
                // The last waiter to get in wakes it.
                drained.wait(lock);
                continue;
            }
            if (now >= quietFrom) {
                deferredSince.reset();
                break;
            }
            if (now >= deadline)
                break;
            drained.wait_until(lock, std::min(quietFrom, deadline));
        }
    }
    mutex.lock();
    took(true);
}

} // namespace Veyra
