// Network description: MAC parsing, endpoint descriptions, adapters and the host walk.

#include "transport/get_adapters_addresses.h"
#include "transport/networkinfo.h"
#include "transport/networkinterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace Quenta;
namespace ip = boost::asio::ip;

TEST(MacAddress, AcceptsTheUsualSpellings)
{
    const char* accepted[] = {"00-1A-2b-3C-4d-5E", "{00-1A-2b-3C-4d-5E}", " \t00:1a:2b-3c:4d:5e", "00:1a:2b:3c:4d:5e}"};
    for (const char* text : accepted) {
        MacAddress mac{std::string(text)};
        EXPECT_TRUE(static_cast<bool>(mac)) << text;
        EXPECT_EQ(mac.getMacAddress(), "00:1a:2b:3c:4d:5e") << text;
    }
}

TEST(MacAddress, RefusesOtherForms)
{
    const char* refused[] = {"",
                             "   ",
                             "001a2b3c4d5e",
                             "00:1a:2b:3c:4d",
                             "00:1a:2b:3c:4d:5e:",
                             "00:1a:2b:3c:4d:5e ",
                             "00::1a:2b:3c:4d:5e",
                             "0g:1a:2b:3c:4d:5e",
                             "{{00:1a:2b:3c:4d:5e"};
    for (const char* text : refused) {
        MacAddress mac{std::string(text)};
        EXPECT_FALSE(static_cast<bool>(mac)) << text;
    }
}

TEST(MacAddress, ComparesBytesAndKnowsEmpty)
{
    MacAddress a{std::string("00:1A:2B:3C:4D:5E")};
    MacAddress b{std::string("00-1a-2b-3c-4d-5e")};
    MacAddress c{std::string("00-1a-2b-3c-4d-5f")};
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    MacAddress zero{std::string("00:00:00:00:00:00")};
    EXPECT_TRUE(static_cast<bool>(zero));
    EXPECT_TRUE(zero.isEmpty());
    EXPECT_FALSE(a.isEmpty());

    unsigned char raw[6] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    MacAddress fromBytes(raw);
    EXPECT_TRUE(static_cast<bool>(fromBytes));
    EXPECT_EQ(fromBytes.getMacAddress(), "de:ad:be:ef:00:01");

    MacAddress none;
    EXPECT_FALSE(static_cast<bool>(none));
    EXPECT_EQ(none.getMacAddress(), "");
    // Set reports the parse but leaves the validity the constructor decided.
    EXPECT_TRUE(none.Set("00:1a:2b:3c:4d:5e"));
    EXPECT_FALSE(static_cast<bool>(none));
}

TEST(NetworkInfo, DefaultsAfterInit)
{
    NetworkInfo info;
    EXPECT_EQ(info.PortNo(), 0);
    EXPECT_FALSE(info.DhcpEnabled());
    EXPECT_EQ(info.IPv6Gateway().size(), 16u);
    EXPECT_EQ(std::strlen(info.IPv6GatewayChars()), 0u);
    EXPECT_EQ(info.GetIPAddress(), ip::address(ip::address_v4()));
    const std::string text = info.ToString();
    EXPECT_EQ(text, "NetworkInfo:\n\tDhcpEnabled: Static\n\tMacAddress: \n\tIP Address: \n\tPort No: 0"
                    "\n\tSubnet mask: 0.0.0.0\n\tGateway: 0.0.0.0\n");
}

TEST(NetworkInfo, IpAddressForms)
{
    NetworkInfo info;
    EXPECT_TRUE(info.SetIPAddress("fe80::1%3"));
    EXPECT_TRUE(info.GetIPAddress().is_v6());
    EXPECT_EQ(info.GetIPAddress().to_v6().scope_id(), 3u);
    EXPECT_STREQ(info.IPAddressChars(), "fe80::1%3");
    EXPECT_EQ(info.GetIPv4address(), 0u);

    EXPECT_FALSE(info.SetIPAddress("192.168.1.300"));
    EXPECT_STREQ(info.IPAddressChars(), "fe80::1%3"); // unchanged

    EXPECT_TRUE(info.SetIPAddress("192.168.1.20"));
    EXPECT_EQ(info.GetIPv4address(), 0xc0a80114u);
    EXPECT_TRUE(info.SetIPAddress(ip::make_address("10.1.2.3")));
    EXPECT_EQ(info.GetIPAddressStr(), "10.1.2.3");
}

