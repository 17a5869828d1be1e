#include "discovery/discovery_words.h"

#include "discovery/device_registry.h"
#include "discovery/disco_messages.h"
#include "discovery/disco_reply_values.h"
#include "discovery/discovery_callbacks.h"
#include "discovery/discovery_driver.h"
#include "discovery/discovery_service.h"
#include "discovery/discovery_settings.h"
#include "discovery/message_source.h"
#include "messages/discovery_messages.h"
#include "messages/list_messages.h"
#include "transport/interfaceaddress.h"
#include "transport/networkinfo.h"
#include "transport/networkruleexclusionhandler.h"
#include "transport/socket.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"
#include "util/printable_text.h"
#include "util/uuid_text.h"

#include <sstream>

namespace Quenta {

namespace {
const char* ReasonText(int code)
{
    switch (code) {
    case DiscoveryService::KeepAliveTimeout:
        return "keepalivetimeout";
    case DiscoveryService::KeepAliveError:
        return "keepaliveerror";
    case DiscoveryService::Rebooting:
        return "rebooting";
    case DiscoveryService::Busy:
        return "busy";
    case DiscoveryService::Shutdown:
        return "shutdown";
    case DiscoveryService::GuidChanged:
        return "guidchanged";
    case DiscoveryService::IpChange:
        return "ipchange";
    default:
        return nullptr;
    }
}

// "ip" as IPv6, else IPv4; the unspecified IPv4 address when neither.
boost::asio::ip::address AddressOf(const std::string& text)
{
    boost::system::error_code error;
    const auto v6 = boost::asio::ip::make_address_v6(text, error);
    if (!error)
        return v6;
    error.clear();
    const auto v4 = boost::asio::ip::make_address_v4(text, error);
    if (!error)
        return v4;
    return boost::asio::ip::address_v4::any();
}

// Strict decimal port; 0 for anything else.
uint16_t PortOf(const std::string& text)
{
    uint64_t value = 0;
    if (text.empty() || text[0] == '+' || text[0] == '-' || !ParseWholeUInt64(text, value) || value > 65535)
        return 0;
    return static_cast<uint16_t>(value);
}

template <class Record>
void FillCommon(const Message& message, Record& record, bool reply)
{
    record.isReply = reply;
    record.guid = message.GetParamValue(PARAM_GUID);
    record.mac = message.GetParamValue(PARAM_MAC);
    record.name = message.GetParamValue(PARAM_NAME);
}

Socket* SourceOf(MessageSignalData& data)
{
    return static_cast<Socket*>(data.Source());
}
} // namespace

DiscoveryWords::DiscoveryWords(IDiscoveryDriver* driver, const DiscoverySettings& settings,
                               const DiscoveryCallbacks& callbacks, DeviceRegistry& registry,
                               const NetworkRuleExclusionHandler& exclusions, const DiscoReplyValues& ownValues,
                               const boost::uuids::uuid& ownGuid)
    : _driver(driver),
      _settings(settings),
      _callbacks(callbacks),
      _registry(registry),
      _exclusions(exclusions),
      _ownValues(ownValues),
      _ownGuid(ownGuid)
{
    SetLogModuleName("DISC");
}

bool DiscoveryWords::IsOwnGuid(const std::string& text) const
{
    boost::uuids::uuid id{};
    return DeviceRegistry::ParseGuid(text.c_str(), id) && id == _ownGuid;
}

bool DiscoveryWords::IsLocalMac(const std::string& mac) const
{
    if (!_driver)
        return false;
    const MacAddress normalised(mac);
    return _driver->IsLocalMacAddress(normalised.getMacAddress());
}

// ---------------------------------------------------------------- senders

void DiscoveryWords::SendGoodbye(const std::shared_ptr<TcpSocket>& connection, int reason, MessageForwardInfo& header)
{
    if (!_driver || !connection)
        return;
    Goodbye goodbye;
    if (const char* text = ReasonText(reason))
        goodbye.SetParameter(PARAM_REASON, text);
    goodbye.SetMessageForwardInfo(header);
    _driver->SendIfConnected(connection, goodbye.Build(true), true);
}

void DiscoveryWords::SendLocate(const Road& road, LocateInfo& info)
{
    Locate locate;
    locate.FillLocate(info, false);
    Send(road, locate);
}

void DiscoveryWords::SendIdentify(const Road& road, DeviceIdentity& identity)
{
    Identify identify;
    identify.FillIdentity(identity, false);
    Send(road, identify);
}

void DiscoveryWords::Send(const Road& road, Message& word)
{
    if (road.address) {
        SendMessageTo(*road.address, word, true, road.port, std::string());
        return;
    }
    if (!road.connection) {
        Broadcast(word);
        return;
    }
    if (!_driver || !*road.connection)
        return;
    word.SetMessageForwardInfo(*road.header);
    _driver->SendData(*road.connection, word.Build(true), true);
}

void DiscoveryWords::Broadcast(Message& word)
{
    if (_driver)
        _driver->SendUdpToAll(word.Build(true), DiscoverySettings::kDiscoveryPort);
}

void DiscoveryWords::BroadcastReboot(const std::string& mac)
{
    Reboot reboot;
    reboot.SetParameter(PARAM_MAC, mac.c_str());
    Broadcast(reboot);
}

void DiscoveryWords::SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac)
{
    SendRebootOver(connection, mac, nullptr);
}

