/*
 * Serves HTTP/1.1 on a loopback port, over TLS when given a certificate, and lets the request path
 * choose the answer: a full body, a broken or slow one, an error or a redirect. One thread
 * accepts, and each connection gets a thread that answers one request and closes. The mutex guards
 * the counters, the served files and the set of open sockets. The destructor shuts those sockets
 * down to wake blocked threads and then joins them.
 */
#include "packagepeer.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace GatewayTest {

namespace {

// Bodies are made and sent in pieces of this size, so a large package never sits in memory whole
// and a lost client is noticed between pieces.
constexpr std::size_t kPiece = 64 * 1024;
// A head that reaches this size without its blank line gets no answer.
constexpr std::size_t kMaxRequestHead = 16 * 1024;

// Reads the digits right behind the prefix, so /pkg/10 gives 10. A number has to follow, as stoull
// throws without one.
uint64_t SizeAfter(const std::string& target, const std::string& prefix)
{
    return std::stoull(target.substr(prefix.size()));
}

// Each field in fields must bring its own line end, because the closing lines are added directly
// behind it.
std::string Head(int status, const std::string& reason, const std::string& fields)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + fields + "Connection: close\r\n\r\n";
}

} // namespace

// The byte at position i is (i % 251) ^ 0x5a, so a test can work out any slice without the whole
// package.
std::string PackageBytes(uint64_t offset, uint64_t count)
{
    // One period of the pattern, copied round: as fast as memcpy, for packages of hundreds of MB.
    static const std::string period = [] {
        std::string bytes(251, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i ^ 0x5a);
        return bytes;
    }();
    std::string bytes;
    bytes.reserve(count);
    // Offset 65536 starts at 25 in the period: the first round copies 226 bytes, the later ones
    // start at 0. Pieces therefore begin at different points, and swapped ones change the bytes.
    std::size_t at = static_cast<std::size_t>(offset % period.size());
    while (bytes.size() < count) {
        const std::size_t n = std::min<uint64_t>(period.size() - at, count - bytes.size());
        bytes.append(period, at, n);
        at = 0;
    }
    return bytes;
}

PackagePeer::PackagePeer(const TestSupport::PemCertificate* certificate) : _acceptor(_io)
{
    // Null means plain HTTP; Url() and the connections go by whether _tls is set.
    if (certificate) {
        _tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        _tls->use_certificate_chain(asio::buffer(certificate->certificate));
        _tls->use_private_key(asio::buffer(certificate->key), ssl::context::pem);
    }
    // Port 0 lets the system choose a free one, which can be read back only after bind.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    _acceptor.open(endpoint.protocol());
    _acceptor.set_option(tcp::acceptor::reuse_address(true));
    _acceptor.bind(endpoint);
    _acceptor.listen();
    _port = _acceptor.local_endpoint().port();
    // Started last, since the loop uses the listening acceptor and the TLS context.
    _acceptThread = std::thread([this] { AcceptLoop(); });
}

PackagePeer::~PackagePeer()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Set under the lock the waiting handlers use, so none can check it, miss the notification
        // and sleep on.
        _stopping = true;
        // Wakes the blocked accept and every blocked read or write; each connection takes its
        // socket out of the set before closing it, so no number here is stale.
        ::shutdown(_acceptor.native_handle(), SHUT_RDWR);
        for (const int socket : _openSockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    _stopped.notify_all();
    // Joined first: after this no new connection can be added to the list.
    _acceptThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Taken out and joined without the lock, because each connection needs that lock to
        // finish.
        connections.swap(_connections);
    }
    for (auto& connection : connections)
        connection.join();
    boost::system::error_code ignored;
    _acceptor.close(ignored);
}

std::string PackagePeer::Url(const std::string& path) const
{
    return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + path;
}

int PackagePeer::Requests(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _requests.find(path);
    return found == _requests.end() ? 0 : found->second;
}

std::string PackagePeer::LastRequest(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _lastRequest.find(path);
    return found == _lastRequest.end() ? std::string() : found->second;
}

void PackagePeer::Serve(const std::string& name, std::string bytes)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _files[name] = std::move(bytes);
}

void PackagePeer::AcceptLoop()
{
    for (;;) {
        tcp::socket socket(_io);
        boost::system::error_code error;
        _acceptor.accept(socket, error);
        // Held from the check to the insert: either the destructor finds the new socket in the
        // set, or this loop sees _stopping.
        std::lock_guard<std::mutex> lock(_mutex);
        if (_stopping)
            return;
        if (error)
            continue;
        // The number is read before the move below, which leaves the socket empty.
        _openSockets.insert(socket.native_handle());
        _connections.emplace_back([this, s = std::move(socket)]() mutable { Serve(std::move(s)); });
    }
}

