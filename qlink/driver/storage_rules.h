#pragma once
// What the driver itself reads and writes in the storage tree besides the folders: the lazy
// connect rule, the parent-paths rule and the device name. Stateless; owned by value by
// QuentaDriver. Any thread (the storage has its own lock).

#include "log/quenta_log.h"
#include "qlink_export.h"

namespace Quenta {

class DriverDiscovery;

class QLINK_API StorageRules : public QuentaLoggable {
public:
    StorageRules();

    // "/configuration/network/rules/connect/lazy"; false without a storage.
    bool ReadConfigFlag(DriverDiscovery* service) const;
    // "/configuration/network/rules/security/allowparentpaths"; false unless a boolean true.
    bool ParentPathsAllowed(DriverDiscovery* service) const;
    // An empty device name becomes the host's name; false when it cannot be read or written.
    bool UpdateDeviceName(DriverDiscovery* service) const;
};

} // namespace Quenta
