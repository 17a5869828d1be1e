#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Veyra {

class GlobalAddress;
class LocalObjectAddress;
class MemberInfo;
class ModelObject;
class ModelObjectSettings;
class ModelStream;
class ParameterBase;
struct ExpandOffsets;

// The face of a class structure that its model object holds: the build of its members, the
// names of parameters the structure stores without names, and the structure and parameter
// records of the object's stream form. Held by the model object, alone (a copy) or shared with
// the other objects of its class; the model's thread only.
class ModelObjectStructureBase {
public:
    virtual ~ModelObjectStructureBase() = default;

    // A deep copy, owned by the caller.
    virtual ModelObjectStructureBase* clone() = 0;
    // Creates the members of the class in the object, applying the settings (may be null).
    // The address is not used.
    virtual void expand(ModelObject* object, const LocalObjectAddress& address, ModelObjectSettings* settings,
                        ExpandOffsets offsets, MemberInfo& info) = 0;
    // Sets name for a parameter the structure names; otherwise leaves it as it is.
    virtual void getParameterName(std::uint16_t id, std::string& name, const GlobalAddress& caller) = 0;
    // The id of a parameter the structure names; BadParameterException (name) otherwise.
    virtual std::uint16_t findParameterId(const std::string& name, const GlobalAddress& caller) = 0;
    virtual bool hasParameterName(const std::string& name, const GlobalAddress& caller) = 0;
    // The three above for one object of the class: a shared structure answers for the object
    // that asks, not for the one it last built. By default the forms above.
    virtual void getParameterNameOf(ModelObject& object, std::uint16_t id, std::string& name,
                                    const GlobalAddress& caller)
    {
        (void)object;
        getParameterName(id, name, caller);
    }
    virtual std::uint16_t findParameterIdOf(ModelObject& object, const std::string& name, const GlobalAddress& caller)
    {
        (void)object;
        return findParameterId(name, caller);
    }
    virtual bool hasParameterNameOf(ModelObject& object, const std::string& name, const GlobalAddress& caller)
    {
        (void)object;
        return hasParameterName(name, caller);
    }
    // Parameter record: u32 definition key, u16 id, the parameter's own record.
    virtual void writeParameter(ModelStream& stream, ParameterBase* parameter) = 0;
    // A new parameter made by the definition of the key; the caller owns it.
    virtual std::unique_ptr<ParameterBase> readParameter(ModelStream& stream) = 0;
    // The structure record.
    virtual void write(ModelStream& stream) = 0;
    // Reads the structure record for the object (which becomes the current object) and
    // numbers the definitions with the stream's format version.
    virtual void read(ModelStream& stream, ModelObject* object) = 0;
};

} // namespace Veyra
