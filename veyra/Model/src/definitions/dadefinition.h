#pragma once

#include "definitions/definitionbase.h"
#include "definitions/structuremember.h"
#include "values/daparameterindex.h"

#include <cstdint>
#include <string>

namespace Veyra {

class DeviceAbstraction;

// A device abstraction of an object (a DSP block standing for the hardware's processing):
// id (or the first free one from 0x80000000), name template and type name. Expressions below
// it can read its written "id". Owned by its parent member; one thread.
class DeviceAbstractionDefinition : public DefinitionBase {
public:
    // Asks the build for the first free abstraction id from FirstFreeId on.
    static constexpr std::uint32_t FreeId = 0xFFFFFFFF;
    static constexpr std::uint32_t FirstFreeId = 0x80000000;

    explicit DeviceAbstractionDefinition(LibContext* context) : DefinitionBase(context) {}
    DeviceAbstractionDefinition(LibContext* context, std::uint32_t id, const std::string& typeName,
                                const std::string& name)
        : DefinitionBase(context),
          id(id),
          name(name),
          typeName(typeName)
    {}

    // "id": the id as written (before any offset), unsigned 32-bit.
    AnyValue getVariable(const std::string& variable) override;
    bool hasVariable(const std::string& variable) override;
    std::uint32_t getKind() const override { return MemberKind::DeviceAbstractionDefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // Member record, u32 id, string name, string type name.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    std::uint32_t getId() const { return id; }
    const std::string& getName() const { return name; }
    const std::string& getTypeName() const { return typeName; }

private:
    std::uint32_t id = 0;
    std::string name;
    std::string typeName;
};

// A value for one control of a device abstraction, literal or scripted, at an element index.
// An abstraction the object does not have is skipped. Owned by its parent member; one thread.
class DAParameterValueDefinition : public StructureMember {
public:
    explicit DAParameterValueDefinition(LibContext* context) : StructureMember(context) {}
    DAParameterValueDefinition(LibContext* context, const std::string& deviceAbstractionName,
                               const std::string& parameterName, const DAParameterIndex& index,
                               const std::string& value, bool scripted)
        : StructureMember(context),
          deviceAbstractionName(deviceAbstractionName),
          parameterName(parameterName),
          index(index),
          scripted(scripted),
          value(value)
    {}

    std::uint32_t getKind() const override { return MemberKind::DAParameterValueDefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // Sets the value on the control: a scripted value that evaluates to a number as a number,
    // anything else as text (empty when the script fails).
    virtual void applyValue(LibContext* context, DeviceAbstraction* abstraction, std::uint32_t controlId,
                            DAParameterIndex element);
    // Member record, abstraction name, parameter name, u32 X, u32 Y, value, u8 scripted.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getDeviceAbstractionName() const { return deviceAbstractionName; }
    const std::string& getParameterName() const { return parameterName; }
    const DAParameterIndex& getIndex() const { return index; }
    bool isScripted() const { return scripted; }
    const std::string& getValue() const { return value; }

private:
    std::string deviceAbstractionName;
    std::string parameterName;
    DAParameterIndex index;
    bool scripted = false;
    std::string value;
};

// A binding between a parameter of the object and a control of one of its device
// abstractions; the structure creates the binding from it. Owned by its parent member.
class BindingDefinition : public StructureMember {
public:
    static constexpr std::uint32_t RawCopy = 0x1;
    static constexpr std::uint32_t OnChange = 0x2;
    static constexpr std::uint32_t ConvertToFS = 0x4;
    static constexpr std::uint32_t ConvertFromFS = 0x8;

    explicit BindingDefinition(LibContext* context) : StructureMember(context) {}
    BindingDefinition(LibContext* context, const std::string& parameterName, const std::string& deviceAbstractionName,
                      const std::string& daParameterName, std::uint32_t flags, const DAParameterIndex& index,
                      const std::string& script)
        : StructureMember(context),
          parameterName(parameterName),
          deviceAbstractionName(deviceAbstractionName),
          daParameterName(daParameterName),
          flags(flags),
          index(index),
          script(script)
    {}

    std::uint32_t getKind() const override { return MemberKind::BindingDefinition; }
    // Resolves both names on the object being built; an unknown name fails there.
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // Member record, parameter name, abstraction name, control name, u32 flags, u32 X, u32 Y,
    // script.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getParameterName() const { return parameterName; }
    const std::string& getDeviceAbstractionName() const { return deviceAbstractionName; }
    const std::string& getDAParameterName() const { return daParameterName; }
    std::uint32_t getFlags() const { return flags; }
    const DAParameterIndex& getIndex() const { return index; }
    const std::string& getScript() const { return script; }

private:
    std::string parameterName;
    std::string deviceAbstractionName;
    std::string daParameterName;
    std::uint32_t flags = 0;
    DAParameterIndex index;
    std::string script;
};

} // namespace Veyra
