#pragma once
// The sockets the driver listens with: one TLS-capable TCP server and one UDP socket per
// listened network, a pair of any-address UDP sockets per port, and the short-lived sockets of
// single frames; also the UDP sends over them. Owned by value by QuentaDriver.
// Any thread may call anything: the socket lists are under one mutex, which is never held while
// a socket is called (sockets are copied out first).

#include "log/quenta_log.h"
#include "qlink_export.h"
#include "transport/networkinfo.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {

class SocketSink;
class TcpServer;
class TcpServerEventSink;
class TcpSocket;
class TlsMaterial;
class UdpSocket;

class QLINK_API ListenerSockets : public QuentaLoggable {
public:
    // The sinks get every socket's events; `finalized` is the owner's shut-down flag: sockets
    // opened once it is set are closed again at once.
    ListenerSockets(boost::asio::io_context& ioContext, TlsMaterial& tls, SocketSink& sink,
                    TcpServerEventSink& serverSink, const std::atomic<bool>& finalized);
    ~ListenerSockets();
    ListenerSockets(const ListenerSockets&) = delete;
    ListenerSockets& operator=(const ListenerSockets&) = delete;

    // Opens the TCP server and the UDP socket of one network (and the any-address pair of its
    // port when there is none yet); false, with everything closed again, when a bind fails.
    // `beforeBind` runs once the server exists, before it binds.
    bool Open(NetworkInfo network, const std::string& address, const std::function<void()>& beforeBind);
    // Closes the server and UDP socket at (address, port), and the any-address pair of the port
    // when no other network uses it.
    void Close(const std::string& address, uint16_t port);
    // Tries again the IPv6 any-address socket of every port that lacks it.
    void RetryAnyAddressSockets();

    void SendFrame(const std::string& line, const boost::asio::ip::address& address, uint16_t port, uint16_t localPort);
    // Over the UDP socket of the named interface; with no name, over the any-address socket of
    // the destination's family.
    void SendVia(const std::string& line, const boost::asio::ip::address& address, uint16_t port,
                 const std::string& interfaceName);
    // A broadcast over one UDP socket per interface.
    void SendToAll(const std::string& line, uint16_t port);

    void SetAnyAddressBroadcast(bool on);
    void SetSubnetUdp(bool on);
    void SetLimitedBroadcast(bool on) { limitedBroadcastOption.store(on); }
    void SetSubnetBroadcast(bool on) { subnetBroadcastOption.store(on); }

    void ForgetAcceptedSocket(const std::shared_ptr<TcpSocket>& connection);
    std::size_t TcpServerCount() const;
    std::size_t UdpSocketCount() const;
    std::size_t AnyAddressSocketCount() const;

    // Shut-down steps: the UDP sockets closed; the servers closed; and every socket detached
    // from the sinks (handlers still queued must not reach an owner that is gone).
    void CloseUdp();
    void CloseServers();
    void Detach();

private:
    std::shared_ptr<UdpSocket> MakeAnyAddressSocket(uint16_t port, bool ipv6);
    std::vector<std::shared_ptr<TcpServer>> Servers() const;

    boost::asio::io_context& ioContext;
    TlsMaterial& tls;
    SocketSink& sink;
    TcpServerEventSink& serverSink;
    const std::atomic<bool>& finalized;

    mutable std::mutex lock; // guards the four lists
    std::vector<std::shared_ptr<TcpServer>> tcpServers;
    std::vector<std::shared_ptr<UdpSocket>> udpSockets;
    std::vector<std::shared_ptr<UdpSocket>> anyAddressSockets;
    std::vector<std::weak_ptr<UdpSocket>> frameSockets;

    std::atomic<bool> limitedBroadcastOption{true};
    std::atomic<bool> subnetBroadcastOption{true};
    std::atomic<bool> anyAddressBroadcastOption{true};
    std::atomic<bool> subnetUdpOption{true};
    // The IPv6 any-address socket failed at its last attempt: its retries log quietly.
    std::atomic<bool> ipv6AnyAddressFailing{false};
};

} // namespace Quenta