TEST(NetworkInfo, MaskGatewayPortAndMac)
{
    NetworkInfo info;
    EXPECT_TRUE(info.SetSubnetMask("255.255.255.0"));
    EXPECT_EQ(info.SubnetMask(), 0xffffff00u);
    EXPECT_EQ(info.GetSubnet(), ip::make_address("255.255.255.0"));
    EXPECT_FALSE(info.SetSubnetMask("not-a-mask"));
    EXPECT_EQ(info.SubnetMask(), 0xffffff00u);
    EXPECT_TRUE(info.SetSubnetMask(0xfffff000u));
    EXPECT_EQ(info.SubnetMaskStr(), "255.255.240.0");

    EXPECT_TRUE(info.SetGateway("router.local"));
    EXPECT_EQ(info.Gateway(), 0u);
    EXPECT_EQ(info.GatewayStr(), "0.0.0.0");
    EXPECT_TRUE(info.SetGateway("192.168.1.1"));
    EXPECT_EQ(info.Gateway(), 0xc0a80101u);

    info.SetPortNo("4197x");
    EXPECT_EQ(info.PortNo(), 4197);
    EXPECT_EQ(info.PortNoStr(), "4197x");
    info.SetPortNo(static_cast<unsigned short>(0));
    EXPECT_EQ(info.PortNoStr(), "0");

    EXPECT_FALSE(info.SetMACAddress("junk"));
    EXPECT_EQ(info.MACAddress(), "");
    EXPECT_TRUE(info.SetMACAddress("AA-BB-CC-DD-EE-FF"));
    EXPECT_EQ(info.MACAddress(), "aa:bb:cc:dd:ee:ff");
}

TEST(NetworkInfo, FullConstructorAndReset)
{
    NetworkInfo info("192.168.1.20", 4197, "255.255.255.0", "192.168.1.1", true, "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(info.ToString(), "NetworkInfo:\n\tDhcpEnabled: DHCP\n\tMacAddress: 00:1a:2b:3c:4d:5e"
                               "\n\tIP Address: 192.168.1.20\n\tPort No: 4197\n\tSubnet mask: 255.255.255.0"
                               "\n\tGateway: 192.168.1.1\n");
    NetworkInfo copy = info;
    EXPECT_EQ(copy.ToString(), info.ToString());

    info.Reset();
    EXPECT_EQ(info.MACAddress(), "");
    EXPECT_EQ(info.PortNo(), 0);
    EXPECT_EQ(info.IPv6SubnetMask().size(), 16u);
    // The stored address survives a Reset; only the texts go.
    EXPECT_EQ(info.GetIPAddress(), ip::make_address("192.168.1.20"));
    EXPECT_STREQ(info.IPAddressChars(), "");
}

TEST(NetworkInterface, AddressesMasksAndTexts)
{
    NetworkInterface nic;
    nic.AddNetwork(ip::make_address("192.168.1.2"), ip::make_address("255.255.255.0"));
    nic.AddNetwork(ip::make_address("10.0.0.2"), ip::make_address("255.0.0.0"));
    nic.AddNetwork(ip::make_address("192.168.1.2"), ip::make_address("255.255.0.0"));
    nic.AddNetwork(ip::address(ip::address_v6(ip::make_address_v6("fe80::2").to_bytes(), 4)),
                   ip::make_address("0.0.0.0"));
    EXPECT_EQ(nic.IPv4(), "192.168.1.2, 10.0.0.2, 192.168.1.2");
    EXPECT_EQ(nic.IPv6(), "fe80::2%4");
    EXPECT_EQ(nic.SubnetMask(ip::make_address("192.168.1.2")), ip::make_address("255.255.255.0"));
    EXPECT_EQ(nic.SubnetMask(ip::make_address("172.16.0.1")), ip::make_address("0.0.0.0"));
    EXPECT_EQ(nic.MaskList().size(), 4u);

    nic.AddNetwork(ip::make_address("172.16.0.1"), uint8_t{16});
    nic.AddNetwork(ip::make_address("172.16.0.1"), uint8_t{16});
    auto addresses = nic.Address();
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), ip::make_address("172.16.0.1")), 1);

    nic.AddDnsServer(ip::make_address("1.1.1.1"));
    nic.AddDnsServer(ip::make_address("1.1.1.1"));
    EXPECT_EQ(nic.Dns().size(), 2u);
}

TEST(NetworkInterface, GatewayOfTheAddressSubnet)
{
    NetworkInterface nic;
    nic.AddGateway(ip::make_address("10.0.0.1"));
    nic.AddGateway(ip::make_address("192.168.1.1"));
    nic.AddGateway(ip::make_address("192.168.1.1"));
    EXPECT_EQ(nic.Gateway(), "10.0.0.1, 192.168.1.1");
    const auto mask = ip::make_address("255.255.255.0");
    EXPECT_EQ(nic.SubnetIPGateway(mask, ip::make_address("192.168.1.2")), ip::make_address("192.168.1.1"));
    EXPECT_EQ(nic.SubnetIPGateway(mask, ip::make_address("fe80::1")), ip::make_address("0.0.0.0"));

    NetworkInterface v6only;
    v6only.AddGateway(ip::make_address("fe80::1"));
    EXPECT_EQ(v6only.SubnetIPGateway(mask, ip::make_address("192.168.1.2")), ip::make_address("0.0.0.0"));
}

