/*
 * Numbers definitions in walk order, each before its children, and finds or releases them through
 * the same member tree.
 */
#include "definitions/definitionbase.h"

namespace Veyra {

void DefinitionBase::visitMembers(ModelObject* newOwner, std::int32_t& counter, std::uint32_t version)
{
    const std::uint32_t kind = getKind();
    // Below version 12 these kinds keep their earlier owner and index and use up no number, so the
    // next member takes it.
    const bool wireOrPlacement = kind >= MemberKind::FromInputDefinition && kind <= MemberKind::FromDADefinition;
    if (!wireOrPlacement || version >= 12) {
        owner = newOwner;
        index = counter;
        ++counter;
    }
    StructureMember::visitMembers(newOwner, counter, version);
}

void DefinitionBase::forgetOwner(const ModelObject* departing)
{
    if (owner == departing)
        owner = nullptr;
    StructureMember::forgetOwner(departing);
}

DefinitionBase* DefinitionBase::findDefinition(std::uint32_t wanted)
{
    if (static_cast<std::uint32_t>(index) == wanted)
        return this;
    return StructureMember::findDefinition(wanted);
}

} // namespace Veyra
