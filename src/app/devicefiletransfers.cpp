/*
 * Each call locks the mutex, checks the facade pointer and forwards while still holding the lock,
 * so SetFacade waits for a running call before it swaps the pointer. Without a facade the lists
 * come back empty, the transfers return false and a storage root is dropped, not kept for a later
 * facade.
 */
#include "devicefiletransfers.h"

#include "modelclient/facade/veyrainterface.h"

void DeviceFileTransfers::SetFacade(veyraInterface* given)
{
    std::lock_guard<std::mutex> hold(lock);
    facade = given;
}

std::vector<std::string> DeviceFileTransfers::SaveTargets()
{
    std::vector<Veyra::CSimDeviceInfo> devices;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!facade)
            return {};
        facade->GetSimulatedDevices(devices);
    }
    std::vector<std::string> targets;
    // Runs on the local copy with the mutex already released. An online device whose matchedGuid
    // is empty is no target.
    for (const Veyra::CSimDeviceInfo& device : devices)
        if (device.online && !device.matchedGuid.empty())
            targets.push_back(device.matchedGuid);
    return targets;
}

std::vector<std::string> DeviceFileTransfers::ConnectedDevices()
{
    std::vector<Veyra::CNetDeviceInfo> devices;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!facade)
            return {};
        facade->GetDiscoveredDevices(devices);
    }
    std::vector<std::string> connected;
    for (const Veyra::CNetDeviceInfo& device : devices)
        if (device.connected)
            connected.push_back(device.guid);
    return connected;
}

void DeviceFileTransfers::SetStorageRoot(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(lock);
    if (facade)
        facade->SetStorageRoot(folder);
}

bool DeviceFileTransfers::GetFiles(const std::vector<std::string>& guids, const FilePairs& files,
                                   FileCallback completion)
{
    std::lock_guard<std::mutex> hold(lock);
    // Without a facade, completion is never called and false is the whole answer. The mutex is not
    // recursive, so a completion run inside the facade's call must not call back into this object.
    return facade && facade->FetchDeviceFiles(guids, files, std::move(completion));
}

bool DeviceFileTransfers::PutFiles(const std::vector<std::string>& guids, const FilePairs& files,
                                   FileCallback completion)
{
    std::lock_guard<std::mutex> hold(lock);
    return facade && facade->TransmitDeviceFiles(guids, files, std::move(completion));
}
