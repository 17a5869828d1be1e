#include "transport/networkinfo.h"

#include "util/hex.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace Quenta {
namespace {

std::string Dotted(unsigned int value)
{
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (value >> 24) & 0xffu, (value >> 16) & 0xffu, (value >> 8) & 0xffu,
                  value & 0xffu);
    return buf;
}

bool ParseV4(const char* text, unsigned int& value)
{
    if (!text)
        return false;
    boost::system::error_code ec;
    auto v4 = boost::asio::ip::make_address_v4(text, ec);
    if (ec)
        return false;
    value = v4.to_uint();
    return true;
}

} // namespace

// --- MacAddress ---------------------------------------------------------------------------

MacAddress::MacAddress() : valid(false), bytes{}, text{} {}

MacAddress::MacAddress(const std::string& t) : MacAddress()
{
    valid = Set(t.c_str());
}

MacAddress::MacAddress(char* t) : MacAddress()
{
    valid = Set(t);
}

MacAddress::MacAddress(unsigned char* b) : MacAddress()
{
    valid = Set(b);
}

bool MacAddress::Set(const char* s)
{
    if (!s)
        return false;
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s == '\0')
        return false;
    if (*s == '{')
        ++s;
    char* out = text;
    for (int pair = 0; pair < 6; ++pair) {
        if (pair > 0) {
            if (*s != ':' && *s != '-')
                return false;
            ++s;
            *out++ = ':';
            *out = '\0';
        }
        const int hi = HexValue(s[0]);
        if (hi < 0)
            return false;
        *out++ = static_cast<char>(hi < 10 ? '0' + hi : 'a' + hi - 10);
        *out = '\0';
        const int lo = HexValue(s[1]);
        if (lo < 0)
            return false;
        *out++ = static_cast<char>(lo < 10 ? '0' + lo : 'a' + lo - 10);
        *out = '\0';
        bytes[pair] = static_cast<unsigned char>(hi * 16 + lo);
        s += 2;
    }
    if (*s == '}')
        ++s;
    return *s == '\0';
}

bool MacAddress::Set(unsigned char* b)
{
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    std::memcpy(bytes, b, 6);
    return true;
}

bool MacAddress::operator==(const MacAddress& other) const
{
    return std::memcmp(bytes, other.bytes, 6) == 0;
}

bool MacAddress::isEmpty() const
{
    for (unsigned char b : bytes)
        if (b != 0)
            return false;
    return true;
}

// --- NetworkInfo --------------------------------------------------------------------------

NetworkInfo::NetworkInfo()
{
    Init();
}

NetworkInfo::NetworkInfo(const char* ip, unsigned short port, const char* mask, const char* gateway, bool dhcp,
                         const char* mac)
{
    Init();
    _dhcp = dhcp;
    SetIPAddress(ip);
    SetPortNo(port);
    SetSubnetMask(mask);
    SetGateway(gateway);
    SetMACAddress(mac);
}

NetworkInfo::NetworkInfo(boost::asio::ip::address ip, unsigned short port, const char* mask, const char* gateway,
                         bool dhcp, const char* mac)
{
    Init();
    _dhcp = dhcp;
    SetIPAddress(ip);
    SetPortNo(port);
    SetSubnetMask(mask);
    SetGateway(gateway);
    SetMACAddress(mac);
}

NetworkInfo::NetworkInfo(std::string ip, unsigned short port)
{
    Init();
    SetIPAddress(ip.c_str());
    SetPortNo(port);
}

void NetworkInfo::Init()
{
    SetLogModuleName("NETI");
    _dhcp = false;
    _dynamicDns = false;
    _port = 0;
    _subnetMask = 0;
    _gateway = 0;
    // Sixteen NUL characters: empty as C strings, yet room for callers that write into them.
    _ipv6Text.assign(16, '\0');
    _ipv6SubnetMask.assign(16, '\0');
    _ipv6Gateway.assign(16, '\0');
}

