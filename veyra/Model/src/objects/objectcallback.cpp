/*
 * Gives listeners empty reactions to override, and uses the owner pointer, null while
 * unregistered, to report enabling and to leave on destruction.
 */
#include "objects/objectcallback.h"

#include "objects/modelobject.h"

namespace Veyra {

ObjectCallback::~ObjectCallback()
{
    // The derived part is already destroyed here, so virtual calls on this callback reach this
    // class's versions.
    if (owner)
        owner->removeCallback(this);
}

void ObjectCallback::onParameterChanged(ModelObject*, ParameterBase*, bool, const GlobalAddress&) {}

void ObjectCallback::onParameterStateChanged(ModelObject*, ParameterBase*, std::uint32_t, const GlobalAddress&) {}

void ObjectCallback::onAttributeChanged(ModelObject*, AttributeBase*, const GlobalAddress&) {}

void ObjectCallback::onObjectNotice(ModelObject*, std::uint32_t, void*) {}

void ObjectCallback::onCommandNotice(ModelObject*, std::uint32_t, std::uint32_t, void*) {}

void ObjectCallback::onValueRequest(ModelObject*, ParameterBase*) {}

void ObjectCallback::setEnabled(bool flag)
{
    // Stored before the object is told, so isEnabled already answers the new value during
    // callbackStateChanged.
    enabled = flag;
    if (owner)
        owner->callbackStateChanged(this, flag);
}

void ObjectCallback::onObjectAdded(ModelObject*, ModelObject*, std::uint32_t) {}

} // namespace Veyra
