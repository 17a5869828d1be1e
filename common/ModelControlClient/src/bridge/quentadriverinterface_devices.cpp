// The bridge's discovered devices: the driver's state reports, the records the facade reads,
// the cull of unresponsive devices, locate, set-IP, the discovery settings and file requests.

#include "bridge/discoveredrecords.h"
#include "bridge/quentadriverinterface.h"

#include "clientlog/clientlog.h"
#include "impl/veyrainterfaceimpl.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <cstdio>

namespace Veyra {

namespace {

std::string handleText(const void* handle)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", handle);
    return text;
}

} // namespace

// ---------------------------------------------------------------- subscription engine

void quentaDriverInterface::ClearSubscriptionEngine(const veyraClientSubscriptionEngine* engine)
{
    engineLink.Clear(engine);
}

veyraClientSubscriptionEngine* quentaDriverInterface::GetSubscriptionEngine() const
{
    return engineLink.Get();
}

// ---------------------------------------------------------------- device reports

std::shared_ptr<Quenta::IDevice> quentaDriverInterface::findDevice(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    IDiscoveryControl* control = discovery();
    return control ? control->GetDevice(guid) : nullptr;
}

bool quentaDriverInterface::IsAutoConnectClass(const std::string& className) const
{
    const auto& classes = _configuration.autoConnectClassNames;
    return classes.empty() || classes.count(className) > 0;
}

void quentaDriverInterface::InstallParameterCallbacks(Quenta::IDevice& device, const std::string& guid)
{
    device.SetSubscribeCallback([this, guid](const Quenta::ObjectParamContainer& tree) {
        if (running())
            DispatchParameterChange(guid, tree);
    });
    device.SetPublishCallback(
        [this, guid](const Quenta::ObjectParamContainer& tree) { FilterPublishedParameters(guid, tree); });
}

void quentaDriverInterface::RestoreParameterSubscriptions(const std::shared_ptr<Quenta::IDevice>& device,
                                                          const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    InstallParameterCallbacks(*device, guid);
    ParameterRequests requests = rememberedSubscriptions.Of(guid);
    if (requests.empty())
        return;
    VCLIENT_INFO("Reconnected device " + guid + ": subscribing " + std::to_string(requests.size()) +
                 " parameters again");
    // Posted: the state report is still being delivered on the driver thread.
    PostedCall([this, guid, requests = std::move(requests)](Quenta::IQuentaDriver&) {
        const auto connected = findDevice(guid);
        if (!connected || !connected->IsConnected())
            return;
        for (const ParameterRequest& request : requests) {
            Quenta::ObjectParamContainer tree = BuildParameterRequestTree({request});
            connected->Subscribe(tree);
        }
    });
}

bool quentaDriverInterface::OpenConnection(const std::shared_ptr<Quenta::IDevice>& device, const std::string& guid)
{
    if (!device)
        return false;
    device->Connect(false);
    InstallParameterCallbacks(*device, guid);
    VCLIENT_INFO("::CONNECT:: Quenta connection opened: [Dev:" + handleText(device.get()) + "]");
    return true;
}

void quentaDriverInterface::onDeviceDiscovered(const std::shared_ptr<Quenta::IDevice>& device,
                                               Quenta::DeviceNetState state)
{
    // Subscribers may call back into the bridge from another thread: raised without the mutex.
    StatusScope events;
    updateDeviceState(device, state);
}

