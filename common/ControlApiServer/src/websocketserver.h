#pragma once

#include "messagehandler.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>

class ClientManager;
class MessageProcessor;
class NimbrelController;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

// Accepts the control API's WebSocket connections, greets each with its connection id, wraps it in
// a Client and registers it; reports client socket errors as CriticalError. Created by the control
// API server and moved to the WebSocket thread, on which every member runs.
class WebSocketServer : public QObject {
    Q_OBJECT
public:
    // Limits for one incoming message and frame, far above what the page sends.
    static constexpr quint64 MaxIncomingMessageBytes = 64ull * 1024 * 1024;
    static constexpr quint64 MaxIncomingFrameBytes = 64ull * 1024 * 1024;

    // pageOrigins: the Origin values a browser handshake may carry; one without Origin is accepted.
    WebSocketServer(ClientManager& clientManager, const HandlerMap& handlers, MessageProcessor* processor,
                    QStringList pageOrigins, QObject* parent = nullptr);
    ~WebSocketServer() override;

    // Listens on the address (only loopback is served) and port.
    // True once listening; false (and an Error line) when the port cannot be had.
    bool Start(const QString& address, quint16 port);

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

    ClientManager& clientManager;
    QWebSocketServer* server;
    std::shared_ptr<NimbrelController> dispatcher;
    MessageProcessor* processor;
    const QStringList pageOrigins;
    bool stopping = false;
};
