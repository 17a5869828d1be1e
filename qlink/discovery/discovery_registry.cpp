// Disco replies and the registry of known devices: the checks a reply passes, the keys a device
// is filed under, its removal, exclusions, lookups and the registrations.

#include "discovery/discovery_service.h"
#include "messages/discovery_messages.h"
#include "storage/istorage.h"
#include "storage/storagemodel.h"
#include "transport/interfaceaddress.h"
#include "transport/networkinfo.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"
#include "util/printable_text.h"
#include "util/uuid_text.h"

#include <cstring>
#include <sstream>

namespace Quenta {

namespace {
// A reply's "error" member as text: a text unchanged, a number or boolean in its text form,
// null as empty, anything else as compact JSON.
std::string ErrorText(const Json::Value& value)
{
    if (value.isString())
        return value.asString();
    if (value.isNull())
        return {};
    if (value.isBool())
        return value.asBool() ? "true" : "false";
    if (value.isIntegral())
        return value.isUInt64() ? std::to_string(value.asUInt64()) : std::to_string(value.asInt64());
    return CompactJson(value);
}

bool ParseAddress(const std::string& text, bool v4, bool v6, boost::asio::ip::address& out)
{
    boost::system::error_code error;
    if (v6) {
        const auto address = boost::asio::ip::make_address_v6(text, error);
        if (!error) {
            out = address;
            return true;
        }
    }
    if (v4) {
        error.clear();
        const auto address = boost::asio::ip::make_address_v4(text, error);
        if (!error) {
            out = address;
            return true;
        }
    }
    return false;
}
// A name or class-name index: text to the GUIDs filed under it.
using GuidIndex = std::unordered_map<std::string, std::unordered_set<std::string>>;

// Takes the GUID out from under the key, and the key with it once nothing is left there.
void DropFromIndex(GuidIndex& index, const std::string& key, const std::string& guid)
{
    const auto found = index.find(key);
    if (found == index.end())
        return;
    found->second.erase(guid);
    if (found->second.empty())
        index.erase(found);
}

} // namespace

// ---------------------------------------------------------------- disco replies

void DiscoveryService::HandleDiscoReply(Packet& packet)
{
    if (_stopped.load())
        return;
    if (!_driver) {
        LogAtLevel(LogLevel::Error, "QN2009E No driver found");
        return;
    }
    if (!packet.source) {
        LogAtLevel(LogLevel::Error, "QN2099E No socket found");
        return;
    }
    const Address sender = packet.source->GetRemoteIP();
    const uint16_t senderPort = packet.source->GetRemotePort();
    const std::string from = sender.to_string();
    const Json::Value& params = packet.line.GetRoot();

    if (!params.isObject() || params.empty()) {
        LogAtLevelWithText(LogLevel::Detail, "QN2010I No parameters in disco reply from", from);
        return;
    }
    if (packet.overTcp && params.isMember("error")) {
        LogTextAtLevel(LogLevel::Detail, "QN2011I Error reported in disco reply from " + from + " (" +
                                             PrintableText(ErrorText(params["error"])) + ")");
        if (packet.connection)
            packet.connection->CloseAfterSend(true);
        MessageForwardInfo header = packet.line;
        SendGoodbye(packet.connection, KeepAliveError, header);
        return;
    }

    const Json::Value& guidValue = params["guid"];
    if (!guidValue.isString()) {
        LogAtLevelWithText(LogLevel::Detail, "QN2012I No GUID in disco reply from", from);
        return;
    }
    boost::uuids::uuid id{};
    if (!ParseGuid(guidValue.asCString(), id)) {
        LogTextAtLevel(LogLevel::Detail, "QN2013I Invalid UUID in disco reply from " + from + " (" +
                                             PrintableText(guidValue.asString()) + ")");
        return;
    }
    if (id == _ownGuid) {
        LogAtLevelWithText(LogLevel::Detail, "QN2014I Ignoring disco reply with our GUID from", from);
        return;
    }
    const std::string guid = UuidText(id);
    // A device's own connection must be the device it claims to be; a router forwards others'.
    if (packet.overTcp && packet.connection && packet.line.IsEmpty() && !CertificateNamesGuid(packet.connection, id)) {
        packet.connection->Close();
        return;
    }

    const Json::Value& nameValue = params["name"];
    if (!nameValue.isString()) {
        LogAtLevelWithText(LogLevel::Detail, "QN2015I Missing name in disco reply from", from);
        return;
    }
    const std::string name = nameValue.asString();
    if (name.empty()) {
        LogAtLevelWithText(LogLevel::Detail, "QN2016I Empty name in disco rely from", from);
        return;
    }
    if (!IsValidDeviceName(name)) {
        LogAtLevelWithText(LogLevel::Detail, "QN2017I Invalid name characters in disco reply from", from);
        return;
    }
    const Json::Value& classValue = params["classname"];
    if (!classValue.isString()) {
        LogAtLevelWithText(LogLevel::Detail, "QN2018I Missing classname in disco reply from", from);
        return;
    }
    const std::string className = classValue.asString();
    if (className.empty()) {
        LogAtLevelWithText(LogLevel::Detail, "QN2019I Empty classname in disco reply from", from);
        return;
    }

    const std::string identity = PrintableText(className) + ":" + name + ":" + guid;
    if (_exclusions->IsExcludedFromDiscovery(className, name, guid)) {
        LogAtLevelWithText(LogLevel::Detail, "QN2020I Disco exclusion found for", identity);
        if (auto filed = GetDeviceByEndpoint(sender, senderPort))
            RemoveDevice(filed);
        return;
    }
    LogAtLevelWithText(LogLevel::Detail, "QN2021I No disco exclusion found for", identity);

    DiscoveryDeviceHandle device = GetDeviceByGuid(guid);
    if (!device)
        device = GetDeviceByEndpoint(sender, senderPort);

    if (!device) {
        DeviceInfo info(id);
        Endpoint endpoint;
        std::string error;
        if (!ParseReplyEndpoint(packet, endpoint, error)) {
            LogTextAtLevel(LogLevel::Detail, "QN2022I Unable to retrieve remote info for (" + name + "): " + error);
            return;
        }
        info.interfaceName = endpoint.networkName;
        info.ip = endpoint.address;
        info.values.ip = endpoint.address.to_string();
        info.values.port = endpoint.port;
        if (!info.ReadDiscoReply(packet.line))
            return;
        if (!packet.overTcp) {
            device = AddDiscoveredDevice(info, &endpoint);
            if (!device)
                return;
            device->SetRegisteredAsDiscovered(true);
        } else {
            if (auto owner = GetDeviceForConnection(packet.connection)) {
                const std::string ownerGuid = UuidText(owner->GetDeviceInfo().guid);
                LogTextAtLevel(LogLevel::Warning, "QN2023W GUID (" + guid + ")" + " from device (" + name + ")" +
                                                      " at " + from + " is unmatched and should be (" + ownerGuid +
                                                      ")");
                if (packet.connection)
                    packet.connection->CloseAfterSend(true);
                MessageForwardInfo header = owner->GetMessageForwardInfo();
                SendGoodbye(packet.connection, GuidChanged, header);
                return;
            }
            if (!packet.line.IsEmpty())
                return; // forwarded by a router: its devices come with the router's list
            device = GetDeviceByEndpoint(endpoint.address, endpoint.port);
            if (!device) {
                LogAtLevelWithText(LogLevel::Info, "QN2024I Adding the already connected end point", name);
                device = AddConnectedDevice(info, packet.connection, &endpoint);
                if (!device)
                    return;
            }
            device->AddEndpoint(endpoint);
            device->ReadDiscoReply(packet.line);
            if (device->HasSocketSet())
                if (auto connected = device->GetConnectedSocket())
                    connected->EncodeLengths(device->GetDeviceInfo().legacyProtocol);
            const std::string mode = device->GetDeviceInfo().values.mode;
            if (mode == "controller" || mode == "router")
                device->SetDeviceListTimeSeen(Now());
        }
    } else {
        const DeviceInfo known = device->GetDeviceInfo();
        // A reply that claims a connected device's GUID from another address than that device's
        // connection is not that device: it changes nothing and opens nothing.
        if (known.guid == id && device->IsPrimaryConnected()) {
            const auto primary = device->GetPrimarySocket();
            if (primary && primary->GetRemoteIP() != sender) {
                LogTextAtLevel(LogLevel::Detail,
                               "QN2061I Disco reply from " + from + " claims connected device " + guid + ": ignored");
                return;
            }
        }
        {
            std::lock_guard<std::mutex> lock(_tablesLock);
            devicesByGuid[guid] = device;
            // A renamed device is found under its new name only.
            if (known.guid == id && known.values.name != name)
                DropFromIndex(guidsByName, known.values.name, guid);
            if (known.guid == id && known.values.classname != className)
                DropFromIndex(guidsByClassName, known.values.classname, guid);
            guidsByName[name].insert(guid);
            guidsByClassName[className].insert(guid);
            if (packet.overTcp && packet.connection)
                guidByConnection[ConnectionId(packet.connection)] = guid;
        }
        if (!device->ReadDiscoReply(packet.line))
            return;
        Endpoint endpoint;
        std::string error;
        if (!ParseReplyEndpoint(packet, endpoint, error)) {
            LogTextAtLevel(LogLevel::Detail, "QN2025I Unable to retrieve remote info for (" + name + "): " + error);
            return;
        }
        device->AddEndpoint(endpoint);
        const DeviceInfo info = device->GetDeviceInfo();
        if (device->HasSocketSet())
            if (auto connected = device->GetConnectedSocket())
                connected->EncodeLengths(info.legacyProtocol);
        if (info.changed) {
            device->SetNetState(NetStateDiscoUpdate);
            LogTextAtLevel(LogLevel::Notice,
                           "QN2026I Device disco update " + UuidText(info.guid) + " " + info.values.protocolversion);
        }
        if (!device->IsPrimaryConnected() && !packet.overTcp && !_driver->ReadConfigFlag()) {
            const DeviceNetState state = device->GetNetState();
            if (state != NetStateConnecting && state != NetStateConnected) {
                LogAtLevelWithText(LogLevel::Detail, "QN2027I Rediscovered device", name);
                device->SetNetState(NetStateNew);
            }
        }
    }

    const int64_t now = Now();
    _deviceListTime.store(now);
    std::size_t pairs = 0;
    {
        std::lock_guard<std::mutex> lock(_tablesLock);
        if (packet.overTcp) {
            _tcpDiscoReplyTimeGUIDSet.Record(guid, now);
            pairs = _tcpDiscoReplyTimeGUIDSet.Index().size();
        } else {
            _udpDiscoReplyTimes.Record(guid, now);
        }
    }
    if (!packet.overTcp)
        return;
    LogAtLevelWithText(LogLevel::Detail, "QN2028I _tcpDiscoReplyTimeGUIDSet size", std::to_string(pairs));
    const DeviceInfo info = device->GetDeviceInfo();
    const std::string& mode = info.values.mode;
    if (!mode.empty() && mode != "device" && !(mode == "controller" && device->GetRegisteredAsDiscovered()) &&
        !_exclusions->IsExcludedFromListRequest(className, name, guid)) {
        device->SetListTime(static_cast<int64_t>(info.values.devicelisttime));
        SendListDiscovered(packet.connection);
    }
}

bool DiscoveryService::ParseReplyEndpoint(Packet& packet, Endpoint& endpoint, std::string& error)
{
    if (!packet.source) {
        error = "No message source socket";
        return false;
    }
    std::string interfaceName = packet.source->Interface();
    if (_driver) {
        const std::string network = _driver->FindNetworkNameForAddress(packet.source->GetRemoteIP());
        if (!network.empty())
            interfaceName = network;
    }
    const Json::Value& params = packet.line.GetRoot();
    if (!params.isObject())
        return false;
    auto text = [&](const char* key) {
        const Json::Value& member = params[key];
        return member.isString() ? member.asString() : std::string();
    };
    const std::string ip = text("ip"), ipv4 = text("ipv4"), ipv6 = text("ipv6");
    Address address;
    if (!ip.empty()) {
        if (!ParseAddress(ip, true, true, address)) {
            error = "Invalid IP address";
            return false;
        }
    } else if (!ipv4.empty()) {
        if (!ParseAddress(ipv4, true, false, address)) {
            error = "Invalid IPv4 address";
            return false;
        }
    } else if (!ipv6.empty()) {
        if (!ParseAddress(ipv6, false, true, address)) {
            error = "Invalid IPv6 address";
            return false;
        }
    } else {
        error = "No IP address";
        return false;
    }
    if (!params.isMember("port")) {
        error = "No port number";
        return false;
    }
    uint16_t port = 0;
    std::string portError;
    if (!ParsePortValue(params["port"], port, portError)) {
        LogAtLevelWithText(LogLevel::Warning, "QN2044W Port param error", portError);
        return false;
    }
    endpoint.networkName = interfaceName;
    endpoint.address = address;
    endpoint.port = port;
    return true;
}

// ---------------------------------------------------------------- registrations

std::size_t DiscoveryService::GetDeviceCount() const
{
    std::lock_guard<std::mutex> lock(_devicesLock);
    return devices.size();
}

DiscoveryDeviceHandle DiscoveryService::CreateDevice(const DeviceInfo& info)
{
    if (!_driver)
        return nullptr;
    if (GetDeviceCount() >= _maxDevices.load() && !MakeRoomFor(info.ip)) {
        LogAtLevelWithText(LogLevel::Warning, "QN20F0W Device registry is full, not adding", info.values.name);
        return nullptr;
    }
    return _driver->CreateDevice(info);
}

bool DiscoveryService::MakeRoomFor(const Address& address)
{
    // A flood of made-up devices must not keep out one this side asked for.
    std::vector<std::pair<std::string, DiscoveryDeviceHandle>> candidates;
    {
        std::lock_guard<std::mutex> lock(_tablesLock);
        const auto asked = _askedAddresses.find(address);
        if (asked == _askedAddresses.end() || Now() - asked->second > kAskedWindowSeconds)
            return false;
        for (const auto& [time, guid] : _udpDiscoReplyTimes.Index()) {
            int64_t latest = 0;
            if (!_udpDiscoReplyTimes.Latest(guid, latest) || latest != time)
                continue;
            const auto found = devicesByGuid.find(guid);
            if (found != devicesByGuid.end() && found->second)
                candidates.emplace_back(guid, found->second);
        }
    }
    // Oldest reply first; the devices are asked without the tables lock.
    for (const auto& [guid, device] : candidates) {
        if (device->IsConnected() || device->GetNetState() != NetStateNew)
            continue;
        LogTextAtLevel(LogLevel::Info,
                       "QN2063I Device registry is full: " + guid + " makes room for a device that answered a request");
        RemoveDevice(device);
        return true;
    }
    return false;
}

DiscoveryDeviceHandle DiscoveryService::AddDiscoveredDevice(const DeviceInfo& info, const Endpoint* endpoint)
{
    DiscoveryDeviceHandle device = CreateDevice(info);
    if (!device) {
        LogAtLevelWithText(LogLevel::Error, "QN2047E Unable to create instance for discovered device",
                           info.values.name);
        return nullptr;
    }
    // Known before anyone can see it: a listener told of the new device may connect at once.
    if (endpoint)
        device->AddEndpoint(*endpoint);
    const std::string guid = UuidText(info.guid);
    {
        std::lock_guard<std::mutex> lock(_tablesLock);
        devicesByGuid[guid] = device;
        guidsByName[info.values.name].insert(guid);
        guidsByClassName[info.values.classname].insert(guid);
    }
    InstallStateCallback(device);
    device->SetNetState(NetStateNew);
    const int64_t now = Now();
    _deviceListTime.store(now);
    device->SetLastSeen(now);
    {
        std::lock_guard<std::mutex> lock(_devicesLock);
        devices.insert(device);
    }
    LogAtLevelWithText(LogLevel::Detail, "QN2082I Discovered device added", info.values.name);
    return device;
}

DiscoveryDeviceHandle DiscoveryService::AddConnectedDevice(const DeviceInfo& info,
                                                           const std::shared_ptr<TcpSocket>& connection,
                                                           const Endpoint* endpoint)
{
    if (!connection)
        return nullptr;
    const Address remote = connection->GetRemoteIP();
    const uint16_t remotePort = connection->GetRemotePort();
    DiscoveryDeviceHandle device = GetDeviceByEndpoint(remote, remotePort);
    if (!device)
        device = CreateDevice(info);
    if (!device) {
        LogAtLevelWithText(LogLevel::Error, "QN2053E Unable to create instance for connected device", info.values.name);
        return nullptr;
    }
    if (endpoint)
        device->AddEndpoint(*endpoint);
    const std::string guid = UuidText(info.guid);
    {
        std::lock_guard<std::mutex> lock(_tablesLock);
        devicesByGuid[guid] = device;
        devicesByEndpoint[{remote, remotePort}] = device;
        guidByConnection[ConnectionId(connection)] = guid;
        wantsConnection.insert(guid);
    }
    device->AdoptSocket(connection);
    device->SetEncryptedAtRegistration(connection->IsEncrypted());
    device->SetAuthenticated(connection->IsAuthenticated());
    device->SetWantsConnections(true);
    InstallStateCallback(device);
    device->SetNetState(NetStateConnected);
    const int64_t now = Now();
    _deviceListTime.store(now);
    device->SetLastSeen(now);
    {
        std::lock_guard<std::mutex> lock(_devicesLock);
        devices.insert(device);
    }
    LogAtLevelWithText(LogLevel::Detail, "QN2084I Connected device added", info.values.name);
    return device;
}

DiscoveryDeviceHandle DiscoveryService::AddProxiedDevice(const DeviceInfo& info, const DiscoveryDeviceHandle& router)
{
    DiscoveryDeviceHandle device = CreateDevice(info);
    if (!device) {
        LogAtLevelWithText(LogLevel::Error, "QN2051E Unable to create instance for proxied device", info.values.name);
        return nullptr;
    }
    const std::string guid = UuidText(info.guid);
    {
        std::lock_guard<std::mutex> lock(_tablesLock);
        devicesByGuid[guid] = device;
        guidsByName[info.values.name].insert(guid);
        guidsByClassName[info.values.classname].insert(guid);
    }
    device->SetRouter(router);
    InstallStateCallback(device);
    device->SetNetState(NetStateNew);
    const int64_t now = Now();
    _deviceListTime.store(now);
    device->SetLastSeen(now);
    if (info.values.mode == "router" || info.values.mode == "controller")
        device->SetDeviceListTimeSeen(-1);
    {
        std::lock_guard<std::mutex> lock(_devicesLock);
        devices.insert(device);
    }
    LogAtLevelWithText(LogLevel::Detail, "QN2083I Proxied device added", info.values.name);
    return device;
}

bool DiscoveryService::IsValidDeviceName(const std::string& name)
{
    static constexpr const char* kForbidden = "$@#^&\"()[]\\/:;'<>{}|+=*%!`,?";
    // Control characters (NUL, tab, line ends, bidi controls) would forge or hide text where the
    // name is shown or logged; a name past the bound costs every index and log line it enters.
    return name.size() <= kMaxDeviceNameLength && name.find_first_of(kForbidden) == std::string::npos &&
           !HasControlCharacters(name);
}

bool DiscoveryService::ParseGuid(const char* text, boost::uuids::uuid& out)
{
    if (!text || !*text)
        return false;
    return ParseUuidText(std::string_view(text, std::strlen(text)), out);
}

bool DiscoveryService::IsAcceptedSource(MessageSignalData& data) const
{
    if (data.IsReliableTransport())
        return true;
    auto* source = static_cast<Socket*>(data.Source());
    if (!source)
        return false;
    const Address sender = source->GetRemoteIP();
    NetworkInfo network;
    if (_driver && !_driver->FindNetworkForAddress(sender, network))
        return false;
    return !(sender == network.GetIPAddress() && source->GetRemotePort() == network.PortNo());
}

void DiscoveryService::SetWantsConnection(const std::string& guid, bool on)
{
    std::lock_guard<std::mutex> lock(_tablesLock);
    if (!devicesByGuid.count(guid))
        return;
    if (on)
        wantsConnection.insert(guid);
    else
        wantsConnection.erase(guid);
}

void DiscoveryService::SetWantsDescriptor(const std::string& guid, bool on)
{
    std::lock_guard<std::mutex> lock(_tablesLock);
    if (!devicesByGuid.count(guid))
        return;
    if (on)
        wantsDescriptor.insert(guid);
    else
        wantsDescriptor.erase(guid);
}

// ---------------------------------------------------------------- removal and exclusions

void DiscoveryService::RemoveDevice(DiscoveryDeviceHandle device)
{
    if (!device)
        return;
    const DeviceInfo info = device->GetDeviceInfo();
    const std::string guid = UuidText(info.guid);
    const auto primary = device->GetPrimarySocket();
    const auto secondary = device->GetSecondarySocket();
    device->SetNetState(NetStateLost);
    device->Finalize();

    std::lock_guard<std::mutex> tables(_tablesLock);
    devicesByEndpoint.erase({info.ip, info.values.port});
    // A device filed under the endpoint it was reached at, which its replies since changed,
    // must not stay findable there once it is gone.
    for (auto it = devicesByEndpoint.begin(); it != devicesByEndpoint.end();)
        it = it->second == device ? devicesByEndpoint.erase(it) : std::next(it);
    _requestTimes.Forget(guid);
    _authenticationRefused.erase(guid);
    _tcpDiscoReplyTimeGUIDSet.Forget(guid);
    _udpDiscoReplyTimes.Forget(guid);
    auto dropFrom = [&](GuidIndex& map, const std::string& key) { DropFromIndex(map, key, guid); };
    dropFrom(guidsByClassName, info.values.classname);
    dropFrom(guidsByName, info.values.name);
    proxiedDevices.erase(guid);
    for (auto it = proxiedDevices.begin(); it != proxiedDevices.end();)
        it = it->second == guid ? proxiedDevices.erase(it) : std::next(it);
    if (primary)
        guidByConnection.erase(ConnectionId(primary));
    if (secondary)
        guidByConnection.erase(ConnectionId(secondary));
    devicesByGuid.erase(guid);
    wantsDescriptor.erase(guid);
    wantsConnection.erase(guid);
    std::lock_guard<std::mutex> lock(_devicesLock);
    devices.erase(device);
}

void DiscoveryService::RemoveDeviceByGuid(const std::string& guid)
{
    if (auto device = GetDeviceByGuid(guid))
        RemoveDevice(device);
}

void DiscoveryService::ConnectToEndpoint(const Address& address, uint16_t port)
{
    if (!_driver)
        return;
    DiscoveryDeviceHandle device = CreateDevice(DeviceInfo(address, port));
    if (!device)
        return;
    InstallStateCallback(device);
    const int64_t now = Now();
    _deviceListTime.store(now);
    device->SetLastSeen(now);
    {
        std::lock_guard<std::mutex> lock(_devicesLock);
        devices.insert(device);
    }
    {
        std::lock_guard<std::mutex> lock(_tablesLock);
        devicesByEndpoint[{address, port}] = device;
    }
    device->AddEndpoint(Endpoint{_driver->FindNetworkNameForAddress(address), address, port});
    device->Connect(false);
}

void DiscoveryService::ReleasePendingRequest(const std::shared_ptr<TcpSocket>& connection)
{
    DiscoveryDeviceHandle device;
    {
        std::lock_guard<std::mutex> lock(_tablesLock);
        const auto found = guidByConnection.find(ConnectionId(connection));
        if (found == guidByConnection.end())
            return;
        // A device that refused authentication stays unresponsive whatever else it answers (a
        // keep-alive disco, say): the requests held for the authentication still wait.
        if (_authenticationRefused.count(found->second) > 0)
            return;
        _requestTimes.Forget(found->second);
        const auto filed = devicesByGuid.find(found->second);
        if (filed != devicesByGuid.end())
            device = filed->second;
    }
    // The state change reaches the listeners through the I/O context, never under a lock.
    if (device && device->GetNetState() == NetStateUnresponsive)
        device->SetNetState(NetStateConnected);
}

void DiscoveryService::BindDeviceConnection(const std::string& guid, const std::shared_ptr<TcpSocket>& connection)
{
    if (!connection || guid.empty())
        return;
    std::lock_guard<std::mutex> lock(_tablesLock);
    if (devicesByGuid.count(guid) > 0)
        guidByConnection[ConnectionId(connection)] = guid;
}

bool DiscoveryService::IsAuthenticationRefused(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(_tablesLock);
    return _authenticationRefused.count(guid) > 0;
}

void DiscoveryService::ApplyExclusions(int32_t kind, const std::vector<std::string>& values)
{
    // Collected under the locks and closed after: closing a device calls back into the registry.
    std::vector<DiscoveryDeviceHandle> excluded;
    {
        std::lock_guard<std::mutex> tables(_tablesLock);
        std::lock_guard<std::mutex> lock(_devicesLock);
        for (const auto& value : values) {
            auto addGuid = [&](const std::string& guid) {
                const auto found = devicesByGuid.find(guid);
                if (found != devicesByGuid.end() && found->second)
                    excluded.push_back(found->second);
            };
            if (kind == NetworkRuleExclusionHandler::ClassName || kind == NetworkRuleExclusionHandler::Name) {
                auto& map = kind == NetworkRuleExclusionHandler::ClassName ? guidsByClassName : guidsByName;
                const auto found = map.find(value);
                if (found != map.end())
                    for (const auto& guid : found->second)
                        addGuid(guid);
            } else if (kind == NetworkRuleExclusionHandler::Guid) {
                addGuid(value);
            }
        }
    }
    for (const auto& device : excluded)
        device->Close();
}

void DiscoveryService::AddDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                                          std::vector<std::string> guids, ExclusionReport report)
{
    _exclusions->AddNetworkExclusions(std::move(classNames), std::move(names), std::move(guids), std::move(report));
}