TEST(NetworkInterface, ReaderTakesOnlyKnownTypesWithIp)
{
    AdapterRecord record;
    record.friendlyName = "Ethernet 2";
    record.ifType = AdapterRecord::TypeEthernet;
    record.flags = AdapterRecord::FlagIpv4Enabled | AdapterRecord::FlagDhcpEnabled;
    record.operUp = true;
    record.physicalAddress = {0x02, 0x42, 0xac, 0x11};
    record.unicast.push_back({ip::make_address("192.168.1.2"), 24});
    record.unicast.push_back({ip::make_address("fe80::1"), 64});
    record.gateways = {ip::make_address("192.168.1.1")};

    NetworkInterface nic;
    ASSERT_TRUE(NetworkInterface::FromAdapter(record, nic));
    EXPECT_EQ(nic.Name(), "Ethernet 2");
    EXPECT_TRUE(nic.IsUp());
    EXPECT_TRUE(nic.IsDHCP());
    EXPECT_EQ(nic.MAC_as_str(), "02:42:ac:11:00:00"); // short hardware addresses pad with zeros
    EXPECT_EQ(nic.SubnetMask(ip::make_address("192.168.1.2")), ip::make_address("255.255.255.0"));
    EXPECT_EQ(nic.SubnetMask(ip::make_address("fe80::1")), ip::make_address("0.0.0.0")); // no v4 mask for /64
    EXPECT_EQ(nic.Gateway(), "192.168.1.1");

    struct Case {
        uint32_t type;
        uint32_t flags;
        bool accepted;
    } cases[] = {
        {AdapterRecord::TypeTunnel, AdapterRecord::FlagIpv4Enabled, false},
        {AdapterRecord::TypeEthernet, 0, false},
        {AdapterRecord::TypeIeee80211, AdapterRecord::FlagIpv6Enabled, true},
        {AdapterRecord::TypeSoftwareLoopback, AdapterRecord::FlagIpv4Enabled, true},
    };
    for (const auto& c : cases) {
        record.ifType = c.type;
        record.flags = c.flags;
        NetworkInterface out;
        EXPECT_EQ(NetworkInterface::FromAdapter(record, out), c.accepted) << c.type << " " << c.flags;
        if (!c.accepted) {
            EXPECT_EQ(out.Name(), "");
        }
    }
}

TEST(NetworkInterface, SortsByNameBytes)
{
    std::vector<NetworkInterface> list(3);
    list[0].SetName("ethernet");
    list[1].SetName("Ethernet 2");
    list[2].SetName("Ethernet");
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list[0].Name(), "Ethernet");
    EXPECT_EQ(list[1].Name(), "Ethernet 2");
    EXPECT_EQ(list[2].Name(), "ethernet");
}

TEST(QuentaHost, WalkFindsTheLoopbackAdapter)
{
    QuentaHost host;
    bool sawLoopback = false;
    host.EnumerateInterface([&](NetworkInterface& nic) {
        const auto addresses = nic.Address();
        if (std::find(addresses.begin(), addresses.end(), ip::make_address("127.0.0.1")) != addresses.end()) {
            sawLoopback = true;
            EXPECT_EQ(nic.SubnetMask(ip::make_address("127.0.0.1")), ip::make_address("255.0.0.0"));
            EXPECT_TRUE(nic.IsUp());
            EXPECT_EQ(nic.MAC_as_str(), "00:00:00:00:00:00");
        }
        return true;
    });
    EXPECT_TRUE(sawLoopback);

    int calls = 0;
    host.EnumerateInterface([&](NetworkInterface&) { return ++calls < 1; });
    EXPECT_EQ(calls, 1); // stops at the first false

    EXPECT_THROW(host.EnumerateInterface(std::function<bool(NetworkInterface&)>()), std::bad_function_call);
    EXPECT_FALSE(host.Name().empty());
}

TEST(GetAdaptersAddresses, LoopbackRecord)
{
    std::vector<AdapterRecord> adapters;
    ASSERT_TRUE(GetAdaptersAddresses(adapters));
    auto lo = std::find_if(adapters.begin(), adapters.end(), [](const AdapterRecord& a) {
        return std::any_of(a.unicast.begin(), a.unicast.end(),
                           [](const AdapterRecord::Unicast& u) { return u.address == ip::make_address("127.0.0.1"); });
    });
    ASSERT_NE(lo, adapters.end());
    EXPECT_EQ(lo->ifType, AdapterRecord::TypeSoftwareLoopback);
    EXPECT_TRUE(lo->flags & AdapterRecord::FlagIpv4Enabled);
    EXPECT_TRUE(lo->operUp);
    EXPECT_TRUE(lo->dnsServers.empty());
    for (const auto& u : lo->unicast) {
        if (u.address.is_v4()) {
            EXPECT_EQ(u.prefixLength, 8u);
        }
    }
    EXPECT_TRUE(std::is_sorted(adapters.begin(), adapters.end(),
                               [](const AdapterRecord& a, const AdapterRecord& b) { return a.index < b.index; }));

    uint32_t mask = 1;
    EXPECT_TRUE(ConvertLengthToIpv4Mask(0, mask));
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(ConvertLengthToIpv4Mask(20, mask));
    EXPECT_EQ(mask, 0xfffff000u);
    EXPECT_FALSE(ConvertLengthToIpv4Mask(64, mask));
}
