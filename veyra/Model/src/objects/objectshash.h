#pragma once

#include "values/anyvalue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

class ModelObject;
class ParameterBase;

// Appends every parameter of the object (by id) whose flags word has none of the mask's bits,
// then those of each child (by id), depth first. The model client checksums the list it builds
// once from the main object with SENSOR | READONLY | WRITEONLY | NOT_SYNCHRONIZED (0x80062).
void collectParameters(std::vector<ParameterBase*>& list, ModelObject* object, std::uint32_t excludeMask);

// The hash of the parameters' current values, each in its stream form, in list order: FNV-1a
// (4 bytes) for exactly "fnv1a", MD5 (16 bytes) for any other name. A block value (Base64 as
// text).
AnyValue computeObjectsHash(const std::vector<ParameterBase*>& list, const std::string& algorithm);

} // namespace Veyra
