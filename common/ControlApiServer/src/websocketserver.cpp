#include "websocketserver.h"

#include "caslogging.h"
#include "client.h"
#include "clientmanager.h"
#include "crossthread.h"
#include "handshakegate.h"
#include "nimbrelcontroller.h"
#include "threadid.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// jemalloc's control call: defined when the program links jemalloc as its allocator, null otherwise.
extern "C" int mallctl(const char* name, void* oldValue, size_t* oldLength, void* newValue, size_t newLength)
    __attribute__((weak));

namespace {

// Replies and pushes are small frames written one tick apart: with Nagle's algorithm a push waits
// for the page's delayed acknowledgement of the reply before it (about 40 ms on Linux). Accepted
// connections take the option from the listening socket, so it is set there once.
void SetNoDelay(qintptr descriptor)
{
    const int on = 1;
    if (descriptor < 0 || ::setsockopt(static_cast<int>(descriptor), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0)
        CAS_LOG(Warning, "WebSocketServer::Start", "Cannot turn off Nagle's algorithm for the control API's clients");
}

// Whether the listening socket still accepts connections.
bool ListenerAccepting(qintptr descriptor)
{
    int accepting = 0, error = 0;
    socklen_t size = sizeof accepting, errorSize = sizeof error;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_ERROR, &error, &errorSize) != 0)
        return false;
    return accepting != 0 && error == 0;
}

