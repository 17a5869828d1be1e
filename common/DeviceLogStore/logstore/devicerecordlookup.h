#pragma once

#include "modelcontract/interfaces/deviceinfo.h"

#include <memory>
#include <string>

namespace Veyra {

// What the device logs read of the protocol bridge's discovered-device records: the device's name
// (its QNID), model (its device type name) and whether it is connected. The bridge's device
// repository implements it; any thread may call it.
class DeviceRecordLookup {
public:
    virtual ~DeviceRecordLookup() = default;
    // The record of a GUID, a copy taken under the bridge's lock so that the caller may read it
    // while the driver thread changes the original; empty when the GUID is unknown or the bridge
    // is not running.
    virtual std::shared_ptr<const CNetDeviceInfo> FindDeviceRecord(const std::string& guid) = 0;
};

} // namespace Veyra
