#pragma once
// Test support for the discovery service: recording stand-ins for the driver and the device
// objects (which the service reaches through narrow interfaces), a JSON storage tree with the
// node's own values, and real loopback sockets routed to the service as the driver routes them.

#include "discovery/discovery_service.h"
#include "log_capture.h"
#include "messages/message_factory.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"
#include "transport/interfaceaddress.h"
#include "transport/networkinfo.h"
#include "transport/tcpsocket.h"
#include "transport/udpsocket.h"
#include "transport_fixture.h"
#include "util/json_text.h"
#include "util/uuid_text.h"

#include <boost/asio.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace DiscoveryTest {

namespace asio = boost::asio;
using Address = boost::asio::ip::address;
using Quenta::DeviceNetState;
using namespace std::chrono_literals;

inline Address Ip(const char* text)
{
    return asio::ip::make_address(text);
}

// A device object as the registry sees it: a description record, a state with the device's
// transition rules, and a record of every call the service made. Any thread.
class RecordingDeviceImpl : public Quenta::IDiscoveryDevice {
public:
    explicit RecordingDeviceImpl(const Quenta::DeviceInfo& description) : info(description) {}

    Quenta::DeviceInfo GetDeviceInfo() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return info;
    }
    bool ReadDiscoReply(const Quenta::MessageForwardInfo& reply) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return info.ReadDiscoReply(reply);
    }
    Quenta::MessageForwardInfo GetMessageForwardInfo() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return header;
    }
    void SetStateCallback(Quenta::DeviceStateCallback callback) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        stateCallback = std::move(callback);
    }
    DeviceNetState GetNetState() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return state;
    }
    // The device's rules: 2 and 4 are only reported; the others only along allowed transitions.
    void SetNetState(DeviceNetState next) override
    {
        Quenta::DeviceStateCallback callback;
        DeviceNetState previous;
        {
            std::lock_guard<std::mutex> lock(mutex);
            previous = state;
            if (requested.empty())
                endpointsAtFirstState = endpoints.size();
            requested.push_back(next);
            if (next == state)
                return;
            if (next != Quenta::NetStateDiscoUpdate && next != Quenta::NetStateDescriptorWanted) {
                if (!Allowed(state, next))
                    return;
                state = next;
            }
            callback = stateCallback;
        }
        if (callback)
            callback(next, previous);
    }
    void AddEndpoint(const Quenta::Endpoint& endpoint) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& known : endpoints)
            if (known == endpoint)
                return;
        endpoints.push_back(endpoint);
    }
    // As the device handle: both call back into the registry (the want set).
    void Connect(bool force) override
    {
        Note(force ? "Connect(force)" : "Connect");
        CallBack(true);
    }
    void Disconnect(bool backToNew) override
    {
        Note(backToNew ? "Disconnect(new)" : "Disconnect");
        CallBack(false);
    }
    void Close() override { Note("Close"); }
    void Finalize() override
    {
        Note("Finalize");
        std::lock_guard<std::mutex> lock(mutex);
        stateCallback = nullptr;
    }
    bool IsPrimaryConnected() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return primaryConnected;
    }
    bool HasSocketSet() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return primary != nullptr;
    }
    std::shared_ptr<Quenta::TcpSocket> GetConnectedSocket() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return primaryConnected ? primary : nullptr;
    }
    std::shared_ptr<Quenta::TcpSocket> GetPrimarySocket() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return primary;
    }
    std::shared_ptr<Quenta::TcpSocket> GetSecondarySocket() const override { return nullptr; }
    bool HasSecondary() const override { return false; }
    void AdoptSocket(std::shared_ptr<Quenta::TcpSocket> connection) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        primary = std::move(connection);
        primaryConnected = primary != nullptr;
    }
    bool GetWantsConnections() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return wantsConnections;
    }
    void SetWantsConnections(bool on) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        wantsConnections = on;
    }
    void SetEncryptedAtRegistration(bool) override {}
    void SetAuthenticated(bool) override {}
    void SetRegisteredAsDiscovered(bool on) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        discovered = on;
    }
    bool GetRegisteredAsDiscovered() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return discovered;
    }
    void SetLastSeen(int64_t) override {}
    void SetDeviceListTimeSeen(int64_t seconds) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        listTimeSeen = seconds;
    }
    void SetListTime(int64_t) override {}
    void SetRouter(Quenta::DiscoveryDeviceHandle device) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        router = device && device->GetDeviceInfo().values.mode == "router" ? device : nullptr;
    }
    std::string GetRouterName() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return router ? router->GetDeviceInfo().values.name : std::string();
    }
    void RequestDiscoReply() override { Note("RequestDiscoReply"); }
    std::string GetAccessCode() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return accessCode;
    }
    void SetAccessCode(const std::string& code) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        accessCode = code;
    }
    std::string GetPendingAccessCode() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pendingAccessCode;
    }

    bool IsConnected() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return primaryConnected || secondaryConnected;
    }
    bool GetIsRunningScript() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return runningScript;
    }
    bool HasHandle(const Quenta::TcpSocket* connection) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return connection && primary.get() == connection;
    }
    void OnSocketClosed(const std::shared_ptr<Quenta::TcpSocket>& connection) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("OnSocketClosed");
        if (connection && connection == primary)
            primaryConnected = false;
    }
    // As the device handle: a link being set up, or an unresponsive device, is connected again.
    void OnLinkAnswered(const std::shared_ptr<Quenta::TcpSocket>&) override
    {
        Note("OnLinkAnswered");
        const DeviceNetState now = GetNetState();
        if (now == Quenta::NetStateConnecting || now == Quenta::NetStateUnresponsive)
            SetNetState(Quenta::NetStateConnected);
    }
    void SetDisconnectTime(int64_t ticks) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        disconnectTime = ticks;
    }
    bool HostHoldsDescriptor() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return hostHoldsDescriptor;
    }
    void SendKeepAliveOrAuthenticate(const std::string& code, const std::shared_ptr<Quenta::TcpSocket>&) override
    {
        Note("KeepAlive " + code);
    }
    int Count(const std::string& call) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::vector<Quenta::Endpoint> Endpoints() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return endpoints;
    }
    // How many endpoints the device knew when the registry first set its state (it is then
    // in the tables and its listeners are being told).
    std::size_t EndpointsAtFirstState() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return endpointsAtFirstState;
    }
    std::string Guid() const { return Quenta::UuidText(GetDeviceInfo().guid); }
    std::vector<DeviceNetState> Requested() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requested;
    }

    static bool Allowed(DeviceNetState from, DeviceNetState to)
    {
        using namespace Quenta;
        static const std::map<DeviceNetState, std::set<DeviceNetState>> rules = {
            {NetStateNone, {NetStateNew, NetStateConnected, NetStateConnecting}},
            {NetStateNew, {NetStateConnected, NetStateDisconnected, NetStateLost, NetStateConnecting}},
            {NetStateConnected, {NetStateNew, NetStateDisconnected, NetStateUnresponsive}},
            {NetStateDisconnected, {NetStateNew, NetStateConnected, NetStateLost, NetStateConnecting}},
            {NetStateUnresponsive, {NetStateConnected, NetStateDisconnected}},
            {NetStateConnecting, {NetStateNew, NetStateConnected, NetStateDisconnected, NetStateLost}},
        };
        const auto found = rules.find(from);
        return found != rules.end() && found->second.count(to) > 0;
    }

    mutable std::mutex mutex;
    Quenta::DeviceInfo info;
    Quenta::MessageForwardInfo header;
    Quenta::DeviceStateCallback stateCallback;
    DeviceNetState state = Quenta::NetStateNone;
    std::vector<DeviceNetState> requested;
    std::vector<Quenta::Endpoint> endpoints;
    std::size_t endpointsAtFirstState = 0;
    std::vector<std::string> calls;
    std::shared_ptr<Quenta::TcpSocket> primary;
    bool primaryConnected = false;
    bool wantsConnections = false;
    bool discovered = false;
    int64_t listTimeSeen = 0;
    Quenta::DiscoveryDeviceHandle router;
    std::string accessCode;
    std::string pendingAccessCode;
    bool secondaryConnected = false;
    bool runningScript = false;
    bool hostHoldsDescriptor = false;
    int64_t disconnectTime = 0;
    // Called, outside the device's lock, by Connect (true) and Disconnect (false).
    std::function<void(bool connect)> onConnectCall;

