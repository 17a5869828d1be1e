// The driver's listener, socket and TLS operations: each goes to the collaborator that holds
// its state; the sockets follow every wish that was recorded.

#include "driver/quentadriver.h"

#include "transport/networkinterface.h"
#include "transport/udpsocket.h"

namespace Quenta {

int QuentaDriver::AddListener(const std::string& address, uint16_t port)
{
    bool refresh = false;
    const int result = lists.AddListener(address, port, refresh);
    if (refresh)
        RefreshListeners();
    return result;
}

bool QuentaDriver::AddInterface(const std::string& mac, uint16_t port)
{
    if (!lists.AddInterface(mac, port))
        return false;
    RefreshListeners();
    return true;
}

int QuentaDriver::AddAllInterfaces(uint16_t port, std::vector<std::string>& added)
{
    bool refresh = false;
    const int result = lists.AddAllInterfaces(port, added, refresh);
    if (refresh)
        RefreshListeners();
    return result;
}

bool QuentaDriver::AddNetwork(const std::string& name, uint16_t port)
{
    if (!lists.AddNetwork(name, port))
        return false;
    RefreshListeners();
    return true;
}

void QuentaDriver::GetInterfaces(std::vector<InterfaceAddress>& rows, std::string& hostName)
{
    hostName = QuentaHost().Name();
    rows = lists.Interfaces();
}

void QuentaDriver::RefreshListeners()
{
    refresher.Refresh();
}

void QuentaDriver::Listen(const std::string& mac, const std::string& name, const std::string& address, uint16_t port,
                          const std::string& mask, const std::string& gateway, bool dhcp)
{
    refresher.Listen(mac, name, address, port, mask, gateway, dhcp);
}

void QuentaDriver::Unlisten(const std::string& address, uint16_t port)
{
    refresher.Unlisten(address, port);
}

void QuentaDriver::ReportListener(bool added, const std::string& address, uint16_t port)
{
    if (const auto callback = CopyCallback(added ? listenerAddedCallback : listenerRemovedCallback))
        callback(address, port);
}

void QuentaDriver::PublishNetworkValues(const std::vector<NetworkInfo>& networks)
{
    const auto service = GetDiscovery();
    if (!service)
        return;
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

void QuentaDriver::SendUdpTo(const std::string& line, const boost::asio::ip::address& address, uint16_t port, uint16_t,
                             const std::string& interfaceName)
{
    const std::string name = lists.FindNetworkNameForAddress(address);
    if (name.empty())
        return;
    std::set<Pair> endpoints;
    lists.GetNetworkEndpoints(name, endpoints);
    if (!endpoints.empty())
        sockets.SendVia(line, address, port, interfaceName);
}

void QuentaDriver::GetNetworkValue(const std::string& name, Json::Value& holder)
{
    if (const auto service = GetDiscovery())
        service->GetNetworkValue(name, holder);
}

void QuentaDriver::GenerateSelfSignedCertificate()
{
    if (tls.HasCertificateAndKey())
        return;
    const auto service = GetDiscovery();
    if (!service) {
        Log(LogLevel::Warning, "QN7835W No discovery service");
        return;
    }
    const std::string guid = service->OwnGuid();
    if (guid.empty()) {
        Log(LogLevel::Warning, "QN7836W GUID is not a valid string");
        return;
    }
    tls.Generate(guid);
}

} // namespace Quenta
