// Turns the listener lists into sockets and keeps both in step: one TLS-capable TCP listener
// and one UDP socket per network (address and port), and a pair of any-address UDP sockets per
// port. Also the UDP send helpers.

#include "driver/quentadriver.h"

#include "transport/tcpserver.h"
#include "transport/tcpsocket.h"
#include "transport/udpsocket.h"

#include <algorithm>

namespace Quenta {

namespace {

bool Covers(const QuentaDriver::PairList& exclusions, const std::string& address, uint16_t port)
{
    return std::any_of(exclusions.begin(), exclusions.end(), [&](const auto& entry) {
        return entry.first == address && (entry.second == port || entry.second == 0);
    });
}

bool Contains(const QuentaDriver::PairList& list, const std::string& text, uint16_t port)
{
    return std::find(list.begin(), list.end(), QuentaDriver::Pair(text, port)) != list.end();
}

std::string ErrorDetail(const std::string& address, const boost::system::system_error& error)
{
    return address + ":" + std::to_string(error.code().value()) + ":" + error.code().message();
}

} // namespace

void QuentaDriver::RefreshListeners()
{
    if (finalized.load())
        return;
    // The program's thread and the I/O thread may both refresh; one at a time keeps one listener
    // and one record per network.
    std::lock_guard<std::mutex> refresh(refreshLock);
    std::vector<NetworkInfo> networks;
    PairList interfaces, names, addresses, exclusions;
    std::vector<InterfaceAddress> rows;
    {
        std::lock_guard<std::mutex> lock(listsLock);
        networks = listenedNetworks;
        interfaces = interfaceListeners;
        names = networkListeners;
        addresses = addressListeners;
        exclusions = excludedEndpoints;
        rows = interfaceAddresses;
    }
    const bool v6 = ipv6Enabled.load();

    PairList removed;
    for (const auto& network : networks) {
        const std::string ip = network.GetIPAddressStr();
        const uint16_t port = network.PortNo();
        const bool present = std::any_of(rows.begin(), rows.end(), [&](const InterfaceAddress& row) {
            return row.up && row.mac == network.MACAddress() && row.name == network.Name() &&
                   (row.ipv4 == ip || (v6 && row.ipv6 == ip));
        });
        const bool wanted = present && !Covers(exclusions, ip, port) &&
                            (Contains(interfaces, network.MACAddress(), port) ||
                             Contains(names, network.Name(), port) || Contains(addresses, ip, port));
        if (!wanted) {
            Unlisten(ip, port);
            removed.emplace_back(ip, port);
        }
    }
    if (!removed.empty()) {
        PairList gone;
        {
            std::lock_guard<std::mutex> lock(listsLock);
            auto& list = listenedNetworks;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const NetworkInfo& network) {
                                          const Pair key(network.GetIPAddressStr(), network.PortNo());
                                          if (!Contains(removed, key.first, key.second))
                                              return false;
                                          gone.push_back(key);
                                          return true;
                                      }),
                       list.end());
        }
        if (const auto callback = CopyCallback(listenerRemovedCallback))
            for (const auto& [address, port] : gone)
                callback(address, port);
    }

    const std::size_t before = PublishListenedNetworks();

    auto listenRow = [&](const InterfaceAddress& row, const std::string& mac, const std::string& name, bool ipv6,
                         uint16_t port) {
        const std::string& address = ipv6 ? row.ipv6 : row.ipv4;
        if (!address.empty())
            Listen(mac, name, address, port, row.subnetMask, row.gateway, row.dhcp);
    };
    for (const auto& [mac, port] : interfaces) {
        for (const auto& row : rows)
            if (row.up && row.mac == mac)
                listenRow(row, mac, row.name, false, port);
        if (v6)
            for (const auto& row : rows)
                if (row.up && row.mac == mac)
                    listenRow(row, mac, row.name, true, port);
    }
    for (const auto& [name, port] : names) {
        for (const auto& row : rows)
            if (row.up && row.name == name)
                listenRow(row, row.mac, name, false, port);
        if (v6)
            for (const auto& row : rows)
                if (row.up && row.name == name)
                    listenRow(row, row.mac, name, true, port);
    }
    for (const auto& [address, port] : addresses)
        for (const auto& row : rows)
            if (row.up && (row.ipv4 == address || (v6 && row.ipv6 == address)))
                Listen(row.mac, row.name, address, port, row.subnetMask, row.gateway, row.dhcp);

    RetryAnyAddressSockets();
    // Networks listened on just now are published at once, not only at the next refresh: a
    // datagram of this host's own must be known as such from the start.
    std::size_t after = 0;
    {
        std::lock_guard<std::mutex> lock(listsLock);
        after = listenedNetworks.size();
    }
    if (after != before)
        PublishListenedNetworks();
}

