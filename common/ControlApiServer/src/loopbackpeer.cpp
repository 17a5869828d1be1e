/*
 * Finds which local user owns the other end of a TCP connection by asking the kernel's socket
 * diagnostics over netlink, and turns the answer into a key for grouping connections. OwnerOf
 * sends one request for the exact pair of addresses and ports and matches the reply by sequence
 * number; KeyOf falls back to the peer's address and port range when no owner is found. The
 * netlink socket is opened on first use and kept, so late replies to earlier requests may still be
 * queued on it.
 */
#include "loopbackpeer.h"

#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The kernel answers at once; a socket table that does not answer must not stall the accept.
constexpr suseconds_t AnswerWaitUs = 100000;
// Caps the datagrams read for one question, late answers included.
constexpr int MaxDatagrams = 4;

// The result is in host byte order. The flag is needed because 0 is itself a valid address; an
// IPv4-mapped IPv6 address converts too, other IPv6 addresses fail.
bool Ipv4(const QHostAddress& address, quint32& out)
{
    bool ok = false;
    out = address.toIPv4Address(&ok);
    return ok;
}

} // namespace

LoopbackPeer::~LoopbackPeer()
{
    if (netlink >= 0)
        ::close(netlink);
}

std::optional<uid_t> LoopbackPeer::OwnerOf(const QHostAddress& localAddress, quint16 localPort,
                                           const QHostAddress& peerAddress, quint16 peerPort)
{
    quint32 local = 0;
    quint32 peer = 0;
    if (!Ipv4(localAddress, local) || !Ipv4(peerAddress, peer))
        return std::nullopt;
    // A failed open leaves the descriptor negative, so the next call tries again.
    if (netlink < 0) {
        netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (netlink < 0)
            return std::nullopt;
        const timeval wait{0, AnswerWaitUs};
        ::setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    // The request lies directly behind the 16-byte header, where netlink expects the payload, so
    // the struct goes out as it is.
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without a dump flag the kernel looks up one socket instead of listing its table.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++sequence;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    // The peer's own socket: its source is the peer's end of the connection, its destination ours.
    message.request.id.idiag_sport = htons(peerPort);
    message.request.id.idiag_dport = htons(localPort);
    // Netlink wants network byte order while Ipv4 gave host order. Only the first of the four
    // address words is filled; the rest stay zero for IPv4.
    const quint32 peerNet = htonl(peer);
    const quint32 localNet = htonl(local);
    std::memcpy(message.request.id.idiag_src, &peerNet, sizeof peerNet);
    std::memcpy(message.request.id.idiag_dst, &localNet, sizeof localNet);
    // No cookie is known, so the kernel matches by addresses and ports alone.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;
    alignas(nlmsghdr) char answer[8192];
    // An answer to an earlier question that came too late is passed over.
    for (int datagrams = 0; datagrams < MaxDatagrams; ++datagrams) {
        const ssize_t got = ::recv(netlink, answer, sizeof answer, 0);
        // Also the way out when the receive time-out expires.
        if (got <= 0)
            return std::nullopt;
        std::size_t left = static_cast<std::size_t>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != sequence)
                continue;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::nullopt; // an error: no such socket
            const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            // A reply naming other ports describes another socket, whose owner must not be taken
            // for the peer.
            if (diag->id.idiag_sport != htons(peerPort) || diag->id.idiag_dport != htons(localPort))
                return std::nullopt;
            return static_cast<uid_t>(diag->idiag_uid);
        }
    }
    return std::nullopt;
}

// Always yields a key, for example uid:1000 for a known owner. The prefixes keep the two forms
// from ever colliding.
QString LoopbackPeer::KeyOf(const QHostAddress& localAddress, quint16 localPort, const QHostAddress& peerAddress,
                            quint16 peerPort)
{
    if (const std::optional<uid_t> owner = OwnerOf(localAddress, localPort, peerAddress, peerPort))
        return QStringLiteral("uid:%1").arg(*owner);
    // The shift drops the low bits of the port, so neighbouring ports of one address share a key.
    return QStringLiteral("net:%1/%2").arg(peerAddress.toString()).arg(peerPort >> PortRangeBits);
}
