#pragma once

#include "objects/nameentry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Veyra {

class DeviceAbstraction;

// The device abstractions one object knows, by id, with the name each has there; it owns the
// ones entered as owned and deletes them with itself. Owned by its object and confined to the
// thread of the object's tree (the model's); no lock.
class DeviceAbstractionTable {
public:
    using Entries = std::map<std::uint32_t, DeviceAbstractionEntry>;

    DeviceAbstractionTable() = default;
    DeviceAbstractionTable(const DeviceAbstractionTable&) = delete;
    DeviceAbstractionTable& operator=(const DeviceAbstractionTable&) = delete;
    ~DeviceAbstractionTable();

    // The entry stays where it is until the table goes (the name index points at it).
    // DuplicateDeviceAbstractionException for an id in use; nothing changes then.
    DeviceAbstractionEntry& add(std::uint32_t id, const std::string& name, DeviceAbstraction* abstraction, bool owned);
    // BadDeviceAbstractionException for an unknown id.
    DeviceAbstraction* get(std::uint32_t id) const;
    bool has(std::uint32_t id) const { return held && held->entries.count(id) != 0; }
    // The id and name of the abstraction here; false when the table does not hold it.
    bool find(const DeviceAbstraction* abstraction, std::uint32_t& id, std::string& name) const;
    void listIds(std::vector<std::uint32_t>& ids) const;
    std::size_t size() const { return held ? held->entries.size() : 0; }
    const Entries& getEntries() const { return held ? held->entries : noEntries(); }
    // The entries first, then the owned abstractions.
    void clear();

private:
    struct Held {
        Entries entries;
        std::vector<std::unique_ptr<DeviceAbstraction>> owned;
    };
    static const Entries& noEntries();

    // Made with the first abstraction: most objects of a device have none.
    std::unique_ptr<Held> held;
};

} // namespace Veyra
