#include "transport/udpsocket.h"

#include "messages/message_forward_info.h"
#include "transport/discoverygroup.h"
#include "transport/socketsink.h"
#include "util/secret_mask.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>

namespace Quenta {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

const asio::ip::address_v4 kLimitedBroadcast = asio::ip::address_v4::broadcast();

std::string EndpointText(const udp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    return (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
           std::to_string(endpoint.port());
}

bool IsLoopback(const asio::ip::address& address)
{
    return address.is_loopback();
}

} // namespace

UdpSocket::UdpSocket(asio::io_context& ioContext, unsigned short port) : Socket(ioContext, port), _socket(ioContext)
{
    SetLogModuleName("UDPS");
}

UdpSocket::~UdpSocket()
{
    // Destruction closes the system socket quietly: nothing is logged and nobody is told.
    boost::system::error_code ec;
    _socket.close(ec);
}

std::string UdpSocket::Excerpt(const char* data, std::size_t size)
{
    std::string masked = MaskSecrets(std::string_view(data, size));
    if (masked.size() > 80)
        masked.resize(80);
    return masked;
}

// --- endpoints and flags -----------------------------------------------------------------

void UdpSocket::MAC(const std::string& mac)
{
    std::lock_guard<std::mutex> lock(_endpointLock);
    _mac = mac;
}

std::string UdpSocket::MAC() const
{
    std::lock_guard<std::mutex> lock(_endpointLock);
    return _mac;
}

void UdpSocket::SetLocalEndpoint(const Endpoint& endpoint)
{
    std::lock_guard<std::mutex> lock(_endpointLock);
    _local = endpoint;
}

void UdpSocket::SetSenderEndpoint(const Endpoint& endpoint)
{
    std::lock_guard<std::mutex> lock(_endpointLock);
    _sender = endpoint;
}

UdpSocket::Endpoint UdpSocket::LocalEndpoint() const
{
    std::lock_guard<std::mutex> lock(_endpointLock);
    return _local;
}

UdpSocket::Endpoint UdpSocket::SenderEndpoint() const
{
    std::lock_guard<std::mutex> lock(_endpointLock);
    return _sender;
}

bool UdpSocket::SocketIsOpen() const
{
    return _open.load();
}

UdpSocket::Address UdpSocket::GetLocalIP() const
{
    return LocalEndpoint().address();
}

unsigned short UdpSocket::GetLocalPort() const
{
    return LocalEndpoint().port();
}

UdpSocket::Address UdpSocket::GetRemoteIP() const
{
    return SenderEndpoint().address();
}

unsigned short UdpSocket::GetRemotePort() const
{
    return SenderEndpoint().port();
}

bool UdpSocket::IsPeer(std::shared_ptr<UdpSocket> other) const
{
    if (!other)
        return false;
    if (other.get() == this)
        return true;
    return SenderEndpoint() == other->SenderEndpoint();
}

// --- opening and closing -----------------------------------------------------------------

bool UdpSocket::BindTo(const Address& address, unsigned short port, const std::string& /*interfaceName*/)
{
    const Endpoint endpoint(address, port);
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        boost::system::error_code ec;
        _socket.open(endpoint.protocol(), ec);
        if (ec)
            throw boost::system::system_error(ec, "open");
        _open.store(true);
        _socket.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec && address.is_v4())
            _socket.set_option(asio::socket_base::broadcast(true), ec);
        if (!ec && address.is_v6()) {
            _socket.set_option(asio::ip::v6_only(true), ec);
            if (!ec)
                _socket.set_option(asio::ip::multicast::join_group(IPv6DiscoveryGroup(), 0), ec);
        }
        if (ec)
            throw boost::system::system_error(ec, "set_option");
        // Replies to a round of directed requests arrive together: room for about a thousand
        // of them (the system may grant less, which the pacing of the requests allows for).
        boost::system::error_code sizeError;
        _socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes), sizeError);
        _socket.bind(endpoint, ec);
        if (ec)
            throw boost::system::system_error(ec, "bind");
    }
    SetLocalEndpoint(endpoint);
    DoReceive();
    return true;
}

void UdpSocket::Close()
{
    _finalized.store(true);
    std::lock_guard<std::mutex> lock(_socketLock);
    if (!_socket.is_open())
        return;
    boost::system::error_code ec;
    _socket.cancel(ec);
    _socket.close(ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        _socket.non_blocking(false, ec);
        _socket.close(ec);
    }
    _open.store(false);
    if (ec)
        LogAtLevelWithText(LogLevel::Warning, "QN7306W UDP close error", ec.message());
}

void UdpSocket::SetSubnet(const Address& mask)
{
    Endpoint local;
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        local = _socket.local_endpoint(); // throws system_error("local_endpoint")
    }
    if (!local.address().is_v4() || !mask.is_v4())
        return;
    const uint32_t address = local.address().to_v4().to_uint();
    const uint32_t bits = mask.to_v4().to_uint();
    Socket::SetSubnet(asio::ip::address_v4(address | ~bits), mask);
}

// --- receiving ---------------------------------------------------------------------------

void UdpSocket::DoReceive()
{
    if (_finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN7309I UdpSocket is finalized");
        return;
    }
    Receive();
}

void UdpSocket::Receive()
{
    auto self = shared_from_this();
    std::lock_guard<std::mutex> lock(_socketLock);
    if (!_socket.is_open()) {
        LogAtLevel(LogLevel::Debug, "QN7310I UdpSocket is closed");
        return;
    }
    _socket.async_receive_from(asio::buffer(_receiveBuffer.data(), _receiveBuffer.size()), _receivedFrom,
                               [self](const boost::system::error_code& error, std::size_t bytes) {
                                   self->OnReceive(error, bytes);
                                   if (self->SocketIsOpen())
                                       self->DoReceive();
                               });
}

