#pragma once
// The interface through which every socket reports to the driver: connection events, received
// lines, traces and a few lookups. Implemented by the driver; sockets call it on their strand
// (the I/O thread), never while holding a socket lock.

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio::ip {
class tcp;
class udp;
template <typename InternetProtocol>
class basic_endpoint;
} // namespace boost::asio::ip

namespace Quenta {

class MessageForwardInfo;
class Socket;
class TcpSocket;
class UdpSocket;
struct InterfaceAddress;

// Wall-clock time in 100 ns units, 0 meaning "none"; the unit of a connection's wait times.
using SocketTime =
    std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<int64_t, std::ratio<1, 10000000>>>;

// Socket events towards the driver, in their fixed slot order.
class SocketSink {
public:
    using TcpEndpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::tcp>;
    using UdpEndpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::udp>;

    virtual void Attach(std::shared_ptr<Socket> socket) = 0;
    virtual void OnConnected(std::shared_ptr<TcpSocket> connection, bool client) = 0;
    virtual void OnSecured(std::shared_ptr<TcpSocket> connection) = 0;
    virtual void OnConnectFailed(std::shared_ptr<TcpSocket> connection) = 0;
    virtual void OnClosed(std::shared_ptr<TcpSocket> connection) = 0;
    virtual void OnUdpMessage(std::shared_ptr<UdpSocket> socket, MessageForwardInfo& header) = 0;
    virtual void OnTcpMessage(std::shared_ptr<TcpSocket> connection, MessageForwardInfo& header,
                              SocketTime lastRequestTime, SocketTime lastReplyTime) = 0;
    virtual void OnBlockSent(std::shared_ptr<TcpSocket> connection, MessageForwardInfo& header) = 0;
    virtual void OnBlockReplySent(std::shared_ptr<TcpSocket> connection) = 0;
    virtual void TraceUdp(bool incoming, const UdpEndpoint& peer, const std::string& line) = 0;
    virtual void TraceTcp(bool incoming, const TcpEndpoint& peer, const std::string& line, bool encrypted) = 0;
    // False while TraceTcp would drop every line: the sockets then spare each line its secret
    // scan and the call.
    virtual bool TracesTcp() const { return true; }
    virtual bool IsOwnEndpoint(const boost::asio::ip::address& address, unsigned short port) = 0;
    // The same operation as the driver interface's: true when done.
    virtual bool RemoveListener(const std::string& address, unsigned short port) = 0;
    virtual void GetNetworkAddress(const std::string& interfaceName, std::string& address, unsigned short& port) = 0;
    virtual void CloseLater(std::shared_ptr<Socket> socket) = 0;
    virtual void GetInterfaces(std::vector<InterfaceAddress>& interfaces, std::string& hostName) = 0;
    virtual void OnRequestSent(std::shared_ptr<TcpSocket> connection, int64_t secondsSinceEpoch) = 0;
    virtual void OnReplyReceived(std::shared_ptr<TcpSocket> connection) = 0;
    virtual std::uintptr_t GetMaxQueueDepth() = 0;

protected:
    virtual ~SocketSink() = default;
};

} // namespace Quenta
