// The driver's wishes about where to listen, the interface table they are read against, the
// multicast record and the lookups of networks by address.

#include "driver/listener_lists.h"

#include "transport/networkinterface.h"

#include <algorithm>
#include <regex>

namespace Quenta {

namespace {

using PairList = ListenerLists::PairList;

void RemovePair(PairList& list, const std::string& text, uint16_t port)
{
    list.erase(std::remove(list.begin(), list.end(), ListenerLists::Pair(text, port)), list.end());
}

void RemoveText(PairList& list, const std::string& text)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == text; }),
               list.end());
}

void RemovePort(PairList& list, uint16_t port)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& entry) { return entry.second == port; }),
               list.end());
}

// Exclusions that cover (address, port): same text and the port or 0.
void RemoveCovering(PairList& exclusions, const std::string& address, uint16_t port)
{
    exclusions.erase(std::remove_if(exclusions.begin(), exclusions.end(),
                                    [&](const auto& entry) {
                                        return entry.first == address && (entry.second == port || entry.second == 0);
                                    }),
                     exclusions.end());
}

void AppendUnique(PairList& list, const std::string& text, uint16_t port)
{
    if (std::find(list.begin(), list.end(), ListenerLists::Pair(text, port)) == list.end())
        list.emplace_back(text, port);
}

// The text a row is listened on by: IPv4 when present, else IPv6.
std::string AddressText(const InterfaceAddress& row)
{
    return row.ipv4.empty() ? row.ipv6 : row.ipv4;
}

bool IsLoopbackV4(const std::string& text)
{
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(text, error);
    return !error && address.is_v4() && (address.to_v4().to_uint() >> 24) == 127;
}

// The loopback interface answers the whole of 127.0.0.0/8 while it holds only 127.0.0.1: an
// address listened on inside that block is the loopback interface's too (a row like its own).
void AddLoopbackRows(std::vector<InterfaceAddress>& rows, const PairList& listeners,
                     const std::map<std::string, std::string>& macs)
{
    const auto loopback =
        std::find_if(rows.begin(), rows.end(), [](const InterfaceAddress& row) { return IsLoopbackV4(row.ipv4); });
    if (loopback == rows.end())
        return;
    const InterfaceAddress base = *loopback;
    for (const auto& entry : listeners) {
        const std::string& address = entry.first;
        if (!IsLoopbackV4(address) ||
            std::any_of(rows.begin(), rows.end(), [&](const InterfaceAddress& row) { return row.ipv4 == address; }))
            continue;
        InterfaceAddress row = base;
        row.ipv4 = address;
        row.ipv6.clear();
        row.subnetMask = "255.0.0.0";
        row.gateway.clear();
        if (const auto mac = macs.find(address); mac != macs.end())
            row.mac = mac->second;
        rows.push_back(std::move(row));
    }
}

bool ParseAddress(const std::string& text, boost::asio::ip::address& out)
{
    boost::system::error_code error;
    out = boost::asio::ip::make_address(text, error);
    return !error;
}

} // namespace

void ListenerLists::EnumerateInterfaces()
{
    std::vector<InterfaceAddress> rows;
    try {
        QuentaHost().EnumerateInterface([&](NetworkInterface& adapter) {
            InterfaceAddress base;
            base.dhcp = adapter.IsDHCP();
            base.up = adapter.IsUp();
            base.mac = adapter.MAC_as_str();
            base.name = adapter.Name();
            const std::size_t alias = base.name.find(":avahi");
            if (base.name.size() >= 6 && alias != std::string::npos)
                base.name.erase(alias);
            for (const auto& address : adapter.Address()) {
                InterfaceAddress row = base;
                if (address.is_v4()) {
                    row.ipv4 = address.to_string();
                    const auto mask = adapter.SubnetMask(address);
                    if (mask.is_v4() && mask.to_v4().to_uint() != 0) {
                        row.subnetMask = mask.to_string();
                        const auto gateway = adapter.SubnetIPGateway(mask, address);
                        if (gateway.is_v4() && gateway.to_v4().to_uint() != 0)
                            row.gateway = gateway.to_string();
                    }
                } else if (address.is_v6()) {
                    row.ipv6 = address.to_string();
                } else {
                    LogAtLevelWithText(LogLevel::Warning,
                                       "QN7807W One or more enumerated addresses is neither IPv4 nor IPv6",
                                       address.to_string());
                    continue;
                }
                rows.push_back(std::move(row));
            }
            return true;
        });
    } catch (const std::exception& error) {
        // An enumeration that fails keeps the last table.
        LogAtLevelWithText(LogLevel::Warning, "QN78E7W Interface enumeration failed", error.what());
        return;
    }
    const std::size_t count = rows.size();
    {
        std::lock_guard<std::mutex> guard(lock);
        AddLoopbackRows(rows, addressListeners, loopbackMacs);
        interfaceAddresses = std::move(rows);
    }
    LogAtLevelWithCount(LogLevel::Detail, "QN7808I Interfaces enumerated. MAC-network-IP count", count);
}

