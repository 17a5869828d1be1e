#include "discovery/disco_exchange.h"

#include "discovery/connection_security.h"
#include "discovery/device_registry.h"
#include "discovery/disco_messages.h"
#include "discovery/disco_reply_values.h"
#include "discovery/discovery_driver.h"
#include "discovery/discovery_service.h"
#include "discovery/discovery_settings.h"
#include "discovery/discovery_words.h"
#include "discovery/message_source.h"
#include "messages/discovery_messages.h"
#include "messages/message_map.h"
#include "transport/networkruleexclusionhandler.h"
#include "transport/socket.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"
#include "util/printable_text.h"
#include "util/uuid_text.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Quenta {

namespace {
std::string FormatF(double value)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}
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

} // namespace

DiscoExchange::DiscoExchange(IDiscoveryDriver* driver, const DiscoverySettings& settings, DeviceRegistry& registry,
                             DiscoveryWords& words, ConnectionSecurity& security,
                             const NetworkRuleExclusionHandler& exclusions, const DiscoReplyValues& ownValues,
                             const boost::uuids::uuid& ownGuid)
    : _driver(driver),
      _settings(settings),
      _registry(registry),
      _words(words),
      _security(security),
      _exclusions(exclusions),
      _ownValues(ownValues),
      _ownGuid(ownGuid),
      _directed(driver, settings, [this](const Address& address, uint16_t port, const std::string& network) {
          SendDiscoRequestTo(address, port, network);
      })
{
    SetLogModuleName("DISC");
}

std::string DiscoExchange::BuildDiscoRequest(MessageForwardInfo& header) const
{
    Json::Value params(Json::arrayValue);
    for (Param parameter : Disco::RequestParameterNames()) {
        const char* wire = ParamWireName(parameter);
        if (wire && *wire)
            params.append(wire);
    }
    Json::Value body(Json::objectValue);
    body["params"] = params;
    const uint16_t port = _settings.port.load();
    if (port != DiscoverySettings::kDiscoveryPort)
        body["replyport"] = Json::Value(static_cast<Json::UInt>(port));
    std::ostringstream out;
    header.PutMessageForwardHeader(out);
    out << "disco " << CompactJson(body) << '\n';
    return out.str();
}

std::string DiscoExchange::BuildDiscoRequest() const
{
    MessageForwardInfo header;
    return BuildDiscoRequest(header);
}

void DiscoExchange::SendDiscoRequest(uint16_t port)
{
    if (_driver)
        _driver->SendUdpToAll(BuildDiscoRequest(), port);
}

void DiscoExchange::SendDiscoRequestOn(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header)
{
    if (!connection)
        return;
    const std::string line = BuildDiscoRequest(header);
    if (_driver)
        _driver->SendData(connection, line, true);
    else
        connection->SendData(line, true);
}

void DiscoExchange::SendDiscoRequestTo(const Address& address, uint16_t port, const std::string& interfaceName)
{
    if (!address.is_unspecified()) {
        _registry.NoteAskedAddress(address, _settings.Now());
    }
    if (_driver)
        _driver->SendUdpTo(BuildDiscoRequest(), address, port, _settings.port.load(), interfaceName);
}

void DiscoExchange::SendDiscoRequestsTo(const std::vector<std::pair<Address, uint16_t>>& targets,
                                        const std::string& interfaceName, std::weak_ptr<void> owner)
{
    if (_settings.stopped.load() || !_driver)
        return;
    _directed.Enqueue(targets, interfaceName, std::move(owner));
}

void DiscoExchange::SendSendDisco()
{
    if (_settings.stopped.load() || !_driver)
        return;
    SendDiscoMsg message;
    const std::string line = message.Build(true);
    _driver->SendUdpToAll(line, DiscoverySettings::kDiscoveryPort);
    const auto [target, port] = _settings.GetSendDiscoTarget();
    if (!target.is_unspecified())
        _driver->SendFrame(line, target, port, _settings.port.load());
}

void DiscoExchange::SendSendDiscoTo(const Address& address, uint16_t port)
{
    if (_settings.stopped.load() || !_driver || _settings.GetSendDiscoTarget().first.is_unspecified())
        return;
    SendDiscoMsg message;
    _driver->SendFrame(message.Build(true), address, port, _settings.port.load());
}