private:
    void CallBack(bool connect)
    {
        std::function<void(bool)> call;
        {
            std::lock_guard<std::mutex> lock(mutex);
            call = onConnectCall;
        }
        if (call)
            call(connect);
    }
    void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
};

// One network of the host as the driver knows it.
struct HostNetwork {
    std::string name;
    Address address;
    Address mask;
    uint16_t port = 0; // the TCP listener on it; 0 for none
    std::string mac;
};

// One line the service handed to the driver.
struct SentLine {
    std::string way; // "all", "to", "frame", "data", "ifconnected", "device", "message", "sender", "record"
    std::string line;
    Address address;
    uint16_t port = 0;
    std::string interfaceName;
    bool request = false;
    Quenta::Socket* socket = nullptr;
};

// The driver as the discovery service sees it: the host's networks and listeners are set by the
// test; every send is recorded, and TCP lines go out on their real connection, UDP answers on the
// test's discovery socket. Posted work waits until the test runs it. Any thread.
class RecordingQuentaDriver : public Quenta::IDiscoveryDriver {
public:
    std::string GetLibraryVersion() override { return "1.16.1.26"; }
    void UpdateDeviceName() override { Note("UpdateDeviceName"); }
    Quenta::DiscoveryDeviceHandle CreateDevice(const Quenta::DeviceInfo& info) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failCreate)
            return nullptr;
        auto device = std::make_shared<RecordingDeviceImpl>(info);
        created.push_back(device);
        return device;
    }
    Quenta::IDeviceStateService* GetDeviceStateService() override { return deviceState; }
    void Post(std::function<void()> work) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        posted.push_back(std::move(work));
    }
    // Runs what was posted, in order, on the calling thread.
    std::size_t RunPosted()
    {
        std::size_t count = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (posted.empty())
                    return count;
                work = std::move(posted.front());
                posted.pop_front();
            }
            work();
            ++count;
        }
    }

    void SendUdpToAll(const std::string& line, uint16_t port) override
    {
        Record({"all", line, Address(), port, "", true, nullptr});
    }
    void SendUdpTo(const std::string& line, const Address& address, uint16_t port, uint16_t,
                   const std::string& interfaceName) override
    {
        Record({"to", line, address, port, interfaceName, false, nullptr});
        // As the driver: only into a network of the host that has a listener.
        HostNetwork network;
        if (!NetworkFor(address, network) || network.port == 0)
            return;
        if (auto socket = udp.lock())
            socket->SendDataTo(line, address, port);
    }
    void SendFrame(const std::string& line, const Address& address, uint16_t port, uint16_t) override
    {
        Record({"frame", line, address, port, "", true, nullptr});
    }
    void SendData(const std::shared_ptr<Quenta::TcpSocket>& connection, const std::string& line, bool request) override
    {
        Record({"data", line, Address(), 0, "", request, connection.get()});
        if (connection)
            connection->SendData(line, request);
    }
    void SendIfConnected(const std::shared_ptr<Quenta::TcpSocket>& connection, const std::string& line,
                         bool request) override
    {
        if (!connection || !connection->SocketIsConnected())
            return;
        Record({"ifconnected", line, Address(), 0, "", request, connection.get()});
        connection->SendData(line, request);
    }
    void SendToDevice(Quenta::Socket* source, const std::string& line, bool request) override
    {
        Record({"device", line, Address(), 0, "", request, source});
        if (auto* connection = dynamic_cast<Quenta::TcpSocket*>(source))
            connection->SendData(line, request);
    }
    void RecordReply(const std::shared_ptr<Quenta::TcpSocket>& connection, const std::string& prefix,
                     const std::string& line) override
    {
        Record({"record", line, Address(), 0, prefix, false, connection.get()});
    }
    void BuildAndSendMessage(Quenta::Socket* socket, Quenta::Message& message, bool request) override
    {
        const std::string line = message.Build(request);
        Record({"message", line, Address(), 0, "", request, socket});
        if (auto* connection = dynamic_cast<Quenta::TcpSocket*>(socket))
            connection->SendData(line, request);
    }
    void BuildAndSendMessageDelayed(Quenta::Socket* socket, Quenta::Message& message, bool request) override
    {
        BuildAndSendMessage(socket, message, request);
    }
    void BuildAndSendToSender(Quenta::Socket* socket, Quenta::Message& message, bool request) override
    {
        const std::string line = message.Build(request);
        Record({"sender", line, Address(), 0, "", request, socket});
        if (auto* connection = dynamic_cast<Quenta::TcpSocket*>(socket))
            connection->SendData(line, request);
        else if (auto* datagrams = dynamic_cast<Quenta::UdpSocket*>(socket))
            datagrams->SendDataTo(line, datagrams->GetRemoteIP(), datagrams->GetRemotePort());
    }
    Quenta::ObserverSignal<Quenta::ConnectionResult>& ConnectionResultSignal() override { return connectionResults; }
    bool IsOwnEndpoint(const Address& address, unsigned short port) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ownEndpoints.count({address, port}) > 0;
    }
    bool IsLocalMacAddress(const std::string& mac) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& network : networks)
            if (network.mac == mac)
                return true;
        return false;
    }
    void OnStorageValueChanged(const std::string&, const std::string&) override {}
    void RunOnIoThread(std::function<void()> work) override { work(); }

    std::string FindNetworkNameForAddress(const Address& address) override
    {
        HostNetwork network;
        return NetworkFor(address, network) ? network.name : std::string();
    }
    void GetNetworkEndpoints(const std::string& interfaceName,
                             std::set<std::pair<std::string, uint16_t>>& endpoints) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& network : networks)
            if (network.name == interfaceName && network.port != 0)
                endpoints.emplace(network.address.to_string(), network.port);
    }
    bool FindNetworkForAddress(const Address& address, Quenta::NetworkInfo& info) override
    {
        HostNetwork network;
        if (!NetworkFor(address, network))
            return false;
        info.SetIPAddress(network.address);
        info.SetPortNo(network.port);
        info.SetMACAddress(network.mac);
        info.SetName(network.name);
        return true;
    }
    void GetInterfaces(std::vector<Quenta::InterfaceAddress>& rows, std::string& hostName) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& network : networks) {
            Quenta::InterfaceAddress row;
            row.name = network.name;
            row.mac = network.mac;
            (network.address.is_v4() ? row.ipv4 : row.ipv6) = network.address.to_string();
            rows.push_back(row);
        }
        hostName = "qlink-test";
    }
    void RemoveInterface(const std::string& mac) override { Note("RemoveInterface " + mac); }
    bool ReadConfigFlag() override { return lazy.load(); }
    boost::asio::io_context* GetIoContext() override { return ioContext; }
    void RefreshInterfaces() override { Note("RefreshInterfaces"); }
    void ForgetClosedConnection(const std::shared_ptr<Quenta::TcpSocket>& connection) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        forgotten.push_back(connection.get());
    }
    void DropSubscriptions(const std::shared_ptr<Quenta::TcpSocket>& connection) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        subscriptionsDropped.push_back(connection.get());
    }
    void SetLimitedBroadcast(bool on) override { Note(std::string("SetLimitedBroadcast ") + (on ? "1" : "0")); }
    void SetSubnetBroadcast(bool on) override { Note(std::string("SetSubnetBroadcast ") + (on ? "1" : "0")); }
    void SetAnyAddressBroadcast(bool on) override { Note(std::string("SetAnyAddressBroadcast ") + (on ? "1" : "0")); }
    void SetSpareSwitch(bool on) override { Note(std::string("SetSpareSwitch ") + (on ? "1" : "0")); }
    void SetSubnetUdp(bool on) override { Note(std::string("SetSubnetUdp ") + (on ? "1" : "0")); }

    void AddNetwork(HostNetwork network)
    {
        std::lock_guard<std::mutex> lock(mutex);
        networks.push_back(std::move(network));
    }
    // Changes the first network while traffic may be running.
    void ChangeNetwork(const std::function<void(HostNetwork&)>& change)
    {
        std::lock_guard<std::mutex> lock(mutex);
        change(networks.at(0));
    }
    void AddOwnEndpoint(const Address& address, uint16_t port)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ownEndpoints.emplace(address, port);
    }
    std::vector<SentLine> Sent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
    std::vector<SentLine> Sent(const std::string& way)
    {
        std::vector<SentLine> out;
        for (const auto& line : Sent())
            if (line.way == way)
                out.push_back(line);
        return out;
    }
    void ClearSent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.clear();
    }
    std::vector<std::string> Notes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return notes;
    }
    std::vector<std::shared_ptr<RecordingDeviceImpl>> Created()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return created;
    }

    std::mutex mutex;
    std::vector<HostNetwork> networks;
    std::set<std::pair<Address, uint16_t>> ownEndpoints;
    std::vector<SentLine> sent;
    std::vector<std::string> notes;
    std::deque<std::function<void()>> posted;
    std::vector<std::shared_ptr<RecordingDeviceImpl>> created;
    bool failCreate = false;
    Quenta::IDeviceStateService* deviceState = nullptr;
    std::atomic<bool> lazy{false};
    std::weak_ptr<Quenta::UdpSocket> udp; // the discovery socket answers go out on
    boost::asio::io_context* ioContext = nullptr;
    std::vector<const Quenta::TcpSocket*> forgotten;
    std::vector<const Quenta::TcpSocket*> subscriptionsDropped;
    Quenta::ObserverSignal<Quenta::ConnectionResult> connectionResults;