void UdpSocket::OnReceive(const boost::system::error_code& error, std::size_t bytes)
{
    if (_ioContext.stopped()) {
        LogAtLevel(LogLevel::Debug, "QN7310I io_context is stopped");
        _finalized.store(true);
        return;
    }
    if (_finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN7311I UdpSocket is finalized");
        return;
    }
    if (error) {
        LogAtLevelWithText(LogLevel::Debug, "QN7312I UDP receive returned error", error.message());
        return;
    }
    if (bytes == 0) {
        LogAtLevel(LogLevel::Debug, "QN7313I UDP receive returned no bytes");
        return;
    }
    const Endpoint sender = _receivedFrom;
    SetSenderEndpoint(sender);
    SocketSink* sink = Sink();
    if (!sink) {
        LogAtLevel(LogLevel::Error, "QN7314E A UdpSocket has no driver");
        return;
    }
    if (sink->IsOwnEndpoint(sender.address(), sender.port()) || !_broadcastUdp.load() || !_subnetUdp.load())
        return;
    const char* data = _receiveBuffer.data();
    if (bytes > 1 && ShouldLog(LogLevel::Detail)) {
        LogTextAtLevel(LogLevel::Detail, "QN7315I UDP read " + std::to_string(bytes - 1) + " bytes on " + Interface() +
                                             " at " + GetLocalIP().to_string() + " from " +
                                             sender.address().to_string() + " (" + Excerpt(data, bytes - 1) + "...)");
    }
    std::string line;
    const DatagramLines::Result result = _lines.TakeFirstLine(sender, std::string_view(data, bytes), line);
    if (result == DatagramLines::Result::Overflowed) {
        LogAtLevelWithText(LogLevel::Warning, "QN7316W UDP unfinished line too long, dropped", EndpointText(sender));
        return;
    }
    if (result != DatagramLines::Result::Line)
        return;
    MessageForwardInfo header;
    if (header.PullHeader(line).empty())
        return;
    auto self = shared_from_this();
    sink->OnUdpMessage(self, header);
}

// --- sending -----------------------------------------------------------------------------

void UdpSocket::SendDataTo(const std::string& text, const Address& address, unsigned short port)
{
    if (_finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN7321I UdpSocket is finalized");
        return;
    }
    const Address local = GetLocalIP();
    if (local.is_v6() && address.is_v4()) {
        LogAtLevel(LogLevel::Warning, "QN7322W Cannot send to IPv4 from IPv6");
        return;
    }
    if (local.is_v4() && address.is_v6()) {
        LogAtLevel(LogLevel::Warning, "QN7323W Cannot send to IPv6 from IPv4");
        return;
    }
    if (IsLoopback(local) && address == Address(kLimitedBroadcast) && !_localhostBroadcast.load()) {
        LogAtLevel(LogLevel::Debug, "QN7334I Broadcast from localhost is disabled");
        return;
    }
    const Endpoint destination(address, port);
    if (SocketSink* sink = Sink())
        sink->TraceUdp(false, destination, MaskSecrets(text));
    auto self = shared_from_this();
    auto buffer = std::make_shared<std::string>(text);
    std::lock_guard<std::mutex> lock(_socketLock);
    _socket.async_send_to(asio::buffer(*buffer), destination,
                          [self, destination, buffer](const boost::system::error_code& error, std::size_t bytes) {
                              self->OnWrite(error, bytes, destination, *buffer);
                          });
}

void UdpSocket::OnWrite(const boost::system::error_code& error, std::size_t bytes, const Endpoint& destination,
                        const std::string& text)
{
    if (_finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN7323I UdpSocket is finalized");
        return;
    }
    if (error) {
        LogAtLevelWithText(LogLevel::Detail,
                           "QN7324I UDP write failed from " + GetLocalIP().to_string() + " to " +
                               EndpointText(destination),
                           error.message());
    } else if (bytes > 1 && ShouldLog(LogLevel::Detail)) {
        const std::string name = Interface();
        LogTextAtLevel(LogLevel::Detail, "QN7326I UDP wrote " + std::to_string(bytes - 1) + " bytes on " +
                                             (name.empty() ? std::string("(not specified)") : name) + " to " +
                                             destination.address().to_string() + " (" +
                                             Excerpt(text.data(), std::min(bytes - 1, text.size())) + "...)");
    }
    if (CloseAfterSend())
        Close();
}

void UdpSocket::SendMulticastMessage(const std::string& text, const Address& address, unsigned short port,
                                     bool limitedBroadcast, bool directedBroadcast)
{
    if (_finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN7327I UdpSocket is finalized");
        return;
    }
    if (!SocketIsOpen()) {
        LogAtLevel(LogLevel::Debug, "QN7328I UdpSocket is closed");
        return;
    }
    const bool toAll = address == Address(kLimitedBroadcast);
    if (GetLocalIP().is_v6()) {
        // The limited broadcast is passed on to be refused; everything else goes to the group.
        SendDataTo(text, toAll ? address : Address(IPv6DiscoveryGroup()), port);
        return;
    }
    if (!toAll) {
        SendDataTo(text, address, port);
        return;
    }
    const Address subnet = GetSubnet();
    if (directedBroadcast && subnet.is_v4() && !subnet.is_unspecified())
        SendDataTo(text, subnet, port);
    if (limitedBroadcast)
        SendDataTo(text, address, port);
}

} // namespace Quenta
