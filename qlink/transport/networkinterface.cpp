#include "transport/networkinterface.h"

#include "transport/get_adapters_addresses.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace Quenta {
namespace {

using IpAddress = boost::asio::ip::address;

// Standard text form; an IPv6 scope id is written as its number, not as an interface name.
std::string Text(const IpAddress& a)
{
    if (a.is_v4())
        return a.to_string();
    const auto v6 = a.to_v6();
    std::string text = boost::asio::ip::address_v6(v6.to_bytes()).to_string();
    if (v6.scope_id() != 0)
        text += "%" + std::to_string(v6.scope_id());
    return text;
}

std::string Join(const std::vector<IpAddress>& list, bool (*keep)(const IpAddress&))
{
    std::string out;
    for (const auto& a : list) {
        if (!keep(a))
            continue;
        if (!out.empty())
            out += ", ";
        out += Text(a);
    }
    return out;
}

} // namespace

bool AddressLess::operator()(const IpAddress& a, const IpAddress& b) const
{
    if (a.is_v4() != b.is_v4())
        return a.is_v4();
    if (a.is_v4())
        return a.to_v4().to_uint() < b.to_v4().to_uint();
    const auto a6 = a.to_v6();
    const auto b6 = b.to_v6();
    const auto ab = a6.to_bytes();
    const auto bb = b6.to_bytes();
    if (ab != bb)
        return ab < bb;
    return a6.scope_id() < b6.scope_id();
}

NetworkInterface::NetworkInterface() : dhcp(false), ddns(false), up(false), mac{} {}

bool NetworkInterface::FromAdapter(const AdapterRecord& adapter, NetworkInterface& out)
{
    const bool typeAccepted = adapter.ifType == AdapterRecord::TypeEthernet ||
                              adapter.ifType == AdapterRecord::TypeSoftwareLoopback ||
                              adapter.ifType == AdapterRecord::TypeIeee80211;
    const bool ipEnabled = adapter.flags & (AdapterRecord::FlagIpv4Enabled | AdapterRecord::FlagIpv6Enabled);
    if (!typeAccepted || !ipEnabled)
        return false;

    out.name = adapter.friendlyName;
    out.up = adapter.operUp;
    out.dhcp = adapter.flags & AdapterRecord::FlagDhcpEnabled;
    out.ddns = adapter.flags & AdapterRecord::FlagDdnsEnabled;
    std::memset(out.mac, 0, sizeof out.mac);
    std::copy_n(adapter.physicalAddress.begin(), std::min<size_t>(adapter.physicalAddress.size(), 6), out.mac);
    for (const auto& unicast : adapter.unicast) {
        uint32_t mask = 0;
        if (!ConvertLengthToIpv4Mask(unicast.prefixLength, mask))
            mask = 0;
        out.AddNetwork(unicast.address, IpAddress(boost::asio::ip::address_v4(mask)));
    }
    for (const auto& dns : adapter.dnsServers)
        out.AddDnsServer(dns);
    for (const auto& gateway : adapter.gateways)
        out.AddGateway(gateway);
    return true;
}

std::string NetworkInterface::MAC_as_str() const
{
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return buf;
}

std::string NetworkInterface::IPv4() const
{
    return Join(addresses, [](const IpAddress& a) { return a.is_v4(); });
}

std::string NetworkInterface::IPv6() const
{
    return Join(addresses, [](const IpAddress& a) { return a.is_v6(); });
}

std::string NetworkInterface::Gateway() const
{
    return Join(gateways, [](const IpAddress&) { return true; });
}

NetworkInterface::IpAddress NetworkInterface::SubnetMask(const IpAddress& address) const
{
    auto it = masks.find(address);
    return it == masks.end() ? IpAddress(boost::asio::ip::address_v4()) : it->second;
}

NetworkInterface::IpAddress NetworkInterface::SubnetIPGateway(const IpAddress& mask, const IpAddress& address) const
{
    const IpAddress none{boost::asio::ip::address_v4()};
    if (!address.is_v4() || !mask.is_v4())
        return none;
    const uint32_t m = mask.to_v4().to_uint();
    const uint32_t net = address.to_v4().to_uint() & m;
    for (const auto& g : gateways)
        if (g.is_v4() && (g.to_v4().to_uint() & m) == net)
            return g;
    return none;
}

void NetworkInterface::AddNetwork(const IpAddress& address, const IpAddress& mask)
{
    addresses.push_back(address);
    maskList.push_back(mask);
    masks.emplace(address, mask); // the first mask recorded for an address wins
}

void NetworkInterface::AddNetwork(const IpAddress& address, uint8_t /*prefixLength*/)
{
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
        addresses.push_back(address);
}

void NetworkInterface::AddGateway(const IpAddress& address)
{
    if (std::find(gateways.begin(), gateways.end(), address) == gateways.end())
        gateways.push_back(address);
}

void NetworkInterface::AddDnsServer(const IpAddress& address)
{
    dnsServers.push_back(address);
}

void QuentaHost::EnumerateInterface(const std::function<bool(NetworkInterface&)>& fn) const
{
    if (!fn)
        throw std::bad_function_call();
    std::vector<AdapterRecord> adapters;
    if (!GetAdaptersAddresses(adapters))
        return;
    for (const auto& adapter : adapters) {
        NetworkInterface item;
        if (!NetworkInterface::FromAdapter(adapter, item))
            continue;
        if (!fn(item))
            return;
    }
}

std::string QuentaHost::Name() const
{
    char buf[1024] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        throw std::system_error(errno, std::system_category(), "gethostname");
    return buf;
}

} // namespace Quenta
