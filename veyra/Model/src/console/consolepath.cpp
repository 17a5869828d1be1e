#include "console/consolepath.h"

#include "console/console.h"

namespace Veyra {

// ---- the path ----

ConsolePath::ConsolePath(Console* owner) : owner(owner) {}

ConsolePath::~ConsolePath() = default;

void ConsolePath::reset(Console* newOwner)
{
    owner = newOwner;
    elements.clear();
}

std::uint32_t ConsolePath::topDevice() const
{
    if (ConsolePathElement* current = top())
        return current->getDeviceId();
    return owner ? owner->getDeviceId() : 0;
}

void ConsolePath::pushDevices()
{
    devices.initDevices(owner);
    devices.attach(top(), owner, 0);
    push(devices);
}

void ConsolePath::pushRoot(std::uint32_t deviceId, const LocalObjectAddress& object, const std::string& name)
{
    root.initObject(object, name, top(), owner, deviceId);
    push(root);
}

void ConsolePath::pushObject(std::uint32_t deviceId, const LocalObjectAddress& object, const std::string& name)
{
    const std::size_t depth = elements.size();
    if (objectPool.size() <= depth)
        objectPool.resize(depth + 1);
    if (!objectPool[depth])
        objectPool[depth] = std::make_unique<ObjectPathElement>();
    objectPool[depth]->initObject(object, name, top(), owner, deviceId);
    push(*objectPool[depth]);
}

void ConsolePath::pushGroup(GroupPathElement& element, const LocalObjectAddress& address)
{
    element.initGroup(address, top(), owner, topDevice());
    push(element);
}

void ConsolePath::pushNamed(NamedPathElement& element, const LocalObjectAddress& address, const std::string& name)
{
    element.initNamed(address, name, top(), owner, topDevice());
    push(element);
}

void ConsolePath::pushParameter(const LocalObjectAddress& address, const std::string& name)
{
    pushNamed(parameter, address, name);
}

void ConsolePath::pushParameterValue(const LocalObjectAddress& address, std::int32_t kind)
{
    parameterValue.initParameterValue(address, kind, top(), owner, topDevice());
    push(parameterValue);
}

void ConsolePath::pushParameterAttribValue(const LocalObjectAddress& address, const std::string& name)
{
    pushNamed(parameterAttribValue, address, name);
}

void ConsolePath::pushAt(const LocalObjectAddress& address)
{
    attributeElement.initAt(address, top(), owner, topDevice());
    push(attributeElement);
}

void ConsolePath::pushDAParam(const LocalObjectAddress& address, std::uint32_t controlId,
                              const DAParameterIndex& extents, std::int32_t controlKind, const std::string& name)
{
    DAParamPathElement& element = daParams[controlKind >= 0 && controlKind < 3 ? controlKind : 0];
    element.initDAParam(address, controlId, extents, controlKind, name, top(), owner, topDevice());
    push(element);
}

} // namespace Veyra
