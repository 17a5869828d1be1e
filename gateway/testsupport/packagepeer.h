#pragma once
// A loopback HTTP or HTTPS server that serves firmware packages the way the tests need them:
// whole, chunked, missing, failing, slow, with an oversized header, or dropped part-way. One
// thread accepts, one thread serves each connection with blocking calls; everything stops and
// is joined on destruction.

#include "testsupport/testcertificates.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace GatewayTest {

// The bytes of a served package: the same for every run, different at every offset of a period
// that does not divide the piece sizes.
std::string PackageBytes(uint64_t offset, uint64_t count);

class PackagePeer {
public:
    // Paths served:
    //   /pkg/N       N bytes with Content-Length, written in 64 KiB pieces
    //   /chunked/N   N bytes in chunks, no Content-Length
    //   /missing     404 with the 10-byte body "not found\n"
    //   /error       500 with the body "server error", every time
    //   /redirect    302 to /pkg/10
    //   /slow        reads the request and never answers
    //   /bigheader   200 whose header is over 9 KiB
    //   /drop/N      announces N bytes, sends half, closes the connection
    //   /flaky/N     the first request as /drop/N, later ones as /pkg/N
    //   /trickle/N/B announces N bytes and sends B of them every 100 ms
    //   /file/NAME   the bytes served under NAME (404 when none)
    // With a certificate the server speaks TLS and presents it.
    explicit PackagePeer(const TestSupport::PemCertificate* certificate = nullptr);
    ~PackagePeer();
    PackagePeer(const PackagePeer&) = delete;
    PackagePeer& operator=(const PackagePeer&) = delete;

    uint16_t Port() const { return _port; }
    std::string Url(const std::string& path) const;
    int Requests(const std::string& path) const;
    // Bytes served under /file/NAME.
    void Serve(const std::string& name, std::string bytes);
    // The request head last received for a path ("" when none).
    std::string LastRequest(const std::string& path) const;

private:
    void AcceptLoop();
    void Serve(boost::asio::ip::tcp::socket socket);

    boost::asio::io_context _io;
    std::unique_ptr<boost::asio::ssl::context> _tls;
    boost::asio::ip::tcp::acceptor _acceptor;
    uint16_t _port = 0;
    std::thread _acceptThread;

    mutable std::mutex _mutex;
    std::condition_variable _stopped;
    bool _stopping = false;
    std::vector<std::thread> _connections;
    std::set<int> _openSockets;
    std::map<std::string, int> _requests;
    std::map<std::string, std::string> _lastRequest;
    std::map<std::string, std::string> _files;
};

} // namespace GatewayTest