void DiscoveryService::RemoveDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                                             std::vector<std::string> guids, ExclusionReport report)
{
    _exclusions->RemoveNetworkExclusions(std::move(classNames), std::move(names), std::move(guids), std::move(report));
}

bool DiscoveryService::IsDeviceExcluded(const DiscoveryDeviceHandle& device) const
{
    if (!device)
        return false;
    const DeviceInfo info = device->GetDeviceInfo();
    return _exclusions->IsExcludedFromDiscovery(info.values.classname, info.values.name, UuidText(info.guid));
}

bool DiscoveryService::CloseMAC(const std::string& mac)
{
    if (!_driver) {
        LogAtLevel(LogLevel::Warning, "QN2030W CloseMAC called with no driver");
        return false;
    }
    _driver->RemoveInterface(mac);
    std::vector<InterfaceAddress> interfaces;
    std::string hostName;
    _driver->GetInterfaces(interfaces, hostName);
    std::set<Address> addresses;
    for (const auto& row : interfaces) {
        if (row.mac != mac)
            continue;
        Address address;
        if (!row.ipv4.empty()) {
            if (ParseAddress(row.ipv4, true, false, address))
                addresses.insert(address);
        } else if (!row.ipv6.empty()) {
            if (ParseAddress(row.ipv6, false, true, address))
                addresses.insert(address);
        }
    }
    if (addresses.empty()) {
        LogAtLevelWithText(LogLevel::Detail, "QN2031I No addresses found on MAC", mac);
        return true;
    }
    auto onClosedAddress = [&](const std::shared_ptr<TcpSocket>& socket) {
        return socket && addresses.count(socket->GetLocalIP()) > 0;
    };
    // Disconnecting calls back into the registry: devices are chosen under the lock, disconnected after.
    std::vector<DiscoveryDeviceHandle> chosen;
    {
        std::lock_guard<std::mutex> lock(_devicesLock);
        for (const auto& device : devices)
            if (device->HasSocketSet())
                chosen.push_back(device);
    }
    for (const auto& device : chosen) {
        if (onClosedAddress(device->GetPrimarySocket()))
            device->Disconnect(true);
        if (onClosedAddress(device->GetSecondarySocket()))
            device->Disconnect(true);
    }
    std::vector<std::shared_ptr<TcpSocket>> closing;
    {
        std::lock_guard<std::mutex> lock(_socketsLock);
        for (const auto& socket : _sockets)
            if (onClosedAddress(socket))
                closing.push_back(socket);
    }
    for (const auto& socket : closing)
        socket->Close();
    return true;
}

