#pragma once

#include "modeladdress.h"
#include "scriptvariablecontext.h"
#include "veyraexception.h"

#include <cstdint>
#include <string>

namespace Veyra {

// The model object as the class build sees it: a variable scope for definition expressions
// and the member ids it already uses, so generated members can take free ones.
// Owned by its parent object or device; the model's thread only.
class ModelObject : public ScriptVariableContext {
public:
    ~ModelObject() override = default;

    // Whether the object has a parameter of that id that the caller may see.
    virtual bool hasParameter(std::uint16_t id, const GlobalAddress& caller) = 0;
    virtual bool hasAttribute(std::uint16_t id) = 0;
    // The name the object's structure gives the parameter id; name is left as it is when the
    // structure does not know the id. Parameter definitions name their parameters through it.
    virtual void getParameterName(std::uint16_t id, std::string& name, const GlobalAddress& caller)
    {
        (void)id;
        (void)name;
        (void)caller;
    }
    // Name look-ups for bindings and abstraction values; an object that holds none of them
    // fails as the model does for an unknown name.
    virtual std::uint16_t getParameterId(const std::string& name, const GlobalAddress&)
    {
        throw BadParameterException(name);
    }
    virtual std::uint32_t getDeviceAbstractionIndex(const std::string&)
    {
        throw BadDeviceAbstractionException(0, std::string(), std::string());
    }
    virtual bool hasDeviceAbstraction(std::uint32_t) { return false; }
};

} // namespace Veyra
