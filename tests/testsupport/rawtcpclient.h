#pragma once
// A plain TCP client on loopback for byte-exact tests of a server running in the test's own
// thread: it never blocks on a read, and calls a pump (an event loop's turn) while it waits.

#include "testsupport/waitfor.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace TestSupport {

class RawTcpClient {
public:
    explicit RawTcpClient(std::function<void()> pump = {}) : _pump(std::move(pump)) {}
    ~RawTcpClient() { Close(); }
    RawTcpClient(const RawTcpClient&) = delete;
    RawTcpClient& operator=(const RawTcpClient&) = delete;

    // Connects to address:port (IPv4 text). The connection completes in the kernel's backlog,
    // so this works before the server has run its accept.
    bool Connect(std::uint16_t port, const char* address = "127.0.0.1")
    {
        Close();
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_fd < 0)
            return false;
        const int one = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // each Send is its own segment
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        if (::inet_pton(AF_INET, address, &peer.sin_addr) != 1 ||
            ::connect(_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            Close();
            return false;
        }
        _received.clear();
        _closedByPeer = false;
        return true;
    }

    // Sends every byte; false when the connection refuses them.
    bool Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Pumps and reads until the peer has closed the connection (an orderly close or a reset);
    // false when the deadline passes first. Received() then holds everything the peer sent.
    bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return WaitFor([this] { return Poll(); }, timeout);
    }

    // Pumps and reads until at least `count` bytes have arrived.
    bool WaitReceived(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return WaitFor(
            [this, count] {
                Poll();
                return _received.size() >= count;
            },
            timeout);
    }

    // One turn: the pump, then whatever has arrived. True once the peer has closed.
    bool Poll()
    {
        if (_pump)
            _pump();
        char buffer[64 * 1024];
        while (_fd >= 0 && !_closedByPeer) {
            const ssize_t count = ::recv(_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                _received.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                _closedByPeer = true;
            } else {
                break;
            }
        }
        return _closedByPeer;
    }

    // Sends a WebSocket opening handshake for "/" (with the access secret, when given) and waits for the server's answer; true when it
    // switched protocols. Frames that follow stay in Received() after the answer's header.
    bool OpenWebSocket(std::uint16_t port, const std::string& secret = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const std::string target = secret.empty() ? "/" : "/?secret=" + secret;
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (!Send(request))
            return false;
        if (!WaitFor(
                [this] {
                    Poll();
                    return _closedByPeer || _received.find("\r\n\r\n") != std::string::npos;
                },
                timeout))
            return false;
        return _received.rfind("HTTP/1.1 101", 0) == 0;
    }

    const std::string& Received() const { return _received; }
    int Descriptor() const { return _fd; }
    bool ClosedByPeer() const { return _closedByPeer; }

    void Close()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

private:
    std::function<void()> _pump;
    int _fd = -1;
    std::string _received;
    bool _closedByPeer = false;
};

} // namespace TestSupport
