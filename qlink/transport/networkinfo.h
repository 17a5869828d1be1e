#pragma once
// MacAddress parses and normalises a hardware address text; NetworkInfo describes one network
// endpoint (address, port, mask, gateway, MAC, name). Plain values: copy them between threads.

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace Quenta {

// A six-byte hardware address with its normalised text ("00:1a:2b:3c:4d:5e").
// Value type; `valid` is decided by the constructor that parsed the text. Exported: the program
// compares the addresses its callers write with those devices report.
class QLINK_API MacAddress {
public:
    MacAddress();
    explicit MacAddress(const std::string& text);
    explicit MacAddress(char* text);
    explicit MacAddress(unsigned char* bytes);

    // Parses "00-1A-2b-3C-4d-5E", "{...}", ":" or "-" separators; false on any other form.
    bool Set(const char* text);
    // Takes six bytes and writes the text; always true.
    bool Set(unsigned char* bytes);

    bool operator==(const MacAddress& other) const;
    bool operator!=(const MacAddress& other) const { return !(*this == other); }
    bool isEmpty() const;
    explicit operator bool() const { return valid; }
    std::string getMacAddress() const { return std::string(text); }

    const unsigned char* Bytes() const { return bytes; }

private:
    bool valid;
    unsigned char bytes[6];
    char text[18];
};

// Description of one network endpoint as the driver and discovery pass it around.
// Value type; each copy belongs to one thread at a time.
class NetworkInfo : public QuentaLoggable {
public:
    NetworkInfo();
    NetworkInfo(const char* ip, unsigned short port, const char* mask, const char* gateway, bool dhcp, const char* mac);
    NetworkInfo(boost::asio::ip::address ip, unsigned short port, const char* mask, const char* gateway, bool dhcp,
                const char* mac);
    NetworkInfo(std::string ip, unsigned short port);

    NetworkInfo(const NetworkInfo&) = default;
    NetworkInfo(NetworkInfo&&) = default;
    NetworkInfo& operator=(const NetworkInfo&) = default;
    NetworkInfo& operator=(NetworkInfo&&) = default;

    void Init();
    void Reset();

    bool SetIPAddress(const char* text);
    bool SetIPAddress(const std::string& text) { return SetIPAddress(text.c_str()); }
    bool SetIPAddress(const boost::asio::ip::address& address);
    bool SetSubnetMask(const char* text);
    bool SetSubnetMask(const std::string& text) { return SetSubnetMask(text.c_str()); }
    bool SetSubnetMask(unsigned int mask);
    bool SetGateway(const char* text);
    bool SetGateway(const std::string& text) { return SetGateway(text.c_str()); }
    bool SetGateway(unsigned int gateway);
    bool SetMACAddress(const char* text);
    bool SetMACAddress(const std::string& text) { return SetMACAddress(text.c_str()); }
    void SetPortNo(const char* text);
    void SetPortNo(const std::string& text) { SetPortNo(text.c_str()); }
    void SetPortNo(unsigned short port);

    bool DhcpEnabled() const { return _dhcp; }
    void SetDHCPEnabled(bool on) { _dhcp = on; }
    bool DynamicDNS() const { return _dynamicDns; }
    void SetDynamicDNS(bool on) { _dynamicDns = on; }

    unsigned short PortNo() const { return _port; }
    unsigned int SubnetMask() const { return _subnetMask; }
    unsigned int Gateway() const { return _gateway; }

    const std::string& MACAddress() const { return _mac; }
    const char* MACAddressChars() const { return _mac.c_str(); }
    const char* MACAddressBytes() const { return _mac.c_str(); }
    std::string MACStr() const { return _mac; }
    std::string MacAddressToString() const;

    std::string& Name() { return _name; }
    const std::string& Name() const { return _name; }
    void SetName(const std::string& name) { _name = name; }
    void SetName(const char* name) { _name = name ? name : ""; }

    const char* IPAddressChars() const { return _ipText.c_str(); }
    std::string GetIPAddressStr() const { return _ipText; }
    const char* PortNoChars() const { return _portText.c_str(); }
    std::string& PortNoStr() { return _portText; }
    const char* SubnetMaskChars() const { return _subnetMaskText.c_str(); }
    std::string& SubnetMaskStr() { return _subnetMaskText; }
    const char* GatewayChars() const { return _gatewayText.c_str(); }
    std::string& GatewayStr() { return _gatewayText; }

    boost::asio::ip::address GetIPAddress() const { return _ip; }
    uint32_t GetIPv4address() const;
    boost::asio::ip::address GetSubnet() const { return _subnet; }

    const char* IPv6AddressChars() const { return _ipv6Text.c_str(); }
    std::string& IPv6SubnetMask() { return _ipv6SubnetMask; }
    const char* IPv6SubnetMaskChars() const { return _ipv6SubnetMask.c_str(); }
    std::string& IPv6Gateway() { return _ipv6Gateway; }
    const char* IPv6GatewayChars() const { return _ipv6Gateway.c_str(); }

    std::string ToString() const;

private:
    void ClearAll();

    bool _dhcp = false;
    bool _dynamicDns = false;
    unsigned short _port = 0;
    unsigned int _subnetMask = 0;
    unsigned int _gateway = 0;
    std::string _mac;
    std::string _name;
    std::string _ipText;
    std::string _portText;
    std::string _subnetMaskText;
    std::string _gatewayText;
    boost::asio::ip::address _ip;
    boost::asio::ip::address _subnet;
    std::string _ipv6Text;
    std::string _ipv6SubnetMask;
    std::string _ipv6Gateway;
};

} // namespace Quenta
