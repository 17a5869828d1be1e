#pragma once

#include "definitions/modelobjectstructure.h"

#include <memory>

namespace Veyra {

// The class structure that registered classes and plain objects start from until model
// objects can expand one: it holds and streams the member tree but has no object to build
// into, so every visit that needs one fails as the model does without a current object.
// Owned by the class registry, a creator's caller or a plain object; one thread.
class PlainObjectStructure : public ModelObjectStructure {
public:
    explicit PlainObjectStructure(LibContext* context) : ModelObjectStructure(context) {}

    ScriptVariableContext* getParent() override { return nullptr; }
    ModelObject& requireObject() override;
    std::uint32_t getSkipMask() const override { return 0; }

    void visitParameter(bool, std::uint16_t, const std::string&, const std::string&, ParameterDefinitionBase*,
                        MemberInfo&) override;
    void visitDeviceAbstraction(bool, std::uint32_t, const std::string&, DeviceAbstractionDefinition*) override;
    void visitObject(bool, const std::string&, const std::string&, ModelObjectDefinition*, ExpandOffsets,
                     MemberInfo&) override;
    void visitDAParameterValue(std::uint32_t, DAParameterIndex, DAParameterValueDefinition*) override;
    void visitBinding(std::uint16_t, std::uint32_t, DAParameterIndex, BindingDefinition*) override;
    void visitInput(bool, const std::string&, InputDefinition*) override;
    void visitOutput(bool, const std::string&, OutputDefinition*) override;
    void visitLayout(bool, LayoutDefinition*) override;
    void visitFromInput(const std::string&, FromInputDefinition*) override;
    void visitToOutput(const std::string&, ToOutputDefinition*) override;
    void visitLayoutDA(const std::string&, LayoutDADefinition*, DAParameterIndex) override;
    void visitToDA(const std::string&, ToDADefinition*, DAParameterIndex) override;
    void visitFromDA(const std::string&, FromDADefinition*, DAParameterIndex) override;
    void visitEnumText(const std::string&) override {}
    void visitAttribute(bool, std::uint16_t, const std::string&, AttributeDefinitionBase*) override;
    void visitValueText(const std::string&, AttributeValueDefinition*) override;
    void visitValueNumber(double, AttributeValueDefinition*) override;
    void visitProperty(const std::string&, const AnyValue&) override;

    // The member record, then the nameless-parameters flag as one byte.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    bool hasNamelessParameters() const { return namelessParameters; }
    void setNamelessParameters(bool nameless) { namelessParameters = nameless; }

private:
    bool namelessParameters = false;
};

// A new, empty class structure on the context.
std::unique_ptr<ModelObjectStructure> createEmptyStructure(LibContext* context);

} // namespace Veyra
