#pragma once

#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "objects/modelobject.h"
#include "values/veyraexception.h"

#include <cstdint>
#include <string>

namespace VeyraTest {

// A class structure with no object to build into whose visits do nothing; a double overrides
// only the visits it watches.
class QuietStructure : public Veyra::ModelObjectStructure {
public:
    explicit QuietStructure(Veyra::LibContext* context) : ModelObjectStructure(context) {}

    Veyra::ScriptVariableContext* getParent() override { return nullptr; }
    Veyra::ModelObject& requireObject() override { throw Veyra::ParentPoNotSetException(); }
    std::uint32_t getSkipMask() const override { return 0; }

    void visitParameter(bool, std::uint16_t, const std::string&, const std::string&, Veyra::ParameterDefinitionBase*,
                        Veyra::MemberInfo&) override
    {}
    void visitDeviceAbstraction(bool, std::uint32_t, const std::string&, Veyra::DeviceAbstractionDefinition*) override
    {}
    void visitObject(bool, const std::string&, const std::string&, Veyra::ModelObjectDefinition*, Veyra::ExpandOffsets,
                     Veyra::MemberInfo&) override
    {}
    void visitDAParameterValue(std::uint32_t, Veyra::DAParameterIndex, Veyra::DAParameterValueDefinition*) override {}
    void visitBinding(std::uint16_t, std::uint32_t, Veyra::DAParameterIndex, Veyra::BindingDefinition*) override {}
    void visitInput(bool, const std::string&, Veyra::InputDefinition*) override {}
    void visitOutput(bool, const std::string&, Veyra::OutputDefinition*) override {}
    void visitLayout(bool, Veyra::LayoutDefinition*) override {}
    void visitFromInput(const std::string&, Veyra::FromInputDefinition*) override {}
    void visitToOutput(const std::string&, Veyra::ToOutputDefinition*) override {}
    void visitLayoutDA(const std::string&, Veyra::LayoutDADefinition*, Veyra::DAParameterIndex) override {}
    void visitToDA(const std::string&, Veyra::ToDADefinition*, Veyra::DAParameterIndex) override {}
    void visitFromDA(const std::string&, Veyra::FromDADefinition*, Veyra::DAParameterIndex) override {}
    void visitEnumText(const std::string&) override {}
    void visitAttribute(bool, std::uint16_t, const std::string&, Veyra::AttributeDefinitionBase*) override {}
    void visitValueText(const std::string&, Veyra::AttributeValueDefinition*) override {}
    void visitValueNumber(double, Veyra::AttributeValueDefinition*) override {}
    void visitProperty(const std::string&, const Veyra::AnyValue&) override {}
};

} // namespace VeyraTest
