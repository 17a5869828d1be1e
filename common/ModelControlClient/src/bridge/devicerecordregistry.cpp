/*
 * Files shared records of devices in a map by GUID, behind one lock. Look-ups hand out shared
 * references, so a record erased or replaced here lives on for whoever still holds it. Device
 * replies enter through Refresh, which updates the existing record in place, so earlier holders
 * see the new values.
 */
#include "bridge/devicerecordregistry.h"

#include "bridge/discoveredrecords.h"

namespace Veyra {

DeviceRecordRegistry::DeviceRecordRegistry()
{
    records.max_load_factor(1.0F);
}

DeviceRecordRegistry::Record DeviceRecordRegistry::Find(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = records.find(guid);
    return found == records.end() ? nullptr : found->second;
}

void DeviceRecordRegistry::Put(const Record& record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    records[record->guid] = record;
}

DeviceRecordRegistry::Record DeviceRecordRegistry::Refresh(const Quenta::DeviceValues& reply, bool connected)
{
    Record record;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The index operator files a null entry for a new GUID. It must be filled before the lock
        // is released, because IsConnected and FindByName use entries without a null check; Put
        // refuses null for the same reason.
        Record& slot = records[reply.guid];
        if (!slot)
            slot = std::make_shared<CDiscoveredDevice>(reply.guid);
        record = slot;
        DiscoveredRecords::Refresh(*record, reply, connected);
    }
    return record;
}

bool DeviceRecordRegistry::IsConnected(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = records.find(guid);
    return found != records.end() && found->second->connected;
}

void DeviceRecordRegistry::SetConnected(const Record& record, bool connected)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    record->connected = connected;
}

bool DeviceRecordRegistry::Erase(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(mutex);
    return records.erase(guid) > 0;
}

void DeviceRecordRegistry::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    records.clear();
}

std::size_t DeviceRecordRegistry::Size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return records.size();
}

std::vector<DeviceRecordRegistry::Record> DeviceRecordRegistry::All() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Record> all;
    all.reserve(records.size());
    for (const auto& entry : records)
        all.push_back(entry.second);
    return all;
}

std::string DeviceRecordRegistry::FindByName(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // The map has no fixed order, so when two devices share a name, either GUID may be returned.
    for (const auto& entry : records)
        if (entry.second->name == name)
            return entry.second->guid;
    return {};
}

} // namespace Veyra
