#include "transport/rawsocket.h"

#include "messages/message_forward_info.h"
#include "transport/interfaceaddress.h"
#include "transport/link_layer_socket.h"
#include "transport/socketsink.h"
#include "util/secret_mask.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace Quenta {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kMinimumFrame = 60;
constexpr std::size_t kPayloadOffset = 42;

uint16_t Read16(const unsigned char* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t Read32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

} // namespace

RawSocket::RawSocket(asio::io_context& ioContext, unsigned short port)
    : UdpSocket(ioContext, port),
      _descriptor(ioContext)
{
    SetLogModuleName("RAWS");
}

RawSocket::~RawSocket()
{
    boost::system::error_code ec;
    _descriptor.close(ec);
}

bool RawSocket::BindTo(const Address& address, unsigned short port, const std::string& interfaceName)
{
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        if (_descriptor.is_open())
            throw boost::system::system_error(asio::error::already_open, "open");
        const int descriptor = OpenLinkLayerSocket(interfaceName);
        boost::system::error_code ec;
        _descriptor.assign(descriptor, ec);
        if (ec) {
            ::close(descriptor);
            throw boost::system::system_error(ec, "open");
        }
    }
    SetLocalEndpoint(Endpoint(address, port));
    DoReceive();
    return true;
}

void RawSocket::Close()
{
    _finalized.store(true);
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        boost::system::error_code ec;
        _descriptor.close(ec);
    }
    UdpSocket::Close();
}

void RawSocket::DoReceive()
{
    if (_finalized.load())
        return;
    auto self = std::static_pointer_cast<RawSocket>(shared_from_this());
    std::lock_guard<std::mutex> lock(_socketLock);
    if (!_descriptor.is_open())
        return;
    // Waits for the next frame instead of polling: nothing occupies the I/O thread meanwhile.
    _descriptor.async_wait(asio::posix::descriptor_base::wait_read, [self](const boost::system::error_code& error) {
        if (error == asio::error::operation_aborted || self->_finalized.load())
            return;
        self->ReceiveFrame();
    });
}

void RawSocket::ReceiveFrame()
{
    ssize_t n = -1;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        if (!_descriptor.is_open())
            return;
        _frame.fill(0);
        n = ReceiveLinkLayerFrame(_descriptor.native_handle(), _frame.data(), _frame.size(), error);
    }
    if (n > 0) {
        OnReceive(boost::system::error_code(), static_cast<std::size_t>(n));
        DoReceive();
        return;
    }
    if (n < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
        LogAtLevelWithInt(LogLevel::Error, "QN7403E recvfrom error", error);
        Close();
        return;
    }
    DoReceive();
}

bool RawSocket::DirectedToOwnInterface(const asio::ip::address_v4& destination)
{
    SocketSink* sink = Sink();
    if (!sink)
        return false;
    std::vector<InterfaceAddress> interfaces;
    std::string hostName;
    sink->GetInterfaces(interfaces, hostName);
    const std::string mac = MAC();
    for (const InterfaceAddress& row : interfaces) {
        if (row.mac != mac || row.ipv4.empty())
            continue;
        boost::system::error_code addressError, maskError;
        const auto address = asio::ip::make_address_v4(row.ipv4, addressError);
        const auto mask = asio::ip::make_address_v4(row.subnetMask, maskError);
        if (addressError || maskError)
            continue; // a record that does not parse matches nothing
        if ((address.to_uint() | ~mask.to_uint()) == destination.to_uint())
            return true;
    }
    return false;
}

void RawSocket::OnReceive(const boost::system::error_code& /*error*/, std::size_t n)
{
    const unsigned char* frame = _frame.data();
    if (_finalized.load() || n < kMinimumFrame)
        return;
    if (Read16(frame + 12) != 0x0800 || frame[23] != 17 || Read16(frame + 36) != Port())
        return;
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", frame[0], frame[1], frame[2], frame[3], frame[4],
                  frame[5]);
    if (std::string_view(mac) != "ff:ff:ff:ff:ff:ff" && mac != MAC())
        return;
    LogAtLevel(LogLevel::Debug, "QN7404I RAW packet accepted");

    const asio::ip::address_v4 destination(Read32(frame + 30));
    if (destination != asio::ip::address_v4::broadcast() && !DirectedToOwnInterface(destination))
        return;

    const uint16_t udpLength = Read16(frame + 38);
    LogAtLevelWithInt(LogLevel::Debug, "QN7405I RAW UDP length", udpLength);
    if (udpLength < 10)
        return;
    char source[16];
    std::snprintf(source, sizeof source, "%d.%d.%d.%d", frame[26], frame[27], frame[28], frame[29]);
    LogAtLevelWithText(LogLevel::Debug, "QN7406I RAW source IP", source);
    const Endpoint sender(asio::ip::address_v4(Read32(frame + 26)), Read16(frame + 34));
    SetSenderEndpoint(sender);

    SocketSink* sink = Sink();
    if (sink && sink->IsOwnEndpoint(sender.address(), sender.port())) {
        if (ShouldLog(LogLevel::Debug))
            LogTextAtLevel(LogLevel::Debug, "QN7408I RAW local source (" + sender.address().to_string() + ":" +
                                                std::to_string(sender.port()) + ")");
        return;
    }
    if (!SubnetUdpOn()) {
        LogAtLevel(LogLevel::Debug, "QN7409I RAW subnet-udp disabled");
        return;
    }
    // The payload as the UDP header gives it, never past the bytes received.
    const std::size_t payloadLength = std::min<std::size_t>(udpLength - 8u, n - kPayloadOffset);
    const std::string_view payload(reinterpret_cast<const char*>(frame + kPayloadOffset), payloadLength);
    auto self = shared_from_this();
    const auto result = _lines.TakeAllLines(sender, payload, [&](const std::string& line) {
        if (payloadLength > 1 && ShouldLog(LogLevel::Detail))
            LogTextAtLevel(LogLevel::Detail, "QN7410I RAW read " + std::to_string(payloadLength - 1) + " bytes (" +
                                                 Excerpt(line.data(), line.size()) + "...)");
        if (!sink)
            return;
        MessageForwardInfo header;
        header.PullHeader(line);
        sink->TraceUdp(true, sender, MaskSecrets(line));
        sink->OnUdpMessage(self, header);
    });
    if (result == DatagramLines::Result::Overflowed)
        LogAtLevelWithText(LogLevel::Warning, "QN7411W RAW unfinished line too long, dropped",
                           sender.address().to_string());
}

} // namespace Quenta
