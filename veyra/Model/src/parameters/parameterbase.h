#pragma once

#include "laws/controllawstringformat.h"
#include "parameters/parameterblocks.h"
#include "parameters/parameterflags.h"
#include "values/anyvalue.h"
#include "values/modeladdress.h"
#include "values/modelstream.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace Veyra {

class ControlLawBase;
class IParameterDefinitionBase;
class ModelObject;
class OutValueBase;
class ParameterBinding;

// The value-type-free part of every parameter: id, own name and alias, state flags, the
// flag tests, attribute access by name, the base of the stream record, and the operations
// every typed parameter implements. Owned by its model object; that model's thread only.
class ParameterBase {
public:
    ParameterBase(std::uint16_t id, std::uint16_t stateFlags) : id(id), stateFlags(stateFlags), placement(this) {}
    ParameterBase(const ParameterBase&) = delete;
    ParameterBase& operator=(const ParameterBase&) = delete;
    virtual ~ParameterBase() = default;
    // A parameter made while a ParameterBlocks scope is open on the thread lives in its blocks; it
    // knows so itself, so that no header ahead of it has to.
    static void* operator new(std::size_t size) { return ParameterBlocks::allocate(size); }
    static void* operator new(std::size_t size, std::align_val_t align)
    {
        return ParameterBlocks::allocateAligned(size, align);
    }
    static void operator delete(ParameterBase* parameter, std::destroying_delete_t)
    {
        const bool placed = parameter->placement.inBlock;
        void* memory = dynamic_cast<void*>(parameter);
        parameter->~ParameterBase();
        ParameterBlocks::release(memory, placed);
    }
    // Only for a parameter whose constructor threw.
    static void operator delete(void* memory) { ParameterBlocks::releaseUnmade(memory); }

    // Identity and description.
    virtual std::string getClassName() const = 0;
    virtual ControlLawBase& getControlLawBase() const = 0;
    // The object that checks access, sees values on their way and hears of changes. Null
    // only for a parameter whose definition was never given an owner: such a parameter
    // admits the library's own caller alone and runs no hooks.
    virtual ModelObject* getOwner() const = 0;
    virtual LocalObjectAddress getAddress() const;
    // The own name, else (in the typed parameter) the name the owner gives the id.
    virtual std::string getName() const;
    virtual std::string getAlias() const;
    // The owner's path, "/" unless that is "/" already, then the name.
    virtual std::string getPath() const;
    virtual std::uint8_t getType() const = 0;
    virtual IParameterDefinitionBase* getDefinition() const = 0;
    // The control law's special end values (kind 0: the law has none).
    virtual const OutValueBase& getMinOutValue() const;
    virtual const OutValueBase& getMaxOutValue() const;

    // The flags word (override's, else definition's); resolved lets the owner adjust it.
    virtual std::uint32_t getFlags(bool resolved) = 0;
    virtual void setFlags(std::uint32_t flags, bool resolved) = 0;
    virtual bool isDefault() = 0;
    virtual bool isSensor() { return test(ParameterFlags::Sensor, false); }
    virtual bool isStoredInPresets() { return test(ParameterFlags::StoredInPresets, true); }
    virtual bool isStoredInCurrent() { return test(ParameterFlags::StoredInCurrent, true); }
    virtual bool isInFaults() { return test(ParameterFlags::InFaults, false); }
    virtual bool isEventType() { return test(ParameterFlags::EventType, false); }
    virtual bool isReadOnly() { return test(ParameterFlags::ReadOnly, false); }
    virtual bool isConst() { return test(ParameterFlags::Const, false); }
    virtual bool isUnique() { return test(ParameterFlags::Unique, false); }
    virtual bool isWriteOnly() { return test(ParameterFlags::WriteOnly, false); }
    virtual bool isProvisioning() { return test(ParameterFlags::Provisioning, false); }
    virtual bool isResettable() { return test(ParameterFlags::Resettable, false); }
    virtual bool requiresMute() { return test(ParameterFlags::RequiresMute, false); }
    virtual bool isNoInitialSet() { return test(ParameterFlags::NoInitialSet, true); }
    virtual bool isEnabled() const { return (stateFlags & ParameterStateFlags::Enabled) != 0; }
    virtual bool usesMinOut() const { return (stateFlags & ParameterStateFlags::UseMinOut) != 0; }
    virtual bool usesMaxOut() const { return (stateFlags & ParameterStateFlags::UseMaxOut) != 0; }
    // Changes state flag bit 0 when it differs and tells the owner (kind 0xFFFF).
    virtual void setEnabled(bool enabled, const GlobalAddress& caller);

