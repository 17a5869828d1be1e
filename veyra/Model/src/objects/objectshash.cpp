#include "objects/objectshash.h"

#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "values/hash.h"
#include "values/modelstream.h"

#include <memory>

namespace Veyra {

void collectParameters(std::vector<ParameterBase*>& list, ModelObject* object, std::uint32_t excludeMask)
{
    std::vector<std::uint16_t> parameterIds;
    object->listParameterIds(parameterIds, internalCaller);
    for (const std::uint16_t id : parameterIds) {
        ParameterBase* parameter = object->getParameter(id, internalCaller);
        if ((parameter->getFlags(true) & excludeMask) == 0)
            list.push_back(parameter);
    }
    std::vector<std::uint32_t> childIds;
    object->listObjectIds(childIds, internalCaller);
    for (const std::uint32_t id : childIds) {
        ModelObject* child = object->getObject(id, internalCaller);
        if (child != object)
            collectParameters(list, child, excludeMask);
    }
}

AnyValue computeObjectsHash(const std::vector<ParameterBase*>& list, const std::string& algorithm)
{
    std::unique_ptr<IHashAlgorithm> hash;
    if (algorithm == "fnv1a")
        hash = std::make_unique<Hashfnv1a>();
    else
        hash = std::make_unique<Hashmd5>();
    MemoryStream stream(100);
    for (ParameterBase* parameter : list)
        parameter->writeValue(stream);
    return AnyValue(hash->hash(stream));
}

} // namespace Veyra
