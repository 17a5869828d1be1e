#pragma once

#include "definitions/modelobjectstructurebase.h"
#include "definitions/structuremember.h"
#include "objects/dalayout.h"
#include "values/anyvalue.h"
#include "values/daparameterindex.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace Veyra {

class AttributeBase;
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
class ModelObject;
class ModelObjectDefinition;
class ModelObjectSettings;
class OutputDefinition;
class ParameterDefinitionBase;
class ToDADefinition;
class ToOutputDefinition;

// The class structure: the root of a class's definition tree and the visitor of its build.
// Every member calls back here (begin and end) and the structure creates the member's
// counterpart in the object being built (parameters, attributes, device abstractions,
// bindings, ports, layouts, child objects), applying the object's settings.
// Held by the class registry and shared by every object of the class that the registry builds
// or that reads the same structure record from a stream (an object made on a structure of the
// caller's keeps a copy of its own). Past a build a structure keeps nothing of one object:
// parameters know their objects, and the name look-ups of nameless parameters name the object
// they answer for. A build saves and restores the state of a build it runs inside (a class
// that holds an object of its own class further down).
// Threads: one library context, one thread at a time. The objects sharing a structure are all
// models of that context, which their owner lets one thread at a time into (the model client's
// model lock, the simulator's model lock); nothing here locks.
class ModelObjectStructure : public StructureMember, public ModelObjectStructureBase {
public:
    // Not a skip bit: device abstractions named by "Veyra.DAPath" are created and handed to
    // the device instead of being looked up there.
    static constexpr std::uint32_t CreatePathAbstractions = 0x40000;
    // Child objects build inside their parent's build: a class that contains itself, directly
    // or further down, is refused at this depth instead of exhausting the stack.
    static constexpr int MaxObjectDepth = 64;

    explicit ModelObjectStructure(LibContext* context);

    std::uint32_t getKind() const override { return MemberKind::Structure; }
    // Expressions see the object being built after the enclosing members.
    ScriptVariableContext* getParent() override;

    // A deep copy over the same context: the record written to memory and read back into a new
    // structure. The caller owns the copy.
    ModelObjectStructure* clone() override;
    // Numbers the definitions for the object, then builds every member into it with the
    // settings; a model error gets the aliases of the members it passed through. A build
    // nested deeper than MaxObjectDepth fails with VeyraException.
    void expand(ModelObject* object, const LocalObjectAddress& address, ModelObjectSettings* settings,
                ExpandOffsets offsets, MemberInfo& info) override;
    void getParameterName(std::uint16_t id, std::string& name, const GlobalAddress& caller) override;
    // Outside nameless mode no name is the structure's: BadParameterException (name).
    std::uint16_t findParameterId(const std::string& name, const GlobalAddress& caller) override;
    bool hasParameterName(const std::string& name, const GlobalAddress& caller) override;
    void getParameterNameOf(ModelObject& object, std::uint16_t id, std::string& name,
                            const GlobalAddress& caller) override;
    std::uint16_t findParameterIdOf(ModelObject& object, const std::string& name, const GlobalAddress& caller) override;
    bool hasParameterNameOf(ModelObject& object, const std::string& name, const GlobalAddress& caller) override;
    // "Serialization error : SV definition not found." for a key that names no parameter
    // definition.
    void writeParameter(ModelStream& stream, ParameterBase* parameter) override;
    std::unique_ptr<ParameterBase> readParameter(ModelStream& stream) override;
    void write(ModelStream& stream) override { writeToStream(stream); }
    void read(ModelStream& stream, ModelObject* object) override;
    // What read does for the object after the record, for a structure read before from the
    // same record: the object becomes the current one, the definitions are numbered for it.
    void attachRead(ModelObject* object, std::uint32_t version);
    // The object is going: nothing of the structure names it any more.
    void forgetObject(const ModelObject* object);

    // Attribute record: u8 1 with definition (u32 key, u16 id, the record), else u8 0 and the
    // typed record. Streams before version 9 carry no id: the definition's own is used.
    // "Serialization error : Attribute definition not found." for an unknown key.
    void writeAttribute(ModelStream& stream, const AttributeBase& attribute);
    std::unique_ptr<AttributeBase> readAttribute(ModelStream& stream);

