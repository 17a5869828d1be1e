// The bridge's discovered devices: the driver's state reports (filed by the device-state reports),
// the records the facade reads, the cull of unresponsive devices, locate, set-IP, the discovery
// settings and file requests.

#include "bridge/discoveredrecords.h"
#include "bridge/quentadriverinterface.h"

#include "bridge/matchedmodels.h"
#include "clientlog/clientlog.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

namespace Veyra {

// ---------------------------------------------------------------- device reports

std::shared_ptr<Quenta::IDevice> quentaDriverInterface::findDevice(const std::string& guid)
{
    // Null means either that there is no discovery control or that the control has no device for
    // this guid, so callers must test the result. It takes no lock: OnSetIpReply and DisconnectAll
    // call it with _mutex already held, and a std::mutex must not be locked twice by one thread.
    IDiscoveryControl* control = discovery();
    return control ? control->GetDevice(guid) : nullptr;
}

void quentaDriverInterface::onDeviceDiscovered(const std::shared_ptr<Quenta::IDevice>& device,
                                               Quenta::DeviceNetState state)
{
    // Subscribers may call back into the bridge from another thread: raised without the mutex.
    StatusScope events;
    reports.Update(device, state);
}

// ---------------------------------------------------------------- DeviceReportHost

void quentaDriverInterface::ReportsMatchedDeviceLost(const std::string& guid)
{
    // The pairing is marked disconnected even when the runner is stopped; only the poll and meter
    // work below depends on it running.
    SetConnectionStatus(guid, false);
    if (runner.Running()) {
        // Polls are disabled before the defaults go out, because a poll still active could put
        // meter values over them.
        DisablePollSubscriptions(guid);
        PublishDefaultMeterValues(guid);
    }
}

// ---------------------------------------------------------------- the repository

bool quentaDriverInterface::GetDiscoveredDeviceList(std::vector<CNetDeviceInfo>& devices)
{
    // Records are appended and the vector is not cleared first. False means not running and leaves
    // the vector untouched; true with nothing added means no device is known yet. The cast copies
    // just the CNetDeviceInfo part of each record.
    std::lock_guard<std::mutex> lock(_mutex);
    if (!running())
        return false;
    for (const auto& record : records.All())
        devices.push_back(static_cast<const CNetDeviceInfo&>(*record));
    return true;
}

std::shared_ptr<const CNetDeviceInfo> quentaDriverInterface::FindDeviceRecord(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = runningRecord(guid);
    // The copy is made while the mutex is held, so the caller can read it later without seeing
    // half of an update.
    return found ? std::make_shared<CNetDeviceInfo>(static_cast<const CNetDeviceInfo&>(*found)) : nullptr;
}

std::shared_ptr<CDiscoveredDevice> quentaDriverInterface::FindDiscoveredDevice(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return runningRecord(guid);
}

// Callers hold _mutex already, so this must not lock it. Null covers both a stopped bridge and an
// unknown guid.
std::shared_ptr<CDiscoveredDevice> quentaDriverInterface::runningRecord(const std::string& guid)
{
    return running() ? records.Find(guid) : nullptr;
}

bool quentaDriverInterface::SetDiscoveredDeviceInfo(const std::string& guid, const CDeviceInfo& info)
{
    VCLIENT_SCOPE("SetDiscoveredDeviceInfo");
    std::lock_guard<std::mutex> lock(_mutex);
    if (!running())
        return false;
    // A paired device's configuration lives where its simulated device keeps it (empty when
    // the owning implementation no longer knows that device).
    std::string base = "/configuration";
    DeviceMatchInfo match;
    const auto record = records.Find(guid);
    // An unpaired device keeps the default base, so its name goes to "/configuration/device/name".
    // A paired one takes its base from the owner; if that is empty, or there is no owner, the path
    // becomes "/device/name". Both the match and the record's matchedGuid must agree that the
    // device is paired.
    if (matches.Get(guid, match) && record && !record->matchedGuid.empty())
        base = match.owner ? match.owner->GetConfigurationPath(match.simulatedGuid) : std::string();
    ParameterRequests requests{{"string", info.name, base + "/device/name"},
                               {"string", info.label, base + "/device/label"},
                               {"string", info.location, base + "/device/location"},
                               {"string", info.container, base + "/device/container"}};
    // SetValue is called with _mutex held, so it must not lock that mutex itself.
    return SetValue(guid, requests);
}

std::string quentaDriverInterface::FindDeviceByName(const std::string& name)
{
    // The names change under the mutex with each report.
    std::lock_guard<std::mutex> lock(_mutex);
    return records.FindByName(name);
}

std::string quentaDriverInterface::GetMatchedSimulatedGuid(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = runningRecord(guid);
    // An empty string stands for a stopped bridge, an unknown guid or a record with no pairing.
    return found ? found->matchedGuid : std::string();
}

// ---------------------------------------------------------------- the cull

void quentaDriverInterface::SetClock(Clock clock)
{
    reports.SetClock(std::move(clock));
}

// ---------------------------------------------------------------- discovery requests

bool quentaDriverInterface::SendDiscoCommand(int port)
{
    VCLIENT_SCOPE("SendDiscoCommand");
    return discoveryRequests.SendDisco(port);
}

void quentaDriverInterface::SetOnIdentify(IdentifyCallback callback)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The callback is stored before hooking, because hookLocateReplies returns at once when no
    // identify handler is held. Without a discovery control the callback is still kept, but
    // nothing is hooked by this call.
    handlers.SetIdentify(std::move(callback));
    hookLocateReplies();
}

