#pragma once

#include <string>

namespace Veyra {

// One network adapter of the host, as the protocol driver lists it; isActive is the bridge's own
// mark (a discovery listener was added on the adapter, by address or by MAC). A plain value.
struct InterfaceAdapterInfo {
    bool dhcp = false;
    bool dynamicDns = false;
    bool isUp = false;
    bool isActive = false;
    std::string dns1;
    std::string dns2;
    std::string gateway;
    std::string ipv4;
    std::string ipv6;
    std::string mac;
    std::string name;
    std::string subnetMask;

    // The one-line text the bridge logs for every adapter it lists.
    std::string ToText() const
    {
        auto digit = [](bool flag) { return flag ? "1" : "0"; };
        std::string text;
        text.reserve(96 + name.size() + mac.size() + ipv4.size() + ipv6.size() + subnetMask.size() + gateway.size());
        text += " ==Interface Adapter== Is UP: ";
        text += digit(isUp);
        text += ", Active::";
        text += digit(isActive);
        text += ", DHCP:";
        text += digit(dhcp);
        text += ", Name: ";
        text += name;
        text += "\n\t MAC: ";
        text += mac;
        text += ", IPv4: ";
        text += ipv4;
        text += ", IPv6: ";
        text += ipv6;
        text += ", Mask: ";
        text += subnetMask;
        text += ", GW: ";
        text += gateway;
        return text;
    }
};

// A device's identify (locate) notice, as the bridge reports it. A plain value.
struct xLocateInfo {
    bool isReply = false;
    std::string timeout; // "3600" while the device locates itself, "0" otherwise
    std::string guid;
    std::string mac;
    std::string name;
    std::string ip;
    int port = 0;
};

} // namespace Veyra