void DiscoveryWords::SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac,
                                MessageForwardInfo& header)
{
    SendRebootOver(connection, mac, &header);
}

void DiscoveryWords::SendRebootOver(const std::shared_ptr<TcpSocket>& connection, const std::string& mac,
                                    MessageForwardInfo* header)
{
    if (!_driver || !connection)
        return;
    Reboot reboot;
    reboot.SetParameter(PARAM_MAC, mac.c_str());
    if (header)
        reboot.SetMessageForwardInfo(*header);
    _driver->BuildAndSendMessage(connection.get(), reboot, true);
}

void DiscoveryWords::ReplyOverUdp(MessageSignalData& data, Message& message, bool request)
{
    Socket* source = SourceOf(data);
    if (!source)
        return;
    SendMessageTo(source->GetRemoteIP(), message, request, source->GetRemotePort(), source->Interface());
}

void DiscoveryWords::SendMessageTo(const Address& address, Message& message, bool request, uint16_t port,
                                   const std::string& interfaceName)
{
    if (_driver)
        _driver->SendUdpTo(message.Build(request), address, port, _settings.port.load(), interfaceName);
}

// ---------------------------------------------------------------- answering identify and locate

void DiscoveryWords::HandleIdentifyRequest(MessageSignalData& data, DeviceIdentity& identity)
{
    const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::identify);
    if (callback && !callback(identity) && !data.IsReliableTransport())
        return;
    const Message* request = data.Command();
    if (!request || !_driver)
        return;
    Identify reply;
    StartReply(reply);
    SendReply(data, *request, reply);
}

void DiscoveryWords::HandleLocateRequest(MessageSignalData& data, LocateInfo& info)
{
    const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::locate);
    if (callback && !callback(info) && !data.IsReliableTransport())
        return;
    const Message* request = data.Command();
    if (!request || !_driver)
        return;
    Locate reply;
    StartReply(reply);
    const std::string timeout = request->GetParamValue(PARAM_TIMEOUT);
    if (!timeout.empty())
        reply.SetParameter(PARAM_TIMEOUT, timeout.c_str());
    SendReply(data, *request, reply);
}

void DiscoveryWords::StartReply(Message& reply) const
{
    reply.SetIsReply(true);
    reply.SetParameter(PARAM_GUID, _ownValues.GetGuid().c_str());
    reply.SetParameter(PARAM_NAME, _ownValues.GetName().c_str());
}

