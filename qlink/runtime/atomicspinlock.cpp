/*
 * Waiters poll the flag with plain loads and yield, and retry the exchange only after the flag has
 * read false.
 */
#include "runtime/atomicspinlock.h"

#include <thread>

namespace Quenta {

void SpinAcquire(std::atomic<bool>& flag)
{
    if (!flag.exchange(true))
        return;
    for (;;) {
        while (flag.load())
            std::this_thread::yield();
        if (!flag.exchange(true))
            return;
    }
}

void AtomicSpinLock::lock()
{
    SpinAcquire(_flag);
}

bool AtomicSpinLock::try_lock()
{
    // The load comes first so that a failed try on a held lock writes nothing.
    if (_flag.load())
        return false;
    return !_flag.exchange(true);
}

void AtomicSpinLock::unlock()
{
    _flag.store(false, std::memory_order_release);
}

} // namespace Quenta