void quentaDriverInterface::updateDeviceState(const std::shared_ptr<Quenta::IDevice>& device,
                                              Quenta::DeviceNetState state)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!device) {
        VCLIENT_ERROR("onDeviceDiscovered: Invalid dev pointer");
        return;
    }
    const Quenta::DeviceValues reply = device->GetDeviceValues();
    const std::string guid = reply.guid;
    const auto before = records.Find(guid);
    const bool wasConnected = before && before->connected;
    const auto record = records.Refresh(device->GetDeviceValues(), device->IsConnected());
    record->netState = DiscoveredRecords::NetStateOf(state);

    unresponsive.Report(guid, state == Quenta::NetStateUnresponsive);

    switch (state) {
    case Quenta::NetStateNew:
        if (IsAutoConnectClass(record->className)) {
            OpenConnection(device, guid);
            if (matches.Contains(guid))
                record->matched = true;
        }
        break;
    case Quenta::NetStateConnected: {
        record->connected = true;
        record->deviceState = "Running";
        if (!wasConnected)
            RestoreParameterSubscriptions(device, guid);
        xLocateInfo locate;
        locate.timeout = reply.locating ? "3600" : "0";
        locate.guid = reply.guid;
        locate.mac = reply.mac;
        locate.name = reply.name;
        locate.ip = reply.ip;
        locate.port = reply.port;
        VCLIENT_INFO(reply.locating ? "onDeviceDiscovered: Connected, locating is enabled"
                                    : "onDeviceDiscovered: Connected, locating is disabled");
        PushResponse(std::make_shared<LocateResponseMessage>(locate, false));
        if (DeviceMatchInfo match; matches.Get(guid, match)) {
            record->matched = true;
            record->matchedGuid = match.simulatedGuid;
            if (match.online) {
                VCLIENT_INFO(" Reconnected device is matched and online, check if fingeprint,name and container "
                             "matched");
                const CNetDeviceInfo reported = *record;
                const bool autoSend = isAutoConnectSend(reported);
                PushResponse(std::make_shared<GoOnlineMessage>(guid, autoSend));
                RestorePollSubscriptions(guid);
                if (autoSend && match.owner)
                    match.owner->StartAppConnectionStatusTimer(match.simulatedGuid, true, true);
                VCLIENT_INFO("===== Notify app that connect and send completed ===");
                PushResponse(std::make_shared<ConnectSendResponseMessage>(CNetDeviceInfo(*record)));
            }
        }
        break;
    }
    case Quenta::NetStateDisconnected:
    case Quenta::NetStateLost:
    case Quenta::NetStateUnresponsive:
        record->connected = false;
        record->deviceState = "Not Running";
        if (matches.Contains(guid)) {
            record->matched = true;
            SetConnectionStatus(guid, false);
            if (runner.Running()) {
                DisablePollSubscriptions(guid);
                PublishDefaultMeterValues(guid);
            }
        }
        break;
    default:
        // A device that came back with a new address is connected again.
        if (!record->connected && record->ip != record->previousIp && state == Quenta::NetStateDiscoUpdate &&
            IsAutoConnectClass(record->className))
            OpenConnection(device, guid);
        break;
    }

    enqueueDiscoveryCallback(guid);
    if (state == Quenta::NetStateLost)
        records.Erase(guid);
    if (record->connected != wasConnected)
        status.Queue(StatusKind::Connection, guid, record->connected);
}

void quentaDriverInterface::enqueueDiscoveryCallback(const std::string& guid)
{
    VCLIENT_SCOPE("enqueueDiscoveryCallback");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = records.Find(guid);
    if (!found)
        return;
    const CDiscoveredDevice& device = *found;
    if (device.netState != 5)
        VCLIENT_INFO(DiscoveredRecords::DiscoLine(device, guid));
    PushResponse(std::make_shared<DiscoQueueMessage>(static_cast<const CNetDeviceInfo&>(device), device.connected));
}

// ---------------------------------------------------------------- the repository

bool quentaDriverInterface::GetDiscoveredDeviceList(std::vector<CNetDeviceInfo>& devices)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return false;
    for (const auto& record : records.All())
        devices.push_back(static_cast<const CNetDeviceInfo&>(*record));
    return true;
}

std::shared_ptr<const CNetDeviceInfo> quentaDriverInterface::FindDeviceRecord(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = FindDiscoveredDevice(guid);
    return found ? std::make_shared<CNetDeviceInfo>(static_cast<const CNetDeviceInfo&>(*found)) : nullptr;
}

std::shared_ptr<CDiscoveredDevice> quentaDriverInterface::FindDiscoveredDevice(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return nullptr;
    return records.Find(guid);
}

bool quentaDriverInterface::SetDiscoveredDeviceInfo(const std::string& guid, const CDeviceInfo& info)
{
    VCLIENT_SCOPE("SetDiscoveredDeviceInfo");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return false;
    // A paired device's configuration lives where its simulated device keeps it (empty when
    // the owning implementation no longer knows that device).
    std::string base = "/configuration";
    DeviceMatchInfo match;
    if (matches.Get(guid, match) && !GetMatchedSimulatedGuid(guid).empty())
        base = match.owner ? match.owner->GetConfigurationPath(match.simulatedGuid) : std::string();
    ParameterRequests requests{{"string", info.name, base + "/device/name"},
                               {"string", info.label, base + "/device/label"},
                               {"string", info.location, base + "/device/location"},
                               {"string", info.container, base + "/device/container"}};
    return SetValue(guid, requests);
}

std::string quentaDriverInterface::FindDeviceByName(const std::string& name)
{
    // The names change under the mutex with each report.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return records.FindByName(name);
}

