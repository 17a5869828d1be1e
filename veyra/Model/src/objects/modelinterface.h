#pragma once

#include "laws/controllawstringformat.h"
#include "objects/modelobject.h"
#include "values/anyvalue.h"
#include "values/daparameterindex.h"
#include "values/modeladdress.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace Veyra {

class AttributeBase;
class Device;
class DeviceAbstraction;
class ExecCommand;
class ObjectCallback;
class ParameterBase;

// Sees every call of a model interface before it is forwarded: the operation's name and the
// address it names. The default sees and changes nothing. Owned by whoever installs it.
class ModelInterfaceDebugAssertion {
public:
    virtual ~ModelInterfaceDebugAssertion() = default;
    virtual void check(const char* /*operation*/, const LocalObjectAddress& /*address*/) {}
};

// The console's only way into a device model: resolves an object address (object id plus a
// parameter, attribute or device-abstraction id as member id) and forwards exactly one call,
// after the check hook has seen it. Every operation takes the caller last; model exceptions pass
// unchanged. Owned by its device; the model's thread only.
class ModelInterface {
public:
    explicit ModelInterface(Device* device, ModelInterfaceDebugAssertion* hook = nullptr);
    ModelInterface(const ModelInterface&) = delete;
    ModelInterface& operator=(const ModelInterface&) = delete;

    Device* getDevice() const { return device; }
    std::uint32_t getDeviceId() const;

    // Objects.
    void addCallback(const LocalObjectAddress& object, ObjectCallback* callback, const GlobalAddress& caller);
    NameEntry lookupMember(const LocalObjectAddress& object, const std::string& name, const GlobalAddress& caller);
    std::string getObjectName(const LocalObjectAddress& object, const GlobalAddress& caller);
    void listObjectIds(const LocalObjectAddress& object, std::vector<std::uint32_t>& ids, const GlobalAddress& caller);
    void listParameterIds(const LocalObjectAddress& object, std::vector<std::uint16_t>& ids,
                          const GlobalAddress& caller);
    void listAttributeIds(const LocalObjectAddress& object, std::vector<std::uint16_t>& ids,
                          const GlobalAddress& caller);
    void listDeviceAbstractionIds(const LocalObjectAddress& object, std::vector<std::uint32_t>& ids,
                                  const GlobalAddress& caller);
    void listCommands(const LocalObjectAddress& object, std::map<std::string, ExecCommand*>& commands,
                      const GlobalAddress& caller);
    LocalObjectAddress getParameterAddress(const LocalObjectAddress& object, const std::string& name,
                                           const GlobalAddress& caller);
    LocalObjectAddress getAttributeAddress(const LocalObjectAddress& object, const std::string& name,
                                           const GlobalAddress& caller);
    LocalObjectAddress getDeviceAbstractionAddress(const LocalObjectAddress& object, const std::string& name,
                                                   const GlobalAddress& caller);

    // Device abstractions and their controls.
    std::string getDeviceAbstractionName(const LocalObjectAddress& abstraction, const GlobalAddress& caller);
    DAParameterIndex getControlSize(const LocalObjectAddress& abstraction, std::uint32_t controlId,
                                    const GlobalAddress& caller);
    void listControlIds(const LocalObjectAddress& abstraction, std::vector<std::uint32_t>& ids,
                        const GlobalAddress& caller);
    std::string getControlName(const LocalObjectAddress& abstraction, std::uint32_t controlId,
                               const GlobalAddress& caller);
    // A read control marks the element as requested.
    AnyValue getControlValue(const LocalObjectAddress& abstraction, std::uint32_t controlId,
                             const DAParameterIndex& index, const GlobalAddress& caller);

    // Object attributes.
    std::string getAttributeName(const LocalObjectAddress& attribute, const GlobalAddress& caller);
    std::string getAttributeText(const LocalObjectAddress& attribute, const GlobalAddress& caller);
    bool setObjectAttribute(const LocalObjectAddress& attribute, const AnyValue& value, const GlobalAddress& caller);

