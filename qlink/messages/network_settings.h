#pragma once

#include <string>

namespace Quenta {

// The set-IP record: the network settings a "setip" line asks for or reports. A plain value
// exchanged between the program, the device objects and the device state service.
struct NetworkSettings {
    std::string ip; // IPv4 or IPv6
    std::string subnetmask;
    std::string gateway;
    std::string mac; // the interface to change, in canonical form
    std::string error;
    bool dhcp = false;
    bool success = false; // reply side: the change was made
};

} // namespace Quenta
