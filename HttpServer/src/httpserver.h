#pragma once

#include <QList>
#include <QString>
#include <QTcpServer>

#include <chrono>

class HttpRequestHandler;
class QTcpSocket;

// The small HTTP/1.1 server the program's window loads its page from: per connection it reads
// request lines, hands the first GET or POST to the request handler and closes once answered;
// any other line is answered with its status (501, 400) and closes the connection too.
// Owned by the application object; it, its sockets and its handler live on the main thread only.
class HttpServer : public QTcpServer {
    Q_OBJECT
public:
    // The listen address setting's default: the page is the program's own view, nothing else's.
    static constexpr const char* DefaultListenAddress = "127.0.0.1";
    // A request line (line feed included) may be this long; a longer one closes the connection.
    static constexpr qint64 MaxRequestLineBytes = 8 * 1024;
    // A connection not answered this long after it was accepted is closed, however it trickles.
    static constexpr std::chrono::milliseconds DefaultIdleTimeout{30000};
    // Connections waiting for their request at once; a new one closes the oldest of them.
    static constexpr int MaxWaitingConnections = 256;
    // Listen attempts: the port asked for, then any free one.
    static constexpr int ListenAttempts = 3;

    // How a request line the server will not serve is answered before the connection closes:
    // a method it does not serve, or a line that is no request line at all.
    struct Refusal {
        int code;
        const char* text;
    };
    static constexpr Refusal NotImplemented{501, "Not Implemented"};
    static constexpr Refusal BadRequest{400, "Bad Request"};

    // The handler is not owned and must outlive the server.
    HttpServer(HttpRequestHandler* handler, QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on `address` (a numeric IPv4 or IPv6 address) and `port`; when that port cannot be
    // had, on any free one (serverPort tells which). Each failure is logged as a warning; false
    // when none was had. Text that is no address is refused rather than read as "any address".
    bool startListening(const QString& address, quint16 port);
    // Closes the listening socket; connections already accepted finish on their own.
    void stopListening();

    // The deadline of a connection's request; applies to connections accepted afterwards.
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

protected slots:
    void readClientSocket(QTcpSocket* socket);
    void removeClientSocket(QTcpSocket* socket);

private:
    // Answers socket with refusal and closes it.
    void refuse(QTcpSocket* socket, const Refusal& refusal);
    // Ends the wait of socket (answered, closed or gone).
    void stopWaiting(QTcpSocket* socket);

    HttpRequestHandler* const m_handler;
    QList<QTcpSocket*> m_waiting; // in the order of their arrival
    std::chrono::milliseconds m_idleTimeout = DefaultIdleTimeout;
};
