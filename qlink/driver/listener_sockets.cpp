#include "driver/listener_sockets.h"

#include "driver/tls_material.h"
#include "transport/socketsink.h"
#include "transport/tcpserver.h"
#include "transport/tcpsocket.h"
#include "transport/udpsocket.h"

#include <algorithm>
#include <set>

namespace Quenta {

namespace {

std::string ErrorDetail(const std::string& address, const boost::system::system_error& error)
{
    return address + ":" + std::to_string(error.code().value()) + ":" + error.code().message();
}

} // namespace

ListenerSockets::ListenerSockets(boost::asio::io_context& context, TlsMaterial& material, SocketSink& socketSink,
                                 TcpServerEventSink& eventSink, const std::atomic<bool>& finalizedFlag)
    : ioContext(context),
      tls(material),
      sink(socketSink),
      serverSink(eventSink),
      finalized(finalizedFlag)
{
    SetLogModuleName("QDRV");
}

ListenerSockets::~ListenerSockets() = default;

std::vector<std::shared_ptr<TcpServer>> ListenerSockets::Servers() const
{
    std::lock_guard<std::mutex> guard(lock);
    return tcpServers;
}

bool ListenerSockets::Open(NetworkInfo network, const std::string& address, const std::function<void()>& beforeBind)
{
    const std::string& name = network.Name();
    const uint16_t port = network.PortNo();
    const auto ip = network.GetIPAddress();
    std::shared_ptr<TcpServer> server;
    std::shared_ptr<UdpSocket> udp;
    try {
        server = std::make_shared<TcpServer>(ioContext, tls.Context(), tls.IsProvisioned());
        server->SetNetworkName(name);
        server->SetEventSink(&serverSink);
        if (beforeBind)
            beforeBind();
        try {
            server->Listen(ip, port);
        } catch (const boost::system::system_error& error) {
            LogAtLevelWithText(LogLevel::Warning, "QN7899W Listen TCP bind error", ErrorDetail(address, error));
            server->Close();
            return false;
        }
        LogAtLevel(LogLevel::Detail, "QN7898I TCP bind ok for " + address + ":" + std::to_string(port));

        udp = std::make_shared<UdpSocket>(ioContext, port);
        udp->SubnetUDP(subnetUdpOption.load());
        udp->Interface(name);
        udp->Subscribe(&sink);
        udp->MAC(network.MACAddress());
        try {
            udp->BindTo(ip, port, name);
        } catch (const boost::system::system_error& error) {
            LogAtLevelWithText(LogLevel::Warning, "QN78A2W Listen UDP bind error", ErrorDetail(address, error));
            udp->Close();
            server->Close();
            return false;
        }
        LogAtLevel(LogLevel::Detail, "QN78A1I UDP bind ok for " + address + ":" + std::to_string(port));
        if (ip.is_v4()) {
            boost::system::error_code error;
            const auto maskAddress = boost::asio::ip::make_address(network.SubnetMaskStr(), error);
            try {
                if (!error)
                    udp->SetSubnet(maskAddress);
            } catch (const boost::system::system_error& failure) {
                LogAtLevelWithText(LogLevel::Warning, "QN78B1W Listen error", ErrorDetail(address, failure));
            }
        }

        bool havePort = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            havePort = std::any_of(anyAddressSockets.begin(), anyAddressSockets.end(),
                                   [&](const auto& socket) { return socket->GetLocalPort() == port; });
        }
        if (!havePort) {
            auto any4 = MakeAnyAddressSocket(port, false);
            if (!any4) {
                udp->Close();
                server->Close();
                return false;
            }
            // The IPv6 any-address socket is not needed for IPv4 listening: a host without IPv6
            // (or without its multicast group) keeps listening and tries again at each refresh.
            auto any6 = MakeAnyAddressSocket(port, true);
            std::lock_guard<std::mutex> guard(lock);
            if (any6)
                anyAddressSockets.push_back(any6);
            anyAddressSockets.push_back(any4);
        }
    } catch (const boost::system::system_error& error) {
        LogAtLevelWithText(LogLevel::Warning, "QN78B1W Listen error", ErrorDetail(address, error));
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        udpSockets.push_back(udp);
        tcpServers.push_back(server);
    }
    if (finalized.load()) {
        // A shut-down that ran meanwhile did not see these.
        udp->Subscribe(nullptr);
        udp->Close();
        server->SetEventSink(nullptr);
        server->Close();
    }
    return true;
}