    // In nameless mode: whether the object has the parameter and a member produces its id.
    bool describeParameter(std::uint16_t id, MemberInfo& info) override;
    bool describeParameterOf(ModelObject& object, std::uint16_t id, MemberInfo& info);

    // The member record, then the nameless-parameters flag as one byte.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    // The object being built; ParentPoNotSetException ("PO parent not set.") when none.
    virtual ModelObject& requireObject();
    // The settings' skip mask of the current build; 0 outside one or without settings.
    virtual std::uint32_t getSkipMask() const;

    virtual void visitParameter(bool begin, std::uint16_t id, const std::string& name, const std::string& alias,
                                ParameterDefinitionBase* definition, MemberInfo& info);
    virtual void visitDeviceAbstraction(bool begin, std::uint32_t id, const std::string& name,
                                        DeviceAbstractionDefinition* definition);
    virtual void visitObject(bool begin, const std::string& instanceName, const std::string& alias,
                             ModelObjectDefinition* definition, ExpandOffsets offsets, MemberInfo& info);
    virtual void visitDAParameterValue(std::uint32_t abstractionId, DAParameterIndex index,
                                       DAParameterValueDefinition* definition);
    virtual void visitBinding(std::uint16_t parameterId, std::uint32_t abstractionId, DAParameterIndex index,
                              BindingDefinition* definition);
    virtual void visitInput(bool begin, const std::string& name, InputDefinition* definition);
    virtual void visitOutput(bool begin, const std::string& name, OutputDefinition* definition);
    virtual void visitLayout(bool begin, LayoutDefinition* definition);
    virtual void visitFromInput(const std::string& name, FromInputDefinition* definition);
    virtual void visitToOutput(const std::string& name, ToOutputDefinition* definition);
    virtual void visitLayoutDA(const std::string& name, LayoutDADefinition* definition, DAParameterIndex index);
    virtual void visitToDA(const std::string& name, ToDADefinition* definition, DAParameterIndex index);
    virtual void visitFromDA(const std::string& name, FromDADefinition* definition, DAParameterIndex index);
    virtual void visitEnumText(const std::string& text);
    virtual void visitAttribute(bool begin, std::uint16_t id, const std::string& fullName,
                                AttributeDefinitionBase* definition);
    virtual void visitValueText(const std::string& text, AttributeValueDefinition* definition);
    virtual void visitValueNumber(double number, AttributeValueDefinition* definition);
    virtual void visitProperty(const std::string& name, const AnyValue& value);

    bool hasNamelessParameters() const { return namelessParameters; }
    void setNamelessParameters(bool nameless) { namelessParameters = nameless; }

protected:
    // The walk over the structure's own children: each child first adjusts the offsets for
    // itself and the siblings after it, then builds. A model error gets the child's alias and
    // then the structure's own alias as context lines.
    void expandMembers(ExpandOffsets offsets, MemberInfo& info);

private:
    // What a build has open (all of it, no build open: default), kept while another build of the
    // structure runs inside it.
    struct BuildState {
        ModelObject* object = nullptr;
        DALayout layout;
        std::uint16_t parameterId = 0;
        std::uint32_t deviceAbstractionId = 0;
        std::string portName;
        std::list<std::string> enumerationTexts;
        std::uint16_t attributeId = 0;
        ModelObjectSettings* settings = nullptr;
        bool inParameter = false;
        bool inAttribute = false;
        bool inDeviceAbstraction = false;
        bool inInput = false;
        bool inOutput = false;
    };

    // The object the forms without an object ask: the one being built, else the one the
    // structure was last built into or read for.
    ModelObject* lookupTarget() const;
    // Back to no build: no object, no settings, nothing open.
    void endBuild();
    BuildState saveBuild();
    // Back into the outer build, its definitions numbered for its object again.
    void restoreBuild(BuildState state);

    BuildState build;
    ModelObject* builtObject = nullptr;
    bool namelessParameters = false;
    bool building = false;
};

// A new, empty class structure on the context.
std::unique_ptr<ModelObjectStructure> createEmptyStructure(LibContext* context);

} // namespace Veyra
