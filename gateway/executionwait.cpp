#include "executionwait.h"

#include "abslog.h"

ExecutionWait::ExecutionWait(std::string deviceId, std::chrono::nanoseconds unit)
    : _deviceId(std::move(deviceId)),
      _unit(unit)
{}

std::function<void()> ExecutionWait::Arm()
{
    std::lock_guard<std::mutex> guard(_lock);
    _waiting = true;
    _armed = true;
    return [weak = weak_from_this(), generation = _generation] {
        if (const auto wait = weak.lock())
            wait->Unlock(generation);
    };
}

void ExecutionWait::UnlockExecution()
{
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: Wait condition satisfied. unlocking execution"
                                    << "endabsl";
    std::lock_guard<std::mutex> guard(_lock);
    _waiting = false;
    _condition.notify_one();
}

void ExecutionWait::Unlock(uint64_t generation)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (generation != _generation)
            return;
    }
    UnlockExecution();
}

uint64_t ExecutionWait::Slices() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _slices;
}

// One slice: true once the flag is clear; a wake-up before the slice's end with the flag still
// set waits out the rest of the slice.
bool ExecutionWait::WaitSlice(std::unique_lock<std::mutex>& lock, int64_t sliceMs)
{
    ++_slices;
    if (!_waiting)
        return true;
    const auto length = _unit * sliceMs;
    const auto begun = std::chrono::steady_clock::now();
    const auto end = begun + length;
    while (_waiting) {
        if (_condition.wait_until(lock, end) == std::cv_status::timeout)
            break;
        if (!_waiting)
            return true;
        const auto passed = std::chrono::steady_clock::now() - begun;
        if (passed < length) {
            const int64_t passedMs = passed / _unit;
            ABSLoggable::GetInstance(INFO)
                << "FWUPGRADE: Wait condition unlocked unexpectedly. Expected duration(ms): "
                << static_cast<unsigned long long>(sliceMs)
                << " And Actual duration(ms): " << static_cast<unsigned long long>(passedMs) << "endabsl";
            ABSLoggable::GetInstance(INFO) << "FWUPGRADE: continuing wait for execution with pending time(ms): "
                                           << static_cast<unsigned long long>(sliceMs - passedMs) << "endabsl";
        }
    }
    return !_waiting;
}

bool ExecutionWait::WaitForExecution(int seconds)
{
    std::unique_lock<std::mutex> lock(_lock);
    if (!_armed)
        _waiting = true;
    // However it ends, this wait's unlockers go stale and the next wait starts afresh.
    struct EndWait {
        ExecutionWait& wait;
        ~EndWait()
        {
            wait._waiting = false;
            wait._armed = false;
            ++wait._generation;
        }
    } end{*this};
    if (seconds == 0) {
        while (_waiting) {
            ++_slices;
            _condition.wait_for(lock, _unit * kSliceMs, [this] { return !_waiting; });
        }
        return true;
    }
    const int64_t limit = static_cast<int64_t>(seconds) * 1000;
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Wait for execution started. Max duration(ms): "
                                   << std::to_string(limit) << " For device: " << _deviceId << "endabsl";
    if (limit > 0) {
        if (WaitSlice(lock, kSliceMs))
            return true;
        if (limit > kSliceMs && WaitSlice(lock, limit - kSliceMs))
            return true;
    }
    ABSLoggable::GetInstance(CRITICAL) << "FWUPGRADE: Wait For Execution Timed out : Condition failed " << _deviceId
                                       << "endabsl";
    return false;
}
