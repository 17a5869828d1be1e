/*
 * Screens raw TCP connections before they become WebSockets. Accept files each new socket in
 * waiting and counts it under its peer's key; Examine then peeks at the buffered head on each
 * arrival of data until the blank line shows up, and either refuses the socket or passes it to the
 * WebSocket server. Every way out of the room (hand-over, refusal, drop, disconnect, time-out,
 * Close) goes through Release, which keeps waiting and peers in step and cuts the gate's handlers,
 * so a socket is finished by one path.
 */
#include "handshakegate.h"

#include "accesssecret.h"
#include "caslogging.h"
#include "clientframecheck.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocketServer>

namespace {

constexpr const char* Forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

} // namespace

HandshakeGate::HandshakeGate(QWebSocketServer* server, QObject* parent)
    : QObject(parent),
      server(server),
      listener(new QTcpServer(this))
{
    connect(listener, &QTcpServer::newConnection, this, &HandshakeGate::Accept);
    connect(listener, &QTcpServer::acceptError, this,
            [this](QAbstractSocket::SocketError error) { emit AcceptFailed(static_cast<int>(error)); });
}

HandshakeGate::~HandshakeGate()
{
    // Runs while waiting and peers still exist, since Close walks the one and updates both.
    Close();
}

bool HandshakeGate::Listen(const QHostAddress& address, quint16 port)
{
    return listener->listen(address, port);
}

void HandshakeGate::Close()
{
    listener->close();
    // A copy of the keys, because Release erases from waiting inside the loop.
    const QList<QTcpSocket*> examined = waiting.keys();
    for (QTcpSocket* socket : examined) {
        // Before abort, which emits disconnected: the gate's own handler must be cut by then.
        Release(socket);
        socket->abort();
        socket->deleteLater();
    }
}

bool HandshakeGate::IsListening() const
{
    return listener->isListening();
}

quint16 HandshakeGate::Port() const
{
    return listener->serverPort();
}

QString HandshakeGate::ErrorText() const
{
    return listener->errorString();
}

qintptr HandshakeGate::SocketDescriptor() const
{
    return listener->socketDescriptor();
}

void HandshakeGate::PauseAccepting()
{
    listener->pauseAccepting();
}

void HandshakeGate::Accept()
{
    // One newConnection may stand for several pending sockets, so the queue is emptied each time.
    while (listener->hasPendingConnections()) {
        QTcpSocket* socket = listener->nextPendingConnection();
        if (!socket)
            continue;
        const QString peer =
            peerTable.KeyOf(socket->localAddress(), socket->localPort(), socket->peerAddress(), socket->peerPort());
        // Before the insert below, so the newcomer is neither counted nor a candidate for
        // dropping.
        MakeRoomFor(peer);
        // The socket's own timer, gone with it: a single shot would outlive a closed connection by
        // the whole time-out, and a peer connecting in a loop would keep a pile of them.
        auto* headTimer = new QTimer(socket);
        headTimer->setSingleShot(true);
        // Must precede the call of Examine, which ignores a socket that is not in waiting.
        waiting.insert(socket, Waiting{peer, ++arrivals, headTimer});
        ++peers[peer];
        // Reading stops once the head's limit is buffered; the limit is lifted for the WebSocket.
        socket->setReadBufferSize(MaxHeadBytes + 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Examine(socket); });
        // When Release returns false another path has already taken the socket over and sees to
        // its deletion.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (Release(socket))
                socket->deleteLater();
        });
        connect(headTimer, &QTimer::timeout, this, [this, socket] {
            if (Release(socket))
                Refuse(socket, "its handshake did not arrive in time");
        });
        headTimer->start(HeadTimeout);
        // Bytes that came before readyRead was connected raise no further signal, so they are
        // looked at now.
        Examine(socket);
    }
}

// Drops at most one head per call. A peer with 8 waiting falls to 7 here and is back at 8 once
// Accept inserts the new one.
void HandshakeGate::MakeRoomFor(const QString& peer)
{
    if (peers.value(peer) >= MaxWaitingPerPeer) {
        if (QTcpSocket* oldest = OldestIdle(peer))
            Drop(oldest, "its peer has too many control API handshakes waiting: its oldest idle one dropped");
        // The total needs no check here: the dropped head freed a place in the room as well.
        return;
    }
    if (waiting.size() < MaxWaiting)
        return;
    // The room is full of other peers' heads: the one holding most gives one up.
    QString busiest;
    int most = 0;
    for (auto it = peers.constBegin(); it != peers.constEnd(); ++it) {
        // Strictly greater, so among equally busy peers the first one met in the hash's order
        // gives way.
        if (it.value() > most) {
            most = it.value();
            busiest = it.key();
        }
    }
    if (QTcpSocket* oldest = OldestIdle(busiest))
        Drop(oldest, "too many control API handshakes wait at once: the oldest idle one of the busiest peer dropped");
}

