#include "console/consoledumps.h"

#include "bridge/statenames.h"

#include <initializer_list>
#include <utility>

namespace Veyra {

namespace {

using Member = std::pair<const char*, const std::string*>;

const char* digit(bool flag)
{
    return flag ? "1" : "0";
}

// Members `"key"<separator>"value"`, joined by a comma and a blank.
void appendQuotedMembers(std::initializer_list<Member> members, const char* separator, std::string& out)
{
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first)
            out += ", ";
        first = false;
        out += '"';
        out += key;
        out += '"';
        out += separator;
        out += '"';
        out += *value;
        out += '"';
    }
}

} // namespace

void DumpPresetInfo(const PresetInfo& preset, std::string& out)
{
    const std::string type = PresetInfo::PresetTypeName(preset.type);
    out += "{ ";
    appendQuotedMembers({{"Type", &type},
                         {"Name", &preset.name},
                         {"Group", &preset.group},
                         {"Checksum", &preset.checksum},
                         {"Modified Time", &preset.modifiedTime}},
                        ":", out);
    out += " }";
}

void DumpInterfaceAdapter(const InterfaceAdapterInfo& adapter, std::string& out)
{
    const std::string up = digit(adapter.isUp), active = digit(adapter.isActive), dhcp = digit(adapter.dhcp),
                      dns = digit(adapter.dynamicDns);
    out += "\n{ ";
    appendQuotedMembers({{"isUP", &up},
                         {"isActive", &active},
                         {"dhcp", &dhcp},
                         {"dynaDNS", &dns},
                         {"Name", &adapter.name},
                         {"MAC", &adapter.mac},
                         {"IPv4", &adapter.ipv4},
                         {"IPv6", &adapter.ipv6},
                         {"Subnet", &adapter.subnetMask},
                         {"Gateway", &adapter.gateway}},
                        ":", out);
    out += " }";
}

void DumpDiscoveredDevice(const CNetDeviceInfo& device, std::string& out)
{
    const std::string state = DeviceNetStateName(device.netState);
    const std::string dhcp = device.dhcp ? "DHCP" : "Static";
    out += "\n{ ";
    appendQuotedMembers({{"guid", &device.guid},
                         {"net state", &state},
                         {"name", &device.name},
                         {"dev state", &device.deviceState},
                         {"class", &device.className},
                         {"label", &device.label},
                         {"location", &device.location},
                         {"container", &device.container},
                         {"matched guid", &device.matchedGuid},
                         {"version", &device.version},
                         {"dhcp", &dhcp},
                         {"ip", &device.ip},
                         {"subnet", &device.subnet},
                         {"gateway", &device.gateway},
                         {"mac", &device.mac},
                         {"manufacturer", &device.manufacturer},
                         {"family", &device.family},
                         {"model", &device.model},
                         {"serial", &device.serialNumber},
                         {"fingerprint", &device.fingerprint},
                         {"locating", &device.locating},
                         {"descriptorVersion", &device.descriptorVersion}},
                        " : ", out);
    out += " }";
}

void DumpSimulatedDevice(const CSimDeviceInfo& device, std::string& out)
{
    out += "{ ";
    appendQuotedMembers({{"guid", &device.guid},
                         {"name", &device.name},
                         {"class", &device.className},
                         {"manuf", &device.manufacturer},
                         {"family", &device.family},
                         {"model", &device.model},
                         {"label", &device.label},
                         {"location", &device.location},
                         {"container", &device.container},
                         {"fingerprint", &device.fingerprint},
                         {"locating", &device.locating},
                         {"matched guid", &device.matchedGuid}},
                        " : ", out);
    out += ", \"online\" : ";
    out += digit(device.online);
    out += ", \"connected\" : ";
    out += digit(device.connected);
    out += " }";
}

void DumpParameterProperties(const ParameterProperties& properties, std::string& out)
{
    out += "\n Properties: ";
    const std::initializer_list<Member> lines = {{"\n     Name: ", &properties.name},
                                                 {"\n     Class Name: ", &properties.className},
                                                 {"\n     Min Value: ", &properties.minValue},
                                                 {"\n     Max Value: ", &properties.maxValue},
                                                 {"\n     Default Value: ", &properties.defaultValue},
                                                 {"\n     Step Size: ", &properties.stepSize},
                                                 {"\n     Flags: ", &properties.flags},
                                                 {"\n     Access: ", &properties.access},
                                                 {"\n     Parent Name: ", &properties.parentName},
                                                 {"\n     Parent Class Name: ", &properties.parentClassName},
                                                 {"\n     Scale Marks: ", &properties.scale}};
    for (const auto& [label, value] : lines) {
        out += label;
        out += *value;
    }
    out += "\n     Enum List: ";
    for (const auto& name : properties.enums) {
        out += '"';
        out += name;
        out += "\", ";
    }
}

} // namespace Veyra