void DiscoveryWords::SendReply(MessageSignalData& data, const Message& request, Message& reply)
{
    Socket* const source = SourceOf(data);
    if (source) {
        NetworkInfo network;
        if (_driver->FindNetworkForAddress(source->GetRemoteIP(), network)) {
            reply.SetParameter(PARAM_MAC, network.MACStr().c_str());
            reply.SetParameter(PARAM_IP, network.GetIPAddressStr().c_str());
            reply.SetParameter(PARAM_PORT, network.PortNoChars());
        }
    }
    if (data.IsReliableTransport()) {
        reply.SetMessageForwardInfo(request.GetMessageForwardInfo());
        _driver->BuildAndSendMessage(source, reply, false);
    } else {
        ReplyOverUdp(data, reply, false);
    }
}

// ---------------------------------------------------------------- words not served over TCP

void DiscoveryWords::AnswerNotSupportedOverTcp(MessageSignalData& data, const std::string& word)
{
    if (!_driver)
        return;
    MessageForwardInfo header = data.Command()->GetMessageForwardInfo();
    header.ReversePaths();
    std::ostringstream out;
    header.PutHeader(out, false, word.c_str());
    out << "{\"error\":\"Request not supported over TCP\"}\n";
    _driver->SendToDevice(SourceOf(data), out.str(), false);
}

