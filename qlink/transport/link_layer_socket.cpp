#include "transport/link_layer_socket.h"

#include <boost/system/system_error.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Quenta {

namespace {

[[noreturn]] void Throw(int error, const char* step)
{
    throw boost::system::system_error(boost::system::error_code(error, boost::system::system_category()), step);
}

} // namespace

int OpenLinkLayerSocket(const std::string& interfaceName)
{
    const int descriptor = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (descriptor < 0)
        Throw(errno, "open");
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    if (!interfaceName.empty()) {
        address.sll_ifindex = static_cast<int>(::if_nametoindex(interfaceName.c_str()));
        if (address.sll_ifindex == 0) {
            const int error = errno;
            ::close(descriptor);
            Throw(error ? error : ENODEV, "bind");
        }
    }
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(descriptor);
        Throw(error, "bind");
    }
    return descriptor;
}

ssize_t ReceiveLinkLayerFrame(int descriptor, unsigned char* buffer, std::size_t size, int& error)
{
    sockaddr_ll from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(descriptor, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
        error = errno;
        return -1;
    }
    // The packet socket also shows the frames this host sends; the receive descriptor it
    // stands in for sees only what arrives.
    if (from.sll_pkttype == PACKET_OUTGOING)
        return 0;
    return n;
}

} // namespace Quenta
