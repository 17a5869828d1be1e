#pragma once

#include "records/deviceinfo.h"

namespace Veyra {

// A simulated device's descriptive info and pairing state: the device record followed by the two
// flags the bridge sets. It mirrors its network device while matched, online and connected.
struct CSimDeviceInfo : CDeviceInfo {
    using CDeviceInfo::CDeviceInfo;

    bool online = false;    // the matched network device went online for it
    bool connected = false; // going online succeeded; cleared when the network device is lost
};

// Recomputes `matched`, then whether writes go to the network device.
inline bool RefreshMirroring(CSimDeviceInfo& info)
{
    return RefreshMatched(info) && info.online && info.connected;
}

} // namespace Veyra
