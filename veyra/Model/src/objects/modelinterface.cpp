/*
 * Serves model operations by address: each one that takes an address first shows its name and that
 * address to the check hook, then resolves the address to a live object or member and calls the
 * model on it. Resolution starts at the device, which yields the object for an object id; the
 * object then yields the parameter, attribute or device abstraction for the member id. Nothing
 * resolved is kept between calls, so each call looks its target up again. The caller's address
 * travels along for lookups and writes, while several name, list and value reads run under the
 * library's internal caller instead.
 */
#include "objects/modelinterface.h"

#include "objects/device.h"
#include "objects/deviceabstraction.h"
#include "objects/execcommand.h"
#include "parameters/attributebase.h"
#include "parameters/daparameterbase.h"
#include "parameters/parameterbase.h"

namespace Veyra {

namespace {

// The law class whose values are secrets.
const char* const PasswordLaw = "tavrin.common.password";

} // namespace

// Without a hook, `check` points at this object's own `defaultCheck`, so operations call it with
// no null test. That inner pointer is one reason the class must not be copied: a copy would point
// into the original. `defaultCheck` is declared after `check` and so is constructed later, which
// is fine here because only its address is taken. A given hook is not owned and must outlive the
// interface, and `device` is used later without a test.
ModelInterface::ModelInterface(Device* device, ModelInterfaceDebugAssertion* hook)
    : device(device),
      check(hook ? hook : &defaultCheck)
{}

// Takes no address, so it does not pass through the check hook.
std::uint32_t ModelInterface::getDeviceId() const
{
    return device->getDeviceId();
}

// The root of every lookup below. Operations use the result at once without a null test, so they
// count on a failed lookup leaving by an exception. The caller passed here need not be the
// operation's own: some operations pass internalCaller to find the object whoever asks.
ModelObject* ModelInterface::object(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    return device->getObject(static_cast<std::uint32_t>(address.objectId), caller);
}

// The caller is used twice, to find the object and then to find the parameter on it. Parameter ids
// are 16 bits wide, so the cast keeps the low 16 bits of a wider member id: 65541 would select
// parameter 5.
ParameterBase* ModelInterface::parameter(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    return object(address, caller)->getParameter(static_cast<std::uint16_t>(address.memberId), caller);
}

// The caller counts only for finding the object; the attribute lookup is not told who asks. The
// result is const and so serves reads only, and setObjectAttribute writes through the object
// instead.
const AttributeBase* ModelInterface::attribute(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    return object(address, caller)->peekAttribute(static_cast<std::uint16_t>(address.memberId));
}

// Abstraction ids are listed as 32-bit numbers, so the member id is passed on without the 16-bit
// cast used for parameters and attributes.
DeviceAbstraction* ModelInterface::abstraction(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    return object(address, caller)->getDeviceAbstraction(address.memberId);
}

// ---- objects ----

void ModelInterface::addCallback(const LocalObjectAddress& address, ObjectCallback* callback,
                                 const GlobalAddress& caller)
{
    // The hook comes first here and in the operations below, before anything is resolved. It
    // therefore also sees addresses that lead to no object, and an exception thrown by it stops
    // the call before the model is touched. The text repeats the method's name and has to be
    // changed along with it.
    check->check("addCallback", address);
    object(address, caller)->addCallback(callback);
}

NameEntry ModelInterface::lookupMember(const LocalObjectAddress& address, const std::string& name,
                                       const GlobalAddress& caller)
{
    check->check("lookupMember", address);
    return object(address, caller)->lookupMember(name, caller);
}

// The caller is ignored: the object is looked up as internalCaller, so the answer does not depend
// on who asks.
std::string ModelInterface::getObjectName(const LocalObjectAddress& address, const GlobalAddress&)
{
    check->check("getObjectName", address);
    return object(address, internalCaller)->getInstanceName();
}

// Two callers are at work: internalCaller finds the object, while the real caller goes to the
// listing. Any choice by caller is thus made for the listed ids, not for reaching the object that
// holds them. The parameter and attribute listings below follow the same split.
void ModelInterface::listObjectIds(const LocalObjectAddress& address, std::vector<std::uint32_t>& ids,
                                   const GlobalAddress& caller)
{
    check->check("listObjectIds", address);
    object(address, internalCaller)->listObjectIds(ids, caller);
}

void ModelInterface::listParameterIds(const LocalObjectAddress& address, std::vector<std::uint16_t>& ids,
                                      const GlobalAddress& caller)
{
    check->check("listParameterIds", address);
    object(address, internalCaller)->listParameterIds(ids, caller);
}

void ModelInterface::listAttributeIds(const LocalObjectAddress& address, std::vector<std::uint16_t>& ids,
                                      const GlobalAddress& caller)
{
    check->check("listAttributeIds", address);
    object(address, internalCaller)->listAttributeIds(ids, caller);
}

// Unlike the other id listings, the caller plays no part here, neither for the object nor for the
// ids.
void ModelInterface::listDeviceAbstractionIds(const LocalObjectAddress& address, std::vector<std::uint32_t>& ids,
                                              const GlobalAddress&)
{
    check->check("listDeviceAbstractionIds", address);
    object(address, internalCaller)->listDeviceAbstractionIds(ids);
}

void ModelInterface::listCommands(const LocalObjectAddress& address, std::map<std::string, ExecCommand*>& commands,
                                  const GlobalAddress& caller)
{
    check->check("listCommands", address);
    object(address, caller)->getCommands(commands, caller);
}

// Turns a name into an address that the parameter operations accept: the given object address is
// combined with the id found as member id. The object is found as internalCaller, but the name is
// looked up for the real caller.
LocalObjectAddress ModelInterface::getParameterAddress(const LocalObjectAddress& address, const std::string& name,
                                                       const GlobalAddress& caller)
{
    check->check("getParameterAddress", address);
    return LocalObjectAddress(address, object(address, internalCaller)->getParameterId(name, caller));
}

// The reverse of getParameterAddress: here the real caller must find the object, and the name
// lookup takes no caller.
LocalObjectAddress ModelInterface::getAttributeAddress(const LocalObjectAddress& address, const std::string& name,
                                                       const GlobalAddress& caller)
{
    check->check("getAttributeAddress", address);
    return LocalObjectAddress(address, object(address, caller)->getAttributeId(name));
}

LocalObjectAddress ModelInterface::getDeviceAbstractionAddress(const LocalObjectAddress& address,
                                                               const std::string& name, const GlobalAddress& caller)
{
    check->check("getDeviceAbstractionAddress", address);
    return LocalObjectAddress(address, object(address, caller)->getDeviceAbstractionIndex(name));
}

// ---- device abstractions ----

std::string ModelInterface::getDeviceAbstractionName(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("getDeviceAbstractionName", address);
    // The owner is kept rather than using abstraction(), because it is needed twice: once to get
    // the abstraction by id, and once to search back from that pointer to its name.
    ModelObject* owner = object(address, caller);
    std::uint32_t id = 0;
    std::string name;
    // Fills both outputs, of which only the name is used. If the search sets nothing, the result
    // is the empty string.
    owner->findDeviceAbstraction(owner->getDeviceAbstraction(address.memberId), id, name);
    return name;
}

DAParameterIndex ModelInterface::getControlSize(const LocalObjectAddress& address, std::uint32_t controlId,
                                                const GlobalAddress& caller)
{
    check->check("getControlSize", address);
    const DAParameterBase* control = abstraction(address, caller)->getControl(controlId);
    // The size travels in an index type, X first: a control of 8 by 2 gives DAParameterIndex(8,
    // 2).
    return DAParameterIndex(control->getSizeX(), control->getSizeY());
}

void ModelInterface::listControlIds(const LocalObjectAddress& address, std::vector<std::uint32_t>& ids,
                                    const GlobalAddress& caller)
{
    check->check("listControlIds", address);
    // The list is replaced, not extended. It is emptied before the abstraction is looked up, so
    // when that lookup throws, the caller's earlier ids are already gone.
    ids.clear();
    for (const auto& [id, control] : abstraction(address, caller)->getControls())
        ids.push_back(id);
}

std::string ModelInterface::getControlName(const LocalObjectAddress& address, std::uint32_t controlId,
                                           const GlobalAddress& caller)
{
    check->check("getControlName", address);
    return abstraction(address, caller)->getControl(controlId)->getName();
}

// Passes the id and index to the abstraction instead of fetching the control as getControlName
// does. Because a read leaves a mark on the element, calling this is not free of side effects.
AnyValue ModelInterface::getControlValue(const LocalObjectAddress& address, std::uint32_t controlId,
                                         const DAParameterIndex& index, const GlobalAddress& caller)
{
    check->check("getControlValue", address);
    return abstraction(address, caller)->getControlAnyValue(controlId, index);
}

// ---- object attributes ----

std::string ModelInterface::getAttributeName(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("getAttributeName", address);
    return attribute(address, caller)->getName();
}

std::string ModelInterface::getAttributeText(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("getAttributeText", address);
    return attribute(address, caller)->getValueText();
}

bool ModelInterface::setObjectAttribute(const LocalObjectAddress& address, const AnyValue& value,
                                        const GlobalAddress& caller)
{
    check->check("setObjectAttribute", address);
    // Goes through the object, since attribute() gives only const access, and hands the object the
    // caller along with the value. The object's answer is returned unchanged.
    return object(address, caller)->setAttribute(static_cast<std::uint16_t>(address.memberId), value, caller);
}

// ---- parameters ----

std::string ModelInterface::getParameterName(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("getParameterName", address);
    return parameter(address, caller)->getName();
}

// The caller decides only whether the parameter is found; the read itself runs as internalCaller.
// The double, normalised and text reads below use the same arguments, so a change to one of them
// belongs in all four.
AnyValue ModelInterface::getParameterValue(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("getParameterValue", address);
    return parameter(address, caller)->getAnyValue(internalCaller, true, false);
}

double ModelInterface::getParameterDouble(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("getParameterDouble", address);
    return parameter(address, caller)->getNumeric(internalCaller, true, false);
}

double ModelInterface::getParameterNormalised(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("getParameterNormalised", address);
    return parameter(address, caller)->getNormalised(internalCaller, true, false);
}

std::string ModelInterface::getParameterText(const LocalObjectAddress& address, const ControlLawStringFormat& format,
                                             const GlobalAddress& caller)
{
    check->check("getParameterText", address);
    return parameter(address, caller)->getText(internalCaller, format, true, false);
}

// Formats the value passed in, not the one the parameter holds.
std::string ModelInterface::formatParameterValue(const LocalObjectAddress& address, const AnyValue& value,
                                                 const ControlLawStringFormat& format, const GlobalAddress& caller)
{
    check->check("formatParameterValue", address);
    return parameter(address, caller)->toText(value, format);
}

// Only hands back the parsed value. To store a text, use setParameterText, or pass this result to
// setParameterValue.
AnyValue ModelInterface::parseParameterValue(const LocalObjectAddress& address, const std::string& text,
                                             const GlobalAddress& caller)
{
    check->check("parseParameterValue", address);
    return parameter(address, caller)->fromText(text);
}

// Selects by name, whereas getParameterProperty selects by numeric kind. In both, the caller
// matters only for finding the parameter.
AnyValue ModelInterface::getParameterAttribute(const LocalObjectAddress& address, const std::string& name,
                                               const GlobalAddress& caller)
{
    check->check("getParameterAttribute", address);
    return parameter(address, caller)->getAttributeByName(name);
}

AnyValue ModelInterface::getParameterProperty(const LocalObjectAddress& address, std::uint16_t kind,
                                              const GlobalAddress& caller)
{
    check->check("getParameterProperty", address);
    return parameter(address, caller)->getAttribute(kind);
}

std::list<std::string> ModelInterface::getParameterEnums(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("getParameterEnums", address);
    return parameter(address, caller)->getValueTexts();
}

std::uint8_t ModelInterface::getParameterType(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("getParameterType", address);
    return parameter(address, caller)->getType();
}

bool ModelInterface::isParameterEnabled(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("isParameterEnabled", address);
    return parameter(address, caller)->isEnabled();
}

bool ModelInterface::isParameterSensor(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("isParameterSensor", address);
    return parameter(address, caller)->isSensor();
}

bool ModelInterface::isParameterReadOnly(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("isParameterReadOnly", address);
    return parameter(address, caller)->isReadOnly();
}

bool ModelInterface::isParameterWriteOnly(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("isParameterWriteOnly", address);
    return parameter(address, caller)->isWriteOnly();
}

// Compares the whole class name, so a law under any other name does not count as secret. This only
// answers the question; hiding the value is up to the code that asks.
bool ModelInterface::isParameterSecret(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("isParameterSecret", address);
    return parameter(address, caller)->getClassName() == PasswordLaw;
}

void ModelInterface::setParameterEnabled(const LocalObjectAddress& address, bool enabled, const GlobalAddress& caller)
{
    check->check("setParameterEnabled", address);
    parameter(address, caller)->setEnabled(enabled, caller);
}

// Here the real caller is used both to find the parameter and to write, unlike the reads, which
// switch to internalCaller. The writes from here to stepParameter share one pattern: the input,
// the caller, a fixed true, then `force` as given.
void ModelInterface::setParameterValue(const LocalObjectAddress& address, const AnyValue& value, bool force,
                                       const GlobalAddress& caller)
{
    check->check("setParameterValue", address);
    parameter(address, caller)->setAnyValue(value, caller, true, force);
}

void ModelInterface::setParameterDouble(const LocalObjectAddress& address, double number, bool force,
                                        const GlobalAddress& caller)
{
    check->check("setParameterDouble", address);
    parameter(address, caller)->setNumeric(number, caller, true, force);
}

void ModelInterface::setParameterNormalised(const LocalObjectAddress& address, double number, bool force,
                                            const GlobalAddress& caller)
{
    check->check("setParameterNormalised", address);
    parameter(address, caller)->setNormalised(number, caller, true, force);
}

void ModelInterface::setParameterText(const LocalObjectAddress& address, const std::string& text, bool force,
                                      const GlobalAddress& caller)
{
    check->check("setParameterText", address);
    parameter(address, caller)->setText(text, caller, true, force);
}

// Sends the change, not a sum: the parameter does the adding, so nothing needs to be read first.
// The normalised and text variants work the same way.
void ModelInterface::addParameterDouble(const LocalObjectAddress& address, double delta, bool force,
                                        const GlobalAddress& caller)
{
    check->check("addParameterDouble", address);
    parameter(address, caller)->offsetNumeric(delta, caller, true, force);
}

void ModelInterface::addParameterNormalised(const LocalObjectAddress& address, double delta, bool force,
                                            const GlobalAddress& caller)
{
    check->check("addParameterNormalised", address);
    parameter(address, caller)->offsetNormalised(delta, caller, true, force);
}

void ModelInterface::addParameterText(const LocalObjectAddress& address, const std::string& text, bool force,
                                      const GlobalAddress& caller)
{
    check->check("addParameterText", address);
    parameter(address, caller)->offsetByText(text, caller, true, force);
}

// The count is signed, so moves in both directions use this one call.
void ModelInterface::stepParameter(const LocalObjectAddress& address, std::int32_t steps, bool force,
                                   const GlobalAddress& caller)
{
    check->check("stepParameter", address);
    parameter(address, caller)->step(steps, caller, true, force);
}

// Takes no `force` and returns nothing, so a refusal can reach the caller only as an exception.
// The same holds for setParameterProperty.
void ModelInterface::setParameterAttribute(const LocalObjectAddress& address, const std::string& name,
                                           const AnyValue& value, const GlobalAddress& caller)
{
    check->check("setParameterAttribute", address);
    parameter(address, caller)->setAttributeByName(name, value, caller);
}

void ModelInterface::setParameterProperty(const LocalObjectAddress& address, std::uint16_t kind, const AnyValue& value,
                                          const GlobalAddress& caller)
{
    check->check("setParameterProperty", address);
    parameter(address, caller)->setAttribute(kind, value, caller);
}

bool ModelInterface::refreshParameter(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("refreshParameter", address);
    // The object is kept because the refresh is a call on the owner with its parameter as
    // argument; parameter() would give only the latter. The caller is used for both lookups but is
    // not passed to the refresh.
    ModelObject* owner = object(address, caller);
    return owner->refreshSensor(owner->getParameter(static_cast<std::uint16_t>(address.memberId), caller));
}

void ModelInterface::reportParameterValue(const LocalObjectAddress& address, const GlobalAddress& caller)
{
    check->check("reportParameterValue", address);
    ModelObject* owner = object(address, caller);
    // Resolves as refreshParameter does, but also passes the caller on to the report.
    owner->reportParameterValue(owner->getParameter(static_cast<std::uint16_t>(address.memberId), caller), caller);
}

} // namespace Veyra
