/*
 * Looks devices up afresh in the protocol driver's list on each call and keeps nothing in between.
 * A missing driver, discovery service or list shows as an empty snapshot or a null device, so
 * callers need no separate test for it.
 */
#include "scripthost/devicedirectory.h"

#include "qlink/device/idevice.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/iquenta_driver.h"

Quenta::IDeviceList* DeviceDirectory::List()
{
    Quenta::IQuentaDriver* driver = Quenta::CreateDriver();
    const auto service = driver ? Quenta::DiscoveryServiceOf(*driver) : nullptr;
    return service ? service->GetDeviceList() : nullptr;
}

std::vector<DeviceDirectory::Seen> DeviceDirectory::Known()
{
    std::vector<Quenta::DiscoveryDeviceHandle> handles;
    // The callback only collects handles; the devices are questioned after the walk, outside the
    // list's lock.
    if (Quenta::IDeviceList* list = List())
        list->ForEachDevice([&](Quenta::DiscoveryDeviceHandle handle) { handles.push_back(std::move(handle)); });
    std::vector<Seen> seen;
    for (const auto& handle : handles) {
        if (!handle)
            continue;
        const auto info = handle->GetDeviceInfo();
        // Online starts as false and becomes true only for a handle that yields a connected
        // device. The entry shares ownership of the device.
        Seen entry{info.values.guid, info.values.classname, info.values.version, false, Quenta::DeviceOf(handle)};
        entry.online = entry.device && entry.device->IsConnected();
        seen.push_back(std::move(entry));
    }
    return seen;
}

std::shared_ptr<Quenta::IDevice> DeviceDirectory::Find(const std::string& guid)
{
    Quenta::IDeviceList* list = List();
    return list ? Quenta::DeviceOf(list->GetDeviceByGuid(guid)) : nullptr;
}