std::shared_ptr<UdpSocket> ListenerSockets::MakeAnyAddressSocket(uint16_t port, bool ipv6)
{
    auto socket = std::make_shared<UdpSocket>(ioContext, port);
    socket->BroadcastUDP(anyAddressBroadcastOption.load());
    socket->Interface("");
    socket->Subscribe(&sink);
    const boost::asio::ip::address any = ipv6 ? boost::asio::ip::address(boost::asio::ip::address_v6::any())
                                              : boost::asio::ip::address(boost::asio::ip::address_v4::any());
    try {
        socket->BindTo(any, port, "");
    } catch (const boost::system::system_error& error) {
        socket->Subscribe(nullptr);
        socket->Close();
        if (ipv6) {
            // Every listener refresh retries; a host without IPv6 is warned about once.
            const bool repeat = ipv6AnyAddressFailing.exchange(true);
            LogAtLevelWithText(repeat ? LogLevel::Debug : LogLevel::Warning, "QN78B0W Listen RAW bind error",
                               any.to_string() + "; " + std::to_string(error.code().value()) + " " +
                                   error.code().message());
        } else {
            LogAtLevelWithText(LogLevel::Warning, "QN78A6I RAW bind error",
                               any.to_string() + "; " + std::to_string(error.code().value()) + " " +
                                   error.code().message());
        }
        return nullptr;
    }
    // A recovery after a warned failure is worth seeing.
    const bool recovered = ipv6 && ipv6AnyAddressFailing.exchange(false);
    LogAtLevel(recovered ? LogLevel::Info : LogLevel::Detail,
               ipv6 ? "QN78A9I Listen Raw bind ok for IPv6 inaddr_any" : "QN78A5I RAW bind ok for IPv4 inaddr_any");
    return socket;
}

void ListenerSockets::RetryAnyAddressSockets()
{
    std::set<uint16_t> missing;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& socket : udpSockets)
            missing.insert(socket->GetLocalPort());
        for (const auto& socket : anyAddressSockets)
            if (socket->GetLocalIP().is_v6())
                missing.erase(socket->GetLocalPort());
    }
    for (const uint16_t port : missing) {
        if (auto socket = MakeAnyAddressSocket(port, true)) {
            std::lock_guard<std::mutex> guard(lock);
            anyAddressSockets.insert(anyAddressSockets.begin(), socket);
        }
    }
}

void ListenerSockets::Close(const std::string& address, uint16_t port)
{
    boost::system::error_code parseError;
    const auto ip = boost::asio::ip::make_address(address, parseError);
    if (parseError)
        return;
    std::vector<std::shared_ptr<TcpServer>> closing;
    for (const auto& server : Servers()) {
        bool listening = false;
        try {
            listening = server->IsListeningOn(ip, port);
        } catch (const boost::system::system_error&) {
            listening = false;
        }
        if (listening)
            closing.push_back(server);
    }
    std::vector<std::shared_ptr<UdpSocket>> closed;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& server : closing)
            tcpServers.erase(std::remove(tcpServers.begin(), tcpServers.end(), server), tcpServers.end());
        for (auto it = udpSockets.begin(); it != udpSockets.end();) {
            if ((*it)->GetLocalIP() == ip && (*it)->GetLocalPort() == port) {
                closed.push_back(*it);
                it = udpSockets.erase(it);
            } else {
                ++it;
            }
        }
        const bool portInUse = std::any_of(udpSockets.begin(), udpSockets.end(),
                                           [&](const auto& socket) { return socket->GetLocalPort() == port; });
        if (!portInUse) {
            for (auto it = anyAddressSockets.begin(); it != anyAddressSockets.end();) {
                if ((*it)->GetLocalPort() == port) {
                    closed.push_back(*it);
                    it = anyAddressSockets.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (auto& server : closing)
        server->Close();
    for (auto& socket : closed)
        socket->Close();
}

void ListenerSockets::SendFrame(const std::string& line, const boost::asio::ip::address& address, uint16_t port,
                                uint16_t localPort)
{
    auto socket = std::make_shared<UdpSocket>(ioContext, port);
    socket->Subscribe(&sink);
    try {
        socket->BindTo(boost::asio::ip::address_v4::any(), localPort, "");
    } catch (const boost::system::system_error& error) {
        LogAtLevelWithText(LogLevel::Warning, "QN78A1 SendFrame UDP bind failed", error.code().message());
        socket->Subscribe(nullptr);
        socket->Close();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        frameSockets.erase(
            std::remove_if(frameSockets.begin(), frameSockets.end(), [](const auto& weak) { return weak.expired(); }),
            frameSockets.end());
        frameSockets.push_back(socket);
    }
    socket->CloseAfterSend(true);
    socket->SendMulticastMessage(line, address, port, limitedBroadcastOption.load(), subnetBroadcastOption.load());
}

void ListenerSockets::SendVia(const std::string& line, const boost::asio::ip::address& address, uint16_t port,
                              const std::string& interfaceName)
{
    std::shared_ptr<UdpSocket> socket;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& candidate : udpSockets) {
            if (candidate->Interface() == interfaceName) {
                socket = candidate;
                break;
            }
        }
        // No interface named: the socket bound without one, the any-address socket of the
        // destination's family (the per-network sockets all carry their network's name).
        if (!socket && interfaceName.empty())
            for (const auto& candidate : anyAddressSockets)
                if (candidate->GetLocalIP().is_v4() == address.is_v4()) {
                    socket = candidate;
                    break;
                }
    }
    if (socket)
        socket->SendMulticastMessage(line, address, port, limitedBroadcastOption.load(), subnetBroadcastOption.load());
}