std::size_t QuentaDriver::PublishListenedNetworks()
{
    std::vector<NetworkInfo> networks;
    {
        std::lock_guard<std::mutex> lock(listsLock);
        networks = listenedNetworks;
    }
    {
        std::lock_guard<std::mutex> lock(ownEndpointsLock);
        ownEndpoints.clear();
        for (const auto& network : networks)
            ownEndpoints.emplace(network.GetIPAddress(), network.PortNo());
    }
    {
        std::lock_guard<std::mutex> lock(networkEndpointsLock);
        networkEndpoints.clear();
        for (const auto& network : networks)
            networkEndpoints[network.Name()].emplace(network.GetIPAddressStr(), network.PortNo());
    }
    if (const auto service = GetDiscovery()) {
        for (auto network : networks) {
            if (network.Name().empty())
                continue;
            std::string mode = network.DhcpEnabled() ? "DHCP" : "Static";
            std::string stored;
            if (service->GetInterfaceDhcpSetting(network.Name(), stored))
                mode = stored;
            service->SetNetworkValue(network.Name(), "dhcp", mode);
            service->SetNetworkValue(network.Name(), "gateway", network.GatewayStr());
            service->SetNetworkValue(network.Name(), "ip", network.GetIPAddressStr());
            service->SetNetworkValue(network.Name(), "mac", network.MACAddress());
            service->SetNetworkValue(network.Name(), "port", network.PortNoStr());
            service->SetNetworkValue(network.Name(), "subnetmask", network.SubnetMaskStr());
        }
    }

    return networks.size();
}

void QuentaDriver::Listen(const std::string& mac, const std::string& name, const std::string& address, uint16_t port,
                          const std::string& mask, const std::string& gateway, bool dhcp)
{
    Log(LogLevel::Trace, "QN7886I QuentaDriver::Listen begin");
    if (port == 0) {
        Log(LogLevel::Error, "QN7887E Listen passed port zero");
        return;
    }
    if (finalized.load())
        return;
    {
        std::lock_guard<std::mutex> lock(listsLock);
        for (auto& network : listenedNetworks) {
            if (network.GetIPAddressStr() != address || network.PortNo() != port)
                continue;
            Log(LogLevel::Detail, "QN7888I Already listening on " + address + ":" + std::to_string(port));
            if (!mask.empty() && !network.SubnetMaskStr().empty() && mask != network.SubnetMaskStr()) {
                network.SetSubnetMask(mask);
                Log(LogLevel::Detail, "QN7889I subnetmask changed ip: " + address + " subnetmask: " + mask);
            }
            if (!gateway.empty() && !network.GatewayStr().empty() && gateway != network.GatewayStr()) {
                network.SetGateway(gateway);
                Log(LogLevel::Detail, "QN7890I gateway changed ip: " + address + " gateway: " + gateway);
            }
            if (network.DhcpEnabled() != dhcp) {
                network.SetDHCPEnabled(dhcp);
                Log(LogLevel::Detail, "QN7891I dhcp changed ip: " + address + " dhcp: " + (dhcp ? "DHCP" : "Static"));
            }
            return;
        }
    }
    Log(LogLevel::Detail, "QN7892I Attempting to add listener for mac:" + mac + " net:" + name + " ip:" + address +
                              " port:" + std::to_string(port));
    {
        std::lock_guard<std::mutex> lock(listsLock);
        if (Covers(excludedEndpoints, address, port)) {
            Log(LogLevel::Detail, "QN7893I Address and port excluded (" + address + ":" + std::to_string(port) + ")");
            return;
        }
    }
    NetworkInfo network;
    if (!network.SetMACAddress(mac)) {
        LogWith(LogLevel::Error, "QN7894E Listen bad mac", mac);
        return;
    }
    if (!network.SetIPAddress(address)) {
        LogWith(LogLevel::Error, "QN7895E Listen bad ip", address);
        return;
    }
    const bool v4 = network.GetIPAddress().is_v4();
    if (v4) {
        if (mask.empty() || !network.SetSubnetMask(mask)) {
            LogWith(LogLevel::Error, "QN7896E Listen bad subnet", mask);
            return;
        }
        if (!gateway.empty() && !network.SetGateway(gateway)) {
            LogWith(LogLevel::Error, "QN7897E Listen bad gw", gateway);
            return;
        }
    }
    network.SetName(name);
    network.SetPortNo(port);
    network.SetDHCPEnabled(dhcp);
    const auto ip = network.GetIPAddress();

    std::shared_ptr<TcpServer> server;
    std::shared_ptr<UdpSocket> udp;
    try {
        server = std::make_shared<TcpServer>(ioContext, *tlsContext, tlsProvisioned.load());
        server->SetNetworkName(name);
        server->SetEventSink(this);
        GenerateSelfSignedCertificate();
        try {
            server->Listen(ip, port);
        } catch (const boost::system::system_error& error) {
            LogWith(LogLevel::Warning, "QN7899W Listen TCP bind error", ErrorDetail(address, error));
            server->Close();
            return;
        }
        Log(LogLevel::Detail, "QN7898I TCP bind ok for " + address + ":" + std::to_string(port));

        udp = std::make_shared<UdpSocket>(ioContext, port);
        udp->SubnetUDP(subnetUdpOption.load());
        udp->Interface(name);
        udp->Subscribe(this);
        udp->MAC(network.MACAddress());
        try {
            udp->BindTo(ip, port, name);
        } catch (const boost::system::system_error& error) {
            LogWith(LogLevel::Warning, "QN78A2W Listen UDP bind error", ErrorDetail(address, error));
            udp->Close();
            server->Close();
            return;
        }
        Log(LogLevel::Detail, "QN78A1I UDP bind ok for " + address + ":" + std::to_string(port));
        if (v4) {
            boost::system::error_code error;
            const auto maskAddress = boost::asio::ip::make_address(network.SubnetMaskStr(), error);
            try {
                if (!error)
                    udp->SetSubnet(maskAddress);
            } catch (const boost::system::system_error& failure) {
                LogWith(LogLevel::Warning, "QN78B1W Listen error", ErrorDetail(address, failure));
            }
        }

        bool havePort = false;
        {
            std::lock_guard<std::mutex> lock(udpLock);
            havePort = std::any_of(anyAddressSockets.begin(), anyAddressSockets.end(),
                                   [&](const auto& socket) { return socket->GetLocalPort() == port; });
        }
        if (!havePort) {
            auto any4 = MakeAnyAddressSocket(port, false);
            if (!any4) {
                udp->Close();
                server->Close();
                return;
            }
            // The IPv6 any-address socket is not needed for IPv4 listening: a host without IPv6
            // (or without its multicast group) keeps listening and tries again at each refresh.
            auto any6 = MakeAnyAddressSocket(port, true);
            std::lock_guard<std::mutex> lock(udpLock);
            if (any6)
                anyAddressSockets.push_back(any6);
            anyAddressSockets.push_back(any4);
        }
    } catch (const boost::system::system_error& error) {
        LogWith(LogLevel::Warning, "QN78B1W Listen error", ErrorDetail(address, error));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(udpLock);
        udpSockets.push_back(udp);
    }
    {
        std::lock_guard<std::mutex> lock(listenerLock);
        tcpServers.push_back(server);
    }
    {
        std::lock_guard<std::mutex> lock(listsLock);
        listenedNetworks.push_back(network);
    }
    if (finalized.load()) {
        // A shut-down that ran meanwhile did not see these.
        udp->Subscribe(nullptr);
        udp->Close();
        server->SetEventSink(nullptr);
        server->Close();
    }
    if (const auto callback = CopyCallback(listenerAddedCallback))
        callback(address, port);
    Log(LogLevel::Trace, "QN78B2I QuentaDriver::Listen end");
}

