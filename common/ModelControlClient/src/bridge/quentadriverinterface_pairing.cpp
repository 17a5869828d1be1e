// The bridge's pairings, kept by its BridgePairing, and what the pairings ask of the bridge.

#include "bridge/quentadriverinterface.h"

namespace Veyra {

// Like the other functions here, this forwards without taking _mutex, so any locking is up to the
// function it calls. Calls go both ways: the first group passes requests to pairing, and the
// Pairing functions further down let pairing use the bridge's driver, devices and queue.
void quentaDriverInterface::SetAppFingerprint(const std::string& fingerprint)
{
    pairing.SetAppFingerprint(fingerprint);
}

std::string quentaDriverInterface::GetAppFingerprint() const
{
    return pairing.GetAppFingerprint();
}

bool quentaDriverInterface::MatchDiscoveredDevice(const std::string& guid, const std::string& simulatedGuid,
                                                  veyraInterfaceImpl* owner)
{
    return pairing.MatchDiscoveredDevice(guid, simulatedGuid, owner);
}

bool quentaDriverInterface::UnMatchDiscoveredDevice(const std::string& guid)
{
    return pairing.UnMatchDiscoveredDevice(guid);
}

// OnSetIpReply asks pairing the same question while holding _mutex, so the answer must not depend
// on a bridge function that locks it.
bool quentaDriverInterface::ContainsDevice(const std::string& guid)
{
    return pairing.ContainsDevice(guid);
}

bool quentaDriverInterface::ContainsMatch(const std::string& guid)
{
    return pairing.ContainsMatch(guid);
}

// The bool tells whether info can be used; test it before reading the match.
bool quentaDriverInterface::GetMatchInfo(const std::string& guid, DeviceMatchInfo& info) const
{
    return pairing.GetMatchInfo(guid, info);
}

// ReportsMatchedDeviceLost calls this with false before it checks the runner, so it can arrive
// while the bridge is stopped.
bool quentaDriverInterface::SetConnectionStatus(const std::string& guid, bool connected)
{
    return pairing.SetConnectionStatus(guid, connected);
}

bool quentaDriverInterface::SetOnlineStatus(const std::string& guid, bool online)
{
    return pairing.SetOnlineStatus(guid, online);
}

bool quentaDriverInterface::GoOnline(const std::string& guid, bool connectSend)
{
    return pairing.GoOnline(guid, connectSend);
}

bool quentaDriverInterface::GoOffline(const std::string& guid)
{
    return pairing.GoOffline(guid);
}

bool quentaDriverInterface::PrepareConnectSend(const std::string& guid)
{
    return pairing.PrepareConnectSend(guid);
}

bool quentaDriverInterface::isAutoConnectSend(const CNetDeviceInfo& reported)
{
    return pairing.isAutoConnectSend(reported);
}

bool quentaDriverInterface::OnFingerprintMismatched(const std::string& guid, bool fingerprintChanged, bool nameChanged,
                                                    bool containerChanged)
{
    return pairing.OnFingerprintMismatched(guid, fingerprintChanged, nameChanged, containerChanged);
}

void quentaDriverInterface::OnPresetSyncComplete(const std::string& guid)
{
    pairing.OnPresetSyncComplete(guid);
}

bool quentaDriverInterface::SetGoOnlinePending(const std::string& guid, bool pending)
{
    return pairing.SetGoOnlinePending(guid, pending);
}

bool quentaDriverInterface::SetOnlineOptions(const std::string& guid, int presetKinds, int meterInterval,
                                             int sensorInterval, bool alwaysPoll, bool receive)
{
    return pairing.SetOnlineOptions(guid, presetKinds, meterInterval, sensorInterval, alwaysPoll, receive);
}

// ---------------------------------------------------------------- what the pairings ask

bool quentaDriverInterface::PairingRunning()
{
    return runner.Running();
}

bool quentaDriverInterface::PairingHasDriver()
{
    // Asks whether a driver exists, which is a separate question from PairingRunning;
    // DisconnectAll relies on the same test.
    return runner.Driver() != nullptr;
}

std::shared_ptr<Quenta::IDevice> quentaDriverInterface::PairingDevice(const std::string& guid)
{
    // The result is null without a discovery control or for an unknown guid, so it has to be
    // checked before use.
    return findDevice(guid);
}

void quentaDriverInterface::PairingInstallCallbacks(Quenta::IDevice& device, const std::string& guid)
{
    // Takes a reference, so the caller must already have ruled out a null device from
    // PairingDevice.
    InstallParameterCallbacks(device, guid);
}

bool quentaDriverInterface::PairingSubscribe(const std::string& guid, const std::string& path,
                                             const std::string& formatName)
{
    return SubscribeParameter(guid, path, formatName);
}

bool quentaDriverInterface::PairingSetValue(const std::string& guid, const ParameterRequests& values)
{
    // SetDiscoveredDeviceInfo reaches the same SetValue with _mutex held, so a lock added inside
    // SetValue would block that path.
    return SetValue(guid, values);
}

bool quentaDriverInterface::PairingGetValues(const std::string& guid, const ParameterRequests& requests)
{
    return GetParameterValue(guid, requests);
}

bool quentaDriverInterface::PairingPost(std::function<void(Quenta::IQuentaDriver&)> work)
{
    // The work is moved on and receives the driver when it is run. Work that needs a device should
    // look it up again by guid at that point, as OnLog does, because the device may have gone
    // since it was posted.
    return PostedCall(std::move(work));
}

bool quentaDriverInterface::PairingStartPoll(const std::string& guid, const std::string& group, int interval)
{
    return StartGroupPoll(guid, group, interval);
}

bool quentaDriverInterface::PairingRemoveGroup(const std::string& guid, const char* group)
{
    return RemoveMeterGroup(guid, group);
}

void quentaDriverInterface::PairingRespond(const std::shared_ptr<QueueMessage>& message)
{
    // Uses the same PushResponse as the set-IP replies, so pairing results and those replies reach
    // the reader by one route.
    PushResponse(message);
}

} // namespace Veyra
