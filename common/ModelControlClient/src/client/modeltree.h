#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

class ModelObject;
class ParameterBase;

// Walking a device model the way the model client lists it: children in object-id order,
// parameters in parameter-id order, read as the library's internal caller.
std::vector<ModelObject*> childObjectsOf(ModelObject* object);
std::vector<ParameterBase*> parametersOf(ModelObject* object);

// The display text a dump shows; a value the model will not show (write-only) is left empty.
std::string displayTextOf(ParameterBase& parameter);

} // namespace Veyra
