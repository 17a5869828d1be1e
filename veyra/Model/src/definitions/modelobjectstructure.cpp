#include "definitions/modelobjectstructure.h"

#include "definitions/modelobjectstructure_standin.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <memory>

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

ModelObjectStructure* ModelObjectStructure::clone()
{
    MemoryStream stream(100);
    writeToStream(stream);
    std::unique_ptr<ModelObjectStructure> copy = createEmptyStructure(getContext());
    copy->readFromStream(stream);
    return copy.release();
}

} // namespace Veyra
