/*
 * Maps ids to child objects through pointers whose deleter knows whether the object is the table's
 * to delete. The table's own object, self, may be entered too, but is held unowned and is not
 * given out by take. release drops an entry without deleting its object, while take hands the
 * ownership on.
 */
#include "objects/childtable.h"

#include "objects/modelobject.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Veyra {

void ChildTable::Deleter::operator()(ModelObject* object) const
{
    if (owned)
        delete object;
}

const ChildTable::Pointer& ChildTable::at(std::uint32_t id) const
{
    const auto it = entries.find(id);
    if (it == entries.end())
        throw std::out_of_range("no child of id " + std::to_string(id));
    return it->second;
}

void ChildTable::reserveMore(std::size_t count)
{
    // Far more than any object has; a record naming more reads them into a table grown as they come.
    constexpr std::size_t MostReserved = 4096;
    // A count of 10000 makes room for 4096 more entries, a count of 20 for just 20.
    entries.reserve(entries.size() + std::min(count, MostReserved));
}

ModelObject* ChildTable::find(std::uint32_t id) const
{
    const auto it = entries.find(id);
    return it != entries.end() ? it->second.get() : nullptr;
}

void ChildTable::enter(std::uint32_t id, ModelObject* object)
{
    Pointer& entry = entries[id];
    if (entry.get() == object)
        return;
    // Gives up the earlier object undeleted; the assignment below would otherwise run its deleter.
    if (entry)
        entry.release();
    entry = Pointer(object, Deleter{object != self});
}

void ChildTable::release(std::uint32_t id)
{
    const auto it = entries.find(id);
    if (it == entries.end())
        return;
    // Must come before the erase, which would delete an owned child along with its entry.
    it->second.release();
    entries.erase(it);
}

ChildTable::Pointer ChildTable::take(std::uint32_t id)
{
    const auto it = entries.find(id);
    if (it == entries.end() || it->second.get() == self)
        return Pointer();
    // The deleter moves along, so the child is deleted if the caller drops the pointer.
    Pointer child = std::move(it->second);
    entries.erase(it);
    return child;
}

std::vector<ModelObject*> ChildTable::list() const
{
    std::vector<ModelObject*> children;
    forEach([&](ModelObject& child) { children.push_back(&child); });
    return children;
}

std::size_t ChildTable::childCount() const
{
    std::size_t count = 0;
    forEach([&](ModelObject&) { ++count; });
    return count;
}

} // namespace Veyra
