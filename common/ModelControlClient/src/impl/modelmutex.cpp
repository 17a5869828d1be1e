#include "impl/modelmutex.h"

namespace Veyra {

void ModelMutex::took(bool byTimer)
{
    if (depth++ == 0) {
        owner.store(std::this_thread::get_id());
        heldByTimer = byTimer;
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
        const Clock::time_point deadline = Clock::now() + patience;
        std::unique_lock<std::mutex> lock(gate);
        for (;;) {
            const Clock::time_point now = Clock::now();
            const Clock::time_point quietFrom = Clock::time_point(Clock::duration(lastRequestEnd.load())) + quiet;
            if (now >= deadline || (waiting.load() == 0 && now >= quietFrom))
                break;
            // A waiter wakes it when it gets in; otherwise the quiet's end or the deadline does.
            drained.wait_until(lock, waiting.load() > 0 ? deadline : std::min(quietFrom, deadline));
        }
    }
    mutex.lock();
    took(true);
}

} // namespace Veyra
