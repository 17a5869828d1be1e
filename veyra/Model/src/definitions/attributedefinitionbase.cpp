#include "definitions/attributedefinitionbase.h"

#include "definitions/freeid.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "objects/modelobject.h"
#include "values/modeladdress.h"

namespace Veyra {

void AttributeDefinitionBase::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info,
                                    bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    std::uint16_t builtId = 0;
    if (id == FreeId) {
        ModelObject& object = target->requireObject();
        builtId = static_cast<std::uint16_t>(findFreeId(
            FirstFreeId, 0xFFFF, [&](std::uint32_t n) { return object.hasAttribute(static_cast<std::uint16_t>(n)); },
            "attribute"));
    } else {
        builtId = static_cast<std::uint16_t>(id + offsets[ExpandOffsets::ParameterId]);
    }
    info.setPrefix(MemberInfo::OwnName, name);
    const std::string fullName = info.composeFullName();
    target->visitAttribute(true, builtId, fullName, this);
    // Values below an attribute read the own name the attribute left in the info.
    buildChildren(target, offsets, info, false);
    target->visitAttribute(false, builtId, fullName, this);
}

} // namespace Veyra
