#pragma once

// CSimDeviceInfo, the simulated device's record with its online and connected flags, is the
// control API's model-interface record, which the model client fills.
#include "records/deviceinfo.h"

namespace Veyra {

// Recomputes `matched`, then whether writes go to the network device: it mirrors its network
// device while matched, online and connected.
inline bool RefreshMirroring(CSimDeviceInfo& info)
{
    return RefreshMatched(info) && info.online && info.connected;
}

} // namespace Veyra
