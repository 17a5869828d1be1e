#pragma once
// NetworkInterface describes one network adapter of this host; QuentaHost names the host and
// walks its adapters. Values without shared state; any thread may use its own copies.

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Quenta {

struct AdapterRecord;

// Orders addresses by family, then value, then IPv6 scope id.
struct AddressLess {
    bool operator()(const boost::asio::ip::address& a, const boost::asio::ip::address& b) const;
};

// One adapter: flags, friendly name, hardware address, unicast addresses with masks, gateways
// and DNS servers. Filled by the adapter walk; read by the driver's interface table.
class NetworkInterface {
public:
    using IpAddress = boost::asio::ip::address;

    NetworkInterface();
    NetworkInterface(const NetworkInterface&) = default;
    NetworkInterface(NetworkInterface&&) = default;
    NetworkInterface& operator=(const NetworkInterface&) = default;
    NetworkInterface& operator=(NetworkInterface&&) = default;
    ~NetworkInterface() = default;

    // Fills `out` from one record of the adapter query; false (nothing filled) for adapters of
    // other types or without IPv4 and IPv6.
    static bool FromAdapter(const AdapterRecord& adapter, NetworkInterface& out);

    std::string Name() const { return name; }
    std::string MAC_as_str() const;
    unsigned char* MAC_as_uchar() { return mac; }
    bool IsDHCP() const { return dhcp; }
    bool IsDDNS() const { return ddns; }
    bool IsUp() const { return up; }
    std::vector<IpAddress> Address() const { return addresses; }
    std::vector<IpAddress> Dns() const { return dnsServers; }
    std::string IPv4() const;
    std::string IPv6() const;
    std::string Gateway() const;
    IpAddress SubnetMask(const IpAddress& address) const;
    IpAddress SubnetIPGateway(const IpAddress& mask, const IpAddress& address) const;
    std::vector<IpAddress> MaskList() const { return maskList; }

    void AddNetwork(const IpAddress& address, const IpAddress& mask);
    void AddNetwork(const IpAddress& address, uint8_t prefixLength);
    void AddGateway(const IpAddress& address);
    void AddDnsServer(const IpAddress& address);
    void SetDnsServer(const std::vector<IpAddress>& servers) { dnsServers = servers; }

    void SetName(std::string n) { name = std::move(n); }
    void SetUp(bool on) { up = on; }
    void SetDHCP(bool on) { dhcp = on; }
    void SetDDNS(bool on) { ddns = on; }

    bool operator<(const NetworkInterface& other) const { return name < other.name; }

private:
    bool dhcp;
    bool ddns;
    bool up;
    std::string name;
    unsigned char mac[6];
    std::vector<IpAddress> gateways;
    std::vector<IpAddress> addresses;
    std::map<IpAddress, IpAddress, AddressLess> masks;
    std::vector<IpAddress> maskList;
    std::vector<IpAddress> dnsServers;
};

// The machine the library runs on: its host name and its adapters.
// Holds no state between calls; any thread may call it.
class QuentaHost {
public:
    QuentaHost() : _reserved(0) {}
    QuentaHost(const QuentaHost&) = default;
    QuentaHost& operator=(const QuentaHost&) = default;
    QuentaHost& operator=(QuentaHost&&) = default;

    // Calls fn for every accepted adapter, in the system's order, until fn returns false.
    // Throws std::bad_function_call for an empty fn.
    void EnumerateInterface(const std::function<bool(NetworkInterface&)>& fn) const;

    // The host name; throws std::system_error when the system reports an error.
    std::string Name() const;

private:
    uint64_t _reserved;
};

} // namespace Quenta
