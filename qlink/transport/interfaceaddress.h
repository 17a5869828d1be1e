#pragma once

#include <string>

namespace Quenta {

// One row of the driver's interface table: one address of one host interface. It crosses to
// the program as it is, so the order and types of the fields are part of the interface.
// A plain value; copy it between threads.
struct InterfaceAddress {
    bool dhcp = false;
    bool spareFlag = false;
    bool up = false;
    std::string spareText1;
    std::string spareText2;
    std::string gateway;    // IPv4 gateway of this address's subnet, dotted; empty when none
    std::string ipv4;       // the address when it is IPv4, else empty
    std::string ipv6;       // the address when it is IPv6, else empty
    std::string mac;        // six lower-case hexadecimal pairs joined by ":"
    std::string name;       // the interface name
    std::string subnetMask; // dotted IPv4 mask of this address; empty for IPv6
};

} // namespace Quenta
