#pragma once

#include "messagehandler.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>

class ClientManager;
class HandshakeGate;
class MessageProcessor;
class NimbrelController;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

// Accepts the control API's WebSocket connections (only those whose handshake carries the access
// secret, and whose Origin, when present, is the page's), greets each with its connection id, wraps it in
// a Client and registers it; reports a failure of its listener as CriticalError. Created by the control
// API server and moved to the WebSocket thread, on which every member runs.
class WebSocketServer : public QObject {
    Q_OBJECT
public:
    // Limits for one incoming message (all its fragments) and frame, far above what the page sends.
    static constexpr quint64 MaxIncomingMessageBytes = 16ull * 1024 * 1024;
    static constexpr quint64 MaxIncomingFrameBytes = 16ull * 1024 * 1024;
    // Clients connected at once; a handshake past it is closed at once.
    static constexpr std::size_t MaxClients = 64;
    // How often the listening socket is looked at while the server listens.
    static constexpr int ListenerWatchIntervalMs = 1000;

    // pageOrigins: the Origin values a browser handshake may carry; one without Origin is accepted.
    WebSocketServer(ClientManager& clientManager, const HandlerMap& handlers, MessageProcessor* processor,
                    QStringList pageOrigins, QObject* parent = nullptr);
    ~WebSocketServer() override;

    // Listens on the address (only loopback is served) and port; 0, or a port taken since it was
    // chosen, gives any free one. True once listening; false (and an Error line) when none can be had.
    bool Start(const QString& address, quint16 port);
    // The port listened on; 0 when not listening.
    quint16 Port() const;

signals:
    void Stopped();
    void CriticalError();

public slots:
    void onNewConnection();
    void ClientDisconnected(std::string connectionId);
    void ServerClosed();
    void SocketError();
    void Stop();

private:
    void AuthenticateOrigin(QWebSocketCorsAuthenticator* authenticator) const;
    void ForceClosure();
    // The listener cannot accept any more: reported once as CriticalError, for a restart.
    void ListenerFailed(const std::string& why);

    ClientManager& clientManager;
    QWebSocketServer* server;
    HandshakeGate* gate;
    std::shared_ptr<NimbrelController> dispatcher;
    MessageProcessor* processor;
    const QStringList pageOrigins;
    bool stopping = false;
    bool listenerFailed = false;
};
