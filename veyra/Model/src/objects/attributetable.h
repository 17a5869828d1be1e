#pragma once

#include "objects/sortedtable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Veyra {

class AttributeBase;

// The attributes of one object by id: its own, and ones it shares with the other devices of its
// type (read once from the type's model) until it changes one, when it takes a copy of its own
// first. An object whose attributes are all shared may hold the entries themselves with the same
// object of the type's other devices (shareTable) until anything of the table changes. Owned by
// its object and confined to the thread of the object's tree (the model's); no lock. A shared
// attribute or table is never changed, so other trees may read it at the same time.
class AttributeTable {
public:
    // One attribute of the table, deleted with its entry when it is the object's own.
    class Held {
    public:
        Held() = default;
        Held(AttributeBase* attribute, bool owned) : attribute(attribute), owned(owned) {}
        Held(Held&& other) noexcept;
        Held& operator=(Held&& other) noexcept;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();

        const AttributeBase* get() const { return attribute; }
        const AttributeBase* operator->() const { return attribute; }
        const AttributeBase& operator*() const { return *attribute; }
        bool isOwned() const { return owned; }

    private:
        friend class AttributeTable;
        void reset();
        AttributeBase* attribute = nullptr;
        bool owned = false;
    };
    using Map = SortedTable<std::uint16_t, Held>;

    AttributeTable();
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;
    ~AttributeTable();

    bool contains(std::uint16_t id) const { return entries().count(id) != 0; }
    // Takes the attribute; DuplicateAttributeException for an id in use, and the attribute
    // stays the caller's.
    void add(AttributeBase* attribute);
    // Enters an attribute the table does not own; `keeper` keeps it alive as long as the table
    // holds it. DuplicateAttributeException for an id in use.
    void share(const AttributeBase* attribute, std::shared_ptr<const void> keeper);
    // The attribute for reading; BadAttributeException for an unknown id.
    const AttributeBase* get(std::uint16_t id) const;
    // The attribute for changing: a shared one is first replaced by a copy of the object's own
    // (`copied` tells, so that whoever pointed at the shared one can follow). BadAttributeException
    // for an unknown id.
    AttributeBase* own(std::uint16_t id, bool& copied);
    bool isShared(std::uint16_t id) const;
    void listIds(std::vector<std::uint16_t>& ids) const;
    std::size_t size() const { return entries().size(); }
    const Map& getAll() const { return entries(); }
    void clear();

    // For an empty table: holds these entries, none of them owned, as its own would be, with
    // `keeper` keeping their attributes alive. False, and nothing changes, when the table is not
    // empty or an entry is owned.
    bool shareTable(std::shared_ptr<const Map> table, std::shared_ptr<const void> keeper);
    bool sharesTable() const { return table != nullptr; }
    // The entries as a table another object may share: null when there are none or one is owned.
    std::shared_ptr<const Map> shareableTable() const;
    // Room for this many more entries, so that a record's attributes fill the table without
    // growing it one by one; a count past what 16-bit ids can name reserves nothing.
    void reserveMore(std::size_t count);
    // Gives back what filling the table left unused.
    void shrink();

private:
    const Map& entries() const { return table ? *table : attributes; }
    // Takes the shared entries back as its own, before anything of the table changes.
    void unshareTable();

    Map attributes;
    // While set, the entries, and `attributes` is empty.
    std::shared_ptr<const Map> table;
    // What the shared attributes belong to; set with the first one.
    std::shared_ptr<const void> keeper;
};

} // namespace Veyra