    // The value as a number in the law's units, as a normalised position, in steps.
    virtual void setNumeric(double x, const GlobalAddress& caller, bool notify, bool force) = 0;
    virtual void offsetNumeric(double delta, const GlobalAddress& caller, bool notify, bool force) = 0;
    virtual double getNumeric(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly) = 0;
    virtual void setNormalised(double x, const GlobalAddress& caller, bool notify, bool force) = 0;
    virtual void offsetNormalised(double delta, const GlobalAddress& caller, bool notify, bool force) = 0;
    virtual double getNormalised(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly) = 0;
    // A tagged value of another type goes through its text. A pre-set hook that changes the
    // value's type gives BadParameterTypeException with the parameter's name.
    virtual void setAnyValue(const AnyValue& value, const GlobalAddress& caller, bool notify, bool force) = 0;
    // Whether the parameter holds this value, of its own type, now: what a set of it would leave as
    // it is. Asks for no rights and tells no one.
    virtual bool holdsValue(const AnyValue& value) const = 0;
    virtual void step(std::int32_t steps, const GlobalAddress& caller, bool notify, bool force) = 0;
    // Conforms a value the way a set by this caller would, without storing it;
    // BadParameterTypeException for a value of another type.
    virtual void prepareAnyValue(AnyValue& value, const GlobalAddress& caller) = 0;
    virtual double toPreparedNormalised(const AnyValue& value, const GlobalAddress& caller) = 0;

    // The definition's metadata; the parameter holds none of its own.
    virtual AnyValue getMeta(const std::string& key, const AnyValue& defaultValue) const = 0;
    virtual ValueMap getMetaMap() const = 0;
    virtual bool isInGroup(std::int32_t groupId) const = 0;

    // The parameter record: base part, value, override flag and override. Reading stores
    // what it reads as it is: no access check, no limits, no hooks, no notification.
    virtual void writeToStream(ModelStream& stream) = 0;
    virtual void readFromStream(ModelStream& stream) = 0;
    // The current value as one tagged value, and the matching set.
    virtual void writeValue(ModelStream& stream) = 0;
    virtual void readValue(ModelStream& stream, const GlobalAddress& caller) = 0;
    virtual void writeAttribute(ModelStream& stream, std::uint16_t kind);
    virtual void readAttribute(ModelStream& stream, std::uint16_t kind, const GlobalAddress& caller);
    virtual AnyValue getAnyValue(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly) = 0;
    // Attributes by name: "StepSize", "Min", "Max", "Instance_Name", "Flags", "Default",
    // "Instance_Flags"; BadAttributeException for any other.
    virtual AnyValue getAttributeByName(const std::string& name);
    virtual AnyValue getAttribute(std::uint16_t kind) = 0;
    // "Default" also makes the new default the current value.
    virtual void setAttributeByName(const std::string& name, const AnyValue& value, const GlobalAddress& caller);
    virtual void setAttribute(std::uint16_t kind, const AnyValue& value, const GlobalAddress& caller) = 0;

    // Text of the value: value texts by index, else the law's text.
    virtual void setText(const std::string& text, const GlobalAddress& caller, bool notify, bool force) = 0;
    virtual void offsetByText(const std::string& text, const GlobalAddress& caller, bool notify, bool force) = 0;
    virtual std::string getText(const GlobalAddress& caller, const ControlLawStringFormat& format, bool notify,
                                bool ignoreWriteOnly) = 0;
    virtual bool isAtMinOut() = 0;
    virtual bool isAtMaxOut() = 0;
    virtual const std::list<std::string>& getValueTexts() const = 0;
    virtual void setValueTexts(const std::list<std::string>& texts) = 0;

