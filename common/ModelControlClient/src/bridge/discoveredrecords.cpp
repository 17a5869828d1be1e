#include "bridge/discoveredrecords.h"

#include "bridge/statenames.h"

namespace Veyra {

void DiscoveredRecords::Refresh(CDiscoveredDevice& record, const Quenta::DeviceValues& reply, bool connected)
{
    record.className = reply.classname;
    record.name = reply.name;
    record.deviceState = reply.devicestate;
    record.manufacturer = reply.manufacturer;
    record.family = reply.family;
    record.model = reply.model;
    record.location = reply.location;
    record.container = reply.container;
    record.label = reply.label;
    record.version = reply.version;
    record.previousIp = record.ip;
    record.ip = reply.ip;
    record.subnet = reply.subnetmask;
    record.gateway = reply.gateway;
    record.mac = reply.mac;
    record.dhcp = reply.dhcp;
    record.connected = connected;
    record.serialNumber = reply.serialnumber;
    record.descriptorVersion = reply.descriptorversion;
    record.fingerprint = reply.fingerprint;
    record.locating = reply.locating ? "true" : "false";
}

int DiscoveredRecords::NetStateOf(Quenta::DeviceNetState state)
{
    switch (state) {
    case Quenta::NetStateNew:
        return 1;
    case Quenta::NetStateDiscoUpdate:
        return 5;
    case Quenta::NetStateConnected:
        return 2;
    case Quenta::NetStateDisconnected:
        return 3;
    case Quenta::NetStateLost:
        return 4;
    case Quenta::NetStateUnresponsive:
        return 7;
    case Quenta::NetStateConnecting:
        return 8;
    default:
        return 0;
    }
}

std::string DiscoveredRecords::DiscoLine(const CDiscoveredDevice& device, const std::string& guid)
{
    return "\n::DISCO:: " + std::string(DeviceNetStateName(device.netState)) + " Device: " + device.name +
           ", GUID: " + guid + ", IP: " + device.ip + ", MAC: " + device.mac + ", Subnet:" + device.subnet +
           ", Gateway: " + device.gateway + ", Label: " + device.label + ", Location: " + device.location +
           ", Locating: " + device.locating + ", Fingerprint: " + device.fingerprint + ", State:" + device.deviceState +
           ", Matched: " + (device.matched ? "true" : "false") + ",Container = " + device.container +
           ", Model: " + device.model + ", Manufacturer: " + device.manufacturer + ", Family: " + device.family;
}

} // namespace Veyra