std::string quentaDriverInterface::GetMatchedSimulatedGuid(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return {};
    const auto found = records.Find(guid);
    return found ? found->matchedGuid : std::string();
}

// ---------------------------------------------------------------- the cull

void quentaDriverInterface::SetClock(Clock clock)
{
    unresponsive.SetClock(std::move(clock));
}

void quentaDriverInterface::CullUnresponsiveDevices()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    for (const std::string& guid : unresponsive.TakeExpired(cullThreshold)) {
        const auto device = findDevice(guid);
        VCLIENT_INFO("Culling Long Unresponsive " + guid);
        if (device)
            device->Disconnect(false);
    }
}

// ---------------------------------------------------------------- discovery requests

bool quentaDriverInterface::SendDiscoCommand(int port)
{
    VCLIENT_SCOPE("SendDiscoCommand");
    return discoveryRequests.SendDisco(port);
}

void quentaDriverInterface::Locate(const std::string& guid, const std::string& timeout)
{
    discoveryRequests.Locate(guid, timeout);
}

void quentaDriverInterface::SetOnIdentify(IdentifyCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    handlers.SetIdentify(std::move(callback));
    hookLocateReplies();
}

void quentaDriverInterface::hookLocateReplies()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!handlers.HasIdentify())
        return;
    if (IDiscoveryControl* control = discovery())
        discoveryRequests.HookLocateReplies(*control);
}

bool quentaDriverInterface::SetIPRequest(const std::string& mac, bool dhcp, const std::string& ip,
                                         const std::string& subnetMask, const std::string& gateway,
                                         const std::string& guid)
{
    return discoveryRequests.SetIp(mac, dhcp, ip, subnetMask, gateway, guid);
}

void quentaDriverInterface::OnSetIpReply(const std::string& guid, const Quenta::NetworkSettings& reply)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!runner.Running())
        return;
    const auto device = findDevice(guid);
    DeviceMatchInfo match;
    const bool matched = matches.Get(guid, match);
    if (reply.success && device && device->IsConnected() && ContainsDevice(guid) && matched && match.owner) {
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

void quentaDriverInterface::SetOnSetIpReply(SetIpCallback callback)
{
    handlers.SetSetIp(std::move(callback));
}

unsigned quentaDriverInterface::SetDiscoInterval(unsigned value)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    IDiscoveryControl* control = running() ? discovery() : nullptr;
    return control ? control->SetDiscoInterval(value) : 0U;
}

unsigned quentaDriverInterface::SetKeepAliveDiscoInterval(unsigned value)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    IDiscoveryControl* control = running() ? discovery() : nullptr;
    return control ? control->SetKeepAliveDiscoInterval(value) : 0U;
}

unsigned quentaDriverInterface::SetLockStepTimeout(unsigned value)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    lockStepTimeoutMs = value;
    IDiscoveryControl* control = running() ? discovery() : nullptr;
    return control ? control->SetLockStepTimeout(value) : 0U;
}

unsigned quentaDriverInterface::SetReplyTimeout(unsigned value)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    IDiscoveryControl* control = running() ? discovery() : nullptr;
    return control ? control->SetReplyTimeout(value) : 0U;
}

void quentaDriverInterface::DisconnectAll()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!runner.Driver())
        return;
    for (const auto& record : records.All())
        if (const auto device = findDevice(record->guid))
            device->Disconnect(false);
}

void quentaDriverInterface::DoNetDiscovery()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return;
    records.Clear();
    if (IDiscoveryControl* control = discovery())
        control->RestartDiscovery();
}

// ---------------------------------------------------------------- files

bool quentaDriverInterface::FetchFiles(const std::vector<std::string>& guids, const FilePairs& files,
                                       FileCallback callback)
{
    return fileRequests.FetchFiles(guids, files, std::move(callback));
}

bool quentaDriverInterface::TransmitFiles(const std::vector<std::string>& guids, const FilePairs& files,
                                          FileCallback callback)
{
    return fileRequests.TransmitFiles(guids, files, std::move(callback));
}

bool quentaDriverInterface::GetFile(const std::string& guid, const std::string& localPath,
                                    const std::string& remotePath, FileCallback callback)
{
    return fileRequests.GetFile(guid, localPath, remotePath, std::move(callback));
}

bool quentaDriverInterface::SendFile(const std::string& guid, const std::string& localPath,
                                     const std::string& remotePath, FileCallback callback)
{
    return fileRequests.SendFile(guid, localPath, remotePath, std::move(callback));
}

} // namespace Veyra