bool DiscoveryService::GetInterfaceDhcpSetting(const std::string& interfaceName, std::string& text)
{
    if (!_storage)
        return false;
    auto cut = [](const std::string& name) { return name.substr(0, name.find(":avahi")); };
    const std::string wanted = cut(interfaceName);
    Json::Value size;
    if (_storage->GetValueForPath("/configuration/network/interface/.size", "variant", size) != IStorage::PathOk)
        return false;
    const std::string sizeText = size.isString()    ? size.asString()
                                 : size.isNumeric() ? std::to_string(size.asInt64())
                                                    : std::string();
    if (sizeText.empty())
        return false;
    const int64_t count = TextToInt64(sizeText.c_str());
    if (count < 1)
        return false;
    // Bounded: the count comes from the storage tree, which a peer can write.
    const int64_t limit = count > 4096 ? 4096 : count;
    for (int64_t i = 1; i <= limit; ++i) {
        const std::string base = "/configuration/network/interface/" + std::to_string(i) + "/";
        Json::Value stored;
        if (_storage->GetValueForPath((base + "name").c_str(), "variant", stored) != IStorage::PathOk ||
            !stored.isString())
            continue;
        if (cut(stored.asString()) != wanted)
            continue;
        if (_storage->GetValueForPath((base + "ipv4/dhcp").c_str(), "string", text) == IStorage::PathOk)
            return true;
    }
    return false;
}

