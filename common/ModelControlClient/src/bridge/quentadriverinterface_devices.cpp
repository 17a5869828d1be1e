// The bridge's discovered devices: the driver's state reports, the records the facade reads,
// the cull of unresponsive devices, locate, set-IP, the discovery settings and file requests.

#include "bridge/quentadriverinterface.h"

#include "clientlog/clientlog.h"
#include "impl/veyrainterfaceimpl.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"
#include "qlink/transport/networkinfo.h"

#include <chrono>
#include <cstdio>

namespace Veyra {

namespace {

std::int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The record's network state for a state the driver reports.
int netStateOf(Quenta::DeviceNetState state)
{
    switch (state) {
    case Quenta::NetStateNew:
        return 1;
    case Quenta::NetStateDiscoUpdate:
        return 5;
    case Quenta::NetStateConnected:
        return 2;
    case Quenta::NetStateDisconnected:
        return 3;
    case Quenta::NetStateLost:
        return 4;
    case Quenta::NetStateUnresponsive:
        return 7;
    case Quenta::NetStateConnecting:
        return 8;
    default:
        return 0;
    }
}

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

std::shared_ptr<CDiscoveredDevice> quentaDriverInterface::RefreshDiscoveredDevice(Quenta::IDevice& device)
{
    const Quenta::DeviceValues reply = device.GetDeviceValues();
    auto& record = _discovermap[reply.guid];
    if (!record)
        record = std::make_shared<CDiscoveredDevice>(reply.guid);
    record->className = reply.classname;
    record->name = reply.name;
    record->deviceState = reply.devicestate;
    record->manufacturer = reply.manufacturer;
    record->family = reply.family;
    record->model = reply.model;
    record->location = reply.location;
    record->container = reply.container;
    record->label = reply.label;
    record->version = reply.version;
    record->previousIp = record->ip;
    record->ip = reply.ip;
    record->subnet = reply.subnetmask;
    record->gateway = reply.gateway;
    record->mac = reply.mac;
    record->dhcp = reply.dhcp;
    record->connected = device.IsConnected();
    record->serialNumber = reply.serialnumber;
    record->descriptorVersion = reply.descriptorversion;
    record->fingerprint = reply.fingerprint;
    record->locating = reply.locating ? "true" : "false";
    return record;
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
    const auto before = _discovermap.find(guid);
    const bool wasConnected = before != _discovermap.end() && before->second && before->second->connected;
    const auto record = RefreshDiscoveredDevice(*device);
    record->netState = netStateOf(state);

    switch (state) {
    case Quenta::NetStateUnresponsive:
        unresponsiveSince[guid] = _clock ? _clock() : steadyMilliseconds();
        break;
    default:
        unresponsiveSince.erase(guid);
        break;
    }

    switch (state) {
    case Quenta::NetStateNew:
        if (IsAutoConnectClass(record->className)) {
            OpenConnection(device, guid);
            if (matchInfo.count(guid))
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
        if (const auto match = matchInfo.find(guid); match != matchInfo.end()) {
            record->matched = true;
            record->matchedGuid = match->second.simulatedGuid;
            if (match->second.online) {
                VCLIENT_INFO(" Reconnected device is matched and online, check if fingeprint,name and container "
                             "matched");
                const CNetDeviceInfo reported = *record;
                const bool autoSend = isAutoConnectSend(reported);
                PushResponse(std::make_shared<GoOnlineMessage>(guid, autoSend));
                RestorePollSubscriptions(guid);
                if (autoSend && match->second.owner)
                    match->second.owner->StartAppConnectionStatusTimer(match->second.simulatedGuid, true, true);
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
        if (matchInfo.count(guid)) {
            record->matched = true;
            SetConnectionStatus(guid, false);
            if (_driverRunning.load()) {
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
        _discovermap.erase(guid);
    if (record->connected != wasConnected)
        status.Queue(StatusKind::Connection, guid, record->connected);
}

void quentaDriverInterface::enqueueDiscoveryCallback(const std::string& guid)
{
    VCLIENT_SCOPE("enqueueDiscoveryCallback");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = _discovermap.find(guid);
    if (found == _discovermap.end() || !found->second)
        return;
    const CDiscoveredDevice& device = *found->second;
    if (device.netState != 5)
        VCLIENT_INFO("\n::DISCO:: " + std::string(DeviceNetStateName(device.netState)) + " Device: " + device.name +
                     ", GUID: " + guid + ", IP: " + device.ip + ", MAC: " + device.mac + ", Subnet:" + device.subnet +
                     ", Gateway: " + device.gateway + ", Label: " + device.label + ", Location: " + device.location +
                     ", Locating: " + device.locating + ", Fingerprint: " + device.fingerprint +
                     ", State:" + device.deviceState + ", Matched: " + (device.matched ? "true" : "false") +
                     ",Container = " + device.container + ", Model: " + device.model +
                     ", Manufacturer: " + device.manufacturer + ", Family: " + device.family);
    PushResponse(std::make_shared<DiscoQueueMessage>(static_cast<const CNetDeviceInfo&>(device), device.connected));
}

// ---------------------------------------------------------------- the repository

bool quentaDriverInterface::GetDiscoveredDeviceList(std::vector<CNetDeviceInfo>& devices)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return false;
    for (const auto& entry : _discovermap)
        if (entry.second)
            devices.push_back(static_cast<const CNetDeviceInfo&>(*entry.second));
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
    const auto found = _discovermap.find(guid);
    return found == _discovermap.end() ? nullptr : found->second;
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
    const auto match = matchInfo.find(guid);
    if (!GetMatchedSimulatedGuid(guid).empty() && match != matchInfo.end())
        base = match->second.owner ? match->second.owner->GetConfigurationPath(match->second.simulatedGuid)
                                   : std::string();
    ParameterRequests requests{{"string", info.name, base + "/device/name"},
                               {"string", info.label, base + "/device/label"},
                               {"string", info.location, base + "/device/location"},
                               {"string", info.container, base + "/device/container"}};
    return SetValue(guid, requests);
}

std::string quentaDriverInterface::FindDeviceByName(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    for (const auto& entry : _discovermap)
        if (entry.second && entry.second->name == name)
            return entry.second->guid;
    return {};
}

std::string quentaDriverInterface::GetMatchedSimulatedGuid(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return {};
    const auto found = _discovermap.find(guid);
    return found == _discovermap.end() || !found->second ? std::string() : found->second->matchedGuid;
}

// ---------------------------------------------------------------- the cull

void quentaDriverInterface::SetClock(Clock clock)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _clock = std::move(clock);
}

void quentaDriverInterface::CullUnresponsiveDevices()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (unresponsiveSince.empty())
        return;
    const std::int64_t now = _clock ? _clock() : steadyMilliseconds();
    for (auto entry = unresponsiveSince.begin(); entry != unresponsiveSince.end();) {
        if (now - entry->second <= cullThreshold) {
            ++entry;
            continue;
        }
        const auto device = findDevice(entry->first);
        VCLIENT_INFO("Culling Long Unresponsive " + entry->first);
        if (device)
            device->Disconnect(false);
        entry = unresponsiveSince.erase(entry);
    }
}

// ---------------------------------------------------------------- discovery requests

bool quentaDriverInterface::SendDiscoCommand(int port)
{
    VCLIENT_SCOPE("SendDiscoCommand");
    return PostedCall([this, port](Quenta::IQuentaDriver&) {
        if (IDiscoveryControl* control = discovery())
            control->SendDiscoRequest(static_cast<std::uint16_t>(port));
    });
}

void quentaDriverInterface::Locate(const std::string& guid, const std::string& timeout)
{
    PostedCall([this, guid, timeout](Quenta::IQuentaDriver&) {
        IDiscoveryControl* control = discovery();
        if (!control)
            return;
        Quenta::LocateInfo info;
        info.isReply = false;
        info.guid = guid;
        info.timeout = timeout;
        control->SendLocate(info);
    });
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
    IDiscoveryControl* control = discovery();
    if (!control)
        return;
    control->SetLocateInfoCallback([this](Quenta::LocateInfo& report) {
        if (!_driverRunning.load())
            return true;
        xLocateInfo info;
        info.isReply = report.isReply;
        info.guid = report.guid;
        info.mac = report.mac;
        info.name = report.name;
        info.timeout = report.timeout;
        info.ip = report.address.is_unspecified() ? std::string() : report.address.to_string();
        info.port = report.port;
        PushResponse(std::make_shared<LocateResponseMessage>(info, true));
        return true;
    });
}

bool quentaDriverInterface::SetIPRequest(const std::string& mac, bool dhcp, const std::string& ip,
                                         const std::string& subnetMask, const std::string& gateway,
                                         const std::string& guid)
{
    Quenta::NetworkSettings settings;
    settings.ip = ip;
    settings.subnetmask = subnetMask;
    settings.gateway = gateway;
    // Devices compare the address as they report it: lower case, ":" between the pairs.
    const Quenta::MacAddress asked{mac};
    settings.mac = asked ? asked.getMacAddress() : mac;
    settings.dhcp = dhcp;
    settings.success = false;
    return PostedCall([this, guid, settings](Quenta::IQuentaDriver&) mutable {
        IDiscoveryControl* control = discovery();
        if (!control)
            return;
        // The reply is bound to what was asked: a reply for another MAC is not this request's. The
        // address is compared by value, as a device may write it in its own case or separators.
        control->SetSetIpReplyCallback([this, guid, mac = settings.mac](Quenta::NetworkSettings& reply) {
            const Quenta::MacAddress answered{reply.mac};
            if (!_driverRunning.load() || (reply.mac != mac && !(answered && answered == Quenta::MacAddress{mac}))) {
                VCLIENT_INFO("SetIP reply for mac=" + reply.mac + " dropped: the request was for " + mac);
                return;
            }
            OnSetIpReply(guid, reply);
        });
        control->SendSetIp(settings);
    });
}

void quentaDriverInterface::OnSetIpReply(const std::string& guid, const Quenta::NetworkSettings& reply)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_driverRunning.load())
        return;
    const auto device = findDevice(guid);
    const auto match = matchInfo.find(guid);
    if (reply.success && device && device->IsConnected() && ContainsDevice(guid) && match != matchInfo.end() &&
        match->second.owner) {
        const std::string mode = reply.dhcp ? "DHCP" : "Static";
        VCLIENT_INFO(std::string("DHCP  = ") + (reply.dhcp ? "1" : "0") + "-> " + mode);
        const std::string base = "/configuration/network/interface/1/";
        match->second.owner->SetDeviceValues(guid, {{"variant", reply.ip, base + "ipv4/ipaddress"},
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
    if (!_driver)
        return;
    for (const auto& entry : _discovermap)
        if (const auto device = findDevice(entry.first))
            device->Disconnect(false);
}

void quentaDriverInterface::DoNetDiscovery()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return;
    _discovermap.clear();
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
