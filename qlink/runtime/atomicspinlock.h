#pragma once

#include <atomic>

namespace Quenta {

// A one-flag spin lock with the standard lockable operations; owned by whoever guards with it.
// Any thread may lock and unlock; waiting spins and yields, it never sleeps on a kernel object.
class AtomicSpinLock {
public:
    AtomicSpinLock() = default;
    AtomicSpinLock(const AtomicSpinLock&) = delete;
    AtomicSpinLock& operator=(const AtomicSpinLock&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    std::atomic<bool> _flag{false};
};

// Test, then test-and-set, yielding between passes; shared with Execution's internal gate.
void SpinAcquire(std::atomic<bool>& flag);

} // namespace Quenta
