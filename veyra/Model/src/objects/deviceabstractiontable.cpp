#include "objects/deviceabstractiontable.h"

#include "objects/deviceabstraction.h"
#include "values/veyraexception.h"

namespace Veyra {

DeviceAbstractionTable::~DeviceAbstractionTable()
{
    clear();
}

DeviceAbstractionEntry& DeviceAbstractionTable::add(std::uint32_t id, const std::string& name,
                                                    DeviceAbstraction* abstraction, bool isOwned)
{
    if (entries.count(id) != 0)
        throw DuplicateDeviceAbstractionException(id);
    // Room first: once entered, the owned abstraction must not be left without an owner.
    if (isOwned)
        owned.reserve(owned.size() + 1);
    DeviceAbstractionEntry& entry = entries[id];
    entry = DeviceAbstractionEntry{id, name, abstraction};
    if (isOwned)
        owned.emplace_back(abstraction);
    return entry;
}

DeviceAbstraction* DeviceAbstractionTable::get(std::uint32_t id) const
{
    const auto it = entries.find(id);
    if (it == entries.end())
        throw BadDeviceAbstractionException(id, std::string(), std::string());
    return it->second.abstraction;
}

bool DeviceAbstractionTable::find(const DeviceAbstraction* abstraction, std::uint32_t& id, std::string& name) const
{
    for (const auto& [entryId, entry] : entries) {
        if (entry.abstraction == abstraction) {
            id = entryId;
            name = entry.name;
            return true;
        }
    }
    return false;
}

void DeviceAbstractionTable::listIds(std::vector<std::uint32_t>& ids) const
{
    ids.clear();
    for (const auto& [id, entry] : entries)
        ids.push_back(id);
}

void DeviceAbstractionTable::clear()
{
    entries.clear();
    owned.clear();
}

} // namespace Veyra
