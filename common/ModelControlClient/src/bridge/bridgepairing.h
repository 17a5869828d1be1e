#pragma once

#include "bridge/bridgerecords.h"
#include "records/parameterrequest.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Quenta {
class IDevice;
class IQuentaDriver;
} // namespace Quenta

namespace Veyra {

class BridgeHandlers;
class BridgeStatusEvents;
class DeviceRecordRegistry;
class MatchTable;
class QueueMessage;
class IMatchedModels;

// What the pairings need of their owner beyond the tables they use directly: the driver's state,
// the way to a device and the value, poll and queue operations. The bridge implements it; each
// call means exactly what the bridge operation of that name does.
// Threads: called on the thread of the pairing's call, with the owner's mutex held where that
// operation takes it; PairingDevice also from the driver thread.
class PairingHost {
public:
    virtual ~PairingHost() = default;
    // A run of the driver goes.
    virtual bool PairingRunning() = 0;
    // The run's driver exists.
    virtual bool PairingHasDriver() = 0;
    // The device of that GUID; null when unknown.
    virtual std::shared_ptr<Quenta::IDevice> PairingDevice(const std::string& guid) = 0;
    // Routes the device's subscription updates and pushes to the owner.
    virtual void PairingInstallCallbacks(Quenta::IDevice& device, const std::string& guid) = 0;
    virtual bool PairingSubscribe(const std::string& guid, const std::string& path, const std::string& formatName) = 0;
    virtual bool PairingSetValue(const std::string& guid, const ParameterRequests& values) = 0;
    virtual bool PairingGetValues(const std::string& guid, const ParameterRequests& requests) = 0;
    // Runs the work on the driver thread while this run goes; false when nothing was posted.
    virtual bool PairingPost(std::function<void(Quenta::IQuentaDriver&)> work) = 0;
    virtual bool PairingStartPoll(const std::string& guid, const std::string& group, int interval) = 0;
    virtual bool PairingRemoveGroup(const std::string& guid, const char* group) = 0;
    // Into the response queue that the processing thread drains.
    virtual void PairingRespond(const std::shared_ptr<QueueMessage>& message) = 0;
};

// The pairings of network devices with simulated devices: matching and unmatching, going online
// and offline, connect-and-send, the fingerprint check on reconnection and the go-online a preset
// exchange waits for. The pairing table, the records and the status events are the owner's; the
// application fingerprint is its own. Owned by the bridge, which passes its mutex in.
// Threads: any thread. The operations that read or change the records' fields take the owner's
// mutex (plain: nothing called under it takes it again); the ...Locked forms are for callers that
// hold it already. The others use only the tables' leaf locks and the fingerprint's own, and call
// the host without the owner's mutex. GoOffline's unsubscribe runs on the driver thread.
class BridgePairing {
public:
    BridgePairing(PairingHost& host, std::mutex& mutex, DeviceRecordRegistry& records, MatchTable& matches,
                  BridgeStatusEvents& status, const BridgeHandlers& handlers);
    BridgePairing(const BridgePairing&) = delete;
    BridgePairing& operator=(const BridgePairing&) = delete;

    void SetAppFingerprint(const std::string& fingerprint);
    std::string GetAppFingerprint() const;
    // A running driver, a connected record and no pairing yet; the match is raised.
    bool MatchDiscoveredDevice(const std::string& guid, const std::string& simulatedGuid, IMatchedModels* owner);
    // An online pair goes offline first.
    bool UnMatchDiscoveredDevice(const std::string& guid);
    // Running and matched.
    bool ContainsDevice(const std::string& guid);
    // Matched and online.
    bool ContainsMatch(const std::string& guid);
    // A copy of the pairing; false when the GUID is not matched.
    bool GetMatchInfo(const std::string& guid, DeviceMatchInfo& info) const;
    // Always false.
    bool SetConnectionStatus(const std::string& guid, bool connected);
    // Always false; a change of a matched pair is raised.
    bool SetOnlineStatus(const std::string& guid, bool online);
    bool GoOnline(const std::string& guid, bool connectSend);
    bool GoOffline(const std::string& guid);
    // Sends every value of the simulated device to the network device; always false.
    bool PrepareConnectSend(const std::string& guid);
    // The reconnection check: fingerprint, name and container as the device reported them.
    bool isAutoConnectSend(const CNetDeviceInfo& reported);
    bool isAutoConnectSendLocked(const CNetDeviceInfo& reported);
    bool OnFingerprintMismatched(const std::string& guid, bool fingerprintChanged, bool nameChanged,
                                 bool containerChanged);
    bool OnFingerprintMismatchedLocked(const std::string& guid, bool fingerprintChanged, bool nameChanged,
                                       bool containerChanged);
    void OnPresetSyncComplete(const std::string& guid);
    void OnPresetSyncCompleteLocked(const std::string& guid);
    // The exchange a pending go-online waited for was given up: the go-online ends, the pair stays
    // matched and offline, and a later go-online asks again.
    void OnPresetSyncFailedLocked(const std::string& guid);
    bool SetGoOnlinePending(const std::string& guid, bool pending);
    bool SetOnlineOptions(const std::string& guid, int presetKinds, int meterInterval, int sensorInterval,
                          bool alwaysPoll, bool receive);

private:
    bool running() { return host.PairingRunning() && host.PairingHasDriver(); }

    PairingHost& host;
    std::mutex& mutex;
    DeviceRecordRegistry& records;
    MatchTable& matches;
    BridgeStatusEvents& status;
    const BridgeHandlers& handlers;
    mutable std::mutex fingerprintMutex;
    std::string appFingerprint; // under fingerprintMutex
};

} // namespace Veyra
