#pragma once

#include <cstdint>
#include <string>

namespace Veyra {

// One network adapter of the host, as the driver lists it; isActive is the bridge's own mark
// (it listens on the adapter). A plain value.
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

    // The one-line text the bridge logs for every adapter when it starts.
    std::string ToText() const;
};

// "NEW" .. "CONNECTING" for the codes 1 to 8, "UNKNOWN" for any other.
const char* DeviceNetStateName(std::int32_t state);

// The PresetType code of exactly "Local", "Speaker", "Scene" or "System" (case counts, no
// trimming); 0 for anything else.
std::int32_t PresetTypeFromName(const std::string& name);

} // namespace Veyra
