#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Blocks a script until its device's reply has come or a time limit has passed. One per script
// host, always shared: a reply arrives through an unlocker that holds only a weak handle, so a
// reply after the host has gone, or after its wait has ended, touches nothing.
class ExecutionWait : public std::enable_shared_from_this<ExecutionWait> {
public:
    static constexpr int64_t kSliceMs = 3000;

    // unit: the real length of one logged millisecond (tests shorten it; they count slices).
    explicit ExecutionWait(std::string deviceId, std::chrono::nanoseconds unit = std::chrono::milliseconds(1));

    // Raises the waiting flag before the request goes out, so that a reply faster than the wait
    // is kept; returns the unlocker for that reply.
    std::function<void()> Arm();
    // Waits while the flag is raised: for ever with 0 seconds, else in slices of 3000 ms and the
    // rest of the limit. Raises the flag itself when nobody armed it. False on time-out.
    bool WaitForExecution(int seconds);
    // Clears the flag of the current wait, if any, and wakes it.
    void UnlockExecution();

    const std::string& DeviceId() const { return _deviceId; }
    // Slices waited so far (each started slice counts once).
    uint64_t Slices() const;

private:
    void Unlock(uint64_t generation);
    bool WaitSlice(std::unique_lock<std::mutex>& lock, int64_t sliceMs);

    const std::string _deviceId;
    const std::chrono::nanoseconds _unit;
    mutable std::mutex _lock;
    std::condition_variable _condition;
    bool _waiting = false;
    bool _armed = false;      // raised by Arm, so the wait keeps an early reply
    uint64_t _generation = 0; // one per wait; a stale unlocker names an older one
    uint64_t _slices = 0;
};
