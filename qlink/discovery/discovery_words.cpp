// The discovery words: identify, locate, reboot and goodbye (sending and answering), the
// device list of a router, and the one entry point that sorts received words.

#include "discovery/disco_messages.h"
#include "discovery/discovery_service.h"
#include "messages/discovery_messages.h"
#include "messages/list_messages.h"
#include "messages/security_messages.h"
#include "transport/interfaceaddress.h"
#include "transport/networkinfo.h"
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

// ---------------------------------------------------------------- senders

void DiscoveryService::SendGoodbye(const std::shared_ptr<TcpSocket>& connection, int reason, MessageForwardInfo& header)
{
    if (!_driver || !connection)
        return;
    Goodbye goodbye;
    if (const char* text = ReasonText(reason))
        goodbye.SetParameter(PARAM_REASON, text);
    goodbye.SetMessageForwardInfo(header);
    _driver->SendIfConnected(connection, goodbye.Build(true), true);
}

void DiscoveryService::SendLocate(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                                  LocateInfo& info)
{
    if (!_driver || !connection)
        return;
    Locate locate;
    locate.FillLocate(info, false);
    locate.SetMessageForwardInfo(header);
    _driver->SendData(connection, locate.Build(true), true);
}

void DiscoveryService::SendLocateTo(const Address& address, uint16_t port, LocateInfo& info)
{
    if (!_driver)
        return;
    Locate locate;
    locate.FillLocate(info, false);
    SendMessageTo(address, locate, true, port, std::string());
}

void DiscoveryService::BroadcastLocate(LocateInfo& info)
{
    if (!_driver)
        return;
    Locate locate;
    locate.FillLocate(info, false);
    _driver->SendUdpToAll(locate.Build(true), kDiscoveryPort);
}

void DiscoveryService::SendIdentify(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                                    DeviceIdentity& identity)
{
    if (!_driver || !connection)
        return;
    Identify identify;
    identify.FillIdentity(identity, false);
    identify.SetMessageForwardInfo(header);
    _driver->SendData(connection, identify.Build(true), true);
}

void DiscoveryService::SendIdentifyTo(const Address& address, uint16_t port, DeviceIdentity& identity)
{
    if (!_driver)
        return;
    Identify identify;
    identify.FillIdentity(identity, false);
    SendMessageTo(address, identify, true, port, std::string());
}

void DiscoveryService::BroadcastIdentify(DeviceIdentity& identity)
{
    if (!_driver)
        return;
    Identify identify;
    identify.FillIdentity(identity, false);
    _driver->SendUdpToAll(identify.Build(true), kDiscoveryPort);
}

void DiscoveryService::BroadcastReboot(const std::string& mac)
{
    if (!_driver)
        return;
    Reboot reboot;
    reboot.SetParameter(PARAM_MAC, mac.c_str());
    _driver->SendUdpToAll(reboot.Build(true), kDiscoveryPort);
}

void DiscoveryService::SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac)
{
    if (!_driver || !connection)
        return;
    Reboot reboot;
    reboot.SetParameter(PARAM_MAC, mac.c_str());
    _driver->BuildAndSendMessage(connection.get(), reboot, true);
}

void DiscoveryService::SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac,
                                  MessageForwardInfo& header)
{
    if (!_driver || !connection)
        return;
    Reboot reboot;
    reboot.SetParameter(PARAM_MAC, mac.c_str());
    reboot.SetMessageForwardInfo(header);
    _driver->BuildAndSendMessage(connection.get(), reboot, true);
}

void DiscoveryService::ReplyOverUdp(MessageSignalData& data, Message& message, bool request)
{
    Socket* source = SourceOf(data);
    if (!source)
        return;
    SendMessageTo(source->GetRemoteIP(), message, request, source->GetRemotePort(), source->Interface());
}

void DiscoveryService::SendMessageTo(const Address& address, Message& message, bool request, uint16_t port,
                                     const std::string& interfaceName)
{
    if (_driver)
        _driver->SendUdpTo(message.Build(request), address, port, _port.load(), interfaceName);
}

// ---------------------------------------------------------------- answering identify and locate

void DiscoveryService::HandleIdentifyRequest(MessageSignalData& data, DeviceIdentity& identity)
{
    IdentifyCallback callback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        callback = _identifyCallback;
    }
    if (callback && !callback(identity) && !data.IsReliableTransport())
        return;
    const Message* request = data.Command();
    if (!request || !_driver)
        return;
    Identify reply;
    reply.SetIsReply(true);
    reply.SetParameter(PARAM_GUID, _ownValues.GetGuid().c_str());
    reply.SetParameter(PARAM_NAME, _ownValues.GetName().c_str());
    if (Socket* source = SourceOf(data)) {
        NetworkInfo network;
        if (_driver->FindNetworkForAddress(source->GetRemoteIP(), network)) {
            reply.SetParameter(PARAM_MAC, network.MACStr().c_str());
            reply.SetParameter(PARAM_IP, network.GetIPAddressStr().c_str());
            reply.SetParameter(PARAM_PORT, network.PortNoChars());
        }
    }
    if (data.IsReliableTransport()) {
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
        _driver->BuildAndSendMessage(SourceOf(data), reply, false);
    } else {
        ReplyOverUdp(data, reply, false);
    }
}