ListenerLists::ListenerLists()
{
    SetLogModuleName("QDRV");
}

int ListenerLists::AddListener(const std::string& address, uint16_t port, bool& refresh)
{
    refresh = false;
    if (port == 0) {
        LogAtLevel(LogLevel::Error, "QN7800E Port zero passed to AddListener");
        return 1;
    }
    EnumerateInterfaces();
    {
        std::lock_guard<std::mutex> guard(lock);
        RemoveCovering(excludedEndpoints, address, port);
        RemovePair(addressListeners, address, port);
        AddLoopbackRows(interfaceAddresses, PairList{{address, port}}, loopbackMacs);
        const bool local = std::any_of(interfaceAddresses.begin(), interfaceAddresses.end(),
                                       [&](const auto& row) { return row.ipv4 == address || row.ipv6 == address; });
        if (!local)
            return 1;
        addressListeners.emplace_back(address, port);
    }
    refresh = true;
    return 0;
}

void ListenerLists::RemoveListener(const std::string& address)
{
    std::lock_guard<std::mutex> guard(lock);
    RemoveText(addressListeners, address);
    RemoveText(excludedEndpoints, address);
    excludedEndpoints.emplace_back(address, 0);
}

void ListenerLists::RemoveListener(const std::string& address, uint16_t port)
{
    std::lock_guard<std::mutex> guard(lock);
    RemovePair(addressListeners, address, port);
    AppendUnique(excludedEndpoints, address, port);
}

bool ListenerLists::AddInterface(const std::string& mac, uint16_t port)
{
    if (port == 0) {
        LogAtLevel(LogLevel::Error, "QN7801E Port zero passed to AddInterface");
        return false;
    }
    EnumerateInterfaces();
    {
        std::lock_guard<std::mutex> guard(lock);
        bool found = false;
        for (const auto& row : interfaceAddresses) {
            if (row.mac != mac)
                continue;
            found = true;
            const std::string text = AddressText(row);
            if (text.empty()) {
                LogAtLevel(LogLevel::Warning, "QN7802W One or more network enumerations has no IP address");
                continue;
            }
            RemoveCovering(excludedEndpoints, text, port);
        }
        RemovePair(interfaceListeners, mac, port);
        if (!found)
            return false;
        interfaceListeners.emplace_back(mac, port);
    }
    return true;
}

void ListenerLists::RemoveInterface(const std::string& mac, uint16_t port)
{
    std::lock_guard<std::mutex> guard(lock);
    RemovePair(interfaceListeners, mac, port);
    for (const auto& row : interfaceAddresses) {
        if (row.mac != mac)
            continue;
        RemovePair(networkListeners, row.name, port);
        const std::string text = AddressText(row);
        if (text.empty()) {
            LogAtLevel(LogLevel::Warning, "QN7803W One or more network enumerations has no IP address");
            continue;
        }
        RemovePair(addressListeners, text, port);
    }
}

void ListenerLists::RemoveInterface(const std::string& mac)
{
    std::lock_guard<std::mutex> guard(lock);
    RemoveText(interfaceListeners, mac);
    for (const auto& row : interfaceAddresses) {
        if (row.mac != mac)
            continue;
        RemoveText(networkListeners, row.name);
        const std::string text = AddressText(row);
        if (text.empty()) {
            LogAtLevel(LogLevel::Warning, "QN7804W One or more network enumerations has no IP address");
            continue;
        }
        RemoveText(addressListeners, text);
    }
}