std::shared_ptr<UdpSocket> QuentaDriver::MakeAnyAddressSocket(uint16_t port, bool ipv6)
{
    auto socket = std::make_shared<UdpSocket>(ioContext, port);
    socket->BroadcastUDP(anyAddressBroadcastOption.load());
    socket->Interface("");
    socket->Subscribe(this);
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
            LogWith(repeat ? LogLevel::Debug : LogLevel::Warning, "QN78B0W Listen RAW bind error",
                    any.to_string() + "; " + std::to_string(error.code().value()) + " " + error.code().message());
        } else {
            LogWith(LogLevel::Warning, "QN78A6I RAW bind error",
                    any.to_string() + "; " + std::to_string(error.code().value()) + " " + error.code().message());
        }
        return nullptr;
    }
    // A recovery after a warned failure is worth seeing.
    const bool recovered = ipv6 && ipv6AnyAddressFailing.exchange(false);
    Log(recovered ? LogLevel::Info : LogLevel::Detail,
        ipv6 ? "QN78A9I Listen Raw bind ok for IPv6 inaddr_any" : "QN78A5I RAW bind ok for IPv4 inaddr_any");
    return socket;
}

void QuentaDriver::RetryAnyAddressSockets()
{
    std::set<uint16_t> missing;
    {
        std::lock_guard<std::mutex> lock(udpLock);
        for (const auto& socket : udpSockets)
            missing.insert(socket->GetLocalPort());
        for (const auto& socket : anyAddressSockets)
            if (socket->GetLocalIP().is_v6())
                missing.erase(socket->GetLocalPort());
    }
    for (const uint16_t port : missing) {
        if (auto socket = MakeAnyAddressSocket(port, true)) {
            std::lock_guard<std::mutex> lock(udpLock);
            anyAddressSockets.insert(anyAddressSockets.begin(), socket);
        }
    }
}

