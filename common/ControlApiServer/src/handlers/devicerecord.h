#pragma once

#include "modelcontract/interfaces/deviceinfo.h"

#include <QJsonObject>

// The JSON form of a device record, one set of keys per producer: the discovery push, an entry of
// the discovered-device list, the sync-status and fingerprint pushes, and a simulated device of the
// object-model topic's replies. Values are copied unchanged; an empty text stays an empty string.
namespace DeviceRecord {

enum class Column {
    Discovery,       // every network key, "fingerprint" and "locating" (the push adds "discovered")
    DiscoveredEntry, // the same keys
    SyncStatus,      // every network key but "fingerprint" and "locating"
};

// Inserts the column's keys into `object`, keeping what it holds under other keys.
void Write(QJsonObject& object, const Veyra::CNetDeviceInfo& device, Column column);
// "name", "guid", "label", "online", "location", "className", "container", "matchedGuid", "matched".
void WriteSimulated(QJsonObject& object, const Veyra::CSimDeviceInfo& device);

} // namespace DeviceRecord
