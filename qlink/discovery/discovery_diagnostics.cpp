#include "discovery/discovery_diagnostics.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>

namespace Quenta {

namespace {

// Echo requests over a raw ICMP socket; the answers to other probes are skipped.
class RawIcmpEcho : public IIcmpEcho {
public:
    ~RawIcmpEcho() override { Close(); }

    bool Open() override
    {
        Close();
        _socket = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        return _socket >= 0;
    }

    bool Send(const boost::asio::ip::address_v4& destination, const std::string& payload, int ttl, int timeoutMs,
              Reply& reply, uint32_t& error) override
    {
        error = 0;
        if (_socket < 0) {
            error = EBADF;
            return false;
        }
        if (::setsockopt(_socket, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) {
            error = static_cast<uint32_t>(errno);
            return false;
        }
        static std::atomic<uint16_t> sequence{1};
        const uint16_t id = static_cast<uint16_t>(::getpid());
        const uint16_t seq = sequence.fetch_add(1);
        std::string packet(sizeof(icmphdr) + payload.size(), '\0');
        icmphdr header{};
        header.type = ICMP_ECHO;
        header.un.echo.id = htons(id);
        header.un.echo.sequence = htons(seq);
        std::memcpy(packet.data(), &header, sizeof header);
        std::memcpy(packet.data() + sizeof header, payload.data(), payload.size());
        const uint16_t sum = Checksum(packet);
        std::memcpy(packet.data() + offsetof(icmphdr, checksum), &sum, sizeof sum);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(destination.to_uint());
        if (::sendto(_socket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
            error = static_cast<uint32_t>(errno);
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned char buffer[1024];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = TimedOut;
                return false;
            }
            pollfd ready{_socket, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t size =
                ::recvfrom(_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (size <= 0)
                continue;
            if (Match(buffer, static_cast<std::size_t>(size), id, seq, reply)) {
                reply.source = boost::asio::ip::address_v4(ntohl(from.sin_addr.s_addr));
                return true;
            }
        }
    }

    void Close() override
    {
        if (_socket >= 0)
            ::close(_socket);
        _socket = -1;
    }

private:
    static uint16_t Checksum(const std::string& data)
    {
        uint32_t sum = 0;
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            sum += static_cast<uint32_t>(static_cast<unsigned char>(data[i]) |
                                         (static_cast<unsigned char>(data[i + 1]) << 8));
        if (data.size() % 2)
            sum += static_cast<unsigned char>(data.back());
        while (sum >> 16)
            sum = (sum & 0xffff) + (sum >> 16);
        return static_cast<uint16_t>(~sum);
    }

    // An IPv4 packet holding our echo reply, or an error that quotes our request.
    static bool Match(const unsigned char* data, std::size_t size, uint16_t id, uint16_t seq, Reply& reply)
    {
        if (size < 20)
            return false;
        const std::size_t ipLength = (data[0] & 0x0f) * 4u;
        if (ipLength < 20 || size < ipLength + sizeof(icmphdr))
            return false;
        icmphdr icmp{};
        std::memcpy(&icmp, data + ipLength, sizeof icmp);
        if (icmp.type == ICMP_ECHOREPLY) {
            if (ntohs(icmp.un.echo.id) != id || ntohs(icmp.un.echo.sequence) != seq)
                return false;
            reply.status = Success;
            return true;
        }
        if (icmp.type != ICMP_TIME_EXCEEDED && icmp.type != ICMP_DEST_UNREACH)
            return false;
        // The quoted request: its IP header, then the first 8 bytes of our echo.
        const std::size_t quoted = ipLength + sizeof(icmphdr);
        if (size < quoted + 20)
            return false;
        const std::size_t innerLength = (data[quoted] & 0x0f) * 4u;
        if (innerLength < 20 || size < quoted + innerLength + sizeof(icmphdr))
            return false;
        icmphdr inner{};
        std::memcpy(&inner, data + quoted + innerLength, sizeof inner);
        if (inner.type != ICMP_ECHO || ntohs(inner.un.echo.id) != id || ntohs(inner.un.echo.sequence) != seq)
            return false;
        if (icmp.type == ICMP_TIME_EXCEEDED)
            reply.status = TtlExpired;
        else if (icmp.code == ICMP_NET_UNREACH)
            reply.status = DestinationNetUnreachable;
        else
            reply.status = DestinationHostUnreachable;
        return true;
    }

    int _socket = -1;
};

} // namespace

std::shared_ptr<IIcmpEcho> MakeSystemIcmpEcho()
{
    return std::make_shared<RawIcmpEcho>();
}

DiscoveryDiagnostics::DiscoveryDiagnostics()
{
    SetLogModuleName("DISC");
}

void DiscoveryDiagnostics::SetIcmpEcho(std::shared_ptr<IIcmpEcho> echo)
{
    std::lock_guard<std::mutex> lock(_lock);
    _icmpEcho = std::move(echo);
}

bool DiscoveryDiagnostics::Traceroute(const std::string& destination, std::vector<std::string>& hops, int maxHops)
{
    std::shared_ptr<IIcmpEcho> echo;
    {
        std::lock_guard<std::mutex> lock(_lock);
        echo = _icmpEcho;
    }
    if (!echo)
        echo = MakeSystemIcmpEcho();
    // Only dotted IPv4 is traced; anything else would probe an undefined address.
    in_addr parsed{};
    if (::inet_pton(AF_INET, destination.c_str(), &parsed) != 1) {
        LogAtLevelWithText(LogLevel::Error, "QN2004E Invalid IP address", destination);
        return false;
    }
    if (!echo->Open()) {
        LogAtLevel(LogLevel::Error, "QN20A0E Unable to open handle");
        return false;
    }
    const boost::asio::ip::address_v4 target(ntohl(parsed.s_addr));
    std::string payload = "Data";
    payload.resize(32, '\0');
    bool reached = false;
    for (int ttl = 1; ttl <= maxHops; ++ttl) {
        IIcmpEcho::Reply reply;
        uint32_t error = 0;
        if (!echo->Send(target, payload, ttl, 1000, reply, error)) {
            if (error == IIcmpEcho::TimedOut)
                LogAtLevelWithInt(LogLevel::Warning, "QN2097W IcmpSendEcho2 failed with IP_REQ_TIMED_OUT",
                                  static_cast<int32_t>(error));
            else
                LogAtLevelWithInt(LogLevel::Error, "QN2097E IcmpSendEcho2 failed with error",
                                  static_cast<int32_t>(error));
            break;
        }
        if (reply.status == IIcmpEcho::Success) {
            hops.push_back(reply.source.to_string());
            if (reply.source == target) {
                LogTextAtLevel(LogLevel::Info, "QN2074I Traceroute complete to " + destination + " in " +
                                                   std::to_string(hops.size()) + " hop" +
                                                   (hops.size() >= 2 ? "s" : ""));
                reached = true;
                break;
            }
        } else if (reply.status == IIcmpEcho::DestinationNetUnreachable) {
            LogAtLevel(LogLevel::Info, "QN20A2I Host unreachable");
            break;
        } else if (reply.status == IIcmpEcho::DestinationHostUnreachable) {
            LogAtLevel(LogLevel::Info, "QN20A1I Host unreachable");
            break;
        } else if (reply.status == IIcmpEcho::TimedOut) {
            LogAtLevel(LogLevel::Info, "QN2059I Request timed out");
            break;
        }
    }
    echo->Close();
    return reached;
}

} // namespace Quenta
