#pragma once

#include "records/presetinfo.h"

#include "devicelogstore/logstore/devicerecordlookup.h"
#include "modelcontract/interfaces/deviceinfo.h"
#include "veyra/presets/presetcollection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Veyra {

class IMatchedModels;

// A device found on the network: its record, refreshed from every report of the driver, and
// what the bridge keeps for it besides.
struct CDiscoveredDevice : CNetDeviceInfo {
    using CNetDeviceInfo::CNetDeviceInfo;

    std::string checksum;      // the device's last "checksum" answer
    std::string presetVersion; // "/Presets/Version" as last reported
    std::string previousIp;    // ip before the last refresh
    int meterPollInterval = 50;
    int sensorPollInterval = 2000;
    bool connectSendWanted = false;
    bool goOnlinePending = false;
    bool pushPresetsPending = false;
    bool fetchPresetsPending = false;
    // The device's last complete preset listing, and the presets known to be on it by kind.
    std::unique_ptr<PresetCollection> presetCollection;
    std::map<int, std::vector<PresetInfo>> devicePresets;
    // The request identifiers of the preset synchronisation under way, not answered yet.
    std::vector<std::string> pendingPresetRequests;
    // When the synchronisation under way is given up unless another of its answers comes first
    // (milliseconds of the exchange's steady clock); 0 while none is under way.
    std::int64_t presetSyncDeadline = 0;
};

// The pairing of a network device with a simulated device of one implementation.
struct DeviceMatchInfo {
    std::string simulatedGuid;
    bool online = false;
    int presetKinds = 1;
    bool alwaysPoll = false;
    IMatchedModels* owner = nullptr;
    std::string matchFingerprint; // the application fingerprint when matched
    bool inSync = true;           // the device holds the application's configuration
};

// The discovered devices as the facade and the device logs ask after them.
class quentaDiscoveredDeviceRepository : public DeviceRecordLookup {
public:
    virtual ~quentaDiscoveredDeviceRepository() = default;
    // Appends a copy of every device; false when the bridge is not running.
    virtual bool GetDiscoveredDeviceList(std::vector<CNetDeviceInfo>& devices) = 0;
    // Empty when the GUID is unknown or the bridge is not running.
    virtual std::shared_ptr<CDiscoveredDevice> FindDiscoveredDevice(const std::string& guid) = 0;
    // Writes name, label, location and container to the device.
    virtual bool SetDiscoveredDeviceInfo(const std::string& guid, const CDeviceInfo& info) = 0;
};

} // namespace Veyra
