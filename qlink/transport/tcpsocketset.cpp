#include "transport/tcpsocketset.h"

#include "transport/tcpsocket.h"

#include <boost/asio/ssl/context.hpp>

namespace Quenta {

namespace {
constexpr unsigned short kProtocolPort = 4197;
} // namespace

TcpSocketSet::TcpSocketSet()
{
    SetLogModuleName("TSET");
}

TcpSocketSet::~TcpSocketSet() = default;

bool TcpSocketSet::IsRedundant() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _redundant;
}

void TcpSocketSet::SetRedundant(bool on)
{
    std::lock_guard<std::mutex> lock(_lock);
    _redundant = on;
}

void TcpSocketSet::Members(std::shared_ptr<TcpSocket>& primary, std::shared_ptr<TcpSocket>& secondary) const
{
    std::lock_guard<std::mutex> lock(_lock);
    primary = _primary;
    secondary = _redundant ? _secondary : nullptr;
}

bool TcpSocketSet::IsOpen() const
{
    std::shared_ptr<TcpSocket> primary, secondary;
    Members(primary, secondary);
    return (primary && primary->SocketIsOpen()) || (secondary && secondary->SocketIsOpen());
}

bool TcpSocketSet::IsConnected() const
{
    std::shared_ptr<TcpSocket> primary, secondary;
    Members(primary, secondary);
    return (primary && primary->SocketIsConnected()) || (secondary && secondary->SocketIsConnected());
}

std::shared_ptr<TcpSocket> TcpSocketSet::Create(std::shared_ptr<TcpSocket> TcpSocketSet::*member,
                                                boost::asio::io_context& ioContext,
                                                boost::asio::ssl::context& tlsContext)
{
    std::lock_guard<std::mutex> lock(_lock);
    if (!(this->*member)) {
        auto socket = std::make_shared<TcpSocket>(ioContext, tlsContext, true, kProtocolPort, _redundant);
        if (_sink)
            socket->Subscribe(_sink);
        this->*member = std::move(socket);
    }
    return this->*member;
}

std::shared_ptr<TcpSocket> TcpSocketSet::CreatePrimary(boost::asio::io_context& ioContext,
                                                       boost::asio::ssl::context& tlsContext)
{
    return Create(&TcpSocketSet::_primary, ioContext, tlsContext);
}

std::shared_ptr<TcpSocket> TcpSocketSet::CreateSecondary(boost::asio::io_context& ioContext,
                                                         boost::asio::ssl::context& tlsContext)
{
    return Create(&TcpSocketSet::_secondary, ioContext, tlsContext);
}

void TcpSocketSet::SetPrimary(std::shared_ptr<TcpSocket> socket)
{
    std::shared_ptr<TcpSocket> previous;
    std::lock_guard<std::mutex> lock(_lock);
    previous.swap(_primary);
    _primary = std::move(socket);
}

std::shared_ptr<TcpSocket> TcpSocketSet::GetPrimary() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _primary;
}

std::shared_ptr<TcpSocket> TcpSocketSet::GetSecondary() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _secondary;
}

bool TcpSocketSet::Holds(const TcpSocket* socket) const
{
    if (!socket)
        return false;
    std::lock_guard<std::mutex> lock(_lock);
    return _primary.get() == socket || _secondary.get() == socket;
}

void TcpSocketSet::SetSink(SocketSink* sink)
{
    std::shared_ptr<TcpSocket> primary, secondary;
    {
        std::lock_guard<std::mutex> lock(_lock);
        _sink = sink;
        primary = _primary;
        secondary = _secondary;
    }
    if (primary)
        primary->Subscribe(sink);
    if (secondary)
        secondary->Subscribe(sink);
}

void TcpSocketSet::CloseMember(std::shared_ptr<TcpSocket> TcpSocketSet::*member)
{
    std::shared_ptr<TcpSocket> socket;
    {
        std::lock_guard<std::mutex> lock(_lock);
        socket.swap(this->*member);
    }
    if (socket)
        socket->Close();
}

void TcpSocketSet::ClosePrimary()
{
    CloseMember(&TcpSocketSet::_primary);
}

void TcpSocketSet::CloseSecondary()
{
    CloseMember(&TcpSocketSet::_secondary);
}

void TcpSocketSet::Close()
{
    ClosePrimary();
    CloseSecondary();
}

void TcpSocketSet::SendData(const std::string& line, bool request)
{
    std::shared_ptr<TcpSocket> primary, secondary;
    Members(primary, secondary);
    if (primary && primary->SocketIsConnected())
        primary->SendData(line, request);
    if (secondary && secondary->SocketIsConnected())
        secondary->SendData(line, request);
}

void TcpSocketSet::SendGoodbye()
{
    std::shared_ptr<TcpSocket> primary, secondary;
    Members(primary, secondary);
    if (primary && primary->SocketIsConnected())
        primary->SendGoodbye();
    if (secondary && secondary->SocketIsConnected())
        secondary->SendGoodbye();
}

bool TcpSocketSet::IsEncrypted() const
{
    std::shared_ptr<TcpSocket> primary, secondary;
    Members(primary, secondary);
    if (primary && primary->GetState() != TcpSocket::Tls)
        return false;
    if (secondary && secondary->GetState() != TcpSocket::Tls)
        return false;
    return true;
}

} // namespace Quenta