private:
    bool NetworkFor(const Address& address, HostNetwork& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& network : networks) {
            if (!address.is_v4() || !network.address.is_v4())
                continue;
            const auto mask = network.mask.to_v4().to_uint();
            if ((address.to_v4().to_uint() & mask) == (network.address.to_v4().to_uint() & mask)) {
                out = network;
                return true;
            }
        }
        return false;
    }
    void Record(SentLine line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(std::move(line));
    }
    void Note(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        notes.push_back(text);
    }
};

// Routes what the service's sockets receive to the service, as the driver's dispatch does:
// "disco" lines to the two disco handlers, the claimed words to the entry point, the service's
// own words through its message map. Runs on the I/O thread.
class RoutingSink : public TransportTest::RecordingSink, public Quenta::ICombineMessageSignalMaps {
public:
    void CombineMessageSignalMap(const Quenta::MessageMapEntry& entry) override { Quenta::CombineEntry(map, entry); }

    void OnTcpMessage(SocketPtr connection, Quenta::MessageForwardInfo& header, Quenta::SocketTime request,
                      Quenta::SocketTime reply) override
    {
        RecordingSink::OnTcpMessage(connection, header, request, reply);
        Route(connection.get(), connection, connection, header);
    }
    void OnUdpMessage(std::shared_ptr<Quenta::UdpSocket> socket, Quenta::MessageForwardInfo& header) override
    {
        Route(socket.get(), socket, nullptr, header);
    }

