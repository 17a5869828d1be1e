#include "handlers/devicerecord.h"

#include <QString>

namespace DeviceRecord {

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

void Write(QJsonObject& object, const Veyra::CNetDeviceInfo& device, Column column)
{
    object.insert("name", Text(device.name));
    object.insert("guid", Text(device.guid));
    object.insert("ip", Text(device.ip));
    object.insert("mac", Text(device.mac));
    object.insert("dhcp", device.dhcp);
    object.insert("subnet", Text(device.subnet));
    object.insert("label", Text(device.label));
    object.insert("gateway", Text(device.gateway));
    object.insert("version", Text(device.version));
    object.insert("location", Text(device.location));
    object.insert("className", Text(device.className));
    object.insert("connected", device.connected);
    object.insert("container", Text(device.container));
    object.insert("netState", device.netState);
    object.insert("deviceState", Text(device.deviceState));
    object.insert("manufacturer", Text(device.manufacturer));
    object.insert("family", Text(device.family));
    object.insert("model", Text(device.model));
    object.insert("serialNumber", Text(device.serialNumber));
    object.insert("descriptorVersion", Text(device.descriptorVersion));
    object.insert("matched", device.matched);
    object.insert("matchedGuid", Text(device.matchedGuid));
    if (column != Column::SyncStatus) {
        object.insert("fingerprint", Text(device.fingerprint));
        object.insert("locating", Text(device.locating));
    }
}

void WriteSimulated(QJsonObject& object, const Veyra::CSimDeviceInfo& device)
{
    object.insert("name", Text(device.name));
    object.insert("guid", Text(device.guid));
    object.insert("label", Text(device.label));
    object.insert("online", device.online);
    object.insert("location", Text(device.location));
    object.insert("className", Text(device.className));
    object.insert("container", Text(device.container));
    object.insert("matchedGuid", Text(device.matchedGuid));
    object.insert("matched", device.matched);
}

} // namespace DeviceRecord
