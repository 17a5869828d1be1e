// The disco exchange: building and sending requests, answering them, reading port values.

#include "discovery/disco_messages.h"
#include "discovery/discovery_service.h"
#include "messages/discovery_messages.h"
#include "transport/socket.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"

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
} // namespace

std::string DiscoveryService::BuildDiscoRequest(MessageForwardInfo& header) const
{
    Json::Value params(Json::arrayValue);
    for (Param parameter : Disco::RequestParameterNames()) {
        const char* wire = ParamWireName(parameter);
        if (wire && *wire)
            params.append(wire);
    }
    Json::Value body(Json::objectValue);
    body["params"] = params;
    const uint16_t port = _port.load();
    if (port != kDiscoveryPort)
        body["replyport"] = Json::Value(static_cast<Json::UInt>(port));
    std::ostringstream out;
    header.PutMessageForwardHeader(out);
    out << "disco " << CompactJson(body) << '\n';
    return out.str();
}

std::string DiscoveryService::BuildDiscoRequest() const
{
    MessageForwardInfo header;
    return BuildDiscoRequest(header);
}

void DiscoveryService::SendDiscoRequest(uint16_t port)
{
    if (_driver)
        _driver->SendUdpToAll(BuildDiscoRequest(), port);
}

void DiscoveryService::SendDiscoRequestOn(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header)
{
    if (!connection)
        return;
    const std::string line = BuildDiscoRequest(header);
    if (_driver)
        _driver->SendData(connection, line, true);
    else
        connection->SendData(line, true);
}

void DiscoveryService::SendDiscoRequestTo(const Address& address, uint16_t port, const std::string& interfaceName)
{
    if (!address.is_unspecified()) {
        const int64_t now = Now();
        std::lock_guard<std::mutex> lock(_tablesLock);
        if (_askedAddresses.size() >= kMaxAskedAddresses && _askedAddresses.count(address) == 0) {
            auto oldest = _askedAddresses.begin();
            for (auto it = _askedAddresses.begin(); it != _askedAddresses.end(); ++it)
                if (it->second < oldest->second)
                    oldest = it;
            _askedAddresses.erase(oldest);
        }
        _askedAddresses[address] = now;
    }
    if (_driver)
        _driver->SendUdpTo(BuildDiscoRequest(), address, port, _port.load(), interfaceName);
}

void DiscoveryService::SendDiscoRequestsTo(const std::vector<std::pair<Address, uint16_t>>& targets,
                                           const std::string& interfaceName)
{
    if (_stopped.load() || !_driver)
        return;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(_directedLock);
        for (const auto& [address, port] : targets) {
            if (_directedQueue.size() >= kMaxDirectedPending)
                break;
            DirectedTarget target{address, port, interfaceName};
            if (_directedQueued.insert(target).second)
                _directedQueue.push_back(std::move(target));
        }
        start = !_directedRunning && !_directedQueue.empty();
        if (start)
            _directedRunning = true;
    }
    if (start)
        SendDirectedBatch();
}

std::size_t DiscoveryService::DirectedPending() const
{
    std::lock_guard<std::mutex> lock(_directedLock);
    return _directedQueue.size();
}

void DiscoveryService::SendDirectedBatch()
{
    boost::asio::io_context* io = _driver ? _driver->GetIoContext() : nullptr;
    std::vector<DirectedTarget> batch;
    {
        std::lock_guard<std::mutex> lock(_directedLock);
        if (_stopped.load() || !io) {
            _directedQueue.clear();
            _directedQueued.clear();
            _directedRunning = false;
            return;
        }
        while (batch.size() < kDirectedBatch && !_directedQueue.empty()) {
            _directedQueued.erase(_directedQueue.front());
            batch.push_back(std::move(_directedQueue.front()));
            _directedQueue.pop_front();
        }
    }
    for (const auto& [address, port, network] : batch)
        SendDiscoRequestTo(address, port, network);
    std::lock_guard<std::mutex> lock(_directedLock);
    if (_directedQueue.empty()) {
        _directedRunning = false;
        return;
    }
    if (!_directedTimer)
        _directedTimer = std::make_unique<boost::asio::steady_timer>(*io);
    _directedTimer->expires_after(std::chrono::milliseconds(kDirectedSpacingMs));
    _directedTimer->async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (error) {
            std::lock_guard<std::mutex> lock(self->_directedLock);
            self->_directedRunning = false;
            return;
        }
        self->SendDirectedBatch();
    });
}

void DiscoveryService::SendSendDisco()
{
    if (_stopped.load() || !_driver)
        return;
    SendDiscoMsg message;
    const std::string line = message.Build(true);
    _driver->SendUdpToAll(line, kDiscoveryPort);
    const auto [target, port] = GetSendDiscoTarget();
    if (!target.is_unspecified())
        _driver->SendFrame(line, target, port, _port.load());
}

void DiscoveryService::SendSendDiscoTo(const Address& address, uint16_t port)
{
    if (_stopped.load() || !_driver || GetSendDiscoTarget().first.is_unspecified())
        return;
    SendDiscoMsg message;
    _driver->SendFrame(message.Build(true), address, port, _port.load());
}

void DiscoveryService::HandleDiscoRequest(Packet& packet)
{
    if (_stopped.load() || (!packet.overTcp && !_answerUdpDisco.load()))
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
    uint16_t replyPort = kDiscoveryPort;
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
    if (_controller.load() && replyPort != kDiscoveryPort)
        SendDiscoRequestTo(requester, replyPort, interfaceName);
    _driver->SendUdpTo(line, requester, replyPort, _port.load(), interfaceName);
}

bool DiscoveryService::ParsePortValue(const Json::Value& value, uint16_t& port, std::string& error)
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
