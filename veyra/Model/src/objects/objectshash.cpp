#include "objects/objectshash.h"

#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "values/hash.h"
#include "values/modelstream.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace Veyra {

namespace {

// Each object's children go at the end of `pending`, one list for the whole walk, and are taken
// off again once walked: a new list for each of a device's some 180 objects was a heap block.
void collectFrom(std::vector<ParameterBase*>& list, ModelObject* object, std::uint32_t excludeMask,
                 std::vector<ModelObject*>& pending)
{
    const std::size_t firstParameter = list.size();
    object->appendReadableParameters(list, internalCaller);
    list.erase(std::remove_if(
                   list.begin() + static_cast<std::ptrdiff_t>(firstParameter), list.end(),
                   [excludeMask](ParameterBase* parameter) { return (parameter->getFlags(true) & excludeMask) != 0; }),
               list.end());
    const std::size_t first = pending.size();
    object->appendReadableChildren(pending, internalCaller);
    const std::size_t last = pending.size();
    // By position: the children's walks grow the list.
    for (std::size_t i = first; i < last; ++i)
        collectFrom(list, pending[i], excludeMask, pending);
    pending.resize(first);
}

} // namespace

void collectParameters(std::vector<ParameterBase*>& list, ModelObject* object, std::uint32_t excludeMask)
{
    std::vector<ModelObject*> pending;
    collectFrom(list, object, excludeMask, pending);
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
