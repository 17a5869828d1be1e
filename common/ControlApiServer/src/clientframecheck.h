#pragma once

#include <QObject>

#include <cstdint>

class QTcpSocket;

// Follows the frames a client sends on an upgraded control API connection and closes the
// connection with 1002 (protocol error) at the first frame that is not masked, as a server must;
// the WebSocket never reads that frame. It looks at the bytes the socket has buffered before the
// WebSocket does (it is the first to hear the socket's readyRead), and places them in the stream by
// the kernel's count of the bytes it handed over, so that it needs nothing of the WebSocket's own
// reading. A child of the socket, gone with it. Threads: the socket's.
class ClientFrameCheck : public QObject {
    Q_OBJECT
public:
    // Follows the socket's frames from `firstFrame`, the stream offset where the handshake's head
    // ends; to be called before the WebSocket server takes the socket.
    static void Attach(QTcpSocket* socket, std::uint64_t firstFrame);

    // The server's close frame with status 1002, unmasked as a server's must be.
    static constexpr char CloseProtocolError[] = {'\x88', '\x02', '\x03', '\xEA'};

private:
    ClientFrameCheck(QTcpSocket* socket, std::uint64_t firstFrame);
    void Inspect();
    void Reject();

    QTcpSocket* const socket;
    // Where the next frame's header starts, counted from the connection's first byte.
    std::uint64_t nextFrame;
    bool following = true;
    bool rejected = false;
};
