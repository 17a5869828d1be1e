#pragma once
// The join of the driver and the discovery service: the service reaches the driver through
// DriverLink (its IDiscoveryDriver), the driver reaches the service through DiscoveryLink (its
// DriverDiscovery), and devices are made as DeviceImpl. The driver uses this pair whenever no
// other discovery factory is registered. Both live as long as the driver's discovery.

#include "discovery/discovery_driver.h"
#include "driver/driver_services.h"
#include "qlink_export.h"

#include <memory>

namespace Quenta {

class DiscoveryService;
class QuentaDriver;

// The factory the driver falls back on: a real discovery service over the storage.
QLINK_API std::shared_ptr<DriverDiscovery> MakeDiscoveryLink(QuentaDriver& driver, std::shared_ptr<IStorage> storage);

} // namespace Quenta
