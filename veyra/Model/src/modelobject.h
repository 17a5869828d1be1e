#pragma once

#include "anyvalue.h"
#include "modeladdress.h"
#include "scriptvariablecontext.h"
#include "veyraexception.h"

#include <cstdint>
#include <string>

namespace Veyra {

class ParameterBase;

// The model object as the class build sees it: a variable scope for definition expressions
// and the member ids it already uses, so generated members can take free ones.
// Owned by its parent object or device; the model's thread only.
class ModelObject : public ScriptVariableContext {
public:
    static constexpr std::uint32_t ReadRight = 1;
    static constexpr std::uint32_t WriteRight = 2;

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

    // What parameters ask of their owner. Every hook runs on the caller's thread, inside the
    // parameter operation. The bodies here are those of an object without parents or access
    // table: it admits the library only, and lets values pass unchanged.

    virtual LocalObjectAddress getAddress() const { return LocalObjectAddress(); }
    virtual std::string getPath() const { return "/"; }

    // Rights: 1 read, 2 write. The library (user 1) always passes; without a table of users
    // nobody else does.
    virtual bool hasRights(const GlobalAddress& caller, std::uint32_t wanted)
    {
        (void)wanted;
        return caller.getUserId() == 1;
    }
    // The enforcement marker: while set, unforced sets of disabled, read-only and const
    // parameters are ignored and the pre-set hook runs.
    virtual std::uint8_t getMarker() const { return marker; }
    virtual void setMarker(std::uint8_t value) { marker = value; }

    virtual void parameterChanged(ParameterBase* parameter, bool changed, const GlobalAddress& caller)
    {
        (void)parameter, (void)changed, (void)caller;
    }
    // code: the attribute kind that changed (1 name, 2 step, 3 min, 4 max, 7 default, 0xFFFF state flags).
    virtual void parameterStateChanged(ParameterBase* parameter, std::uint32_t code, const GlobalAddress& caller)
    {
        (void)parameter, (void)code, (void)caller;
    }
    // Asks the source of a sensor parameter for a fresh value; false when there is none.
    virtual bool refreshSensor(ParameterBase* parameter)
    {
        (void)parameter;
        return false;
    }
    virtual void beforeParameterRead(std::uint16_t id, ParameterBase* parameter) { (void)id, (void)parameter; }
    // May replace the value a read returns; true when it did.
    virtual bool onParameterRead(ParameterBase* parameter, AnyValue& value, const GlobalAddress& caller)
    {
        (void)parameter, (void)value, (void)caller;
        return false;
    }
    // May replace a value on its way in.
    virtual void beforeParameterSet(ParameterBase* parameter, AnyValue& value, const GlobalAddress& caller)
    {
        (void)parameter, (void)value, (void)caller;
    }
    // True when the object took the value and the parameter must not store it.
    virtual bool interceptParameterStore(ParameterBase* parameter, AnyValue& value, bool& changed,
                                         const GlobalAddress& caller)
    {
        (void)parameter, (void)value, (void)changed, (void)caller;
        return false;
    }
    virtual void adjustParameterFlags(ParameterBase* parameter, std::uint32_t& flags) { (void)parameter, (void)flags; }

protected:
    std::uint8_t marker = 0;
};

} // namespace Veyra
