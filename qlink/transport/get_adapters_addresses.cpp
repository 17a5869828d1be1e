#include "transport/get_adapters_addresses.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quenta {
namespace {

namespace ip = boost::asio::ip;

bool PathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

unsigned PrefixFromMask(const sockaddr* mask)
{
    if (!mask)
        return 0;
    const unsigned char* bytes = nullptr;
    size_t n = 0;
    if (mask->sa_family == AF_INET) {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        n = 4;
    } else if (mask->sa_family == AF_INET6) {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
        n = 16;
    }
    unsigned prefix = 0;
    for (size_t i = 0; i < n; ++i)
        prefix += static_cast<unsigned>(__builtin_popcount(bytes[i]));
    return prefix;
}

bool ToAddress(const sockaddr* sa, ip::address& out)
{
    if (!sa)
        return false;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        out = ip::address_v4(ntohl(in->sin_addr.s_addr));
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        ip::address_v6::bytes_type b;
        std::copy(in6->sin6_addr.s6_addr, in6->sin6_addr.s6_addr + 16, b.begin());
        out = ip::address_v6(b, in6->sin6_scope_id);
        return true;
    }
    return false;
}

// Interfaces that hold an IPv4 address with a lease lifetime (not permanent): set by DHCP.
std::set<uint32_t> InterfacesWithDynamicIpv4()
{
    std::set<uint32_t> result;
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return result;
    struct {
        nlmsghdr header;
        ifaddrmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.ifa_family = AF_INET;
    if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        ::close(fd);
        return result;
    }
    std::vector<char> buffer(32768);
    bool done = false;
    while (!done) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        int remaining = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, remaining);
             h = NLMSG_NEXT(h, remaining)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_type != RTM_NEWADDR)
                continue;
            const auto* msg = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
            if (!(msg->ifa_flags & IFA_F_PERMANENT))
                result.insert(msg->ifa_index);
        }
    }
    ::close(fd);
    return result;
}

// Default gateways per interface name from the kernel's routing tables.
std::map<std::string, std::vector<ip::address>> DefaultGateways()
{
    std::map<std::string, std::vector<ip::address>> result;
    {
        std::ifstream in("/proc/net/route");
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name, dest, gateway;
            unsigned flags = 0;
            fields >> name >> dest >> gateway >> std::hex >> flags;
            if (!fields || dest != "00000000" || !(flags & 0x2))
                continue;
            // The kernel prints the address in host byte order.
            const uint32_t raw = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
            result[name].push_back(ip::address_v4(ntohl(raw)));
        }
    }
    {
        std::ifstream in("/proc/net/ipv6_route");
        std::string dest, destLen, src, srcLen, nextHop, metric, ref, use, flags, name;
        while (in >> dest >> destLen >> src >> srcLen >> nextHop >> metric >> ref >> use >> flags >> name) {
            if (destLen != "00" || dest != std::string(32, '0') || nextHop == std::string(32, '0'))
                continue;
            ip::address_v6::bytes_type b;
            for (size_t i = 0; i < 16; ++i)
                b[i] = static_cast<unsigned char>(std::stoul(nextHop.substr(i * 2, 2), nullptr, 16));
            ip::address_v6 hop(b);
            if (hop.is_link_local())
                hop.scope_id(if_nametoindex(name.c_str()));
            result[name].push_back(hop);
        }
    }
    return result;
}

std::vector<ip::address> ResolverNameServers()
{
    std::vector<ip::address> servers;
    std::ifstream in("/etc/resolv.conf");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, value;
        fields >> key >> value;
        if (key != "nameserver")
            continue;
        boost::system::error_code ec;
        auto address = ip::make_address(value, ec);
        if (!ec)
            servers.push_back(address);
    }
    return servers;
}

uint32_t TypeOf(const std::string& name, unsigned hatype, unsigned ifFlags)
{
    if ((ifFlags & IFF_LOOPBACK) || hatype == ARPHRD_LOOPBACK)
        return AdapterRecord::TypeSoftwareLoopback;
    if (hatype == ARPHRD_ETHER) {
        if (PathExists("/sys/class/net/" + name + "/wireless") || PathExists("/sys/class/net/" + name + "/phy80211"))
            return AdapterRecord::TypeIeee80211;
        return AdapterRecord::TypeEthernet;
    }
    if (hatype == ARPHRD_TUNNEL || hatype == ARPHRD_TUNNEL6 || hatype == ARPHRD_SIT || hatype == ARPHRD_NONE)
        return AdapterRecord::TypeTunnel;
    return AdapterRecord::TypeOther;
}

} // namespace

bool ConvertLengthToIpv4Mask(unsigned prefixLength, uint32_t& mask)
{
    if (prefixLength > 32)
        return false;
    mask = prefixLength == 0 ? 0u : (0xffffffffu << (32 - prefixLength));
    return true;
}

bool GetAdaptersAddresses(std::vector<AdapterRecord>& adapters)
{
    adapters.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;

    std::map<std::string, AdapterRecord> byName;
    std::map<std::string, unsigned> hardwareType;
    std::map<std::string, unsigned> interfaceFlags;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_name)
            continue;
        const std::string name = it->ifa_name;
        AdapterRecord& record = byName[name];
        record.friendlyName = name;
        interfaceFlags[name] |= it->ifa_flags;
        if (!it->ifa_addr)
            continue;
        if (it->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            hardwareType[name] = ll->sll_hatype;
            record.physicalAddress.assign(ll->sll_addr, ll->sll_addr + std::min<size_t>(ll->sll_halen, 8));
            continue;
        }
        AdapterRecord::Unicast unicast;
        if (ToAddress(it->ifa_addr, unicast.address)) {
            unicast.prefixLength = PrefixFromMask(it->ifa_netmask);
            record.unicast.push_back(unicast);
        }
    }
    ::freeifaddrs(list);

    const auto dynamicV4 = InterfacesWithDynamicIpv4();
    auto gateways = DefaultGateways();
    const auto nameServers = ResolverNameServers();

    for (auto& [name, record] : byName) {
        const unsigned flags = interfaceFlags[name];
        record.index = if_nametoindex(name.c_str());
        record.ifType = TypeOf(name, hardwareType.count(name) ? hardwareType[name] : 0u, flags);
        record.operUp = (flags & IFF_UP) && (flags & IFF_RUNNING);
        if (PathExists("/proc/sys/net/ipv4/conf/" + name))
            record.flags |= AdapterRecord::FlagIpv4Enabled;
        if (ReadFirstLine("/proc/sys/net/ipv6/conf/" + name + "/disable_ipv6") == "0")
            record.flags |= AdapterRecord::FlagIpv6Enabled;
        if (dynamicV4.count(record.index))
            record.flags |= AdapterRecord::FlagDhcpEnabled;
        if (record.ifType != AdapterRecord::TypeSoftwareLoopback)
            record.dnsServers = nameServers;
        record.gateways = gateways[name];
        adapters.push_back(std::move(record));
    }
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const AdapterRecord& a, const AdapterRecord& b) { return a.index < b.index; });
    return true;
}

} // namespace Quenta