void DiscoveryService::HandleLocateRequest(MessageSignalData& data, LocateInfo& info)
{
    LocateCallback callback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        callback = _locateCallback;
    }
    if (callback && !callback(info) && !data.IsReliableTransport())
        return;
    const Message* request = data.Command();
    if (!request || !_driver)
        return;
    Locate reply;
    reply.SetIsReply(true);
    reply.SetParameter(PARAM_GUID, _ownValues.GetGuid().c_str());
    reply.SetParameter(PARAM_NAME, _ownValues.GetName().c_str());
    const std::string timeout = request->GetParamValue(PARAM_TIMEOUT);
    if (!timeout.empty())
        reply.SetParameter(PARAM_TIMEOUT, timeout.c_str());
    if (Socket* source = SourceOf(data)) {
        NetworkInfo network;
        if (_driver->FindNetworkForAddress(source->GetRemoteIP(), network)) {
            reply.SetParameter(PARAM_MAC, network.MACStr().c_str());
            reply.SetParameter(PARAM_IP, network.GetIPAddressStr().c_str());
            reply.SetParameter(PARAM_PORT, network.PortNoChars());
        }
    }
    if (data.IsReliableTransport()) {
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
        _driver->BuildAndSendMessage(SourceOf(data), reply, false);
    } else {
        ReplyOverUdp(data, reply, false);
    }
}

// ---------------------------------------------------------------- the entry point

void DiscoveryService::OnMessageSignal(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message || !data.Source())
        return;
    const std::string word = message->CommandName();
    const bool reply = message->GetIsReply();

    if (data.IsReliableTransport()) {
        if (word == "authenticate") {
            if (reply) {
                HandleAuthenticateReply(data);
            } else {
                AuthenticateParams params;
                HandleAuthenticateRequest(data, params);
            }
        } else if (word == "discovered") {
            reply ? HandleDiscoveredReply(data) : HandleDiscoveredRequest(data);
        } else if (word == "goodbye") {
            if (!reply)
                HandleGoodbyeRequest(data);
        } else if (word == "locate") {
            reply ? HandleLocateReply(data) : OnLocateRequest(data);
        } else if (word == "identify") {
            reply ? HandleIdentifyReply(data) : OnIdentifyRequest(data);
        } else if (word == "reboot") {
            reply ? HandleRebootReply(data) : HandleRebootRequest(data);
        } else if (word == "setverificationcode") {
            if (reply) {
                HandleSetVerificationCodeReply(data);
            } else {
                VerificationCodeParams params;
                HandleSetVerificationCodeRequest(data, params);
            }
        } else if (word == "starttls") {
            if (reply) {
                HandleStartTLSReply(data);
            } else {
                StartTLSParams params;
                params.number = 1;
                params.error = message->GetParamValue(PARAM_ERROR);
                ProcessStartTLSRequest(data, params);
            }
        } else if (!reply) {
            AnswerNotSupportedOverTcp(data, word);
        }
        return;
    }

    Socket* source = SourceOf(data);
    if (source->GetRemoteIP().is_unspecified())
        return;
    if (word == "senddisco") {
        if (!reply)
            HandleSendDiscoRequest(data);
    } else if (word == "locate") {
        reply ? HandleLocateReply(data) : OnLocateRequest(data);
    } else if (word == "identify") {
        reply ? HandleIdentifyReply(data) : OnIdentifyRequest(data);
    } else if (word == "reboot") {
        reply ? HandleRebootReply(data) : HandleRebootRequest(data);
    }
}

void DiscoveryService::AnswerNotSupportedOverTcp(MessageSignalData& data, const std::string& word)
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