    void Route(Quenta::Socket* source, std::shared_ptr<Quenta::Socket> handle, const SocketPtr& connection,
               Quenta::MessageForwardInfo& header)
    {
        std::shared_ptr<Quenta::DiscoveryService> target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            target = service.lock();
        }
        if (!target)
            return;
        const std::string word = header.GetCommand();
        const bool request = !header.IsReply();
        if (word == "disco") {
            Quenta::Packet packet;
            packet.source = source;
            packet.sourceHandle = handle;
            packet.connection = connection;
            packet.overTcp = connection != nullptr;
            packet.isReply = !request;
            packet.line = header;
            request ? target->HandleDiscoRequest(packet) : target->HandleDiscoReply(packet);
            Count();
            return;
        }
        auto message = Quenta::MessageFactory::Instance().Create(word);
        std::string line = (request ? "" : "@") + word;
        if (!header.GetParams().empty())
            line += " " + header.GetParams();
        std::string error;
        if (!message || !message->FromNetworkFormat(request, line, error)) {
            Count();
            return;
        }
        message->SetMessageForwardInfo(header);
        message->SetIsReply(!request);
        Quenta::MessageSignalData record(source, connection, connection != nullptr, line, std::move(message));
        if (target->HandlesCommand(word))
            target->OnMessageSignal(record);
        else
            Quenta::EmitToService(map, record);
        Count();
    }

    void SetService(const std::shared_ptr<Quenta::DiscoveryService>& target)
    {
        std::lock_guard<std::mutex> lock(mutex);
        service = target;
    }
    int Routed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return routed;
    }

    std::weak_ptr<Quenta::DiscoveryService> service;
    Quenta::MessageMap map;
    int routed = 0;

