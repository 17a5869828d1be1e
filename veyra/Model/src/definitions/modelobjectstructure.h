#pragma once

#include "definitions/modelobjectstructurebase.h"
#include "definitions/structuremember.h"
#include "values/anyvalue.h"
#include "values/daparameterindex.h"

#include <cstdint>
#include <string>

namespace Veyra {

class AttributeDefinitionBase;
class AttributeValueDefinition;
class BindingDefinition;
class DAParameterValueDefinition;
class DeviceAbstractionDefinition;
class FromDADefinition;
class FromInputDefinition;
class InputDefinition;
class LayoutDADefinition;
class LayoutDefinition;
class MemberInfo;
class ModelObject;
class ModelObjectDefinition;
class OutputDefinition;
class ParameterDefinitionBase;
class ToDADefinition;
class ToOutputDefinition;

// The root of a class's definition tree and the target of its build: every member calls
// back here (begin and end) to create its counterpart in the object being built. The object
// side (creating parameters, attributes, ports, ...) belongs to the model objects; this is
// the face the members see. Owned by a model object or the class registry; one thread.
class ModelObjectStructure : public StructureMember, public ModelObjectStructureBase {
public:
    explicit ModelObjectStructure(LibContext* context) : StructureMember(context) {}

    std::uint32_t getKind() const override { return MemberKind::Structure; }
    // Expressions see the object being built after the enclosing members.
    ScriptVariableContext* getParent() override = 0;

    // The object being built; ParentPoNotSetException ("PO parent not set.") when none.
    virtual ModelObject& requireObject() = 0;
    // The settings' skip mask of the current build (bit per member kind); 0 outside one.
    virtual std::uint32_t getSkipMask() const = 0;

    virtual void visitParameter(bool begin, std::uint16_t id, const std::string& name, const std::string& alias,
                                ParameterDefinitionBase* definition, MemberInfo& info) = 0;
    virtual void visitDeviceAbstraction(bool begin, std::uint32_t id, const std::string& name,
                                        DeviceAbstractionDefinition* definition) = 0;
    virtual void visitObject(bool begin, const std::string& instanceName, const std::string& alias,
                             ModelObjectDefinition* definition, ExpandOffsets offsets, MemberInfo& info) = 0;
    virtual void visitDAParameterValue(std::uint32_t abstractionId, DAParameterIndex index,
                                       DAParameterValueDefinition* definition) = 0;
    virtual void visitBinding(std::uint16_t parameterId, std::uint32_t abstractionId, DAParameterIndex index,
                              BindingDefinition* definition) = 0;
    virtual void visitInput(bool begin, const std::string& name, InputDefinition* definition) = 0;
    virtual void visitOutput(bool begin, const std::string& name, OutputDefinition* definition) = 0;
    virtual void visitLayout(bool begin, LayoutDefinition* definition) = 0;
    virtual void visitFromInput(const std::string& name, FromInputDefinition* definition) = 0;
    virtual void visitToOutput(const std::string& name, ToOutputDefinition* definition) = 0;
    virtual void visitLayoutDA(const std::string& name, LayoutDADefinition* definition, DAParameterIndex index) = 0;
    virtual void visitToDA(const std::string& name, ToDADefinition* definition, DAParameterIndex index) = 0;
    virtual void visitFromDA(const std::string& name, FromDADefinition* definition, DAParameterIndex index) = 0;
    virtual void visitEnumText(const std::string& text) = 0;
    virtual void visitAttribute(bool begin, std::uint16_t id, const std::string& fullName,
                                AttributeDefinitionBase* definition) = 0;
    virtual void visitValueText(const std::string& text, AttributeValueDefinition* definition) = 0;
    virtual void visitValueNumber(double number, AttributeValueDefinition* definition) = 0;
    virtual void visitProperty(const std::string& name, const AnyValue& value) = 0;

    // A deep copy over the same context: the stream form written to memory and read back into
    // a new, empty structure, so everything the record carries is copied and nothing else.
    // The caller owns the copy.
    virtual ModelObjectStructure* clone();

protected:
    // The walk over the structure's own children: each child first adjusts the offsets for
    // itself and the siblings after it, then builds. A model error gets the child's alias and
    // then the structure's own alias as context lines.
    void expandMembers(ExpandOffsets offsets, MemberInfo& info);
};

} // namespace Veyra