bool DiscoveryService::IntersectLists(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (const auto& text : b)
        if (std::find(a.begin(), a.end(), text) != a.end())
            return true;
    return false;
}

void DiscoveryService::SendListDiscovered(const std::shared_ptr<TcpSocket>& connection)
{
    if (!_driver)
        return;
    std::ostringstream tag;
    tag << std::hex << reinterpret_cast<std::uintptr_t>(connection.get());
    LogTextAtLevel(LogLevel::Detail, "QN2032I Sending TCP list discovered to " + tag.str());
    ListDiscovered message;
    message.SetParameter(PARAM_COMMAND, "discovered");
    _driver->SendData(connection, message.Build(true), true);
}

// ---------------------------------------------------------------- lookups

DiscoveryDeviceHandle DiscoveryService::FindDevice(const std::string& name)
{
    std::lock_guard<std::mutex> lock(_tablesLock);
    const auto named = guidsByName.find(name);
    if (named == guidsByName.end() || named->second.empty())
        return nullptr;
    const auto found = devicesByGuid.find(*named->second.begin());
    return found == devicesByGuid.end() ? nullptr : found->second;
}

DiscoveryDeviceHandle DiscoveryService::GetDeviceByGuid(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_tablesLock);
    const auto found = devicesByGuid.find(guid);
    return found == devicesByGuid.end() ? nullptr : found->second;
}