void ListenerSockets::SendToAll(const std::string& line, uint16_t port)
{
    if (port == 0)
        return;
    std::vector<std::shared_ptr<UdpSocket>> targets;
    {
        std::lock_guard<std::mutex> guard(lock);
        std::set<std::string> served;
        for (const auto& socket : udpSockets)
            if (served.insert(socket->Interface()).second)
                targets.push_back(socket);
    }
    const auto broadcast = boost::asio::ip::address_v4::broadcast();
    for (const auto& socket : targets)
        socket->SendMulticastMessage(line, broadcast, port, limitedBroadcastOption.load(),
                                     subnetBroadcastOption.load());
}

void ListenerSockets::SetAnyAddressBroadcast(bool on)
{
    anyAddressBroadcastOption.store(on);
    std::vector<std::shared_ptr<UdpSocket>> sockets;
    {
        std::lock_guard<std::mutex> guard(lock);
        sockets = anyAddressSockets;
    }
    for (const auto& socket : sockets)
        socket->BroadcastUDP(on);
}

void ListenerSockets::SetSubnetUdp(bool on)
{
    subnetUdpOption.store(on);
    std::vector<std::shared_ptr<UdpSocket>> sockets;
    {
        std::lock_guard<std::mutex> guard(lock);
        sockets = udpSockets;
    }
    for (const auto& socket : sockets)
        socket->SubnetUDP(on);
}

void ListenerSockets::ForgetAcceptedSocket(const std::shared_ptr<TcpSocket>& connection)
{
    for (const auto& server : Servers())
        server->RemoveSocket(connection);
}

std::size_t ListenerSockets::TcpServerCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return tcpServers.size();
}

std::size_t ListenerSockets::UdpSocketCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return udpSockets.size();
}

std::size_t ListenerSockets::AnyAddressSocketCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return anyAddressSockets.size();
}

void ListenerSockets::CloseUdp()
{
    std::vector<std::shared_ptr<UdpSocket>> sockets;
    {
        std::lock_guard<std::mutex> guard(lock);
        sockets = udpSockets;
        sockets.insert(sockets.end(), anyAddressSockets.begin(), anyAddressSockets.end());
    }
    for (auto& socket : sockets)
        socket->Close();
}

void ListenerSockets::CloseServers()
{
    for (auto& server : Servers())
        server->Close();
}

void ListenerSockets::Detach()
{
    for (auto& server : Servers()) {
        server->SetEventSink(nullptr);
        for (auto& socket : server->Sockets())
            socket->Subscribe(nullptr);
        server->Close();
    }
    std::vector<std::shared_ptr<UdpSocket>> sockets;
    std::vector<std::weak_ptr<UdpSocket>> frames;
    {
        std::lock_guard<std::mutex> guard(lock);
        sockets = udpSockets;
        sockets.insert(sockets.end(), anyAddressSockets.begin(), anyAddressSockets.end());
        frames.swap(frameSockets);
    }
    for (auto& socket : sockets) {
        socket->Subscribe(nullptr);
        socket->Close();
    }
    for (auto& weak : frames)
        if (auto socket = weak.lock())
            socket->Subscribe(nullptr);
}

} // namespace Quenta
