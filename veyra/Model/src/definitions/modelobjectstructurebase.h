#pragma once

#include <cstdint>
#include <string>

namespace Veyra {

class GlobalAddress;

// The face of a class structure that its model object holds: the copy it keeps and the names
// of parameters the structure stores without names. The defaults are those of a structure
// that names every parameter itself. Owned by the model object; the model's thread only.
class ModelObjectStructureBase {
public:
    virtual ~ModelObjectStructureBase() = default;

    // A deep copy, owned by the caller.
    virtual ModelObjectStructureBase* clone() = 0;
    // Sets name for a parameter the structure names; otherwise leaves it as it is.
    virtual void getParameterName(std::uint16_t id, std::string& name, const GlobalAddress& caller);
    // The id of a parameter the structure names; BadParameterException (name) otherwise.
    virtual std::uint16_t findParameterId(const std::string& name, const GlobalAddress& caller);
    virtual bool hasParameterName(const std::string& name, const GlobalAddress& caller);
};

} // namespace Veyra
