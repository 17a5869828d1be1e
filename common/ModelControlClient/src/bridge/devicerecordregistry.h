#pragma once

#include "bridge/bridgerecords.h"

#include "qlink/transport/deviceinfo.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Veyra {

// The bridge's records of discovered devices by GUID: one is made on a device's first report and
// kept until the device is lost or discovery starts afresh. Owned by the bridge.
// Threads: any thread. The lock guards the map and nothing is called under it; the fields of a
// record are changed under the bridge's lock by whoever holds the record. `connected` alone is
// changed under both locks (Refresh, SetConnected), so that IsConnected may read it with this
// lock only, from callers that do not hold the bridge's.
class DeviceRecordRegistry {
public:
    using Record = std::shared_ptr<CDiscoveredDevice>;

    DeviceRecordRegistry();

    // Null for an unknown GUID.
    Record Find(const std::string& guid) const;
    bool Contains(const std::string& guid) const { return Find(guid) != nullptr; }
    // Files the record under its GUID, in place of any other; null is ignored.
    void Put(const Record& record);
    // The record of the reporting device, made when there is none, with the reported values.
    Record Refresh(const Quenta::DeviceValues& reply, bool connected);
    // False for an unknown GUID.
    bool IsConnected(const std::string& guid) const;
    void SetConnected(const Record& record, bool connected);
    bool Erase(const std::string& guid);
    void Clear();
    std::size_t Size() const;
    // The records as they are now, for walking without the lock.
    std::vector<Record> All() const;
    // The GUID of the first record with that name; empty when there is none. Reads the records'
    // names, so only where their fields may be read (under the bridge's lock).
    std::string FindByName(const std::string& name) const;

private:
    mutable std::mutex mutex;
    std::unordered_map<std::string, Record> records;
};

} // namespace Veyra
