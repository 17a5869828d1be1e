#include "transport/tcpserver.h"

#include "transport/tcpsocket.h"

#include <boost/asio/ssl/context.hpp>

#include <algorithm>

namespace Quenta {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// Every accepted socket carries the protocol's default port, whatever port the listener has.
constexpr unsigned short kProtocolPort = 4197;
} // namespace

TcpServer::TcpServer(asio::io_context& ioContext, asio::ssl::context& tlsContext, bool provisioned)
    : _tlsContext(tlsContext),
      _provisioned(provisioned),
      _ioContext(ioContext),
      _acceptor(ioContext),
      _retryTimer(ioContext)
{
    SetLogModuleName("TCPV");
}

TcpServer::~TcpServer()
{
    // An acceptor still open is closed quietly; the listed connections stay open.
    boost::system::error_code ec;
    _acceptor.close(ec);
}

void TcpServer::SetNetworkName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(_nameLock);
    _networkName = name;
}

std::string TcpServer::NetworkName() const
{
    std::lock_guard<std::mutex> lock(_nameLock);
    return _networkName;
}

void TcpServer::SetEventSink(TcpServerEventSink* sink)
{
    _sink.store(sink);
}

void TcpServer::Listen(const asio::ip::address& address, unsigned short port)
{
    {
        const tcp::endpoint endpoint(address, port);
        std::lock_guard<std::mutex> lock(_acceptorLock);
        boost::system::error_code ec;
        // An IPv6 acceptor keeps IPv6-only off, as it opens, so that it takes IPv4 clients too.
        _acceptor.open(endpoint.protocol(), ec);
        if (ec)
            throw boost::system::system_error(ec, "open");
        _acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            _acceptor.set_option(asio::socket_base::keep_alive(true), ec);
        if (!ec)
            _acceptor.set_option(tcp::no_delay(true), ec);
        if (ec)
            throw boost::system::system_error(ec, "set_option");
        _acceptor.bind(endpoint, ec);
        if (ec)
            throw boost::system::system_error(ec, "bind");
        _acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            throw boost::system::system_error(ec, "listen");
    }
    StartAccept(port);
}

void TcpServer::StartAccept(unsigned short port)
{
    auto socket = std::make_shared<TcpSocket>(_ioContext, _tlsContext, false, kProtocolPort, false);
    {
        std::lock_guard<std::mutex> lock(_listLock);
        _sockets.push_back(socket);
    }
    socket->Interface(NetworkName());
    socket->IsProvisioned(_provisioned);
    auto self = shared_from_this();
    std::unique_lock<std::mutex> lock(_acceptorLock);
    if (_closing.load() || !_acceptor.is_open()) {
        // Too late: Close may already have emptied the list, so the socket leaves it here.
        lock.unlock();
        std::lock_guard<std::mutex> listLock(_listLock);
        _sockets.erase(std::remove(_sockets.begin(), _sockets.end(), socket), _sockets.end());
        return;
    }
    _acceptor.async_accept(socket->GetBasicSocket(), [self, socket, port](const boost::system::error_code& error) {
        self->OnAcceptDone(socket, error, port);
    });
}

void TcpServer::OnAcceptDone(std::shared_ptr<TcpSocket> socket, const boost::system::error_code& error,
                             unsigned short port)
{
    if (_closing.load())
        return;
    OnAccept(socket, error);
    if (!error) {
        StartAccept(port);
        return;
    }
    if (error == asio::error::operation_aborted)
        return;
    // The socket never held a connection: it leaves the list, so that retries do not pile up.
    RemoveSocket(socket);
    ScheduleRetry(port);
}

void TcpServer::ScheduleRetry(unsigned short port)
{
    auto self = shared_from_this();
    std::lock_guard<std::mutex> lock(_acceptorLock);
    if (_closing.load())
        return;
    _retryTimer.expires_after(kAcceptRetryDelay);
    _retryTimer.async_wait([self, port](const boost::system::error_code& error) {
        if (error || self->_closing.load())
            return;
        self->StartAccept(port);
    });
}

void TcpServer::OnAccept(std::shared_ptr<TcpSocket> socket, const boost::system::error_code& error)
{
    if (error == asio::error::operation_aborted) {
        LogAtLevel(LogLevel::Detail, "QN7502I TCP server socket closing");
        return;
    }
    if (error) {
        LogAtLevelWithText(LogLevel::Warning, "QN7503W TCP server accept error", error.message());
        return;
    }
    LogAtLevel(LogLevel::Detail, "QN7504I TCP server accept ok");
    // The sink hears of the connection first, so that it is the socket's sink once it starts.
    if (TcpServerEventSink* sink = _sink.load())
        sink->OnAccepted(socket);
    socket->OnAccept();
}

std::string TcpServer::LocalEndpointText() const
{
    boost::system::error_code ec;
    const tcp::endpoint endpoint = _acceptor.local_endpoint(ec);
    // A listener whose bind failed, or that never listened, has no endpoint to show.
    if (ec || endpoint.port() == 0)
        return "not bound";
    const auto address = endpoint.address();
    return (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
           std::to_string(endpoint.port());
}

void TcpServer::Close()
{
    _closing.store(true);
    std::vector<std::shared_ptr<TcpSocket>> sockets;
    {
        std::lock_guard<std::mutex> lock(_listLock);
        sockets.swap(_sockets);
    }
    // Closed outside the list lock: a connection's close reaches the driver, which may call
    // back into this listener.
    for (const auto& socket : sockets)
        socket->Close();
    std::lock_guard<std::mutex> lock(_acceptorLock);
    LogAtLevelWithText(LogLevel::Info, "QN7500I Closing listener", LocalEndpointText());
    boost::system::error_code ec;
    _retryTimer.cancel();
    if (!_acceptor.is_open())
        return;
    _acceptor.cancel(ec);
    _acceptor.close(ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        _acceptor.non_blocking(false, ec);
        _acceptor.close(ec);
    }
    if (ec)
        LogAtLevelWithText(LogLevel::Warning, "QN7500W TCP server close error", ec.message());
}

void TcpServer::RemoveSocket(const std::shared_ptr<TcpSocket>& socket)
{
    if (_closing.load())
        return;
    std::lock_guard<std::mutex> lock(_listLock);
    _sockets.erase(std::remove(_sockets.begin(), _sockets.end(), socket), _sockets.end());
}

bool TcpServer::IsListeningOn(const asio::ip::address& address, unsigned short port) const
{
    tcp::endpoint local;
    {
        std::lock_guard<std::mutex> lock(_acceptorLock);
        local = _acceptor.local_endpoint(); // throws system_error("local_endpoint")
    }
    return local.address() == address && local.port() == port;
}

std::vector<std::shared_ptr<TcpSocket>> TcpServer::Sockets() const
{
    std::lock_guard<std::mutex> lock(_listLock);
    return _sockets;
}

std::size_t TcpServer::SocketCount() const
{
    std::lock_guard<std::mutex> lock(_listLock);
    return _sockets.size();
}

} // namespace Quenta