private:
    void Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++routed;
    }
};

// The node's own values and the exclusion rules, as a JSON storage tree.
inline std::string StorageDocument(const std::string& ownGuid, const std::string& ownName,
                                   const std::string& discoClassNameRule = "")
{
    auto param = [](const std::string& value) {
        return "{\".kind\":\"param\",\".type\":\"string\",\".value\":\"" + value + "\"}";
    };
    std::string classRules = "{\".kind\":\"obj\",\".size\":\"4\"";
    if (!discoClassNameRule.empty())
        classRules += ",\"1\":{\".kind\":\"obj\",\"name\":" + param(discoClassNameRule) + "}";
    classRules += "}";
    const std::string empty = "{\".kind\":\"obj\",\".size\":\"4\"}";
    return "{\"configuration\":{\".kind\":\"obj\",\"device\":{\".kind\":\"obj\",\"guid\":" + param(ownGuid) +
           ",\"name\":" + param(ownName) + ",\"classname\":" + param("quenta.controller") +
           ",\"protocolversion\":" + param("") +
           "},\"network\":{\".kind\":\"obj\",\"rules\":{\".kind\":\"obj\",\"exclude\":{\".kind\":\"obj\",\"disco\":{\"."
           "kind\":"
           "\"obj\",\"classname\":" +
           classRules + ",\"name\":" + empty + ",\"guid\":" + empty +
           "},\"list\":{\".kind\":\"obj\",\"classname\":" + empty + ",\"name\":" + empty + ",\"guid\":" + empty +
           "}}}}}}";
}

