/*
 * Turns an entry's untyped member pointer back into its real type, casting only after the kind
 * stored beside it has matched.
 */
#include "objects/nameentry.h"

#include "values/veyraexception.h"

namespace Veyra {

ModelObject* NameEntry::getObject() const
{
    // A default entry has kind 0, so it throws here, while getAttribute, getCommand and
    // getDeviceAbstractionEntry answer null for it.
    if (kind != Object)
        throw VeyraException("Bad type");
    return static_cast<ModelObject*>(member);
}

ParameterBase* NameEntry::getParameter() const
{
    if (kind != Parameter)
        throw VeyraException("Bad type");
    return static_cast<ParameterBase*>(member);
}

const AttributeBase* NameEntry::getAttribute() const
{
    return kind == Attribute ? static_cast<const AttributeBase*>(member) : nullptr;
}

ExecCommand* NameEntry::getCommand() const
{
    return kind == Command ? static_cast<ExecCommand*>(member) : nullptr;
}

DeviceAbstractionEntry* NameEntry::getDeviceAbstractionEntry() const
{
    return kind == Abstraction ? static_cast<DeviceAbstractionEntry*>(member) : nullptr;
}

} // namespace Veyra
