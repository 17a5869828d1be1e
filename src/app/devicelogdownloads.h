#pragma once

#include "files/remotepartners.h"

// The file management handler's device-log downloads over the model client: device records from
// the facade in the control API's model slot, downloads by the server's device log manager. Made at
// start-up and shared with the handler and its running downloads; holds no state of its own.
// Threads: any (the facade and the manager lock themselves).
class FacadeDeviceLogDownloads : public IDeviceLogDownloads {
public:
    bool GetNetDeviceInfo(const std::string& guid, Veyra::CNetDeviceInfo& info) override;
    std::future<void> DownloadLogs(std::vector<DeviceLogDownloadItem> items, int rowCount,
                                   std::shared_ptr<std::atomic<bool>> cancel, std::int64_t timeoutSeconds,
                                   std::function<void(double)> progress) override;
};
