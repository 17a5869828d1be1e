/*
 * Both calls look their partner up in the control API server each time and cast it to the type
 * they need. A device record comes from the facade or, with another model, from a search by guid;
 * a download becomes a list of manager requests whose future goes back to the caller.
 */
#include "devicelogdownloads.h"

#include "modelclient/devicelogs/devicelogmanager.h"
#include "modelclient/facade/veyrainterface.h"

#include "controlapi/controlapiserver.h"

#include <stdexcept>

bool FacadeDeviceLogDownloads::GetNetDeviceInfo(const std::string& guid, Veyra::CNetDeviceInfo& info)
{
    std::unique_ptr<IModelInterface>& model = ControlApiServer::GetInstance().GetModelInterface();
    // An empty slot casts to null too and is caught by the !model test below.
    if (auto* facade = dynamic_cast<veyraInterface*>(model.get()))
        return facade->GetNetDeviceInfo(guid, info);
    // Another model (an embedding's): its discovered devices.
    std::vector<Veyra::CNetDeviceInfo> devices;
    if (!model || !model->GetDiscoveredDevices(devices))
        return false;
    for (Veyra::CNetDeviceInfo& device : devices)
        if (device.guid == guid) {
            info = std::move(device);
            return true;
        }
    return false;
}

std::future<void> FacadeDeviceLogDownloads::DownloadLogs(std::vector<DeviceLogDownloadItem> items, int rowCount,
                                                         std::shared_ptr<std::atomic<bool>> cancel,
                                                         std::int64_t timeoutSeconds,
                                                         std::function<void(double)> progress)
{
    const auto manager =
        std::dynamic_pointer_cast<Veyra::DeviceLogManager>(ControlApiServer::GetInstance().GetDeviceLogManager());
    // Null for a missing manager and for one of another type. The exception leaves this call
    // directly, not through the future.
    if (!manager)
        throw std::runtime_error("Device log downloads are not available");
    std::vector<Veyra::DeviceLogDownloadRequest> requests;
    requests.reserve(items.size());
    // items is this call's own copy, so its strings can be moved out; the order is kept.
    for (DeviceLogDownloadItem& item : items)
        requests.push_back({std::move(item.deviceGuid), std::move(item.destination), item.levelCode});
    return manager->DownloadLogs(std::move(requests), rowCount, std::move(cancel), timeoutSeconds, std::move(progress));
}