void NetworkInfo::Reset()
{
    _mac.clear();
    _name.clear();
    _ipText.clear();
    _portText.clear();
    _subnetMaskText.clear();
    _gatewayText.clear();
    _ipv6Text.clear();
    _ipv6SubnetMask.clear();
    _ipv6Gateway.clear();
    Init();
}

bool NetworkInfo::SetIPAddress(const char* text)
{
    boost::system::error_code ec;
    boost::asio::ip::address parsed;
    if (text)
        parsed = boost::asio::ip::make_address(text, ec);
    if (!text || ec) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN6801E Bad IP", text ? text : "");
        return false;
    }
    try {
        _ip = parsed;
        _ipText = text;
    } catch (const std::exception& e) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN6802E Unable to set IP address",
                           std::string(text) + ";" + e.what());
        return false;
    }
    return true;
}

bool NetworkInfo::SetIPAddress(const boost::asio::ip::address& address)
{
    try {
        _ip = address;
        _ipText = address.to_string();
    } catch (const std::exception& e) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN6800E Unable to set IP address", std::string(";") + e.what());
        return false;
    }
    return true;
}

bool NetworkInfo::SetSubnetMask(const char* text)
{
    unsigned int value = 0;
    if (!ParseV4(text, value)) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN6803E Subnet-mask is not valid", text ? text : "");
        return false;
    }
    _subnetMask = value;
    _subnetMaskText = text;
    _subnet = boost::asio::ip::address_v4(value);
    return true;
}

bool NetworkInfo::SetSubnetMask(unsigned int mask)
{
    _subnetMaskText = Dotted(mask);
    _subnetMask = mask;
    _subnet = boost::asio::ip::address_v4(mask);
    return true;
}

bool NetworkInfo::SetGateway(const char* text)
{
    LogAtLevelWithText(Quenta::LogLevel::Debug, "QN6100I SetGateway s", text ? text : "");
    unsigned int value = 0;
    if (!ParseV4(text, value))
        value = 0;
    _gateway = value;
    _gatewayText = Dotted(value);
    LogAtLevelWithText(Quenta::LogLevel::Debug, "QN6100I SetGateway _gateway_s", _gatewayText);
    return true;
}

bool NetworkInfo::SetGateway(unsigned int gateway)
{
    _gatewayText = Dotted(gateway);
    _gateway = gateway;
    return true;
}

bool NetworkInfo::SetMACAddress(const char* text)
{
    MacAddress mac(const_cast<char*>(text));
    if (!mac)
        return false;
    _mac = mac.getMacAddress();
    return true;
}

void NetworkInfo::SetPortNo(const char* text)
{
    _portText = text ? text : "";
    // Leading decimal integer, as atoi reads it, kept to 16 bits.
    const char* s = _portText.c_str();
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    uint32_t value = 0;
    while (*s >= '0' && *s <= '9')
        value = value * 10u + static_cast<uint32_t>(*s++ - '0');
    if (negative)
        value = 0u - value;
    _port = static_cast<unsigned short>(value);
}

void NetworkInfo::SetPortNo(unsigned short port)
{
    _port = port;
    _portText = std::to_string(port);
}

uint32_t NetworkInfo::GetIPv4address() const
{
    return _ip.is_v4() ? _ip.to_v4().to_uint() : 0u;
}

std::string NetworkInfo::MacAddressToString() const
{
    return MacAddress(_mac).getMacAddress();
}

std::string NetworkInfo::ToString() const
{
    std::string s = "NetworkInfo:";
    s += "\n\tDhcpEnabled: ";
    s += _dhcp ? "DHCP" : "Static";
    s += "\n\tMacAddress: " + MacAddressToString();
    s += "\n\tIP Address: " + _ipText;
    s += "\n\tPort No: " + std::to_string(_port);
    s += "\n\tSubnet mask: " + Dotted(_subnetMask);
    s += "\n\tGateway: " + Dotted(_gateway) + "\n";
    return s;
}

} // namespace Quenta