void QuentaDriver::Unlisten(const std::string& address, uint16_t port)
{
    Log(LogLevel::Detail, "QN78C8I Unlisten " + address + ":" + std::to_string(port));
    if (port == 0)
        return;
    boost::system::error_code parseError;
    const auto ip = boost::asio::ip::make_address(address, parseError);
    if (parseError)
        return;
    std::vector<std::shared_ptr<TcpServer>> closing;
    {
        std::lock_guard<std::mutex> lock(listenerLock);
        for (auto it = tcpServers.begin(); it != tcpServers.end();) {
            bool listening = false;
            try {
                listening = (*it)->IsListeningOn(ip, port);
            } catch (const boost::system::system_error&) {
                listening = false;
            }
            if (listening) {
                closing.push_back(*it);
                it = tcpServers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& server : closing)
        server->Close();
    std::vector<std::shared_ptr<UdpSocket>> closed;
    {
        std::lock_guard<std::mutex> lock(udpLock);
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
    for (auto& socket : closed)
        socket->Close();
}

void QuentaDriver::SendFrame(const std::string& line, const boost::asio::ip::address& address, uint16_t port,
                             uint16_t localPort)
{
    auto socket = std::make_shared<UdpSocket>(ioContext, port);
    socket->Subscribe(this);
    try {
        socket->BindTo(boost::asio::ip::address_v4::any(), localPort, "");
    } catch (const boost::system::system_error& error) {
        LogWith(LogLevel::Warning, "QN78A1 SendFrame UDP bind failed", error.code().message());
        socket->Subscribe(nullptr);
        socket->Close();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(udpLock);
        frameSockets.erase(
            std::remove_if(frameSockets.begin(), frameSockets.end(), [](const auto& weak) { return weak.expired(); }),
            frameSockets.end());
        frameSockets.push_back(socket);
    }
    socket->CloseAfterSend(true);
    socket->SendMulticastMessage(line, address, port, limitedBroadcastOption.load(), subnetBroadcastOption.load());
}

void QuentaDriver::SendUdpTo(const std::string& line, const boost::asio::ip::address& address, uint16_t port, uint16_t,
                             const std::string& interfaceName)
{
    const std::string name = FindNetworkNameForAddress(address);
    if (name.empty())
        return;
    std::set<Pair> endpoints;
    GetNetworkEndpoints(name, endpoints);
    if (endpoints.empty())
        return;
    std::shared_ptr<UdpSocket> socket;
    {
        std::lock_guard<std::mutex> lock(udpLock);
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

void QuentaDriver::SendUdpToAll(const std::string& line, uint16_t port)
{
    if (port == 0)
        return;
    std::vector<std::shared_ptr<UdpSocket>> targets;
    {
        std::lock_guard<std::mutex> lock(udpLock);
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

void QuentaDriver::SetAnyAddressBroadcast(bool on)
{
    anyAddressBroadcastOption.store(on);
    std::lock_guard<std::mutex> lock(udpLock);
    for (const auto& socket : anyAddressSockets)
        socket->BroadcastUDP(on);
}

void QuentaDriver::SetSubnetUdp(bool on)
{
    subnetUdpOption.store(on);
    std::lock_guard<std::mutex> lock(udpLock);
    for (const auto& socket : udpSockets)
        socket->SubnetUDP(on);
}

void QuentaDriver::ForgetAcceptedSocket(const std::shared_ptr<TcpSocket>& connection)
{
    std::vector<std::shared_ptr<TcpServer>> servers;
    {
        std::lock_guard<std::mutex> lock(listenerLock);
        servers = tcpServers;
    }
    for (const auto& server : servers)
        server->RemoveSocket(connection);
}

void QuentaDriver::GetNetworkValue(const std::string& name, Json::Value& holder)
{
    if (const auto service = GetDiscovery())
        service->GetNetworkValue(name, holder);
}

void QuentaDriver::GetNetworkEndpoints(const std::string& interfaceName, std::set<Pair>& out)
{
    std::lock_guard<std::mutex> lock(networkEndpointsLock);
    const auto it = networkEndpoints.find(interfaceName);
    if (it == networkEndpoints.end())
        out.clear();
    else
        out = it->second;
}

std::size_t QuentaDriver::TcpServerCount() const
{
    std::lock_guard<std::mutex> lock(listenerLock);
    return tcpServers.size();
}

std::size_t QuentaDriver::UdpSocketCount() const
{
    std::lock_guard<std::mutex> lock(udpLock);
    return udpSockets.size();
}

std::size_t QuentaDriver::AnyAddressSocketCount() const
{
    std::lock_guard<std::mutex> lock(udpLock);
    return anyAddressSockets.size();
}

} // namespace Quenta