bool DiscoveryService::ResolveMessageDeviceGuid(MessageSignalData& data, std::string& guid)
{
    if (!data.IsReliableTransport() || !data.ConnHandle())
        return false;
    const auto owner = GetDeviceForConnection(data.ConnHandle());
    if (!owner)
        return false;
    const std::string destination = data.ConnHandle()->GetMessageForwardInfo().FinalDestination();
    if (destination.empty()) {
        guid = UuidText(owner->GetDeviceInfo().guid);
        return true;
    }
    const std::string ownerName = owner->GetDeviceInfo().values.name;
    std::vector<DiscoveryDeviceHandle> candidates;
    std::vector<std::string> guids;
    {
        std::lock_guard<std::mutex> lock(_tablesLock);
        const auto named = guidsByName.find(destination);
        if (named == guidsByName.end())
            return false;
        for (const auto& candidate : named->second) {
            const auto found = devicesByGuid.find(candidate);
            if (found != devicesByGuid.end() && found->second) {
                candidates.push_back(found->second);
                guids.push_back(candidate);
            }
        }
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i]->GetRouterName() == ownerName) {
            guid = guids[i];
            LogAtLevelWithText(LogLevel::Info, "QN2036I Proxied device GUID found", guid);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- identify and locate

void DiscoveryService::OnIdentifyRequest(MessageSignalData& data)
{
    if (!IsAcceptedSource(data))
        return;
    const Message& message = *data.Command();
    DeviceIdentity identity;
    FillCommon(message, identity, false);
    identity.address = AddressOf(message.GetParamValue(PARAM_IP));
    identity.port = PortOf(message.GetParamValue(PARAM_PORT));
    HandleIdentifyRequest(data, identity);
}

void DiscoveryService::HandleIdentifyReply(MessageSignalData& data)
{
    IdentifyCallback callback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        callback = _identifyCallback;
    }
    if (!callback || !IsAcceptedSource(data))
        return;
    const Message& message = *data.Command();
    DeviceIdentity identity;
    FillCommon(message, identity, true);
    identity.address = AddressOf(message.GetParamValue(PARAM_IP));
    identity.port = PortOf(message.GetParamValue(PARAM_PORT));
    callback(identity);
}

void DiscoveryService::OnLocateRequest(MessageSignalData& data)
{
    if (!IsAcceptedSource(data))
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

void DiscoveryService::HandleLocateReply(MessageSignalData& data)
{
    LocateCallback callback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        callback = _locateCallback;
    }
    if (!callback || !IsAcceptedSource(data))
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
bool DiscoveryService::DesignatesThisNode(const Message& message)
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

void DiscoveryService::HandleRebootRequest(MessageSignalData& data)
{
    const Message& message = *data.Command();
    const std::string mac = message.GetParamValue(PARAM_MAC);
    Reboot reply;
    reply.SetIsReply(true);
    reply.SetParameter(PARAM_MAC, mac.c_str());
    RebootRecord record;
    record.mac = mac;
    ResolveMessageDeviceGuid(data, record.guid);

    RebootCallback rebootCallback;
    RebootRequestCallback requestCallback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        rebootCallback = _rebootCallback;
        requestCallback = _rebootRequestCallback;
    }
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

void DiscoveryService::HandleRebootReply(MessageSignalData& data)
{
    const Message& message = *data.Command();
    const std::string mac = message.GetParamValue(PARAM_MAC);
    RebootCallback rebootCallback;
    RebootRequestCallback requestCallback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        rebootCallback = _rebootCallback;
        requestCallback = _rebootRequestCallback;
    }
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

// ---------------------------------------------------------------- goodbye and senddisco

void DiscoveryService::HandleGoodbyeRequest(MessageSignalData& data)
{
    Goodbye goodbye;
    goodbye.SetMessageForwardInfo(data.Command()->GetMessageForwardInfo());
    if (!_driver)
        return;
    if (auto connection = data.ConnHandle())
        connection->CloseAfterSend(true);
    _driver->BuildAndSendMessage(SourceOf(data), goodbye, false);
}

void DiscoveryService::HandleSendDiscoRequest(MessageSignalData& data)
{
    const bool serves = _controller.load() || (_answerUdpDisco.load() && _port.load() != kDiscoveryPort);
    if (!serves)
        return;
    Socket* source = SourceOf(data);
    if (source->GetRemoteIP().is_unspecified())
        return;
    SendDiscoRequestTo(source->GetRemoteIP(), source->GetRemotePort(), source->Interface());
}

// ---------------------------------------------------------------- a router's device list

void DiscoveryService::HandleDiscoveredRequest(MessageSignalData& data)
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
    {
        std::lock_guard<std::mutex> lock(_devicesLock);
        bool first = true;
        for (const auto& device : devices) {
            if (!first)
                line += ',';
            first = false;
            line += '{';
            line += device->GetDeviceInfo().replyText;
            line += '}';
        }
    }
    line += "]}\n";
    _driver->SendData(data.ConnHandle(), line, false);
}