void PackagePeer::Serve(tcp::socket socket)
{
    const int handle = socket.native_handle();
    std::unique_ptr<ssl::stream<tcp::socket&>> tls;
    boost::system::error_code error;
    if (_tls) {
        tls = std::make_unique<ssl::stream<tcp::socket&>>(socket, *_tls);
        // A failed handshake sets error, which skips everything down to the cleanup at the end.
        tls->handshake(ssl::stream_base::server, error);
    }
    const auto read = [&](char* data, std::size_t size) -> std::size_t {
        return tls ? tls->read_some(asio::buffer(data, size), error)
                   : socket.read_some(asio::buffer(data, size), error);
    };
    // Does nothing after the first error, so the answers below can write on without checking.
    const auto write = [&](const std::string& bytes) {
        if (!error)
            tls ? asio::write(*tls, asio::buffer(bytes), error) : asio::write(socket, asio::buffer(bytes), error);
    };
    std::string head;
    while (!error && head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
        char piece[2048];
        const std::size_t got = read(piece, sizeof piece);
        head.append(piece, got);
    }
    if (!error && head.find("\r\n\r\n") != std::string::npos) {
        std::istringstream line(head.substr(0, head.find("\r\n")));
        std::string method, target;
        line >> method >> target;
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Counted by the full target, so /flaky/10 and /flaky/20 each have their own first
            // request.
            count = ++_requests[target];
            _lastRequest[target] = head;
        }
        const auto sendBody = [&](uint64_t stopAt) {
            for (uint64_t offset = 0; offset < stopAt && !error; offset += kPiece)
                write(PackageBytes(offset, std::min<uint64_t>(kPiece, stopAt - offset)));
        };
        // Set where the body is cut short or held back, so that TLS ends without a proper close.
        bool dropped = false;
        std::string file;
        bool known = false;
        // A name that was never served falls through to the 404 at the end.
        if (target.rfind("/file/", 0) == 0) {
            std::lock_guard<std::mutex> lock(_mutex);
            const auto found = _files.find(target.substr(6));
            known = found != _files.end();
            // Copied so that the lock is not held while a slow client reads.
            if (known)
                file = found->second;
        }
        if (known) {
            write(Head(200, "OK", "Content-Length: " + std::to_string(file.size()) + "\r\n") + file);
        } else if (target.rfind("/pkg/", 0) == 0 || (target.rfind("/flaky/", 0) == 0 && count > 1)) {
            // A /flaky/ path arrives here from its second request on; the first goes to the branch
            // below.
            const uint64_t size = SizeAfter(target, target.rfind("/pkg/", 0) == 0 ? "/pkg/" : "/flaky/");
            write(Head(200, "OK", "Content-Length: " + std::to_string(size) + "\r\n"));
            sendBody(size);
        } else if (target.rfind("/drop/", 0) == 0 || target.rfind("/flaky/", 0) == 0) {
            const uint64_t size = SizeAfter(target, target.rfind("/drop/", 0) == 0 ? "/drop/" : "/flaky/");
            write(Head(200, "OK", "Content-Length: " + std::to_string(size) + "\r\n"));
            // For /drop/1000 the head announces 1000 bytes and 500 follow.
            sendBody(size / 2);
            dropped = true;
        } else if (target.rfind("/chunked/", 0) == 0) {
            const uint64_t size = SizeAfter(target, "/chunked/");
            write(Head(200, "OK", "Transfer-Encoding: chunked\r\n"));
            for (uint64_t offset = 0; offset < size && !error; offset += kPiece) {
                const uint64_t n = std::min<uint64_t>(kPiece, size - offset);
                std::ostringstream chunk;
                // Sizes are in hex: 70000 bytes go out as chunks of 10000 and 1170, and the empty
                // chunk below ends the body.
                chunk << std::hex << n << "\r\n" << PackageBytes(offset, n) << "\r\n";
                write(chunk.str());
            }
            write("0\r\n\r\n");
        } else if (target.rfind("/trickle/", 0) == 0) {
            // "/trickle/N/B": N bytes announced, B of them every 100 ms.
            const std::string rest = target.substr(9);
            const uint64_t size = std::stoull(rest);
            // At least 1, as a step of 0 would never reach the end.
            const uint64_t piece = std::max<uint64_t>(1, std::stoull(rest.substr(rest.find('/') + 1)));
            write(Head(200, "OK", "Content-Length: " + std::to_string(size) + "\r\n"));
            for (uint64_t offset = 0; offset < size && !error; offset += piece) {
                write(PackageBytes(offset, std::min(piece, size - offset)));
                std::unique_lock<std::mutex> lock(_mutex);
                // Both the pause between pieces and the way out when the destructor runs.
                if (_stopped.wait_for(lock, std::chrono::milliseconds(100), [this] { return _stopping; }))
                    break;
            }
            dropped = true;
        } else if (target == "/missing") {
            write(Head(404, "Not Found", "Content-Length: 10\r\n") + "not found\n");
        } else if (target == "/error") {
            write(Head(500, "Internal Server Error", "Content-Length: 12\r\n") + "server error");
        } else if (target == "/redirect") {
            write(Head(302, "Found", "Location: /pkg/10\r\nContent-Length: 0\r\n"));
        } else if (target == "/bigheader") {
            write(Head(200, "OK", "X-Filler: " + std::string(9 * 1024, 'f') + "\r\nContent-Length: 2\r\n") + "ok");
        } else if (target == "/slow") {
            std::unique_lock<std::mutex> lock(_mutex);
            // Sends nothing at all and holds the connection until the destructor runs.
            _stopped.wait(lock, [this] { return _stopping; });
            dropped = true;
        } else {
            write(Head(404, "Not Found", "Content-Length: 0\r\n"));
        }
        if (tls && !dropped && !error)
            tls->shutdown(error); // answers the client's close
    }
    std::lock_guard<std::mutex> lock(_mutex);
    // Erased before the close, after which the system may give the same number to another socket.
    _openSockets.erase(handle);
    boost::system::error_code ignored;
    socket.close(ignored);
}

} // namespace GatewayTest
