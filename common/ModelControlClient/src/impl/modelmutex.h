#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Veyra {

// The model mutex of the simulated devices: re-entrant, with every thread that waits for it let
// in ahead of the model timer. The timer takes and drops the mutex once per device; a plain mutex
// lets the dropping thread take it straight back, so a request could wait out a whole pass over a
// thousand devices. Here a thread that finds the mutex held counts itself waiting, and the timer,
// before each device's step, waits until no one does: a request waits at most one device's step.
// Threads: any. Lock order: the mutex, then the gate (held only to wake the timer).
class ModelMutex {
public:
    ModelMutex() = default;
    ModelMutex(const ModelMutex&) = delete;
    ModelMutex& operator=(const ModelMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    // For the model timer: waits until no thread waits for the mutex, then takes it. A thread that
    // already holds it takes it again at once.
    void lockAfterWaiters();
    // The threads blocked in lock() now.
    int Waiting() const { return waiting.load(); }
    // The mutex itself, for a holder outside the timer's order (the bridge's engine link).
    std::recursive_mutex& Native() { return mutex; }

private:
    void took();

    std::recursive_mutex mutex;
    // The thread holding the mutex through this class, and how often; both written under it.
    std::atomic<std::thread::id> owner{};
    int depth = 0;
    std::atomic<int> waiting{0};
    std::mutex gate;
    std::condition_variable drained;
};

} // namespace Veyra
