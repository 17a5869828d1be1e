/*
 * Hands out the parent pointer, throwing ParentPoNotSetException while it is null.
 */
#include "deviceabstraction.h"

#include "veyraexception.h"

namespace Veyra {

ModelObject* DeviceAbstraction::getParent() const
{
    if (!parent)
        throw ParentPoNotSetException();
    return parent;
}

} // namespace Veyra