void DiscoExchange::HandleDiscoRequest(Packet& packet)
{
    if (_settings.stopped.load() || (!packet.overTcp && !_settings.answerUdpDisco.load()))
        return;
    if (!_driver) {
        LogAtLevel(LogLevel::Error, "QN2039I No driver found");
        return;
    }
    if (!packet.source) {
        LogAtLevel(LogLevel::Error, "QN2040E No socket found");
        return;
    }
    const Address requester = packet.source->GetRemoteIP();
    std::string interfaceName = packet.source->Interface();
    uint16_t replyPort = DiscoverySettings::kDiscoveryPort;
    const Json::Value& root = packet.line.GetRoot();

    if (!packet.overTcp) {
        const std::string network = _driver->FindNetworkNameForAddress(requester);
        if (!network.empty())
            interfaceName = network;
        std::set<std::pair<std::string, uint16_t>> listeners;
        _driver->GetNetworkEndpoints(interfaceName, listeners);
        if (listeners.empty()) {
            LogAtLevelWithText(LogLevel::Debug, "QN2041I No listener on interface", interfaceName);
            return;
        }
        if (root.isObject() && root.isMember("replyport")) {
            std::string error;
            if (!ParsePortValue(root["replyport"], replyPort, error)) {
                LogAtLevelWithText(LogLevel::Warning, "QN2042E Reply port error", error);
                return;
            }
        }
        if (_driver->IsOwnEndpoint(requester, replyPort))
            return; // our own request, heard back
    }

    Json::Value reply(Json::objectValue);
    if (root.isObject() && root["params"].isArray()) {
        for (const Json::Value& element : root["params"]) {
            if (!element.isString())
                continue;
            const std::string name = element.asString();
            const auto found = WireNameToParam().find(name);
            if (found == WireNameToParam().end())
                continue;
            Json::Value value;
            if (_ownValues.GetValue(interfaceName, found->second, value))
                reply[name] = value;
        }
    }

    std::ostringstream out;
    MessageForwardInfo header = packet.line;
    if (packet.overTcp)
        header.PutMessageForwardHeader(out);
    out << "@disco";
    if (root.isObject())
        out << ' ' << CompactJson(reply);
    out << '\n';
    const std::string line = out.str();

    if (packet.overTcp) {
        _driver->SendData(packet.connection, line, false);
        _driver->RecordReply(packet.connection, packet.line.GetIdHash(), line);
        return;
    }
    if (_settings.controller.load() && replyPort != DiscoverySettings::kDiscoveryPort)
        SendDiscoRequestTo(requester, replyPort, interfaceName);
    _driver->SendUdpTo(line, requester, replyPort, _settings.port.load(), interfaceName);
}

void DiscoExchange::HandleSendDiscoRequest(MessageSignalData& data)
{
    if (!_settings.ServesDisco())
        return;
    auto* source = static_cast<Socket*>(data.Source());
    if (source->GetRemoteIP().is_unspecified())
        return;
    SendDiscoRequestTo(source->GetRemoteIP(), source->GetRemotePort(), source->Interface());
}

void DiscoExchange::SendListDiscovered(const std::shared_ptr<TcpSocket>& connection)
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

// ---------------------------------------------------------------- disco replies

