#include "device/net_state_tracker.h"

#include <algorithm>

namespace Quenta {

namespace {

bool StateIn(DeviceNetState state, std::initializer_list<DeviceNetState> list)
{
    return std::find(list.begin(), list.end(), state) != list.end();
}

} // namespace

bool NetStateTracker::Allowed(DeviceNetState from, DeviceNetState to)
{
    switch (from) {
    case NetStateNone:
        return StateIn(to, {NetStateNew, NetStateConnected, NetStateConnecting});
    case NetStateNew:
        return StateIn(to, {NetStateConnected, NetStateDisconnected, NetStateLost, NetStateConnecting});
    case NetStateConnected:
        return StateIn(to, {NetStateNew, NetStateDisconnected, NetStateUnresponsive});
    case NetStateDisconnected:
        return StateIn(to, {NetStateNew, NetStateConnected, NetStateLost, NetStateConnecting});
    case NetStateUnresponsive:
        return StateIn(to, {NetStateConnected, NetStateDisconnected});
    case NetStateConnecting:
        return StateIn(to, {NetStateNew, NetStateConnected, NetStateDisconnected, NetStateLost});
    default:
        return false;
    }
}

void NetStateTracker::SetCallback(DeviceStateCallback callback)
{
    std::lock_guard<std::mutex> lock(lock_);
    callback_ = std::move(callback);
}

void NetStateTracker::Report(DeviceNetState state, DeviceNetState old)
{
    DeviceStateCallback callback;
    {
        std::lock_guard<std::mutex> lock(lock_);
        callback = callback_;
    }
    if (callback)
        callback(state, old);
}

void NetStateTracker::Set(DeviceNetState state)
{
    const DeviceNetState stored = state_.load();
    if (state == stored)
        return;
    if (state == NetStateDiscoUpdate || state == NetStateDescriptorWanted) {
        Report(state, stored);
        return;
    }
    if (!Allowed(stored, state))
        return;
    // Only the winner of a race reports the change.
    DeviceNetState expected = stored;
    if (!state_.compare_exchange_strong(expected, state))
        return;
    Report(state, stored);
}

void NetStateTracker::Store(DeviceNetState state, std::initializer_list<DeviceNetState> from)
{
    DeviceNetState stored = state_.load();
    while (StateIn(stored, from)) {
        if (state_.compare_exchange_weak(stored, state)) {
            Report(state, stored);
            return;
        }
    }
}

} // namespace Quenta
