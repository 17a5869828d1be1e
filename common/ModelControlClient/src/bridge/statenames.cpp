#include "bridge/statenames.h"

#include "records/presetinfo.h"

namespace Veyra {

namespace {
const char* digit(bool flag)
{
    return flag ? "1" : "0";
}
} // namespace

std::string InterfaceAdapterInfo::ToText() const
{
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

const char* DeviceNetStateName(std::int32_t state)
{
    switch (state) {
    case 1:
        return "NEW";
    case 2:
        return "CONNECTED";
    case 3:
        return "DISCONNECTED";
    case 4:
        return "LOST";
    case 5:
        return "DISCO UPDATE";
    case 6:
        return "REMOVED";
    case 7:
        return "UNRESPONSIVE";
    case 8:
        return "CONNECTING";
    default:
        return "UNKNOWN";
    }
}

std::int32_t PresetTypeFromName(const std::string& name)
{
    if (name == "Local")
        return PresetType::Local;
    if (name == "Speaker")
        return PresetType::Speaker;
    if (name == "Scene")
        return PresetType::Scene;
    if (name == "System")
        return PresetType::System;
    return 0;
}

} // namespace Veyra
