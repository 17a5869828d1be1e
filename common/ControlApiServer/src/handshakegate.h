#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QSet>

#include <chrono>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

// The control API's listening socket: reads each connection's handshake head without consuming it
// and hands to the WebSocket server only those that carry the access secret; the others are
// answered 403 and closed before any upgrade. Owned by the WebSocket server and living on its
// thread, like every socket it accepts.
class HandshakeGate : public QObject {
    Q_OBJECT
public:
    // What an unauthenticated peer may cost: its head's size, its time, and how many wait at once.
    static constexpr qint64 MaxHeadBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds HeadTimeout{10000};
    static constexpr int MaxWaiting = 64;

    HandshakeGate(QWebSocketServer* server, QObject* parent = nullptr);
    ~HandshakeGate() override;

    bool Listen(const QHostAddress& address, quint16 port);
    // Stops listening and drops every connection still being examined.
    void Close();
    bool IsListening() const;
    quint16 Port() const;
    QString ErrorText() const;
    qintptr SocketDescriptor() const;
    // Takes no more connections from the listening socket (a failed one reports itself ready).
    void PauseAccepting();

signals:
    // The listening socket could not accept a connection.
    void AcceptFailed(int error);

private:
    void Accept();
    void Examine(QTcpSocket* socket);
    // Ends the examination of socket; false when it had already ended.
    bool Release(QTcpSocket* socket);
    void Refuse(QTcpSocket* socket, const char* why);

    QWebSocketServer* const server;
    QTcpServer* const listener;
    QSet<QTcpSocket*> waiting;
};
