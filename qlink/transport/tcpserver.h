#pragma once
// The TCP listener of the device protocol: accepts connections on one local address and port
// and hands each, as a server-side TcpSocket, to its event sink (the driver).

#include "log/quenta_log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace Quenta {

class TcpSocket;

// How a listener hands each accepted connection to its owner; the driver implements it. Called
// on an I/O thread, before the connection starts.
class TcpServerEventSink {
public:
    virtual void OnAccepted(std::shared_ptr<TcpSocket> socket) = 0;

protected:
    virtual ~TcpServerEventSink() = default;
};

// One listening address and port; owned by a shared pointer (a pending accept holds a strong
// reference). Accept completions run on the I/O threads; Listen, Close, RemoveSocket and
// IsListeningOn may come from any thread. The acceptor is touched only under its own lock and
// the list of accepted sockets only under the list lock; neither is held while a socket or the
// sink is called.
class TcpServer : public QuentaLoggable, public std::enable_shared_from_this<TcpServer> {
public:
    // After an accept error other than cancellation, accepting starts again after this pause:
    // a passing shortage (no descriptors left) must not silence the listener for good.
    static constexpr std::chrono::milliseconds kAcceptRetryDelay{500};

    TcpServer(boost::asio::io_context& ioContext, boost::asio::ssl::context& tlsContext, bool provisioned);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // The network (interface) this listener serves; copied into every accepted socket. Set it
    // before Listen.
    void SetNetworkName(const std::string& name);
    std::string NetworkName() const;
    void SetEventSink(TcpServerEventSink* sink);

    // Opens, configures and binds the acceptor, listens and starts the first accept. Failures
    // throw the system error of the failed step ("open", "set_option", "bind", "listen").
    void Listen(const boost::asio::ip::address& address, unsigned short port);
    // Creates the next socket and starts one accept into it; the port is only carried along.
    void StartAccept(unsigned short port);
    // Handles one accept result.
    void OnAccept(std::shared_ptr<TcpSocket> socket, const boost::system::error_code& error);
    // Closes every listed socket and the acceptor; the listener is never reopened.
    void Close();
    // Forgets one connection (the driver calls it when a connection closes); nothing once closing.
    void RemoveSocket(const std::shared_ptr<TcpSocket>& socket);
    // True when the acceptor's local endpoint has this address (scope included) and port;
    // throws system_error("local_endpoint") when the acceptor is closed or unbound.
    bool IsListeningOn(const boost::asio::ip::address& address, unsigned short port) const;

    // The listed sockets: every accepted connection not yet removed, and the one waiting.
    std::vector<std::shared_ptr<TcpSocket>> Sockets() const;
    std::size_t SocketCount() const;

private:
    void OnAcceptDone(std::shared_ptr<TcpSocket> socket, const boost::system::error_code& error, unsigned short port);
    void ScheduleRetry(unsigned short port);
    std::string LocalEndpointText() const;

    boost::asio::ssl::context& _tlsContext;
    const bool _provisioned;
    boost::asio::io_context& _ioContext;
    mutable std::mutex _acceptorLock; // guards the acceptor and the retry timer
    boost::asio::ip::tcp::acceptor _acceptor;
    boost::asio::steady_timer _retryTimer;
    mutable std::mutex _nameLock;
    std::string _networkName;
    std::atomic<TcpServerEventSink*> _sink{nullptr};
    std::atomic<bool> _closing{false};
    mutable std::mutex _listLock; // guards the accepted sockets only
    std::vector<std::shared_ptr<TcpSocket>> _sockets;
};

} // namespace Quenta
