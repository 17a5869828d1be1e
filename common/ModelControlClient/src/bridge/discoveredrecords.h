#pragma once

#include "bridge/bridgerecords.h"

#include "qlink/transport/deviceinfo.h"
#include "qlink/transport/devicenetstate.h"

#include <string>

namespace Veyra {

// How a device record follows the driver's reports: its fields from the device's values, its
// network state from the driver's, and the line the discovery log gives it. No state: the records
// are the bridge's and change under its lock.
// Threads: any thread, on a record the caller holds.
class DiscoveredRecords {
public:
    // Copies the reported values; the address before is kept as the previous one.
    static void Refresh(CDiscoveredDevice& record, const Quenta::DeviceValues& reply, bool connected);
    // The record's network state for a state the driver reports.
    static int NetStateOf(Quenta::DeviceNetState state);
    // The discovery log's line of a record.
    static std::string DiscoLine(const CDiscoveredDevice& device, const std::string& guid);
};

} // namespace Veyra