DiscoveryDeviceHandle DiscoveryService::GetDeviceByEndpoint(const Address& address, uint16_t port)
{
    std::lock_guard<std::mutex> lock(_tablesLock);
    const auto found = devicesByEndpoint.find({address, port});
    return found == devicesByEndpoint.end() ? nullptr : found->second;
}

DiscoveryDeviceHandle DiscoveryService::GetDeviceForConnection(std::shared_ptr<TcpSocket> connection)
{
    if (!connection)
        return nullptr;
    std::lock_guard<std::mutex> lock(_tablesLock);
    const auto owner = guidByConnection.find(ConnectionId(connection));
    if (owner == guidByConnection.end())
        return nullptr;
    const auto found = devicesByGuid.find(owner->second);
    return found == devicesByGuid.end() ? nullptr : found->second;
}

void DiscoveryService::ConnectionsFromSameAddress(std::shared_ptr<TcpSocket> connection,
                                                  std::vector<std::shared_ptr<TcpSocket>>& out) const
{
    if (!connection)
        return;
    const Address remote = connection->GetRemoteIP();
    std::lock_guard<std::mutex> lock(_socketsLock);
    for (const auto& socket : _sockets)
        if (socket && socket->GetRemoteIP() == remote)
            out.push_back(socket);
}

void DiscoveryService::NoteTcpRequestTime(std::shared_ptr<TcpSocket> connection, int64_t time)
{
    std::lock_guard<std::mutex> lock(_tablesLock);
    const auto found = guidByConnection.find(ConnectionId(connection));
    if (found != guidByConnection.end())
        _requestTimes.Record(found->second, time);
}

void DiscoveryService::AddIncomingConnection(std::shared_ptr<TcpSocket> connection)
{
    if (!connection)
        return;
    std::lock_guard<std::mutex> lock(_socketsLock);
    _sockets.push_back(std::move(connection));
}

void DiscoveryService::RemoveIncomingConnection(const std::shared_ptr<TcpSocket>& connection)
{
    std::lock_guard<std::mutex> lock(_socketsLock);
    _sockets.remove(connection);
}

} // namespace Quenta