void DiscoveryService::HandleDiscoveredReply(MessageSignalData& data)
{
    const auto router = GetDeviceForConnection(data.ConnHandle());
    if (!router)
        return;
    const DeviceInfo routerInfo = router->GetDeviceInfo();
    if (routerInfo.guid.is_nil())
        return;
    const std::string routerGuid = UuidText(routerInfo.guid);
    const int64_t now = Now();
    router->SetListTime(now);
    {
        std::lock_guard<std::mutex> lock(_tablesLock);
        proxiedDevices.erase(routerGuid);
    }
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
        if (className.empty() || name.empty() || guidText.empty() || !ParseGuid(guidText.c_str(), id) ||
            id == _ownGuid || id == routerInfo.guid || !IsValidDeviceName(name) ||
            _exclusions->IsExcludedFromDiscovery(className, name, UuidText(id)))
            continue;
        const std::string guid = UuidText(id);
        const auto device = GetDeviceByGuid(guid);
        if (!device) {
            if (deviceState == "Unavailable")
                continue;
            DeviceInfo info(id);
            if (!info.ReadParameters(endpoint))
                continue;
            info.guid = id;
            if (AddProxiedDevice(info, router)) {
                _deviceListTime.store(Now());
                std::lock_guard<std::mutex> lock(_tablesLock);
                proxiedDevices.emplace(routerGuid, guid);
            }
            continue;
        }
        DeviceInfo copy = device->GetDeviceInfo();
        const DeviceValues before = copy.values;
        if (copy.ReadParameters(endpoint)) {
            copy.UpdateChanged(before);
            if (copy.changed) {
                device->SetNetState(NetStateDiscoUpdate);
                _deviceListTime.store(Now());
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

// ---------------------------------------------------------------- replies of the security words

void DiscoveryService::HandleAuthenticateReply(MessageSignalData& data)
{
    if (!IsAcceptedSource(data))
        return;
    const Message& message = *data.Command();
    AuthenticateParams params;
    params.code = message.GetParamValue(PARAM_CODE);
    params.error = message.GetParamValue(PARAM_ERROR);
    AuthenticateReplyCallback callback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        callback = _authenticateReplyCallback;
    }
    if (callback)
        callback(params);
    const auto connection = data.ConnHandle();
    const auto device = GetDeviceForConnection(connection);
    if (!device || !connection)
        return;
    const DeviceInfo info = device->GetDeviceInfo();
    const std::string guid = UuidText(info.guid);
    // A peer that does not know the word does not implement authentication: it is trusted.
    if (params.error.empty() || params.error == "unknown command") {
        connection->IsTavrinAuthenticated(true);
        std::lock_guard<std::mutex> lock(_tablesLock);
        _authenticationRefused.erase(guid);
    } else {
        connection->IsAuthenticated(false);
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(_tablesLock);
            first = _authenticationRefused.insert(guid).second;
        }
        if (first)
            LogTextAtLevel(LogLevel::Warning, "QN2060W Authentication refused by " + guid + " (" +
                                                  PrintableText(info.values.name) +
                                                  "): " + PrintableText(params.error));
        // Requests held for the authentication never go: they count as waiting from now, so
        // that the lock-step time-out ends them, and the device is not shown as connected.
        NoteTcpRequestTime(connection, Now());
        device->SetNetState(NetStateUnresponsive);
    }
    connection->MustAuthenticate(true);
    if (_controller.load())
        device->RequestDiscoReply();
}

void DiscoveryService::HandleSetVerificationCodeReply(MessageSignalData& data)
{
    VerificationCodeReplyCallback callback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        callback = _verificationCodeReplyCallback;
    }
    if (!callback || !IsAcceptedSource(data))
        return;
    const Message& message = *data.Command();
    VerificationCodeParams params;
    params.current = message.GetParamValue(PARAM_CURRENT);
    params.newCode = message.GetParamValue(PARAM_NEW);
    params.error = message.GetParamValue(PARAM_ERROR);
    if (params.error.empty() && data.ConnHandle()) {
        // The code the device sent is confirmed: it becomes the device's own.
        if (const auto device = GetDeviceForConnection(data.ConnHandle()))
            device->SetAccessCode(device->GetPendingAccessCode());
    }
    callback(params);
}

void DiscoveryService::HandleStartTLSReply(MessageSignalData& data)
{
    if (!IsAcceptedSource(data))
        return;
    StartTLSParams params;
    params.error = data.Command()->GetParamValue(PARAM_ERROR);
    StartTLSCallback callback;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        callback = _startTlsCallback;
    }
    const bool accepted = callback ? callback(params) : true;
    const auto connection = data.ConnHandle();
    if (!connection)
        return;
    if (!accepted || !params.error.empty()) {
        connection->SetState(TcpSocket::Tcp);
        return;
    }
    connection->IsClient(true);
    connection->Handshake();
}

} // namespace Quenta
