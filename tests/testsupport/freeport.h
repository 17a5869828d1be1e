#pragma once
// A loopback port for a test server to listen on. Taken below the kernel's ephemeral range: a
// port the kernel hands out (bind to 0) can be given to another test's outgoing connection
// between the probe and the server's own listen, and the server then fails to start.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>

namespace TestSupport {

namespace Detail {

// Binds a socket of this type to address:port (0: any free one); the port bound, or 0.
inline uint16_t ProbeBind(const char* address, uint16_t port, int type)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        return 0;
    }
    const int probe = socket(family, type, 0);
    if (probe < 0)
        return 0;
    uint16_t bound = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
        bound = ntohs(family == AF_INET ? v4->sin_port : v6->sin6_port);
    close(probe);
    return bound;
}

// Ports a browser refuses to connect to (the Fetch standard's "bad ports" at and above 1024): a
// page told to reach a test server on one of them never connects.
inline bool BrowserRefuses(uint16_t port)
{
    static constexpr uint16_t refused[] = {1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000,
                                           6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
    for (const uint16_t each : refused)
        if (port == each)
            return true;
    return false;
}

inline uint16_t EphemeralLow()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    if (!(range >> low) || low < 2048 || low > 65535)
        low = 32768;
    return static_cast<uint16_t>(low);
}

} // namespace Detail

// Free for TCP and UDP on the address, outside the range the kernel picks from, and one a browser
// connects to.
inline uint16_t FreeLoopbackPort(const char* address = "127.0.0.1")
{
    const uint16_t low = Detail::EphemeralLow();
    if (low > 2048) {
        static thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<unsigned> pick(1024, low - 1u);
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto port = static_cast<uint16_t>(pick(random));
            if (!Detail::BrowserRefuses(port) && Detail::ProbeBind(address, port, SOCK_STREAM) == port &&
                Detail::ProbeBind(address, port, SOCK_DGRAM) == port)
                return port;
        }
    }
    return Detail::ProbeBind(address, 0, SOCK_STREAM);
}

} // namespace TestSupport