int ListenerLists::AddAllInterfaces(uint16_t port, std::vector<std::string>& added, bool& refresh)
{
    refresh = false;
    if (port == 0) {
        LogAtLevel(LogLevel::Error, "QN7805E Port zero passed to AddAllInterfaces");
        return 1;
    }
    EnumerateInterfaces();
    {
        std::lock_guard<std::mutex> guard(lock);
        interfaceListeners.clear();
        for (const auto& row : interfaceAddresses)
            if (std::none_of(interfaceListeners.begin(), interfaceListeners.end(),
                             [&](const auto& entry) { return entry.first == row.mac; }))
                interfaceListeners.emplace_back(row.mac, port);
        networkListeners.clear();
        for (const auto& row : interfaceAddresses)
            if (std::none_of(networkListeners.begin(), networkListeners.end(),
                             [&](const auto& entry) { return entry.first == row.name; }))
                networkListeners.emplace_back(row.name, port);
        addressListeners.clear();
        for (const auto& row : interfaceAddresses) {
            const bool listed = std::any_of(addressListeners.begin(), addressListeners.end(), [&](const auto& entry) {
                return entry.first == row.ipv4 || entry.first == row.ipv6;
            });
            if (listed)
                continue;
            const std::string text = AddressText(row);
            if (text.empty()) {
                LogAtLevel(LogLevel::Warning, "QN7806W One or more network enumerations has no IP address");
                continue;
            }
            addressListeners.emplace_back(text, port);
            added.push_back(text + ":" + std::to_string(port));
        }
        excludedEndpoints.clear();
    }
    refresh = true;
    return 0;
}

void ListenerLists::RemoveInterfacesOnPort(uint16_t port)
{
    std::lock_guard<std::mutex> guard(lock);
    RemovePort(interfaceListeners, port);
    RemovePort(networkListeners, port);
    RemovePort(addressListeners, port);
    excludedEndpoints.clear();
}

void ListenerLists::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    interfaceListeners.clear();
    networkListeners.clear();
    addressListeners.clear();
    excludedEndpoints.clear();
}

bool ListenerLists::AddNetwork(const std::string& name, uint16_t port)
{
    if (port == 0) {
        LogAtLevel(LogLevel::Error, "QN7818E Port zero passed to AddNetwork");
        return false;
    }
    EnumerateInterfaces();
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& row : interfaceAddresses) {
            if (row.name != name)
                continue;
            const std::string text = AddressText(row);
            if (text.empty()) {
                LogAtLevel(LogLevel::Warning, "QN7819W One or more network enumerations has no IP address");
                continue;
            }
            RemoveCovering(excludedEndpoints, text, port);
        }
        RemovePair(networkListeners, name, port);
        networkListeners.emplace_back(name, port);
    }
    LogAtLevel(LogLevel::Detail, "QN7820I added to netport: " + name + ":" + std::to_string(port));
    return true;
}

void ListenerLists::RemoveNetwork(const std::string& name)
{
    std::lock_guard<std::mutex> guard(lock);
    RemoveText(networkListeners, name);
    for (const auto& row : interfaceAddresses) {
        if (row.name != name)
            continue;
        const std::string text = AddressText(row);
        if (text.empty()) {
            LogAtLevel(LogLevel::Warning, "QN7822W One or more network enumerations has no IP address");
            continue;
        }
        RemoveText(addressListeners, text);
        AppendUnique(excludedEndpoints, text, 0);
    }
}

void ListenerLists::RemoveNetwork(const std::string& name, uint16_t port)
{
    std::lock_guard<std::mutex> guard(lock);
    RemovePair(networkListeners, name, port);
    for (const auto& row : interfaceAddresses) {
        if (row.name != name)
            continue;
        const std::string text = AddressText(row);
        if (text.empty()) {
            LogAtLevel(LogLevel::Warning, "QN7821W One or more network enumerations has no IP address");
            continue;
        }
        RemovePair(addressListeners, text, port);
        AppendUnique(excludedEndpoints, text, port);
    }
}

bool ListenerLists::AddMulticast(const std::string& text)
{
    static const std::regex pattern(R"(^((25[0-5]|(2[0-4]|1[0-9]|[1-9]|)[0-9])(\.(?!$)|$)){4}$)",
                                    std::regex::ECMAScript);
    if (text.size() > 15 || !std::regex_match(text, pattern)) {
        LogAtLevelWithText(LogLevel::Error, "QN7823E Invalid IP address passed to AddMulticast", text);
        return false;
    }
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address_v4(text, error);
    if (error) {
        LogAtLevelWithText(LogLevel::Error, "QN7824E Invalid IP address passed to AddMulticast", text);
        return false;
    }
    if ((address.to_uint() >> 28) != 0xE) {
        LogAtLevelWithText(LogLevel::Error, "QN7825E IP address not in multicast range", text);
        return false;
    }
    const uint32_t value = address.to_uint();
    std::lock_guard<std::mutex> guard(lock);
    if (std::find(multicastGroups.begin(), multicastGroups.end(), value) == multicastGroups.end())
        multicastGroups.push_back(value);
    return true;
}

