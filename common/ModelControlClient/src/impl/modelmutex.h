#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace Veyra {

// The model mutex of the simulated devices: re-entrant, with every other holder ahead of the
// model timer. The timer takes and drops the mutex once per device; a plain mutex lets the
// dropping thread take it straight back, so a request could wait out a whole pass over a thousand
// devices. Here a thread that finds the mutex held counts itself waiting, and the timer, before a
// device's step, waits until no one does: a request waits at most one device's step. It also
// waits until the last request is a moment past (an edit takes the mutex thousands of times in a
// row), but for no longer than its patience in all: past that it steps behind the waiters only,
// until it once finds the mutex quiet again, so a steady stream of requests slows no step.
// Threads: any. Lock order: the mutex, then the gate (held only to wake the timer).
class ModelMutex {
public:
    using Clock = std::chrono::steady_clock;

    ModelMutex() = default;
    ModelMutex(const ModelMutex&) = delete;
    ModelMutex& operator=(const ModelMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    // For the model timer: waits until no thread waits for the mutex, and none has let it go for
    // `quiet` unless the timer has been kept out for `patience` since it last found the mutex
    // quiet, then takes it. A thread that already holds it takes it again at once.
    void lockAfterWaiters(Clock::duration quiet = std::chrono::milliseconds(2),
                          Clock::duration patience = std::chrono::seconds(1));
    // The threads blocked in lock() now.
    int Waiting() const { return waiting.load(); }
    // The mutex itself, for a holder outside the timer's order (the bridge's engine link).
    std::recursive_mutex& Native() { return mutex; }

private:
    void took(bool byTimer);

    std::recursive_mutex mutex;
    // The thread holding the mutex through this class, how often, and whether as the timer; all
    // written under it.
    std::atomic<std::thread::id> owner{};
    int depth = 0;
    bool heldByTimer = false;
    // When a holder other than the timer last took or let go the mutex, in the clock's ticks.
    std::atomic<Clock::rep> lastRequestEnd{0};
    std::atomic<int> waiting{0};
    std::mutex gate;
    std::condition_variable drained;
    // Since when the timer has been kept out for want of quiet; under the gate.
    std::optional<Clock::time_point> deferredSince;
};

} // namespace Veyra
