#pragma once

#include "loopbackpeer.h"

#include "logging/LineRateLimiter.h"

#include <QAbstractSocket>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocketServer;

// The control API's listening socket: reads each connection's handshake head without consuming it
// and hands to the WebSocket server only those that carry the access secret; the others are
// answered 403 and closed before any upgrade. Heads wait in a room of their own in which each peer
// (the user owning the peer's socket) has a small share: one more of a peer at its share, or of
// any peer when the room is full, drops the oldest idle head of that peer, or of the peer holding
// most, so that another user's idle connections never keep the user's own page out. What it
// refuses and drops is logged at a limited rate. Owned by the WebSocket server and living on its
// thread, like every socket it accepts.
class HandshakeGate : public QObject {
    Q_OBJECT
public:
    // What an unauthenticated peer may cost: its head's size, its time, and how many wait at once.
    static constexpr qint64 MaxHeadBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds HeadTimeout{10000};
    static constexpr int MaxWaiting = 64;
    static constexpr int MaxWaitingPerPeer = 8;
    // Log lines of refusals and drops per second; the rest are counted in the next line.
    static constexpr std::uint32_t LogLinesPerSecond = 20;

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
    // How many heads wait now, of one peer and in all.
    int WaitingOf(const QString& peerKey) const { return peers.value(peerKey); }
    int WaitingCount() const { return static_cast<int>(waiting.size()); }

signals:
    // The listening socket could not accept a connection.
    void AcceptFailed(int error);

private:
    struct Waiting {
        QString peer;
        std::uint64_t order = 0;     // of arrival
        QTimer* headTimer = nullptr; // the socket's child
    };

    void Accept();
    // Makes room for one more head of the peer: drops another head where the peer or the room is
    // at its limit.
    void MakeRoomFor(const QString& peer);
    // The oldest head of the peer (any peer when empty) that has sent nothing, else its oldest.
    QTcpSocket* OldestIdle(const QString& peer) const;
    void Examine(QTcpSocket* socket);
    // Ends the examination of socket; false when it had already ended.
    bool Release(QTcpSocket* socket);
    void Refuse(QTcpSocket* socket, const char* why);
    void Drop(QTcpSocket* socket, const char* why);
    void Log(const std::string& line);

    QWebSocketServer* const server;
    QTcpServer* const listener;
    QHash<QTcpSocket*, Waiting> waiting;
    QHash<QString, int> peers;
    std::uint64_t arrivals = 0;
    LoopbackPeer peerTable;
    LineRateLimiter logLimiter{LogLinesPerSecond, std::chrono::seconds(1)};
};