// Gives the pages the allocator holds free back to the system: jemalloc's when the program runs on
// it (it would otherwise keep them until later allocations let its decay run), else the C library's.
void ReturnFreedMemory()
{
    if (mallctl) {
        // "arena.4096" names every arena at once.
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

WebSocketServer::WebSocketServer(ClientManager& clientManager, const HandlerMap& handlers, MessageProcessor* processor,
                                 QStringList pageOrigins, QObject* parent)
    : QObject(parent),
      clientManager(clientManager),
      server(new QWebSocketServer(QStringLiteral("ControlApiServer"), QWebSocketServer::NonSecureMode, this)),
      gate(new HandshakeGate(server, this)),
      dispatcher(std::make_shared<NimbrelController>(clientManager, handlers)),
      processor(processor),
      pageOrigins(std::move(pageOrigins))
{
    connect(server, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
    // Direct: the authenticator lives only while the signal is delivered.
    connect(
        server, &QWebSocketServer::originAuthenticationRequired, this,
        [this](QWebSocketCorsAuthenticator* authenticator) { AuthenticateOrigin(authenticator); },
        Qt::DirectConnection);
    // The listener itself failing is the server's fault, which the owner answers with a restart on
    // another port. A client's socket error is that client's disconnect only (Client::SocketError).
    connect(gate, &HandshakeGate::AcceptFailed, this, [this](int error) {
        ListenerFailed("CAS Websocket server cannot accept connections: " + std::to_string(error));
    });
    connect(server, &QWebSocketServer::closed, this,
            [] { CAS_LOG(Debug, "WebSocketServer::ServerClosed", "CAS Websocket server closed"); });
    connect(server, &QWebSocketServer::serverError, this, [this](QWebSocketProtocol::CloseCode code) {
        if (!stopping) {
            // A refused or broken handshake: one peer's fault, not the server's.
            CAS_LOG(Debug, "WebSocketServer::ServerError",
                    "CAS Websocket server refused a connection: " + std::to_string(static_cast<int>(code)));
            return;
        }
        CAS_LOG(Debug, "WebSocketServer::ServerError",
                "CAS Websocket server failed to close due to server error: " + std::to_string(static_cast<int>(code)) +
                    ", forcing closure");
        ForceClosure();
    });
#ifndef QT_NO_SSL
    connect(server, &QWebSocketServer::sslErrors, this, [this](const QList<QSslError>& errors) {
        CAS_LOG(Debug, "WebSocketServer::SslErrors",
                "CAS Websocket server failed to close due to ssl errors forcing closure");
        for (const QSslError& error : errors)
            CAS_LOG(Debug, "WebSocketServer::SslErrors", "CAS SSL Error Code: " + error.errorString().toStdString());
        ForceClosure();
    });
#endif
}

WebSocketServer::~WebSocketServer()
{
    server->disconnect();
    server->deleteLater();
}

bool WebSocketServer::Start(const QString& address, quint16 port)
{
    QHostAddress host(address);
    if (!host.isLoopback()) {
        // The page is the program's own view and the API has no login: never serve other hosts.
        CAS_LOG(Warning, "WebSocketServer::Start",
                "Listening address " + address.toStdString() + " replaced by 127.0.0.1");
        host = QHostAddress(QHostAddress::LocalHost);
    }
    // The gate listens; the WebSocket server only takes the connections it lets through.
    bool listening = gate->Listen(host, port);
    if (!listening && port != 0) {
        // Taken since it was chosen (by another program, or by the HTTP server): any free one.
        CAS_LOG(Error, "WebSocketServer::Start",
                "CAS could not listen on port " + std::to_string(port) + ": " + gate->ErrorText().toStdString() +
                    "; trying another");
        listening = gate->Listen(host, 0);
    }
    if (listening) {
        SetNoDelay(gate->SocketDescriptor());
        // Once the listener has taken a connection, Qt no longer reports its failure as an accept
        // error (the first "try again" sticks to the socket engine): the socket is looked at.
        auto* watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [this] {
            if (!ListenerAccepting(gate->SocketDescriptor()))
                ListenerFailed("CAS Websocket server cannot accept connections: the listening socket has failed");
        });
        watch->start(ListenerWatchIntervalMs);
        QUrl url;
        url.setScheme(QStringLiteral("ws"));
        url.setHost(host.toString());
        url.setPort(gate->Port());
        CAS_LOG(Debug, "WebSocketServer::Start",
                "[WS-SERVER] - Server Listening on Port : " + url.toString().toStdString());
    }
    CAS_LOG(Debug, "WebSocketServer::Start", "THREADFIX: WSS Started on thread: " + CurrentThreadId());
    if (!listening)
        CAS_LOG(Error, "WebSocketServer::Start",
                "CAS could not listen on port " + std::to_string(port) + ": " + gate->ErrorText().toStdString());
    return listening;
}

quint16 WebSocketServer::Port() const
{
    return gate->IsListening() ? gate->Port() : 0;
}

void WebSocketServer::Stop()
{
    CrossThread::Received();
    CAS_LOG(Debug, "WebSocketServer::Stop", "WSS CAS Stop called: " + CurrentThreadId());
    stopping = true;
    clientManager.ClearClients();
    gate->Close();
    connect(server, &QWebSocketServer::closed, this, &WebSocketServer::ServerClosed, Qt::UniqueConnection);
    server->close();
}

void WebSocketServer::AuthenticateOrigin(QWebSocketCorsAuthenticator* authenticator) const
{
    const QString origin = authenticator->origin();
    // Browsers always send Origin; a handshake without one comes from a program, not a page.
    const bool allowed = origin.isEmpty() || pageOrigins.contains(origin);
    authenticator->setAllowed(allowed);
    if (!allowed)
        CAS_LOG(Warning, "WebSocketServer::AuthenticateOrigin",
                "Refused a connection from origin " + origin.left(200).toStdString());
}

void WebSocketServer::onNewConnection()
{
    while (server->hasPendingConnections()) {
        CAS_LOG(Debug, "WebSocketServer::onNewConnection", "IOSTEST: CAS New WS Connection " + CurrentThreadId());
        QPointer<QWebSocket> socket(server->nextPendingConnection());
        if (!socket)
            continue;
        socket->setParent(this);
        if (clientManager.ClientCount() >= MaxClients) {
            CAS_LOG(Warning, "WebSocketServer::onNewConnection",
                    "Refused a connection: " + std::to_string(MaxClients) + " clients are connected");
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many clients"));
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(MaxIncomingMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(MaxIncomingFrameBytes);

        const std::string connectionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        const QJsonObject greeting{{"connectionId", QString::fromStdString(connectionId)}};
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(greeting).toJson(QJsonDocument::Compact)));

        auto client = Client::Create(socket, connectionId, dispatcher, processor);
        connect(client.get(), &Client::DisconnectComplete, this, &WebSocketServer::ClientDisconnected);
        clientManager.RegisterClient(connectionId, std::move(client));
    }
}

void WebSocketServer::ClientDisconnected(std::string connectionId)
{
    CAS_LOG(Debug, "WebSocketServer::ClientDisconnected", "WSS CAS ClientDisconnected called: " + CurrentThreadId());
    // The socket is done with; without this every connection of a long session would stay a child.
    if (auto client = clientManager.GetClient(connectionId)) {
        if (QWebSocket* socket = client->Socket()) {
            // By the time its socket goes, what the connection cost (its subscriptions, their
            // records, the pushes and buffers waiting for it) has been freed; the allocator keeps
            // freed pages for later unless asked, and a page with thousands of subscriptions frees
            // tens of megabytes at once.
            connect(socket, &QObject::destroyed, this, [] { ReturnFreedMemory(); });
            socket->deleteLater();
        }
    }
    clientManager.RemoveClient(connectionId);
}

void WebSocketServer::SocketError()
{
    CAS_LOG(Debug, "WebSocketServer::SocketError", "WSS CAS CRITICAL ERROR: " + CurrentThreadId());
    CrossThread::Queueing queueing;
    emit CriticalError();
}

void WebSocketServer::ListenerFailed(const std::string& why)
{
    if (stopping || listenerFailed)
        return;
    listenerFailed = true;
    CAS_LOG(Debug, "WebSocketServer::ListenerFailed", why);
    // No more accepting on it (a failed socket reports itself ready without end).
    gate->PauseAccepting();
    SocketError();
}

void WebSocketServer::ServerClosed()
{
    CrossThread::Queueing queueing;
    emit Stopped();
    deleteLater();
}

void WebSocketServer::ForceClosure()
{
    CrossThread::Queueing queueing;
    emit Stopped();
    deleteLater();
}
