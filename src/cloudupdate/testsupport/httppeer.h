#pragma once
// A loopback HTTP or HTTPS server for the cloud update's tests, on a thread of its own so that it
// answers whatever the test's thread does. One request per connection (each answer closes it).
// Paths:
//   /file/NAME     200 with the bytes served under NAME (404 when none); HEAD: the head alone
//   /hold/NAME     answered only once Release(NAME) is called, then as /file/NAME
//   /part/NAME     the head and the first quarter of NAME's bytes; the rest once Release(NAME)
//   /chunked/NAME  NAME's bytes in chunks, without a length
//   /trickle/NAME  NAME's length announced, then one byte of it every 100 ms
//   /redirect?to=U 302 to the URL U
//   /status/N      status N with the body "status N"
//   /drop          closes the connection without an answer
// With a certificate the server speaks TLS and presents it.

#include "testsupport/testcertificates.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CloudTest {

class PeerServer;

class HttpPeer {
public:
    explicit HttpPeer(const TestSupport::PemCertificate* certificate = nullptr);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    quint16 Port() const { return port; }
    // "http(s)://127.0.0.1:<port><path>", or with host in place of the address.
    QUrl Url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;

    void Serve(const QString& name, QByteArray bytes);
    void Release(const QString& name);

    struct Seen {
        QString method;
        QString path;
        std::chrono::steady_clock::time_point at;
    };
    // Every request head received so far, in order.
    std::vector<Seen> Requests() const;
    int Count(const QString& path) const;

private:
    friend class PeerServer;
    QThread thread;
    PeerServer* server = nullptr; // lives on thread
    quint16 port = 0;
    bool tls = false;

    mutable std::mutex lock;
    std::vector<Seen> seen;
    std::map<QString, QByteArray> files;
};

} // namespace CloudTest
