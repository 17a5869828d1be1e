#pragma once

#include "qlink_export.h"

#include <string>

namespace Quenta {

// The host program's answers about this node, declared by the library and implemented by the
// program, which owns the object and hands a pointer to the driver. Called on the driver's I/O
// thread.
class QLINK_API IDeviceState {
public:
    virtual ~IDeviceState() = default;
    // The "devicestate" text of every "getdevicestate" answer, unchanged.
    virtual std::string GetDeviceState() = 0;
    // The "path" text of every "getpresetinfo" answer, unchanged.
    virtual std::string GetPresetPath() = 0;
    // Asked by a "setip" request naming one of this node's interfaces: true when the change was
    // made. Such a request needs no authentication when it arrives by UDP, so an implementation
    // that cannot vouch for the sender must refuse it. The library reads nothing back.
    virtual bool SetNetworkSettings(std::string& ip, std::string& subnetmask, std::string& gateway, std::string& mac,
                                    bool& dhcp) = 0;
    // Asked by a "fwupdate" request: false with the error text filled when refused.
    virtual bool FirmwareUpdate(std::string& error, std::string arguments) = 0;
};

} // namespace Quenta
