#pragma once

#include "objects/sortedtable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Veyra {

class ParameterBase;

// The parameters of one object by id, which it owns, with the last one looked up kept at
// hand (a device's bindings ask for the same few again and again). Owned by its object and
// confined to the thread of the object's tree (the model's); no lock.
class ParameterTable {
public:
    using Map = SortedTable<std::uint16_t, std::unique_ptr<ParameterBase>>;

    ParameterTable();
    ParameterTable(const ParameterTable&) = delete;
    ParameterTable& operator=(const ParameterTable&) = delete;
    ~ParameterTable();

    bool contains(std::uint16_t id) const { return parameters.count(id) != 0; }
    // Takes the parameter; DuplicateParameterException for an id in use, and the parameter
    // stays the caller's.
    void add(ParameterBase* parameter);
    // Takes the parameter in place of the one of its id, which is deleted.
    void replace(std::unique_ptr<ParameterBase> parameter);
    // The parameter of the id, or null.
    ParameterBase* find(std::uint16_t id);
    void listIds(std::vector<std::uint16_t>& ids) const;
    std::size_t size() const { return parameters.size(); }
    const Map& getAll() const { return parameters; }
    void clear();
    // Room for this many more, beyond what it holds; past the ids there are it makes no room.
    void reserveMore(std::size_t count);
    // Gives back what filling the table left unused.
    void shrink();

private:
    Map parameters;
    // The position of the last one found; none after any change.
    static constexpr std::size_t None = static_cast<std::size_t>(-1);
    std::size_t cache = None;
};

} // namespace Veyra
