#pragma once

#include <map>

namespace Quenta {

// A device's network state. 2 and 4 are only ever reported, never stored.
enum DeviceNetState {
    NetStateNone = 0,
    NetStateNew = 1,
    NetStateDiscoUpdate = 2,
    NetStateConnected = 3,
    NetStateDescriptorWanted = 4,
    NetStateDisconnected = 5,
    NetStateLost = 6,
    NetStateUnresponsive = 7,
    NetStateConnecting = 8,
};

// The names of the stored states; 0, 2 and 4 have none.
inline const std::map<DeviceNetState, const char*> DeviceNetStateNames = {
    {NetStateNew, "New"},   {NetStateConnected, "Connected"},       {NetStateDisconnected, "Disconnected"},
    {NetStateLost, "Lost"}, {NetStateUnresponsive, "Unresponsive"}, {NetStateConnecting, "Connecting"},
};

} // namespace Quenta
