#pragma once

#include "objects/sortedtable.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Veyra {

class AttributeBase;

// The attributes of one object by id, which it owns. Owned by its object and confined to the
// thread of the object's tree (the model's); no lock.
class AttributeTable {
public:
    using Map = SortedTable<std::uint16_t, std::unique_ptr<AttributeBase>>;

    AttributeTable();
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;
    ~AttributeTable();

    bool contains(std::uint16_t id) const { return attributes.count(id) != 0; }
    // Takes the attribute; DuplicateAttributeException for an id in use, and the attribute
    // stays the caller's.
    void add(AttributeBase* attribute);
    // BadAttributeException for an unknown id.
    AttributeBase* get(std::uint16_t id) const;
    void listIds(std::vector<std::uint16_t>& ids) const;
    std::size_t size() const { return attributes.size(); }
    const Map& getAll() const { return attributes; }
    void clear();
    // Gives back what filling the table left unused.
    void shrink();

private:
    Map attributes;
};

} // namespace Veyra
