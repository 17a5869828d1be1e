#include "objects/membernames.h"

namespace Veyra {

NameEntry MemberNames::find(const std::string& name) const
{
    const auto it = index.find(name);
    return it != index.end() ? it->second : NameEntry();
}

ModelObject* MemberNames::findObject(const std::string& name) const
{
    const NameEntry entry = find(name);
    return entry.getKind() == NameEntry::Object ? entry.getObject() : nullptr;
}

ParameterBase* MemberNames::findParameter(const std::string& name) const
{
    const NameEntry entry = find(name);
    return entry.getKind() == NameEntry::Parameter ? entry.getParameter() : nullptr;
}

const AttributeBase* MemberNames::findAttribute(const std::string& name) const
{
    return find(name).getAttribute();
}

DeviceAbstractionEntry* MemberNames::findAbstraction(const std::string& name) const
{
    return find(name).getDeviceAbstractionEntry();
}

void MemberNames::eraseObject(const std::string& name, const ModelObject* object)
{
    const auto it = index.find(name);
    if (it != index.end() && it->second.getKind() == NameEntry::Object && it->second.getObject() == object)
        index.erase(it);
}

void MemberNames::forgetParameter(const ParameterBase* parameter)
{
    index.eraseIf([parameter](const NameIndex::Entry& entry) {
        return entry.second.getKind() == NameEntry::Parameter && entry.second.getParameter() == parameter;
    });
}

void MemberNames::renameParameter(ParameterBase* parameter, const std::string& name)
{
    forgetParameter(parameter);
    // The new name must not take over another member's entry.
    if (index.count(name) == 0)
        index[name] = NameEntry(parameter);
}

} // namespace Veyra
