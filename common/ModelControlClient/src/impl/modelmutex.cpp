#include "impl/modelmutex.h"

namespace Veyra {

void ModelMutex::took()
{
    if (depth++ == 0)
        owner.store(std::this_thread::get_id());
}

bool ModelMutex::try_lock()
{
    if (!mutex.try_lock())
        return false;
    took();
    return true;
}

void ModelMutex::lock()
{
    if (try_lock())
        return;
    waiting.fetch_add(1);
    mutex.lock();
    took();
    if (waiting.fetch_sub(1) == 1) {
        // Under the gate: the timer reads the count under it before it sleeps, so it cannot miss this.
        std::lock_guard<std::mutex> lock(gate);
        drained.notify_all();
    }
}

void ModelMutex::unlock()
{
    if (--depth == 0)
        owner.store(std::thread::id());
    mutex.unlock();
}

void ModelMutex::lockAfterWaiters()
{
    if (owner.load() != std::this_thread::get_id()) {
        std::unique_lock<std::mutex> lock(gate);
        drained.wait(lock, [this] { return waiting.load() == 0; });
    }
    mutex.lock();
    took();
}

} // namespace Veyra
