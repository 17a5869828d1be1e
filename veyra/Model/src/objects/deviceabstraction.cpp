#include "objects/deviceabstraction.h"

#include "values/veyraexception.h"

namespace Veyra {

ModelObject* DeviceAbstraction::getParent() const
{
    if (!parent)
        throw ParentPoNotSetException();
    return parent;
}

std::uint32_t DeviceAbstraction::findControlId(const std::string&)
{
    throw BadDAParameterException(0u);
}

AnyValue DeviceAbstraction::getControlAnyValue(std::uint32_t controlId, const DAParameterIndex&)
{
    throw BadDAParameterException(controlId);
}

} // namespace Veyra
