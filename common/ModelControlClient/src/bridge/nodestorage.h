#pragma once

#include "bridge/fwupgradeconfiguration.h"

#include "modelcontract/interfaces/interfaceconfiguration.h"

namespace Veyra {

class GWMemoryModel;

// What the bridge writes into the gateway storage the driver reads: the node the program presents
// and the firmware-upgrade settings. No state of its own; the storage keeps its own lock.
// Threads: any thread.
class NodeStorage {
public:
    // The node's identity under "/configuration/device", and one connection to each device.
    static void WriteNode(GWMemoryModel& storage, const InterfaceConfiguration& configuration);
    // The gateway's log level, crypto and download settings and its limits.
    static void WriteFirmware(GWMemoryModel& storage, const FwUpgradeConfiguration& configuration);
    static void WriteLogLevel(GWMemoryModel& storage);
};

} // namespace Veyra
