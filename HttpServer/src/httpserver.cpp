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

// A method is an HTTP token: one or more of these characters, nothing else.
bool isMethodToken(const QString& method)
{
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    return token.match(method).hasMatch();
}

} // namespace

HttpServer::HttpServer(HttpRequestHandler* handler, QObject* parent) : QTcpServer(parent), m_handler(handler) {}

HttpServer::~HttpServer()
{
    close();
    // The client sockets are children, deleted by the QObject base after this object's members
    // are gone: a socket still connected would report its disconnection into them. They go now,
    // their connections to this object cut first.
    m_waiting.clear();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        socket->disconnect();
        delete socket;
    }
}

bool HttpServer::startListening(const QString& address, quint16 port)
{
    // QHostAddress reads text it cannot parse as the null address, on which listening binds
    // every interface; a mistyped setting must not open the server to the network.
    const QHostAddress host(address);
    if (host.isNull()) {
        qWarning("HTTP server cannot listen at %s: not an address", qUtf8Printable(address));
        return false;
    }
    // A port taken since it was chosen gives way to any free one: the page is served all the same.
    for (int attempt = 0; attempt < ListenAttempts; ++attempt) {
        const quint16 asked = attempt == 0 ? port : 0;
        if (listen(host, asked)) {
            qDebug("HTTP server is listening at %s:%u", qUtf8Printable(address), static_cast<unsigned>(serverPort()));
            return true;
        }
        qWarning("HTTP server cannot listen at %s:%u: %s", qUtf8Printable(address), static_cast<unsigned>(asked),
                 qUtf8Printable(errorString()));
    }
    return false;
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

    // Slow clients cannot hold every descriptor: the one that has waited longest gives way.
    if (m_waiting.size() >= MaxWaitingConnections) {
        QTcpSocket* oldest = m_waiting.takeFirst();
        qDebug("HTTP Server closing its oldest waiting connection: %d connections wait", MaxWaitingConnections);
        oldest->abort();
    }
    m_waiting.append(socket);

    // One deadline for the whole request, not restarted by arrivals; once a request is answered
    // the socket is no longer open and the timer leaves it to finish sending.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(m_idleTimeout);
    connect(idle, &QTimer::timeout, socket, [this, socket] {
        if (!socket->isOpen())
            return;
        qDebug("HTTP Server closing idle connection");
        stopWaiting(socket);
        socket->close();
    });

    connect(
        socket, &QTcpSocket::readyRead, socket, [this, socket] { readClientSocket(socket); }, Qt::DirectConnection);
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
    // Every complete line already here is judged, not one per arrival: a request behind blank
    // lines is not left waiting for bytes that never come. The read buffer bounds the loop.
    while (socket->isOpen()) {
        // Only the first MaxRequestLineBytes are searched for the line's end, so the cap holds
        // however much the client has sent behind it.
        if (!socket->peek(MaxRequestLineBytes).contains('\n')) {
            if (socket->bytesAvailable() >= MaxRequestLineBytes) {
                qDebug("HTTP Server closing connection: request line longer than %lld bytes", MaxRequestLineBytes);
                stopWaiting(socket);
                socket->close();
            }
            return;
        }

        const QByteArray line = socket->readLine(MaxRequestLineBytes + 1);
        // Blank lines ahead of a request line are tolerated, as HTTP asks of servers.
        if (line == "\r\n" || line == "\n")
            continue;

        static const QRegularExpression separators(QStringLiteral("[ \r\n]+"));
        const QStringList parts = QString::fromUtf8(line).split(separators);
        const QString method = parts.value(0).toUpper();
        const QString path = parts.value(1);

        if (method == QLatin1String("GET") && !path.isEmpty()) {
            if (!m_handler)
                continue;
            stopWaiting(socket);
            m_handler->handleGetRequest(socket, path);
            socket->close();
        } else if (method == QLatin1String("POST")) {
            if (!m_handler)
                continue;
            stopWaiting(socket);
            m_handler->handlePostRequest(socket, path);
            socket->close();
        } else {
            // A line this server will not serve is told so and ends the connection: nothing
            // behind it is read, so a client cannot keep it busy with lines it ignores.
            refuse(socket, isMethodToken(method) && !path.isEmpty() ? NotImplemented : BadRequest);
        }
    }
}

void HttpServer::refuse(QTcpSocket* socket, const Refusal& refusal)
{
    qDebug("HTTP Server refusing request line: %d %s", refusal.code, refusal.text);
    stopWaiting(socket);
    const QByteArray answer = "HTTP/1.1 " + QByteArray::number(refusal.code) + ' ' + refusal.text +
                              "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    socket->write(answer);
    socket->close();
}

void HttpServer::stopWaiting(QTcpSocket* socket)
{
    m_waiting.removeOne(socket);
}

void HttpServer::removeClientSocket(QTcpSocket* socket)
{
    stopWaiting(socket);
    socket->disconnect();
    socket->deleteLater();
}
