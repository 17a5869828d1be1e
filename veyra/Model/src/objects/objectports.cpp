/*
 * Keeps an object's connection lists unallocated until lists() is first called; reading never
 * allocates them.
 */
#include "objects/objectports.h"

namespace Veyra {

std::optional<std::size_t> ObjectPorts::find(const std::vector<ModelObjectPort>& ports, const std::string& name)
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].name == name)
            return i;
    return std::nullopt;
}

ObjectPorts::Lists& ObjectPorts::lists()
{
    if (!held)
        held = std::make_unique<Lists>();
    return *held;
}

const ObjectPorts::Lists& ObjectPorts::read() const
{
    // Shared by all objects without lists, so a reference taken from it stays empty after lists()
    // makes real ones.
    static const Lists none;
    return held ? *held : none;
}

void ObjectPorts::clearPorts()
{
    if (!held)
        return;
    held->inputs.clear();
    held->outputs.clear();
}

} // namespace Veyra
