#include "objects/nameentry.h"

#include "values/veyraexception.h"

#include <cstring>

namespace Veyra {

ModelObject* NameEntry::getObject() const
{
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

bool NameIndexOrder::operator()(const std::string& a, const std::string& b) const
{
    if (a.size() != b.size())
        return a.size() < b.size();
    // memcmp compares bytes as unsigned char, the order the index wants.
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

} // namespace Veyra
