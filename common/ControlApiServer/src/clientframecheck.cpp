#include "clientframecheck.h"

#include "caslogging.h"

#include <QTcpSocket>

#include <cstddef>
#include <limits>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

constexpr unsigned char MaskBit = 0x80;
constexpr unsigned char LengthBits = 0x7F;
constexpr int Length16 = 126;
constexpr int Length64 = 127;
constexpr std::size_t MaskKeyBytes = 4;

// How many bytes of the connection the kernel has handed to its reader (Qt's socket buffer) so
// far: what it received in order less what still waits in its queue. Asked until no byte arrived
// between the two looks; false when the kernel cannot tell.
bool HandedOver(qintptr descriptor, std::uint64_t& handed)
{
    if (descriptor < 0)
        return false;
    const int fd = static_cast<int>(descriptor);
    for (int attempt = 0; attempt < 8; ++attempt) {
        tcp_info before{};
        tcp_info after{};
        socklen_t size = sizeof before;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &before, &size) != 0 ||
            size < offsetof(tcp_info, tcpi_bytes_received) + sizeof before.tcpi_bytes_received)
            return false;
        int queued = 0;
        if (::ioctl(fd, SIOCINQ, &queued) != 0 || queued < 0)
            return false;
        size = sizeof after;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &after, &size) != 0)
            return false;
        if (before.tcpi_bytes_received != after.tcpi_bytes_received)
            continue;
        if (before.tcpi_bytes_received < static_cast<std::uint64_t>(queued))
            return false;
        handed = before.tcpi_bytes_received - static_cast<std::uint64_t>(queued);
        return true;
    }
    return false;
}

} // namespace

void ClientFrameCheck::Attach(QTcpSocket* socket, std::uint64_t firstFrame)
{
    auto* check = new ClientFrameCheck(socket, firstFrame);
    // Connected before the WebSocket's own reading: this check sees every byte first.
    connect(socket, &QTcpSocket::readyRead, check, &ClientFrameCheck::Inspect, Qt::DirectConnection);
    check->Inspect();
}

ClientFrameCheck::ClientFrameCheck(QTcpSocket* socket, std::uint64_t firstFrame)
    : QObject(socket),
      socket(socket),
      nextFrame(firstFrame)
{}

void ClientFrameCheck::Inspect()
{
    if (rejected) {
        // Nothing that comes while the connection closes reaches the WebSocket either.
        socket->skip(socket->bytesAvailable());
        return;
    }
    if (!following)
        return;
    std::uint64_t handed = 0;
    const qint64 available = socket->bytesAvailable();
    if (!HandedOver(socket->socketDescriptor(), handed) || handed < static_cast<std::uint64_t>(available)) {
        following = false;
        CAS_LOG(Warning, "ClientFrameCheck::Inspect",
                "The frames of a control API connection cannot be followed: its masking is not checked");
        return;
    }
    if (nextFrame >= handed)
        return; // the next header has not arrived yet
    const std::uint64_t start = handed - static_cast<std::uint64_t>(available);
    if (nextFrame < start) {
        // Read by the WebSocket before this check heard of it: the frame boundaries are lost.
        following = false;
        CAS_LOG(Warning, "ClientFrameCheck::Inspect",
                "Lost the frames of a control API connection: its masking is no longer checked");
        return;
    }
    const QByteArray bytes = socket->peek(available);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::uint64_t end = start + static_cast<std::uint64_t>(bytes.size());
    std::uint64_t at = nextFrame;
    while (at + 2 <= end) {
        const unsigned char* header = data + (at - start);
        // The second byte alone tells: a frame the client did not mask is refused at once.
        if ((header[1] & MaskBit) == 0) {
            Reject();
            return;
        }
        const int length7 = header[1] & LengthBits;
        const std::size_t extension = length7 == Length16 ? 2 : length7 == Length64 ? 8 : 0;
        if (at + 2 + extension > end)
            break;
        std::uint64_t length = static_cast<std::uint64_t>(length7);
        if (extension > 0) {
            length = 0;
            for (std::size_t i = 0; i < extension; ++i)
                length = (length << 8) | header[2 + i];
        }
        const std::uint64_t size = 2 + extension + MaskKeyBytes;
        if (length > std::numeric_limits<std::uint64_t>::max() - at - size) {
            // Far past any frame the WebSocket takes: it closes the connection itself.
            following = false;
            return;
        }
        at += size + length;
    }
    nextFrame = at;
}

void ClientFrameCheck::Reject()
{
    following = false;
    rejected = true;
    CAS_LOG(Warning, "ClientFrameCheck::Reject",
            "Closed a control API connection with 1002: its client sent a frame that is not masked");
    // Nothing from the refused frame on reaches the WebSocket.
    socket->skip(socket->bytesAvailable());
    socket->write(CloseProtocolError, sizeof CloseProtocolError);
    socket->flush();
    socket->disconnectFromHost();
}
