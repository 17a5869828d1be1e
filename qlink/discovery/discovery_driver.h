#pragma once
// What the discovery service needs of the driver that owns it: the UDP and TCP senders, the
// host's networks and listeners, device creation and the I/O thread. The driver implements it;
// so do the tests' recording drivers.

#include "discovery/discovery_device.h"
#include "services/service_base.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Quenta {

class IDeviceStateService;
class NetworkInfo;
class TcpSocket;
struct InterfaceAddress;

// Every operation may be called from any thread and never waits for the I/O thread: the
// discovery service calls some of them while it holds a registry lock.
class IDiscoveryDriver : public IServiceDriver {
public:
    using Address = boost::asio::ip::address;

    // The library's version text ("1.16.1.26").
    virtual std::string GetLibraryVersion() = 0;
    // Checks the node's device name in storage (the host name when it is empty).
    virtual void UpdateDeviceName() = 0;
    // A new device object for the description; empty when it cannot be made.
    virtual DiscoveryDeviceHandle CreateDevice(const DeviceInfo& info) = 0;
    // The driver's device-state service; null when it has none.
    virtual IDeviceStateService* GetDeviceStateService() = 0;
    // Runs the work later on the I/O thread, never at once.
    virtual void Post(std::function<void()> work) = 0;

    // Once per interface through its first discovery socket, to 255.255.255.255 and the port;
    // nothing for port 0.
    virtual void SendUdpToAll(const std::string& line, uint16_t port) = 0;
    // To the address and port through the discovery socket of the named interface, when some
    // interface's network holds the address and has a TCP listener.
    virtual void SendUdpTo(const std::string& line, const Address& address, uint16_t port, uint16_t unusedPort,
                           const std::string& interfaceName) = 0;
    // From a socket bound on (any address, local port).
    virtual void SendFrame(const std::string& line, const Address& address, uint16_t port, uint16_t localPort) = 0;
    // A finished line on the connection (request or reply form).
    virtual void SendData(const std::shared_ptr<TcpSocket>& connection, const std::string& line, bool request) = 0;
    // The same, only while the connection is connected.
    virtual void SendIfConnected(const std::shared_ptr<TcpSocket>& connection, const std::string& line,
                                 bool request) = 0;
    // On a connection the service accepts; by UDP to every interface for a datagram source.
    virtual void SendToDevice(Socket* source, const std::string& line, bool request) = 0;
    // Keeps a reply for repetitions of its request on redundant links; nothing for an empty prefix.
    virtual void RecordReply(const std::shared_ptr<TcpSocket>& connection, const std::string& prefix,
                             const std::string& line) = 0;

    // The name of the interface whose network holds the address; empty when none.
    virtual std::string FindNetworkNameForAddress(const Address& address) = 0;
    // The TCP listening endpoints (address text, port) on the named interface.
    virtual void GetNetworkEndpoints(const std::string& interfaceName,
                                     std::set<std::pair<std::string, uint16_t>>& endpoints) = 0;
    // True, with the network's description, when one of the host's networks holds the address.
    virtual bool FindNetworkForAddress(const Address& address, NetworkInfo& network) = 0;
    virtual void GetInterfaces(std::vector<InterfaceAddress>& interfaces, std::string& hostName) = 0;
    // Forgets the MAC and the addresses of its interfaces.
    virtual void RemoveInterface(const std::string& mac) = 0;
    // The lazy-connect setting.
    virtual bool ReadConfigFlag() = 0;

    // The I/O context the maintenance timer waits on; null when there is none.
    virtual boost::asio::io_context* GetIoContext() = 0;
    // Enumerates the host's interfaces again and brings the listeners in line with them.
    virtual void RefreshInterfaces() = 0;
    // A connection closed: its file transfers end, the driver's connection observers are told
    // and the driver forgets it.
    virtual void ForgetClosedConnection(const std::shared_ptr<TcpSocket>& connection) = 0;
    // Drops every subscription held for the connection (the subscription service).
    virtual void DropSubscriptions(const std::shared_ptr<TcpSocket>& connection) = 0;

    // The broadcast switches the discovery service sets.
    virtual void SetLimitedBroadcast(bool on) = 0;
    virtual void SetSubnetBroadcast(bool on) = 0;
    virtual void SetAnyAddressBroadcast(bool on) = 0;
    virtual void SetSpareSwitch(bool on) = 0;
    virtual void SetSubnetUdp(bool on) = 0;

protected:
    ~IDiscoveryDriver() override = default;
};

// A received discovery line as the driver hands it to the service: the socket it came from
// (a discovery UDP socket or a TCP connection), the connection for TCP, and the parsed line.
struct Packet {
    Socket* source = nullptr;
    std::shared_ptr<Socket> sourceHandle;
    std::shared_ptr<TcpSocket> connection; // empty for UDP
    bool overTcp = false;
    bool isReply = false;
    MessageForwardInfo line;
    int64_t requestTime = 0; // for a TCP reply: when its request was sent, else 0
    int64_t receiveTime = 0;
};

} // namespace Quenta