    // Conversions of a given value with this parameter's law and limits; a value of another
    // type gives 0.0 or "" (never an exception).
    virtual double toNormalised(const AnyValue& value) = 0;
    virtual std::string toText(const AnyValue& value, const ControlLawStringFormat& format) = 0;
    virtual double toNumeric(const AnyValue& value) = 0;
    virtual AnyValue fromNormalised(double x) = 0;
    virtual AnyValue fromNumeric(double x) = 0;
    virtual AnyValue fromText(const std::string& text) = 0;
    // The law's preset values.
    virtual std::list<AnyValue>& getLawValues();
    // Applies the current limits to the stored value again; sets (and notifies) only when
    // that changes it.
    virtual void revalidate(const GlobalAddress& caller) = 0;
    virtual std::uint32_t getMemoryUsage() const = 0;
    // A new parameter of the same definition and id holding what this one's stream record holds
    // (names, state flags, member indices, value, override); no owner or binding yet.
    virtual std::unique_ptr<ParameterBase> copyRecord() const = 0;

    std::uint16_t getId() const { return id; }
    std::uint16_t getStateFlags() const { return stateFlags; }
    bool hasOwnName() const { return static_cast<bool>(name); }
    // The own name where it is kept, without a copy; empty without one. What getName gives
    // whenever hasOwnName holds.
    std::string_view getOwnName() const { return name ? std::string_view(name.get()) : std::string_view(); }
    bool hasAlias() const { return static_cast<bool>(alias); }
    // The own name; kept also when empty.
    void setName(const std::string& text);
    // An empty alias removes it.
    void setAlias(const std::string& text);
    void setNames(const std::string& nameText, const std::string& aliasText);

    // Appends the names of the flags word (resolved, masked first) and of the state flags
    // (masked), short or long.
    void getFlagNames(std::list<std::string>& out, bool shortForm, std::uint32_t definitionMask,
                      std::uint32_t instanceMask);
    // The seven attribute names, "StepSize" first, "Instance_Flags" last.
    static void getBuiltinAttributeNames(std::list<std::string>& names);

    // The base part of the record: name flag and name, alias flag and alias, state flags,
    // the five member indices (stream order w1, w2, w5, w3, w4; read from version 2 on).
    void writeBaseToStream(ModelStream& stream) const;
    void readBaseFromStream(ModelStream& stream);

    // Five indices the object build records from the member info; carried, not interpreted.
    void setMemberIndices(std::uint32_t w1, std::uint32_t w2, std::uint32_t w3, std::uint32_t w4, std::uint32_t w5)
    {
        memberIndices = {w1, w2, w3, w4, w5};
    }
    const std::array<std::uint32_t, 5>& getMemberIndices() const { return memberIndices; }

    // The object that took the parameter into its tree (a build or a stream read sets it).
    // Until then the owner is the one the definition names, which is the object being built
    // only while its class builds: class structures are shared by the objects of a class.
    void setOwner(ModelObject* object) { owner = object; }

    // Asks the owner to refresh the value from its source; false without owner or source.
    bool requestUpdate();
    // Set by the owner when it binds a sensor parameter; not owned.
    ParameterBinding* sensorBinding = nullptr;

protected:
    // The owner's attribute-changed hook, when there is an owner.
    void tellStateChanged(std::uint32_t code, const GlobalAddress& caller);
    // The callers an ownerless parameter admits: the library itself.
    static bool isLibraryCaller(const GlobalAddress& caller) { return caller.getUserId() == 1; }
    // Bytes of the own name as getMemoryUsage counts them: length plus terminator.
    std::uint32_t nameMemory() const;

    std::uint16_t id;
    std::uint16_t stateFlags;
    // Whether it is in a ParameterBlocks block (fills what would be padding).
    ParameterBlocks::Placement placement;
    BlockText name;
    BlockText alias;
    std::array<std::uint32_t, 5> memberIndices{};
    ModelObject* owner = nullptr;

private:
    bool test(std::uint32_t bit, bool resolved) { return (getFlags(resolved) & bit) != 0; }
};

} // namespace Veyra
