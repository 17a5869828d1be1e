#include "httpserver.h"

#include "httprequesthandler.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

#include <unistd.h>

namespace {

// What a socket may hold unread: room for a request line at its cap and the header lines a
// browser sends behind it, so they are read (and dropped) rather than left in the kernel.
constexpr qint64 ReadBufferBytes = 64 * 1024;

} // namespace

HttpServer::HttpServer(HttpRequestHandler* handler, QObject* parent) : QTcpServer(parent), m_handler(handler) {}

HttpServer::~HttpServer()
{
    close();
}

void HttpServer::startListening(const QString& address, quint16 port)
{
    // QHostAddress reads text it cannot parse as the null address, on which listening binds
    // every interface; a mistyped setting must not open the server to the network.
    const QHostAddress host(address);
    if (host.isNull()) {
        qWarning("HTTP server cannot listen at %s: not an address", qUtf8Printable(address));
        return;
    }
    // The port actually taken, which differs from the one asked for only when that was 0.
    if (listen(host, port))
        qDebug("HTTP server is listening at %s:%u", qUtf8Printable(address), static_cast<unsigned>(serverPort()));
}

void HttpServer::stopListening()
{
    qDebug("Stopping HTTP Server");
    close();
}

void HttpServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qDebug("HTTP Server cannot adopt connection: %s", qUtf8Printable(socket->errorString()));
        ::close(static_cast<int>(socketDescriptor));
        delete socket;
        return;
    }
    socket->setReadBufferSize(ReadBufferBytes);

    // Restarted by every arrival; once a request is answered the socket is no longer open and
    // the timer leaves it to finish sending.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_idleTimeout);
    connect(idle, &QTimer::timeout, socket, [socket] {
        if (!socket->isOpen())
            return;
        qDebug("HTTP Server closing idle connection");
        socket->close();
    });

    connect(
        socket, &QTcpSocket::readyRead, socket,
        [this, socket, idle] {
            idle->start();
            readClientSocket(socket);
        },
        Qt::DirectConnection);
    connect(
        socket, &QTcpSocket::disconnected, socket, [this, socket] { removeClientSocket(socket); },
        Qt::DirectConnection);
    connect(
        socket, &QTcpSocket::errorOccurred, socket,
        [](QAbstractSocket::SocketError error) { qDebug().nospace() << "HTTP Server socket error: " << error; },
        Qt::DirectConnection);
    idle->start();
}

void HttpServer::readClientSocket(QTcpSocket* socket)
{
    if (!socket->isOpen())
        return;
    // Only the first MaxRequestLineBytes are searched for the line's end, so the cap holds
    // however much the client has sent behind it.
    if (!socket->peek(MaxRequestLineBytes).contains('\n')) {
        if (socket->bytesAvailable() >= MaxRequestLineBytes) {
            qDebug("HTTP Server closing connection: request line longer than %lld bytes", MaxRequestLineBytes);
            socket->close();
        }
        return;
    }

    static const QRegularExpression separators(QStringLiteral("[ \r\n]+"));
    const QStringList parts = QString::fromUtf8(socket->readLine(MaxRequestLineBytes + 1)).split(separators);
    const QString method = parts.value(0).toUpper();
    const QString path = parts.value(1);

    if (m_handler && method == QLatin1String("GET") && !path.isEmpty()) {
        m_handler->handleGetRequest(socket, path);
        socket->close();
    } else if (m_handler && method == QLatin1String("POST")) {
        m_handler->handlePostRequest(socket, path);
        socket->close();
    }
    // Any other line gets no answer; the next line is judged on its own.
}

void HttpServer::removeClientSocket(QTcpSocket* socket)
{
    socket->disconnect();
    socket->deleteLater();
}