bool DiscoveryWords::ResolveMessageDeviceGuid(MessageSignalData& data, std::string& guid)
{
    if (!data.IsReliableTransport() || !data.ConnHandle())
        return false;
    const auto owner = _registry.ForConnection(data.ConnHandle());
    if (!owner)
        return false;
    const std::string destination = data.ConnHandle()->GetMessageForwardInfo().FinalDestination();
    if (destination.empty()) {
        guid = UuidText(owner->GetDeviceInfo().guid);
        return true;
    }
    const std::string ownerName = owner->GetDeviceInfo().values.name;
    for (const auto& [candidateGuid, candidate] : _registry.NamedDevices(destination)) {
        if (candidate->GetRouterName() == ownerName) {
            guid = candidateGuid;
            LogAtLevelWithText(LogLevel::Info, "QN2036I Proxied device GUID found", guid);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- identify and locate

void DiscoveryWords::OnIdentifyRequest(MessageSignalData& data)
{
    if (!IsAcceptedSource(_driver, data))
        return;
    const Message& message = *data.Command();
    DeviceIdentity identity;
    FillCommon(message, identity, false);
    identity.address = AddressOf(message.GetParamValue(PARAM_IP));
    identity.port = PortOf(message.GetParamValue(PARAM_PORT));
    HandleIdentifyRequest(data, identity);
}

void DiscoveryWords::HandleIdentifyReply(MessageSignalData& data)
{
    const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::identify);
    if (!callback || !IsAcceptedSource(_driver, data))
        return;
    const Message& message = *data.Command();
    DeviceIdentity identity;
    FillCommon(message, identity, true);
    identity.address = AddressOf(message.GetParamValue(PARAM_IP));
    identity.port = PortOf(message.GetParamValue(PARAM_PORT));
    callback(identity);
}

void DiscoveryWords::OnLocateRequest(MessageSignalData& data)
{
    if (!IsAcceptedSource(_driver, data))
        return;
    const Message& message = *data.Command();
    LocateInfo info;
    FillCommon(message, info, false);
    info.timeout = message.GetParamValue(PARAM_TIMEOUT);
    if (Socket* source = SourceOf(data); source && _driver) {
        NetworkInfo network;
        if (_driver->FindNetworkForAddress(source->GetRemoteIP(), network)) {
            info.address = source->GetRemoteIP();
            info.port = network.PortNo();
        }
    }
    if (!data.IsReliableTransport() && !DesignatesThisNode(message))
        return;
    HandleLocateRequest(data, info);
}

void DiscoveryWords::HandleLocateReply(MessageSignalData& data)
{
    const auto callback = _callbacks.Get(&DiscoveryCallbacks::Slots::locate);
    if (!callback || !IsAcceptedSource(_driver, data))
        return;
    const Message& message = *data.Command();
    LocateInfo info;
    FillCommon(message, info, true);
    info.timeout = message.GetParamValue(PARAM_TIMEOUT);
    info.address = AddressOf(message.GetParamValue(PARAM_IP));
    info.port = PortOf(message.GetParamValue(PARAM_PORT));
    callback(info);
}

// A datagram is answered only when its first non-empty of guid, mac and name names this node.
bool DiscoveryWords::DesignatesThisNode(const Message& message)
{
    const std::string guid = message.GetParamValue(PARAM_GUID);
    if (!guid.empty())
        return IsOwnGuid(guid);
    const std::string mac = message.GetParamValue(PARAM_MAC);
    if (!mac.empty()) {
        if (!_driver)
            return false;
        std::vector<InterfaceAddress> interfaces;
        std::string hostName;
        _driver->GetInterfaces(interfaces, hostName);
        for (const auto& row : interfaces)
            if (row.mac == mac)
                return true;
        return false;
    }
    const std::string name = message.GetParamValue(PARAM_NAME);
    return !name.empty() && name == _ownValues.GetName();
}

// ---------------------------------------------------------------- reboot

void DiscoveryWords::HandleRebootRequest(MessageSignalData& data)
{
    const Message& message = *data.Command();
    const std::string mac = message.GetParamValue(PARAM_MAC);
    Reboot reply;
    reply.SetIsReply(true);
    reply.SetParameter(PARAM_MAC, mac.c_str());
    RebootRecord record;
    record.mac = mac;
    ResolveMessageDeviceGuid(data, record.guid);

    const auto rebootCallback = _callbacks.Get(&DiscoveryCallbacks::Slots::reboot);
    const auto requestCallback = _callbacks.Get(&DiscoveryCallbacks::Slots::rebootRequest);
    // Asks the callbacks; the refusal text, empty when accepted.
    auto ask = [&]() -> std::string {
        if (rebootCallback) {
            if (!rebootCallback(mac, false))
                return "Refused";
        } else if (!requestCallback) {
            return "Not implemented";
        }
        if (requestCallback && !requestCallback(record))
            return record.text.empty() ? "Refused" : record.text;
        return {};
    };

    std::string refusal;
    if (data.IsReliableTransport()) {
        if (!mac.empty() && !IsLocalMac(mac))
            refusal = "Unmatched MAC";
        else
            refusal = ask();
    } else {
        Socket* source = SourceOf(data);
        if (_driver && _driver->IsOwnEndpoint(source->GetRemoteIP(), source->GetRemotePort())) {
            LogAtLevel(LogLevel::Debug, "QN2033I Ignoring own reboot requests");
            return;
        }
        if (!IsLocalMac(mac))
            return;
        refusal = ask();
    }
    if (!refusal.empty())
        reply.SetParameter(PARAM_ERROR, refusal.c_str());
    if (_driver)
        _driver->BuildAndSendToSender(SourceOf(data), reply, false);
}

bool DiscoveryWords::HandleDeviceWord(const std::string& word, bool reply, MessageSignalData& data)
{
    if (word == "locate")
        reply ? HandleLocateReply(data) : OnLocateRequest(data);
    else if (word == "identify")
        reply ? HandleIdentifyReply(data) : OnIdentifyRequest(data);
    else if (word == "reboot")
        reply ? HandleRebootReply(data) : HandleRebootRequest(data);
    else
        return false;
    return true;
}

void DiscoveryWords::HandleRebootReply(MessageSignalData& data)
{
    const Message& message = *data.Command();
    const std::string mac = message.GetParamValue(PARAM_MAC);
    const auto rebootCallback = _callbacks.Get(&DiscoveryCallbacks::Slots::reboot);
    const auto requestCallback = _callbacks.Get(&DiscoveryCallbacks::Slots::rebootRequest);
    if (rebootCallback)
        rebootCallback(mac, true);
    if (requestCallback) {
        RebootRecord record;
        record.isReply = true;
        record.mac = mac;
        record.text = message.GetParamValue(PARAM_ERROR);
        ResolveMessageDeviceGuid(data, record.guid);
        requestCallback(record);
    }
}

// ---------------------------------------------------------------- goodbye

void DiscoveryWords::HandleGoodbyeRequest(MessageSignalData& data)
{
    Goodbye goodbye;
    goodbye.SetMessageForwardInfo(data.Command()->GetMessageForwardInfo());
    if (!_driver)
        return;
    if (auto connection = data.ConnHandle())
        connection->CloseAfterSend(true);
    _driver->BuildAndSendMessage(SourceOf(data), goodbye, false);
}

// ---------------------------------------------------------------- a router's device list

void DiscoveryWords::HandleDiscoveredRequest(MessageSignalData& data)
{
    if (!_driver) {
        LogAtLevel(LogLevel::Error, "QN2030E No driver found");
        return;
    }
    if (!data.ConnHandle()) {
        LogAtLevel(LogLevel::Error, "QN2031E No socket found");
        return;
    }
    std::string line = "@list {\"endpoints\":[";
    bool first = true;
    for (const auto& device : _registry.Snapshot()) {
        if (!first)
            line += ',';
        first = false;
        line += '{';
        line += device->GetDeviceInfo().replyText;
        line += '}';
    }
    line += "]}\n";
    _driver->SendData(data.ConnHandle(), line, false);
}

void DiscoveryWords::HandleDiscoveredReply(MessageSignalData& data)
{
    const auto router = _registry.ForConnection(data.ConnHandle());
    if (!router)
        return;
    const DeviceInfo routerInfo = router->GetDeviceInfo();
    if (routerInfo.guid.is_nil())
        return;
    const std::string routerGuid = UuidText(routerInfo.guid);
    const int64_t now = _settings.Now();
    router->SetListTime(now);
    _registry.ForgetProxies(routerGuid);
    const auto* list = dynamic_cast<const ListCommandDiscovered*>(data.Command());
    if (!list)
        return;
    for (const auto& endpoint : list->endpoints) {
        std::string className, name, guidText, deviceState;
        for (const MessageParameter& parameter : endpoint) {
            if (parameter.GetNumberOfValues() == 0)
                continue;
            const std::string text = parameter.ParameterValue(0);
            switch (parameter.ParameterName()) {
            case PARAM_CLASSNAME:
                className = text;
                break;
            case PARAM_NAME:
                name = text;
                break;
            case PARAM_GUID:
                guidText = text;
                break;
            case PARAM_DEVICESTATE:
                deviceState = text;
                break;
            default:
                break;
            }
        }
        if (guidText.size() >= 2 && guidText.front() == '{' && guidText.back() == '}')
            guidText = guidText.substr(1, guidText.size() - 2);
        boost::uuids::uuid id{};
        if (className.empty() || name.empty() || guidText.empty() || !DeviceRegistry::ParseGuid(guidText.c_str(), id) ||
            id == _ownGuid || id == routerInfo.guid || !DeviceRegistry::IsValidDeviceName(name) ||
            _exclusions.IsExcludedFromDiscovery(className, name, UuidText(id)))
            continue;
        const std::string guid = UuidText(id);
        const auto device = _registry.ByGuid(guid);
        if (!device) {
            if (deviceState == "Unavailable")
                continue;
            DeviceInfo info(id);
            if (!info.ReadParameters(endpoint))
                continue;
            info.guid = id;
            if (_registry.AddProxied(info, router)) {
                _registry.TouchListTime(_settings.Now());
                _registry.AddProxy(routerGuid, guid);
            }
            continue;
        }
        DeviceInfo copy = device->GetDeviceInfo();
        const DeviceValues before = copy.values;
        if (copy.ReadParameters(endpoint)) {
            copy.UpdateChanged(before);
            if (copy.changed) {
                device->SetNetState(NetStateDiscoUpdate);
                _registry.TouchListTime(_settings.Now());
            }
        }
        if (deviceState == "Unavailable") {
            device->SetRouter(nullptr);
            if (!device->IsPrimaryConnected())
                device->SetNetState(device->GetWantsConnections() ? NetStateNew : NetStateDisconnected);
        } else if (!device->HasSecondary()) {
            device->SetRouter(router);
        }
    }
}

} // namespace Quenta
