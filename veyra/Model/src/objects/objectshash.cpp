#include "objects/objectshash.h"

#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "values/hash.h"
#include "values/modelstream.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace Veyra {

void collectParameters(std::vector<ParameterBase*>& list, ModelObject* object, std::uint32_t excludeMask)
{
    const std::size_t first = list.size();
    object->appendReadableParameters(list, internalCaller);
    list.erase(std::remove_if(
                   list.begin() + static_cast<std::ptrdiff_t>(first), list.end(),
                   [excludeMask](ParameterBase* parameter) { return (parameter->getFlags(true) & excludeMask) != 0; }),
               list.end());
    std::vector<ModelObject*> children;
    object->appendReadableChildren(children, internalCaller);
    for (ModelObject* child : children)
        collectParameters(list, child, excludeMask);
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
