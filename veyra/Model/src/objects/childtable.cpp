#include "objects/childtable.h"

#include "objects/modelobject.h"

namespace Veyra {

void ChildTable::Deleter::operator()(ModelObject* object) const
{
    if (owned)
        delete object;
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
    if (entry)
        entry.release();
    entry = Pointer(object, Deleter{object != self});
}

void ChildTable::release(std::uint32_t id)
{
    const auto it = entries.find(id);
    if (it == entries.end())
        return;
    it->second.release();
    entries.erase(it);
}

ChildTable::Pointer ChildTable::take(std::uint32_t id)
{
    const auto it = entries.find(id);
    if (it == entries.end() || it->second.get() == self)
        return Pointer();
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
