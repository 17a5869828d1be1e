#pragma once
// How the program reaches the driver's discovery service and the device handles behind its
// discovery handles: the driver's own interface hands out neither.

#include "discovery/discovery_device.h"
#include "qlink_export.h"

#include <memory>

namespace Quenta {

class DiscoveryService;
class IDevice;
class IQuentaDriver;

// The discovery service of the library's driver; null before InitDiscovery, after the driver was
// destroyed, or for a driver that is not the library's. Any thread.
QLINK_API std::shared_ptr<DiscoveryService> DiscoveryServiceOf(IQuentaDriver& driver);

// The device handle a discovery handle stands for; null when it is none.
QLINK_API std::shared_ptr<IDevice> DeviceOf(const DiscoveryDeviceHandle& handle);

} // namespace Quenta