bool ListenerLists::RemoveMulticast(const std::string& text)
{
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address_v4(text, error);
    if (error) {
        LogAtLevelWithText(LogLevel::Error, "QN7826E Invalid IP address passed to RemoveMulticast", text);
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = multicastGroups.begin(); it != multicastGroups.end();) {
        if (*it == address.to_uint()) {
            it = multicastGroups.erase(it);
            LogAtLevelWithText(LogLevel::Detail, "QN7827I Multicast address removed", text);
        } else {
            ++it;
        }
    }
    return true;
}

void ListenerLists::GetMulticastAddresses(std::vector<std::string>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> guard(lock);
    for (const uint32_t group : multicastGroups)
        out.push_back(boost::asio::ip::address_v4(group).to_string());
}

std::vector<InterfaceAddress> ListenerLists::Interfaces() const
{
    std::lock_guard<std::mutex> guard(lock);
    return interfaceAddresses;
}

void ListenerLists::GetListeningEndpoints(std::vector<std::pair<std::string, uint16_t>>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& network : listenedNetworks)
        out.emplace_back(network.GetIPAddressStr(), network.PortNo());
}

void ListenerLists::GetNetworkNames(std::vector<std::string>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& network : listenedNetworks)
        if (std::find(out.begin(), out.end(), network.Name()) == out.end())
            out.push_back(network.Name());
}

void ListenerLists::SetLoopbackMac(const std::string& address, const std::string& mac)
{
    std::lock_guard<std::mutex> guard(lock);
    loopbackMacs[address] = mac;
}

bool ListenerLists::IsLocalMacAddress(const std::string& mac) const
{
    std::lock_guard<std::mutex> guard(lock);
    return std::any_of(interfaceAddresses.begin(), interfaceAddresses.end(),
                       [&](const auto& row) { return row.mac == mac; });
}

bool ListenerLists::FindNetworkForAddress(const boost::asio::ip::address& address, NetworkInfo* record) const
{
    if (!record)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& network : listenedNetworks) {
        const auto own = network.GetIPAddress();
        bool match = false;
        if (own.is_v4()) {
            uint32_t value = 0;
            if (address.is_v4())
                value = address.to_v4().to_uint();
            else if (address.to_v6().is_v4_mapped())
                value = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_uint();
            else
                continue;
            boost::asio::ip::address maskAddress;
            if (!ParseAddress(network.SubnetMaskChars(), maskAddress) || !maskAddress.is_v4())
                continue;
            const uint32_t mask = maskAddress.to_v4().to_uint();
            match = (value & mask) == (own.to_v4().to_uint() & mask);
        } else if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
            const auto a = address.to_v6().to_bytes();
            const auto b = own.to_v6().to_bytes();
            match = std::equal(a.begin(), a.begin() + 8, b.begin());
        }
        if (!match)
            continue;
        record->SetIPAddress(own);
        record->SetDHCPEnabled(network.DhcpEnabled());
        record->SetPortNo(network.PortNoChars());
        record->SetMACAddress(network.MACAddress());
        if (own.is_v4()) {
            record->SetSubnetMask(network.SubnetMaskChars());
            record->SetGateway(network.GatewayChars());
        }
        return true;
    }
    return false;
}

std::string ListenerLists::FindNetworkNameForAddress(const boost::asio::ip::address& address) const
{
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& row : interfaceAddresses) {
        if (!row.up)
            continue;
        if (address.is_v6()) {
            boost::asio::ip::address own;
            if (!row.ipv6.empty() && ParseAddress(row.ipv6, own) && own == address)
                return row.name;
            continue;
        }
        boost::asio::ip::address own, mask;
        if (row.ipv4.empty() || !ParseAddress(row.ipv4, own) || !ParseAddress(row.subnetMask, mask) || !mask.is_v4())
            continue;
        const uint32_t m = mask.to_v4().to_uint();
        if (m != 0 && (m & own.to_v4().to_uint()) == (m & address.to_v4().to_uint()))
            return row.name;
    }
    return std::string();
}

void ListenerLists::GetNetworkAddress(const std::string& interfaceName, std::string& address,
                                      unsigned short& port) const
{
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& network : listenedNetworks) {
        if (network.Name() != interfaceName)
            continue;
        for (const auto& row : interfaceAddresses) {
            if (row.name == interfaceName && !row.ipv4.empty()) {
                address = row.ipv4;
                port = network.PortNo();
                return;
            }
        }
        return;
    }
}

