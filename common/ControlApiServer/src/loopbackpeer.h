#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>
#include <sys/types.h>

// Who is at the other end of an accepted loopback TCP connection: the user that owns the peer's
// socket, asked of the kernel's socket table (sock_diag) by the connection's four addresses.
// Owns one netlink socket, opened on first use. Threads: one at a time.
class LoopbackPeer {
public:
    LoopbackPeer() = default;
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    ~LoopbackPeer();

    // The owner of the peer's socket; nothing when the kernel cannot tell (another family, no
    // such socket, no netlink).
    std::optional<uid_t> OwnerOf(const QHostAddress& localAddress, quint16 localPort, const QHostAddress& peerAddress,
                                 quint16 peerPort);

    // The key under which a peer's connections are counted: its user where the kernel tells it,
    // else its address and a range of its ports.
    QString KeyOf(const QHostAddress& localAddress, quint16 localPort, const QHostAddress& peerAddress,
                  quint16 peerPort);

    // Ports of one range share a key when the owner is not known.
    static constexpr int PortRangeBits = 10;

private:
    int netlink = -1;
    quint32 sequence = 0;
};
