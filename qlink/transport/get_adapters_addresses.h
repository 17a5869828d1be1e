#pragma once
// Linux stand-in for the system's adapter-address query: one record per network adapter with
// the fields the adapter reader needs. Stateless; any thread may call it.

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Quenta {

// One adapter as the system reports it.
struct AdapterRecord {
    // Interface types and flags keep the values the adapter reader tests for.
    static constexpr uint32_t TypeEthernet = 6;
    static constexpr uint32_t TypeSoftwareLoopback = 24;
    static constexpr uint32_t TypeIeee80211 = 71;
    static constexpr uint32_t TypeTunnel = 131;
    static constexpr uint32_t TypeOther = 1;

    static constexpr uint32_t FlagDdnsEnabled = 0x1;
    static constexpr uint32_t FlagDhcpEnabled = 0x4;
    static constexpr uint32_t FlagIpv4Enabled = 0x80;
    static constexpr uint32_t FlagIpv6Enabled = 0x100;

    struct Unicast {
        boost::asio::ip::address address;
        unsigned prefixLength = 0;
    };

    uint32_t index = 0;
    uint32_t ifType = TypeOther;
    uint32_t flags = 0;
    bool operUp = false;
    std::string friendlyName;
    std::vector<unsigned char> physicalAddress;
    std::vector<Unicast> unicast;
    std::vector<boost::asio::ip::address> dnsServers;
    std::vector<boost::asio::ip::address> gateways;
};

// Lists the host's adapters in interface-index order; false when the system query fails.
bool GetAdaptersAddresses(std::vector<AdapterRecord>& adapters);

// The IPv4 mask of a prefix length; false for lengths above 32.
bool ConvertLengthToIpv4Mask(unsigned prefixLength, uint32_t& mask);

} // namespace Quenta
