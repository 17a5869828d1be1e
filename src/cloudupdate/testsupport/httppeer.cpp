#include "httppeer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace CloudTest {

namespace {

// A request head larger than this is refused (the peer closes the connection).
constexpr qsizetype MaxHeadBytes = 16 * 1024;

} // namespace

// The listener and its connections; everything here runs on the peer's thread.
class PeerServer : public QTcpServer {
public:
    PeerServer(HttpPeer& owner, const TestSupport::PemCertificate* certificate) : owner(owner)
    {
        if (certificate) {
            local = QSslCertificate(QByteArray::fromStdString(certificate->certificate));
            key = QSslKey(QByteArray::fromStdString(certificate->key), QSsl::Ec);
        }
    }

    void Release(const QString& name)
    {
        released.push_back(name);
        for (auto it = held.begin(); it != held.end();) {
            if (it->name == name) {
                if (it->socket && it->rest >= 0) {
                    it->socket->write(Body(name).mid(it->rest));
                    it->socket->disconnectFromHost();
                } else if (it->socket) {
                    Answer(it->socket, it->method, "/file/" + name);
                }
                it = held.erase(it);
            } else {
                ++it;
            }
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket* socket = nullptr;
        if (!local.isNull()) {
            auto* secure = new QSslSocket(this);
            secure->setLocalCertificate(local);
            secure->setPrivateKey(key);
            secure->setSocketDescriptor(descriptor);
            secure->startServerEncryption();
            socket = secure;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void Read(QTcpSocket* socket)
    {
        QByteArray& buffer = pending[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > MaxHeadBytes)
                socket->abort();
            return;
        }
        const QList<QByteArray> words = buffer.left(buffer.indexOf("\r\n")).split(' ');
        pending.erase(socket);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        const QString method = QString::fromLatin1(words.value(0));
        const QString path = QUrl::fromPercentEncoding(words.value(1));
        {
            std::lock_guard<std::mutex> guard(owner.lock);
            owner.seen.push_back({method, path, std::chrono::steady_clock::now()});
        }
        if (path.startsWith("/hold/")) {
            const QString name = path.mid(6);
            if (std::find(released.begin(), released.end(), name) == released.end()) {
                held.push_back({QPointer<QTcpSocket>(socket), method, name, -1});
                return;
            }
            Answer(socket, method, "/file/" + name);
            return;
        }
        if (path.startsWith("/part/")) {
            // The head and a quarter of the body now, the rest once released.
            const QString name = path.mid(6);
            const QByteArray body = Body(name);
            const qsizetype first = body.size() / 4;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body.left(first));
            held.push_back({QPointer<QTcpSocket>(socket), method, name, first});
            return;
        }
        if (path.startsWith("/trickle/")) {
            // The whole length announced, then one byte every 100 ms.
            const QByteArray body = Body(path.mid(9));
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
            auto* drip = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            connect(drip, &QTimer::timeout, socket, [socket, drip, body, sent] {
                if (*sent >= body.size()) {
                    drip->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body.mid((*sent)++, 1));
            });
            drip->start(100);
            return;
        }
        if (path.startsWith("/redirect?to=")) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + path.mid(13).toUtf8() +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        if (path.startsWith("/chunked/")) {
            // No length announced: the size is known only at the end.
            const QByteArray body = Body(path.mid(9));
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: "
                          "chunked\r\nConnection: close\r\n\r\n");
            for (qsizetype at = 0; at < body.size(); at += 4096) {
                const QByteArray piece = body.mid(at, 4096);
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            }
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        Answer(socket, method, path);
    }

    QByteArray Body(const QString& name)
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        const auto file = owner.files.find(name);
        return file == owner.files.end() ? QByteArray() : file->second;
    }

    void Answer(QTcpSocket* socket, const QString& method, const QString& path)
    {
        if (path == "/drop") {
            socket->abort();
            socket->deleteLater();
            return;
        }
        int status = 200;
        QByteArray body;
        if (path.startsWith("/status/")) {
            status = path.mid(8).toInt();
            body = "status " + QByteArray::number(status);
        } else if (path.startsWith("/file/")) {
            std::lock_guard<std::mutex> guard(owner.lock);
            const auto file = owner.files.find(path.mid(6));
            if (file == owner.files.end()) {
                status = 404;
                body = "not found";
            } else {
                body = file->second;
            }
        } else {
            status = 404;
            body = "not found";
        }
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Status") +
            "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        if (method != "HEAD")
            socket->write(body);
        socket->disconnectFromHost();
    }

    HttpPeer& owner;
    QSslCertificate local;
    QSslKey key;
    std::map<QTcpSocket*, QByteArray> pending;
    struct Held {
        QPointer<QTcpSocket> socket;
        QString method, name;
        qsizetype rest = -1; // bytes already sent of a /part/ answer
    };
    std::vector<Held> held;
    std::vector<QString> released;
};

HttpPeer::HttpPeer(const TestSupport::PemCertificate* certificate) : tls(certificate != nullptr)
{
    server = new PeerServer(*this, certificate);
    server->moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        server,
        [this] {
            if (server->listen(QHostAddress::LocalHost, 0))
                port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

HttpPeer::~HttpPeer()
{
    QMetaObject::invokeMethod(
        server, [this] { server->close(); }, Qt::BlockingQueuedConnection);
    // Deleted, with its connections, as the thread ends.
    server->deleteLater();
    thread.quit();
    thread.wait();
}

QUrl HttpPeer::Url(const QString& path, const QString& host) const
{
    return QUrl(QStringLiteral("%1://%2:%3%4").arg(tls ? "https" : "http", host).arg(port).arg(path));
}

void HttpPeer::Serve(const QString& name, QByteArray bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    files[name] = std::move(bytes);
}

void HttpPeer::Release(const QString& name)
{
    QMetaObject::invokeMethod(
        server, [this, name] { server->Release(name); }, Qt::BlockingQueuedConnection);
}

std::vector<HttpPeer::Seen> HttpPeer::Requests() const
{
    std::lock_guard<std::mutex> guard(lock);
    return seen;
}

int HttpPeer::Count(const QString& path) const
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.path == path; }));
}

} // namespace CloudTest
