#pragma once

#include <QString>
#include <QTcpServer>

#include <chrono>

class HttpRequestHandler;
class QTcpSocket;

// The small HTTP/1.1 server the program's window loads its page from: per connection it reads
// one request line, hands GET and POST to the request handler and closes once answered. Owned
// by the application object; it, its sockets and its handler live on the main thread only.
class HttpServer : public QTcpServer {
    Q_OBJECT
public:
    // The listen address setting's default: the page is the program's own view, nothing else's.
    static constexpr const char* DefaultListenAddress = "127.0.0.1";
    // A request line (line feed included) may be this long; a longer one closes the connection.
    static constexpr qint64 MaxRequestLineBytes = 8 * 1024;
    // A connection waiting for a complete line is closed after this long without a byte.
    static constexpr std::chrono::milliseconds DefaultIdleTimeout{30000};

    // The handler is not owned and must outlive the server.
    HttpServer(HttpRequestHandler* handler, QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on `address` (a numeric IPv4 or IPv6 address) and `port`. Text that is no address
    // is refused with a warning rather than read as "any address".
    void startListening(const QString& address, quint16 port);
    // Closes the listening socket; connections already accepted finish on their own.
    void stopListening();

    // Applies to connections accepted afterwards.
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

protected slots:
    void readClientSocket(QTcpSocket* socket);
    void removeClientSocket(QTcpSocket* socket);

private:
    HttpRequestHandler* const m_handler;
    std::chrono::milliseconds m_idleTimeout = DefaultIdleTimeout;
};
