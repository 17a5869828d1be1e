#pragma once
// A UDP socket that receives broadcast protocol lines by reading whole Ethernet frames from a
// raw link-layer descriptor instead of a bound UDP socket; sending is the UDP socket's.

#include "transport/udpsocket.h"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <array>
#include <cstddef>

namespace Quenta {

// Keeps a frame only when it is addressed to the broadcast MAC or this interface's MAC,
// carries IPv4 and UDP to the socket's port, and goes to the limited broadcast address or to
// the directed broadcast of a host interface with that MAC. Owned by shared pointers. One read
// or readiness wait is in flight at a time, on an I/O thread; the frame buffer, the unfinished
// lines and the sender belong to that chain. Set the flags and MAC before BindTo.
class RawSocket : public UdpSocket {
public:
    static constexpr std::size_t kFrameSize = 1518; // the largest Ethernet frame

    RawSocket(boost::asio::io_context& ioContext, unsigned short port);
    ~RawSocket() override;

    // Finalizes the socket and closes the link-layer descriptor and the UDP part.
    void Close() override;
    void DoReceive() override;
    // Opens the link-layer descriptor on the named interface (every interface when the name is
    // empty), stores the local endpoint and starts the receive loop. Throws system_error
    // ("open", "bind") when the descriptor cannot be had, e.g. without the right to read frames.
    bool BindTo(const Address& address, unsigned short port, const std::string& interfaceName) override;

protected:
    // One read and its outcome; the next wait is started from here.
    void ReceiveFrame();
    // Filters and delivers the frame of n bytes in the frame buffer.
    void OnReceive(const boost::system::error_code& error, std::size_t n);

private:
    bool DirectedToOwnInterface(const boost::asio::ip::address_v4& destination);

    boost::asio::posix::stream_descriptor _descriptor; // under _socketLock
    std::array<unsigned char, kFrameSize> _frame{};
};

} // namespace Quenta