// One pass keeps two candidates, the oldest of all and the oldest without buffered bytes. With
// arrivals 3 (has sent), 5 and 7 (both silent) it returns 5; had all three sent something, it
// would return 3.
QTcpSocket* HandshakeGate::OldestIdle(const QString& peer) const
{
    QTcpSocket* idle = nullptr;
    QTcpSocket* oldest = nullptr;
    std::uint64_t idleOrder = 0;
    std::uint64_t oldestOrder = 0;
    for (auto it = waiting.constBegin(); it != waiting.constEnd(); ++it) {
        if (!peer.isEmpty() && it.value().peer != peer)
            continue;
        const std::uint64_t order = it.value().order;
        if (!oldest || order < oldestOrder) {
            oldest = it.key();
            oldestOrder = order;
        }
        // Examine only peeks, so whatever a waiting socket has sent still counts as available
        // here.
        if (it.key()->bytesAvailable() == 0 && (!idle || order < idleOrder)) {
            idle = it.key();
            idleOrder = order;
        }
    }
    return idle ? idle : oldest;
}

void HandshakeGate::Examine(QTcpSocket* socket)
{
    if (!waiting.contains(socket))
        return;
    // Peeking leaves the head in the socket for the WebSocket server. The extra byte tells a head
    // still within the limit from one over it: 16384 bytes without a blank line keep waiting,
    // 16385 are refused.
    const QByteArray head = socket->peek(MaxHeadBytes + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > MaxHeadBytes && Release(socket))
            Refuse(socket, "its handshake is too long");
        return;
    }
    // From here the gate's time-out and disconnect handlers can no longer touch the socket,
    // whichever way the check goes.
    Release(socket);
    // The part checked ends before the blank line. With end at 200, the secret is sought in bytes
    // 0 to 199 and the frame check below is given 204, the offset of the first byte after the
    // head.
    if (!ControlApiAccess::HandshakeCarriesSecret(QByteArrayView(head).first(end))) {
        Refuse(socket, "it did not present the access secret");
        return;
    }
    socket->setReadBufferSize(0);
    // Every frame that follows the head is looked at before the WebSocket reads it.
    ClientFrameCheck::Attach(socket, static_cast<quint64>(end) + 4);
    // The WebSocket server reads the head itself and upgrades the socket, which becomes its
    // WebSocket's.
    server->handleConnection(socket);
}

// Returns true once per socket; the caller that gets true must then refuse, delete or hand over
// the socket.
bool HandshakeGate::Release(QTcpSocket* socket)
{
    const auto found = waiting.find(socket);
    if (found == waiting.end())
        return false;
    const auto peer = peers.find(found.value().peer);
    // A peer's entry goes with its last head, so peers never holds more entries than waiting.
    if (peer != peers.end() && --peer.value() <= 0)
        peers.erase(peer);
    // Later: this may run in the timer's own time-out.
    found.value().headTimer->stop();
    found.value().headTimer->deleteLater();
    waiting.erase(found);
    // Covers only signals sent by the socket; the timer is its own sender and was stopped above.
    disconnect(socket, nullptr, this, nullptr);
    return true;
}

// Expects a socket already released: its deletion hangs on the connection made here, not on the
// gate's handlers.
void HandshakeGate::Refuse(QTcpSocket* socket, const char* why)
{
    Log(std::string("Refused a control API connection: ") + why);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A socket that is no longer connected may never emit disconnected again, so it is deleted
    // directly.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    socket->write(Forbidden);
    // Closes only after the pending answer is written, where abort would discard it.
    socket->disconnectFromHost();
}

// Unlike Refuse it sends no answer: the connection is cut at once to free its place.
void HandshakeGate::Drop(QTcpSocket* socket, const char* why)
{
    Release(socket);
    Log(std::string("Dropped a control API connection: ") + why);
    socket->abort();
    socket->deleteLater();
}

void HandshakeGate::Log(const std::string& line)
{
    // A peer that opens connections in a loop must not fill the log.
    std::uint64_t unlogged = 0;
    const bool admitted = logLimiter.Admit(LineRateLimiter::Clock::now(), unlogged);
    // Reported ahead of the current line and whether or not that line is admitted.
    if (unlogged > 0)
        CAS_LOG(Warning, "HandshakeGate::Refuse",
                std::to_string(unlogged) + " refused or dropped control API connections were not logged");
    if (admitted)
        CAS_LOG(Warning, "HandshakeGate::Refuse", line);
}