ListenerLists::Wishes ListenerLists::Snapshot() const
{
    std::lock_guard<std::mutex> guard(lock);
    return Wishes{listenedNetworks, interfaceListeners, networkListeners,
                  addressListeners, excludedEndpoints,  interfaceAddresses};
}

bool ListenerLists::IsExcluded(const std::string& address, uint16_t port) const
{
    std::lock_guard<std::mutex> guard(lock);
    return std::any_of(excludedEndpoints.begin(), excludedEndpoints.end(), [&](const auto& entry) {
        return entry.first == address && (entry.second == port || entry.second == 0);
    });
}

bool ListenerLists::UpdateListened(const std::string& address, uint16_t port, const std::string& mask,
                                   const std::string& gateway, bool dhcp)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& network : listenedNetworks) {
        if (network.GetIPAddressStr() != address || network.PortNo() != port)
            continue;
        LogAtLevel(LogLevel::Detail, "QN7888I Already listening on " + address + ":" + std::to_string(port));
        if (!mask.empty() && !network.SubnetMaskStr().empty() && mask != network.SubnetMaskStr()) {
            network.SetSubnetMask(mask);
            LogAtLevel(LogLevel::Detail, "QN7889I subnetmask changed ip: " + address + " subnetmask: " + mask);
        }
        if (!gateway.empty() && !network.GatewayStr().empty() && gateway != network.GatewayStr()) {
            network.SetGateway(gateway);
            LogAtLevel(LogLevel::Detail, "QN7890I gateway changed ip: " + address + " gateway: " + gateway);
        }
        if (network.DhcpEnabled() != dhcp) {
            network.SetDHCPEnabled(dhcp);
            LogAtLevel(LogLevel::Detail,
                       "QN7891I dhcp changed ip: " + address + " dhcp: " + (dhcp ? "DHCP" : "Static"));
        }
        return true;
    }
    return false;
}

void ListenerLists::AddListened(const NetworkInfo& network)
{
    std::lock_guard<std::mutex> guard(lock);
    listenedNetworks.push_back(network);
}

PairList ListenerLists::RemoveListened(const PairList& endpoints)
{
    PairList gone;
    std::lock_guard<std::mutex> guard(lock);
    auto& list = listenedNetworks;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const NetworkInfo& network) {
                                  const Pair key(network.GetIPAddressStr(), network.PortNo());
                                  if (std::find(endpoints.begin(), endpoints.end(), key) == endpoints.end())
                                      return false;
                                  gone.push_back(key);
                                  return true;
                              }),
               list.end());
    return gone;
}

std::size_t ListenerLists::ListenedCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return listenedNetworks.size();
}

std::vector<NetworkInfo> ListenerLists::PublishEndpoints()
{
    std::lock_guard<std::mutex> guard(lock);
    ownEndpoints.clear();
    networkEndpoints.clear();
    for (const auto& network : listenedNetworks) {
        ownEndpoints.emplace(network.GetIPAddress(), network.PortNo());
        networkEndpoints[network.Name()].emplace(network.GetIPAddressStr(), network.PortNo());
    }
    return listenedNetworks;
}

bool ListenerLists::IsOwnEndpoint(const boost::asio::ip::address& address, unsigned short port) const
{
    std::lock_guard<std::mutex> guard(lock);
    return ownEndpoints.count({address, port}) > 0;
}

void ListenerLists::GetNetworkEndpoints(const std::string& interfaceName, std::set<Pair>& out) const
{
    std::lock_guard<std::mutex> guard(lock);
    const auto it = networkEndpoints.find(interfaceName);
    if (it == networkEndpoints.end())
        out.clear();
    else
        out = it->second;
}

PairList ListenerLists::AddressListeners() const
{
    std::lock_guard<std::mutex> guard(lock);
    return addressListeners;
}

PairList ListenerLists::InterfaceListeners() const
{
    std::lock_guard<std::mutex> guard(lock);
    return interfaceListeners;
}

PairList ListenerLists::NetworkListeners() const
{
    std::lock_guard<std::mutex> guard(lock);
    return networkListeners;
}

PairList ListenerLists::ExcludedEndpoints() const
{
    std::lock_guard<std::mutex> guard(lock);
    return excludedEndpoints;
}

} // namespace Quenta