// A GUID text numbered for a test.
inline std::string NumberedGuidFor(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

constexpr const char* kOwnGuid = "0a1b2c3d-0000-4000-8000-000000000001";
constexpr const char* kGuidA = "5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182";

// A disco reply's JSON members as a device writes them.
inline Json::Value Reply(const std::string& guid, const std::string& name, const std::string& className,
                         const std::string& ip, Json::Value port)
{
    Json::Value reply(Json::objectValue);
    reply["guid"] = guid;
    reply["name"] = name;
    reply["classname"] = className;
    reply["ip"] = ip;
    reply["port"] = port;
    return reply;
}

// The service over the recording driver and a JSON storage tree, with a real discovery UDP
// socket on 127.0.0.1 and real TCP connections, all run by the fixture's I/O thread.
class DiscoveryFixture : public TransportTest::SocketFixture {
protected:
    void SetUp() override
    {
        SocketFixture::SetUp();
        driver.AddNetwork({"lo", Ip("127.0.0.1"), Ip("255.0.0.0"), 4300, "02:00:00:00:00:01"});
        Start(StorageDocument(kOwnGuid, "Controller"));
    }

    void TearDown() override
    {
        if (discoverySocket)
            discoverySocket->Close();
        SocketFixture::TearDown();
        if (service)
            service->Stop();
    }

    void Start(const std::string& document)
    {
        storage = std::make_shared<Quenta::JsonModel>(document);
        service = std::make_shared<Quenta::DiscoveryService>(&driver, storage);
        service->Initialize();
        service->GiveMessageMap(&routing);
        routing.SetService(service);
    }

    // The service's discovery socket: bound on 127.0.0.1, named "lo".
    uint16_t OpenDiscoverySocket()
    {
        discoverySocket = std::make_shared<Quenta::UdpSocket>(io, 0);
        discoverySocket->Subscribe(&routing);
        discoverySocket->Interface("lo");
        EXPECT_TRUE(discoverySocket->BindTo(Ip("127.0.0.1"), 0, "lo"));
        driver.udp = discoverySocket;
        return discoverySocket->GetBasicSocket().local_endpoint().port();
    }

    // A TCP connection of the service (routed to it) to a device side whose lines serverSink records.
    std::pair<std::shared_ptr<Quenta::TcpSocket>, std::shared_ptr<Quenta::TcpSocket>> Connection()
    {
        serverSink.keepParams = true;
        auto [device, endpoint] = ServerAwaitingConnection();
        auto ours = MakeSocket(true, routing);
        const int before = routing.Read(routing.connected);
        ours->Connect(endpoint.address(), endpoint.port(), "", nullptr);
        EXPECT_TRUE(TransportTest::WaitUntil([&] { return routing.Read(routing.connected) == before + 1; }));
        EXPECT_TRUE(TransportTest::WaitUntil([&, d = device] { return d->SocketIsConnected(); }));
        return {ours, device};
    }

    // The device side answers our disco request over the connection with `reply`; returns once the
    // service has handled it whole (the routing count comes last), so later lines are counted
    // one by one.
    void DiscoReplyOver(const std::shared_ptr<Quenta::TcpSocket>& device, const Json::Value& reply)
    {
        const int before = routing.Routed();
        device->SendData("@disco " + Quenta::CompactJson(reply) + "\n", false);
        ASSERT_TRUE(TransportTest::WaitUntil([&] { return routing.Routed() > before; }));
    }

    // Lines the device side of a connection received, "@" marking replies.
    std::vector<std::string> DeviceLines()
    {
        std::vector<std::string> out;
        for (const auto& message : serverSink.Messages())
            out.push_back(message.command + (message.params.empty() ? "" : " " + message.params));
        return out;
    }

    LogCapture log{Quenta::LogLevel::Debug};
    qlinktest::TempWorkDir dir;
    RecordingQuentaDriver driver;
    RoutingSink routing;
    std::shared_ptr<Quenta::JsonModel> storage;
    std::shared_ptr<Quenta::DiscoveryService> service;
    std::shared_ptr<Quenta::UdpSocket> discoverySocket;
};

// A peer on the loopback network written here: a plain UDP socket with blocking, bounded reads.
class UdpPeer {
public:
    UdpPeer(const char* address, uint16_t port = 0) : socket(io, asio::ip::udp::endpoint(Ip(address), port)) {}

    void Send(const std::string& line, uint16_t port, const char* to = "127.0.0.1")
    {
        socket.send_to(asio::buffer(line), asio::ip::udp::endpoint(Ip(to), port));
    }
    // The next datagram within the limit; false when none came.
    bool Receive(std::string& line, std::chrono::milliseconds limit = 2000ms)
    {
        std::array<char, 65536> buffer{};
        asio::ip::udp::endpoint from;
        bool done = false;
        std::size_t size = 0;
        socket.async_receive_from(asio::buffer(buffer), from,
                                  [&](const boost::system::error_code& error, std::size_t n) {
                                      done = true;
                                      size = error ? 0 : n;
                                  });
        io.restart();
        io.run_for(limit);
        if (!done) {
            socket.cancel();
            io.restart();
            io.run();
            return false;
        }
        line.assign(buffer.data(), size);
        return size > 0;
    }
    uint16_t Port() const { return socket.local_endpoint().port(); }

    asio::io_context io;
    asio::ip::udp::socket socket;
};

} // namespace DiscoveryTest
