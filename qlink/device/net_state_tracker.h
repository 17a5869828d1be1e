#pragma once
// The connection state of one device handle and the callback that hears of each change. Owned by
// the handle (DeviceImpl). Threads: any thread may call; the state is one atomic (the winner of a
// race reports the change), one mutex guards the callback, which is called with it released.

#include "discovery/discovery_device.h"
#include "qlink_export.h"
#include "transport/devicenetstate.h"

#include <atomic>
#include <initializer_list>
#include <mutex>

namespace Quenta {

class QLINK_API NetStateTracker {
public:
    NetStateTracker() = default;
    NetStateTracker(const NetStateTracker&) = delete;
    NetStateTracker& operator=(const NetStateTracker&) = delete;

    DeviceNetState Get() const { return state_.load(); }
    // Moves to the state where the table allows it from the current one and reports the move.
    // The notification states (a disco update, a descriptor wanted) are reported, not stored.
    void Set(DeviceNetState state);
    // Moves to the state only from one of `from`, and reports the move.
    void Store(DeviceNetState state, std::initializer_list<DeviceNetState> from);
    void SetCallback(DeviceStateCallback callback);
    // Whether the table allows the move (the notification states aside).
    static bool Allowed(DeviceNetState from, DeviceNetState to);

private:
    void Report(DeviceNetState state, DeviceNetState old);

    std::atomic<DeviceNetState> state_{static_cast<DeviceNetState>(0)};
    std::mutex lock_; // guards callback_
    DeviceStateCallback callback_;
};

} // namespace Quenta