    // Parameters: reads go through the library's own caller once the caller found the
    // parameter; writes carry the caller and notify.
    std::string getParameterName(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    AnyValue getParameterValue(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    double getParameterDouble(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    double getParameterNormalised(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    std::string getParameterText(const LocalObjectAddress& parameter, const ControlLawStringFormat& format,
                                 const GlobalAddress& caller);
    // The text of a given value as the parameter shows it; empty for a value of another type.
    std::string formatParameterValue(const LocalObjectAddress& parameter, const AnyValue& value,
                                     const ControlLawStringFormat& format, const GlobalAddress& caller);
    AnyValue parseParameterValue(const LocalObjectAddress& parameter, const std::string& text,
                                 const GlobalAddress& caller);
    // "StepSize", "Min", "Max", "Instance_Name", "Flags", "Default", "Instance_Flags".
    AnyValue getParameterAttribute(const LocalObjectAddress& parameter, const std::string& name,
                                   const GlobalAddress& caller);
    AnyValue getParameterProperty(const LocalObjectAddress& parameter, std::uint16_t kind, const GlobalAddress& caller);
    std::list<std::string> getParameterEnums(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    std::uint8_t getParameterType(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    bool isParameterEnabled(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    bool isParameterSensor(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    bool isParameterReadOnly(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    bool isParameterWriteOnly(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    // Whether the parameter holds a secret (the password law): its value is never shown.
    bool isParameterSecret(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    void setParameterEnabled(const LocalObjectAddress& parameter, bool enabled, const GlobalAddress& caller);
    void setParameterValue(const LocalObjectAddress& parameter, const AnyValue& value, bool force,
                           const GlobalAddress& caller);
    void setParameterDouble(const LocalObjectAddress& parameter, double number, bool force,
                            const GlobalAddress& caller);
    void setParameterNormalised(const LocalObjectAddress& parameter, double number, bool force,
                                const GlobalAddress& caller);
    void setParameterText(const LocalObjectAddress& parameter, const std::string& text, bool force,
                          const GlobalAddress& caller);
    void addParameterDouble(const LocalObjectAddress& parameter, double delta, bool force, const GlobalAddress& caller);
    void addParameterNormalised(const LocalObjectAddress& parameter, double delta, bool force,
                                const GlobalAddress& caller);
    void addParameterText(const LocalObjectAddress& parameter, const std::string& text, bool force,
                          const GlobalAddress& caller);
    void stepParameter(const LocalObjectAddress& parameter, std::int32_t steps, bool force,
                       const GlobalAddress& caller);
    // "Default" also makes the new default the current value.
    void setParameterAttribute(const LocalObjectAddress& parameter, const std::string& name, const AnyValue& value,
                               const GlobalAddress& caller);
    void setParameterProperty(const LocalObjectAddress& parameter, std::uint16_t kind, const AnyValue& value,
                              const GlobalAddress& caller);
    // Asks a sensor's source for a fresh value.
    bool refreshParameter(const LocalObjectAddress& parameter, const GlobalAddress& caller);
    // Hands the parameter's current value, unchanged, to the callbacks of its object.
    void reportParameterValue(const LocalObjectAddress& parameter, const GlobalAddress& caller);

private:
    ModelObject* object(const LocalObjectAddress& address, const GlobalAddress& caller);
    ParameterBase* parameter(const LocalObjectAddress& address, const GlobalAddress& caller);
    const AttributeBase* attribute(const LocalObjectAddress& address, const GlobalAddress& caller);
    DeviceAbstraction* abstraction(const LocalObjectAddress& address, const GlobalAddress& caller);

    Device* device;
    ModelInterfaceDebugAssertion* check;
    ModelInterfaceDebugAssertion defaultCheck;
};

} // namespace Veyra
