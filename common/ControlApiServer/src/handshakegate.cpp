#include "handshakegate.h"

#include "accesssecret.h"
#include "caslogging.h"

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
    Close();
}

bool HandshakeGate::Listen(const QHostAddress& address, quint16 port)
{
    return listener->listen(address, port);
}

void HandshakeGate::Close()
{
    listener->close();
    const QSet<QTcpSocket*> examined = waiting;
    for (QTcpSocket* socket : examined) {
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
    while (listener->hasPendingConnections()) {
        QTcpSocket* socket = listener->nextPendingConnection();
        if (!socket)
            continue;
        if (waiting.size() >= MaxWaiting) {
            CAS_LOG(Warning, "HandshakeGate::Accept", "Too many control API handshakes at once: one dropped");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        waiting.insert(socket);
        // Reading stops once the head's limit is buffered; the limit is lifted for the WebSocket.
        socket->setReadBufferSize(MaxHeadBytes + 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Examine(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (Release(socket))
                socket->deleteLater();
        });
        QTimer::singleShot(HeadTimeout, socket, [this, socket] {
            if (Release(socket))
                Refuse(socket, "its handshake did not arrive in time");
        });
        Examine(socket);
    }
}

void HandshakeGate::Examine(QTcpSocket* socket)
{
    if (!waiting.contains(socket))
        return;
    const QByteArray head = socket->peek(MaxHeadBytes + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > MaxHeadBytes && Release(socket))
            Refuse(socket, "its handshake is too long");
        return;
    }
    Release(socket);
    if (!ControlApiAccess::HandshakeCarriesSecret(QByteArrayView(head).first(end))) {
        Refuse(socket, "it did not present the access secret");
        return;
    }
    socket->setReadBufferSize(0);
    // The WebSocket server reads the head itself and upgrades the socket, which becomes its
    // WebSocket's.
    server->handleConnection(socket);
}

bool HandshakeGate::Release(QTcpSocket* socket)
{
    if (!waiting.remove(socket))
        return false;
    disconnect(socket, nullptr, this, nullptr);
    return true;
}

void HandshakeGate::Refuse(QTcpSocket* socket, const char* why)
{
    CAS_LOG(Warning, "HandshakeGate::Refuse", std::string("Refused a control API connection: ") + why);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    socket->write(Forbidden);
    socket->disconnectFromHost();
}