void DiscoExchange::HandleDiscoReply(Packet& packet)
{
    if (_settings.stopped.load())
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
        _words.SendGoodbye(packet.connection, DiscoveryService::KeepAliveError, header);
        return;
    }

    const Json::Value& guidValue = params["guid"];
    if (!guidValue.isString()) {
        LogAtLevelWithText(LogLevel::Detail, "QN2012I No GUID in disco reply from", from);
        return;
    }
    boost::uuids::uuid id{};
    if (!DeviceRegistry::ParseGuid(guidValue.asCString(), id)) {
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
    if (packet.overTcp && packet.connection && packet.line.IsEmpty() &&
        !_security.CertificateNamesGuid(packet.connection, id)) {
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
    if (!DeviceRegistry::IsValidDeviceName(name)) {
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
    if (_exclusions.IsExcludedFromDiscovery(className, name, guid)) {
        LogAtLevelWithText(LogLevel::Detail, "QN2020I Disco exclusion found for", identity);
        if (auto filed = _registry.ByEndpoint(sender, senderPort))
            _registry.Remove(filed);
        return;
    }
    LogAtLevelWithText(LogLevel::Detail, "QN2021I No disco exclusion found for", identity);

    DiscoveryDeviceHandle device = _registry.ByGuid(guid);
    if (!device)
        device = _registry.ByEndpoint(sender, senderPort);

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
            device = _registry.AddDiscovered(info, &endpoint);
            if (!device)
                return;
            device->SetRegisteredAsDiscovered(true);
        } else {
            if (auto owner = _registry.ForConnection(packet.connection)) {
                const std::string ownerGuid = UuidText(owner->GetDeviceInfo().guid);
                LogTextAtLevel(LogLevel::Warning, "QN2023W GUID (" + guid + ")" + " from device (" + name + ")" +
                                                      " at " + from + " is unmatched and should be (" + ownerGuid +
                                                      ")");
                if (packet.connection)
                    packet.connection->CloseAfterSend(true);
                MessageForwardInfo header = owner->GetMessageForwardInfo();
                _words.SendGoodbye(packet.connection, DiscoveryService::GuidChanged, header);
                return;
            }
            if (!packet.line.IsEmpty())
                return; // forwarded by a router: its devices come with the router's list
            device = _registry.ByEndpoint(endpoint.address, endpoint.port);
            if (!device) {
                LogAtLevelWithText(LogLevel::Info, "QN2024I Adding the already connected end point", name);
                device = _registry.AddConnected(info, packet.connection, &endpoint);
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
                device->SetDeviceListTimeSeen(_settings.Now());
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
        _registry.FileReply(guid, device, known, known.guid == id, name, className,
                            packet.overTcp ? packet.connection : nullptr);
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

    const int64_t now = _settings.Now();
    _registry.TouchListTime(now);
    const std::size_t pairs = _registry.RecordReplyTime(guid, now, packet.overTcp);
    if (!packet.overTcp)
        return;
    LogAtLevelWithText(LogLevel::Detail, "QN2028I _tcpDiscoReplyTimeGUIDSet size", std::to_string(pairs));
    const DeviceInfo info = device->GetDeviceInfo();
    const std::string& mode = info.values.mode;
    if (!mode.empty() && mode != "device" && !(mode == "controller" && device->GetRegisteredAsDiscovered()) &&
        !_exclusions.IsExcludedFromListRequest(className, name, guid)) {
        device->SetListTime(static_cast<int64_t>(info.values.devicelisttime));
        SendListDiscovered(packet.connection);
    }
}

bool DiscoExchange::ParseReplyEndpoint(Packet& packet, Endpoint& endpoint, std::string& error)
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
        if (!ParseAddressText(ip, true, true, address)) {
            error = "Invalid IP address";
            return false;
        }
    } else if (!ipv4.empty()) {
        if (!ParseAddressText(ipv4, true, false, address)) {
            error = "Invalid IPv4 address";
            return false;
        }
    } else if (!ipv6.empty()) {
        if (!ParseAddressText(ipv6, false, true, address)) {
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

bool DiscoExchange::ParsePortValue(const Json::Value& value, uint16_t& port, std::string& error)
{
    double number = 0;
    if (value.isNumeric()) {
        number = value.asDouble();
    } else if (value.isString()) {
        const std::string text = value.asString();
        const char* begin = text.c_str();
        char* end = nullptr;
        errno = 0;
        number = std::strtod(begin, &end);
        if (end == begin) {
            error = "Invalid port value " + text;
            return false;
        }
        if (errno == ERANGE) {
            error = "Port value out of range " + text;
            return false;
        }
    } else {
        error = "Invalid port value: " + CompactJson(value);
        return false;
    }
    if (std::isnan(number) || (std::isfinite(number) && number != std::trunc(number))) {
        error = "Non-integral port value: " + FormatF(number);
        return false;
    }
    if (number < 1 || number > 65535) {
        error = "Port value out of range: " + FormatF(number);
        return false;
    }
    port = static_cast<uint16_t>(number);
    return true;
}

} // namespace Quenta