void quentaDriverInterface::hookLocateReplies()
{
    if (!handlers.HasIdentify())
        return;
    if (IDiscoveryControl* control = discovery())
        discoveryRequests.HookLocateReplies(*control);
}

// Handles a device's answer to a set-IP request. A reply that arrives after the runner has stopped
// is dropped. Otherwise the response is queued for success and failure alike, while the owner's
// values change only for a successful reply from a connected, paired device.
void quentaDriverInterface::OnSetIpReply(const std::string& guid, const Quenta::NetworkSettings& reply)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!runner.Running())
        return;
    const auto device = findDevice(guid);
    DeviceMatchInfo match;
    const bool matched = matches.Get(guid, match);
    // The device can disconnect or lose its pairing between request and reply, so each condition
    // is tested again here, and the owner pointer before it is used.
    if (reply.success && device && device->IsConnected() && pairing.ContainsDevice(guid) && matched && match.owner) {
        // The flag is stored as text: dhcp true writes "DHCP" to
        // "/configuration/network/interface/1/ipv4/dhcp", false writes "Static".
        const std::string mode = reply.dhcp ? "DHCP" : "Static";
        VCLIENT_INFO(std::string("DHCP  = ") + (reply.dhcp ? "1" : "0") + "-> " + mode);
        const std::string base = "/configuration/network/interface/1/";
        match.owner->SetDeviceValues(guid, {{"variant", reply.ip, base + "ipv4/ipaddress"},
                                            {"variant", reply.subnetmask, base + "ipv4/subnetmask"},
                                            {"variant", reply.gateway, base + "ipv4/gateway"},
                                            {"string", mode, base + "ipv4/dhcp"},
                                            {"string", reply.mac, base + "mac"}});
    }
    VCLIENT_INFO(std::string("SetIp-> ") + (reply.success ? "1" : "0") + " IP : " + reply.ip + " dhcp : " +
                 (reply.dhcp ? "1" : "0") + " subnet : " + reply.subnetmask + " Gateway : " + reply.gateway);
    PushResponse(std::make_shared<SetIpReqQueueMessage>(reply));
}

// Returns what the discovery control answers, or 0 when the bridge is not running or has no
// control; the value is not kept for later in that case. The keep-alive and reply timeout setters
// work the same way.
unsigned quentaDriverInterface::SetDiscoInterval(unsigned value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    IDiscoveryControl* control = running() ? discovery() : nullptr;
    return control ? control->SetDiscoInterval(value) : 0U;
}

unsigned quentaDriverInterface::SetKeepAliveDiscoInterval(unsigned value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    IDiscoveryControl* control = running() ? discovery() : nullptr;
    return control ? control->SetKeepAliveDiscoInterval(value) : 0U;
}

unsigned quentaDriverInterface::SetLockStepTimeout(unsigned value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Stored before the running test, so a value set while stopped is remembered even though the
    // call returns 0.
    lockStepTimeoutMs = value;
    IDiscoveryControl* control = running() ? discovery() : nullptr;
    return control ? control->SetLockStepTimeout(value) : 0U;
}

unsigned quentaDriverInterface::SetReplyTimeout(unsigned value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    IDiscoveryControl* control = running() ? discovery() : nullptr;
    return control ? control->SetReplyTimeout(value) : 0U;
}

void quentaDriverInterface::DisconnectAll()
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Needs a driver but does not ask for running(). Records whose device can no longer be found
    // are skipped, and the list itself is left as it is.
    if (!runner.Driver())
        return;
    for (const auto& record : records.All())
        if (const auto device = findDevice(record->guid))
            device->Disconnect(false);
}

void quentaDriverInterface::DoNetDiscovery()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!running())
        return;
    // Cleared before the restart, since clearing afterwards could throw away devices the new
    // search had already found. The list is emptied even when there is no discovery control to
    // restart.
    records.Clear();
    if (IDiscoveryControl* control = discovery())
        control->RestartDiscovery();
}

} // namespace Veyra
