/*
 * Expands the structure's members through buildChildren, adding its alias to any VeyraException
 * that passes on the way out.
 */
#include "modelobjectstructure.h"

#include "veyraexception.h"

namespace Veyra {

void ModelObjectStructure::expandMembers(ExpandOffsets offsets, MemberInfo& info)
{
    try {
        buildChildren(this, offsets, info, true);
    } catch (VeyraException& error) {
        error.addContext(getAlias());
        throw;
    }
}

} // namespace Veyra
