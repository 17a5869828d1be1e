#include "definitions/modelobjectstructurebase.h"

#include "values/veyraexception.h"

namespace Veyra {

void ModelObjectStructureBase::getParameterName(std::uint16_t, std::string&, const GlobalAddress&) {}

std::uint16_t ModelObjectStructureBase::findParameterId(const std::string& name, const GlobalAddress&)
{
    throw BadParameterException(name);
}

bool ModelObjectStructureBase::hasParameterName(const std::string&, const GlobalAddress&)
{
    return false;
}

} // namespace Veyra
