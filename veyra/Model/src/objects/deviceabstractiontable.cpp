#include "objects/deviceabstractiontable.h"

#include "objects/deviceabstraction.h"
#include "values/veyraexception.h"

namespace Veyra {

DeviceAbstractionTable::~DeviceAbstractionTable()
{
    clear();
}

const DeviceAbstractionTable::Entries& DeviceAbstractionTable::noEntries()
{
    static const Entries none;
    return none;
}

DeviceAbstractionEntry& DeviceAbstractionTable::add(std::uint32_t id, const std::string& name,
                                                    DeviceAbstraction* abstraction, bool isOwned)
{
    if (has(id))
        throw DuplicateDeviceAbstractionException(id);
    if (!held)
        held = std::make_unique<Held>();
    // Room first: once entered, the owned abstraction must not be left without an owner.
    if (isOwned)
        held->owned.reserve(held->owned.size() + 1);
    DeviceAbstractionEntry& entry = held->entries[id];
    entry = DeviceAbstractionEntry{id, name, abstraction};
    if (isOwned)
        held->owned.emplace_back(abstraction);
    return entry;
}

DeviceAbstraction* DeviceAbstractionTable::get(std::uint32_t id) const
{
    const Entries& entries = getEntries();
    const auto it = entries.find(id);
    if (it == entries.end())
        throw BadDeviceAbstractionException(id, std::string(), std::string());
    return it->second.abstraction;
}

bool DeviceAbstractionTable::find(const DeviceAbstraction* abstraction, std::uint32_t& id, std::string& name) const
{
    for (const auto& [entryId, entry] : getEntries()) {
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
    for (const auto& [id, entry] : getEntries())
        ids.push_back(id);
}

void DeviceAbstractionTable::clear()
{
    if (!held)
        return;
    // The entries before the abstractions they name.
    held->entries.clear();
    held->owned.clear();
    held.reset();
}

} // namespace Veyra
