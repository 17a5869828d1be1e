#pragma once

#include "objects/sortedtable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Veyra {

class ModelObject;

// The children of one object by id, which it owns; a root may list itself too, under an entry
// that is never deleted and never counts as a child. One sorted vector: a device's some 180
// objects, read in id order, cost a map node each, and freeing a thousand trees walked them all.
// Owned by its object and confined to the thread of the object's tree (the model's); no lock.
class ChildTable {
public:
    // An entry owns its object, except the entry of a root that lists itself.
    struct Deleter {
        bool owned = true;
        void operator()(ModelObject* object) const;
    };
    using Pointer = std::unique_ptr<ModelObject, Deleter>;
    using Map = SortedTable<std::uint32_t, Pointer>;

    explicit ChildTable(const ModelObject* self) : self(self) {}
    ChildTable(const ChildTable&) = delete;
    ChildTable& operator=(const ChildTable&) = delete;

    std::size_t count(std::uint32_t id) const { return entries.count(id); }
    // std::out_of_range for an id it does not list.
    const Pointer& at(std::uint32_t id) const;
    // The object listed under the id, the table's own object too; null when there is none.
    ModelObject* find(std::uint32_t id) const;
    // Lists the object under the id, owning it unless it is the table's own object. An entry of
    // another object under the id lets that object go unowned rather than deleting it.
    void enter(std::uint32_t id, ModelObject* object);
    // Takes the entry out without deleting its object.
    void release(std::uint32_t id);
    // Takes the child's entry out for the caller; empty for an unknown id or the own entry.
    Pointer take(std::uint32_t id);
    // The children in id order, the own entry left out.
    std::vector<ModelObject*> list() const;
    std::size_t childCount() const;
    const Map& getAll() const { return entries; }
    // Calls f for every child in id order, the own entry left out. By position, so that f
    // changing the table never leaves it reading freed storage.
    template <class F>
    void forEach(F&& f) const
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (ModelObject* child = entries.begin()[static_cast<std::ptrdiff_t>(i)].second.get(); child != self)
                f(*child);
    }
    // Calls before for every child, deleting each right after; then empties the table.
    template <class F>
    void deleteEach(F&& before)
    {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Pointer& child = entries.begin()[static_cast<std::ptrdiff_t>(i)].second;
            if (!child || child.get() == self)
                continue;
            before(*child);
            child.reset();
        }
        entries.clear();
    }
    void clear() { entries.clear(); }
    // Room for this many more children, at most a bounded number: a record read says how many
    // follow. Then, once filled, what growing left unused goes back.
    void reserveMore(std::size_t count);
    void shrink() { entries.shrink(); }

private:
    const ModelObject* self;
    Map entries;
};

} // namespace Veyra
