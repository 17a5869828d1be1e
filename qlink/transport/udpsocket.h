#pragma once
// The UDP socket of the device protocol: one line per datagram for discovery traffic, IPv4
// limited and subnet-directed broadcasts, IPv6 multicast to the discovery group.

#include "transport/datagramlines.h"
#include "transport/socket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Quenta {

// One UDP socket on one local address and port; owned by shared pointers (its receive loop and
// sends hold strong references). Set the flags, MAC and sink before BindTo; afterwards sends and
// Close may come from any thread while the receive loop runs on the I/O threads. The system
// socket is touched only under its lock, so no two threads ever use it at once.
class UdpSocket : public Socket, public std::enable_shared_from_this<UdpSocket> {
public:
    using Address = boost::asio::ip::address;
    using Endpoint = boost::asio::ip::udp::endpoint;
    // The receive buffer asked of the system for every bound socket.
    static constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

    UdpSocket(boost::asio::io_context& ioContext, unsigned short port);
    virtual ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Socket
    void Close() override;
    bool SocketIsOpen() const override;
    bool IsReliableTransport() const override { return false; }
    Address GetLocalIP() const override;
    unsigned short GetLocalPort() const override;
    Address GetRemoteIP() const override;
    unsigned short GetRemotePort() const override;
    void DoReceive() override;

    // Opens, configures and binds; starts receiving. Failures throw the system error of the
    // failed step ("open", "set_option", "bind"); the interface name is not used here.
    virtual bool BindTo(const Address& address, unsigned short port, const std::string& interfaceName);
    // The system socket itself, for code that already holds it alone (nothing else runs on it).
    virtual boost::asio::ip::udp::socket& GetBasicSocket() { return _socket; }

    // Sends the text unchanged as one datagram; the caller adds the line's newline.
    void SendDataTo(const std::string& text, const Address& address, unsigned short port);
    // Chooses the destinations of a broadcast (see the flags) and sends through SendDataTo.
    void SendMulticastMessage(const std::string& text, const Address& address, unsigned short port,
                              bool limitedBroadcast, bool directedBroadcast);
    // Stores the mask and the subnet's directed broadcast address (IPv4 sockets only); throws
    // system_error("local_endpoint") when the bound endpoint cannot be read.
    void SetSubnet(const Address& mask);

    // Received datagrams are dropped while either flag is false.
    void BroadcastUDP(bool on) { _broadcastUdp.store(on); }
    void SubnetUDP(bool on) { _subnetUdp.store(on); }
    // While false, a socket bound to a loopback address does not send to 255.255.255.255.
    void LocalhostBroadcast(bool on) { _localhostBroadcast.store(on); }
    // The interface's MAC as the driver writes it (lower-case pairs joined by ":").
    void MAC(const std::string& mac);
    std::string MAC() const;

    // True when both sockets' last datagrams came from the same address and port.
    bool IsPeer(std::shared_ptr<UdpSocket> other) const;

protected:
    void OnReceive(const boost::system::error_code& error, std::size_t bytes);
    void OnWrite(const boost::system::error_code& error, std::size_t bytes, const Endpoint& destination,
                 const std::string& text);

    bool BroadcastUdpOn() const { return _broadcastUdp.load(); }
    bool SubnetUdpOn() const { return _subnetUdp.load(); }
    void SetLocalEndpoint(const Endpoint& endpoint);
    void SetSenderEndpoint(const Endpoint& endpoint);
    Endpoint LocalEndpoint() const;
    Endpoint SenderEndpoint() const;
    // The text a log line may show of received or sent bytes: at most 80 bytes, secrets masked.
    static std::string Excerpt(const char* data, std::size_t size);

    mutable std::mutex _socketLock; // guards every call on the system socket (and a derived descriptor)
    std::atomic<bool> _open{false}; // mirrors the system socket's state for other threads
    DatagramLines _lines;           // unfinished lines by sender; receive chain only

private:
    void Receive();

    std::atomic<bool> _broadcastUdp{true};
    std::atomic<bool> _subnetUdp{true};
    std::atomic<bool> _localhostBroadcast{true};
    mutable std::mutex _endpointLock; // guards the MAC and both endpoints
    std::string _mac;
    Endpoint _local{boost::asio::ip::address_v4::any(), 0};
    Endpoint _sender{boost::asio::ip::address_v4::any(), 0};
    Endpoint _receivedFrom; // written by the receive in flight only
    boost::asio::ip::udp::socket _socket;
};

} // namespace Quenta
