#pragma once

#include "definitions/structuremember.h"

#include <cstdint>
#include <string>

namespace Veyra {

// A sub-object of a class: its class name and the instance name and alias templates.
// Owned by its parent member; one thread.
class ModelObjectDefinition : public StructureMember {
public:
    explicit ModelObjectDefinition(LibContext* context) : StructureMember(context) {}
    ModelObjectDefinition(LibContext* context, const std::string& className, const std::string& name,
                          const std::string& alias)
        : StructureMember(context),
          className(className),
          name(name),
          objectAlias(alias)
    {}

    std::uint32_t getKind() const override { return MemberKind::ModelObjectDefinition; }
    // An empty alias stays empty, whatever groups enclose the member.
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // Member record, class name, name, alias.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getClassName() const { return className; }
    const std::string& getName() const { return name; }
    // The instance alias template (not the member alias).
    const std::string& getObjectAlias() const { return objectAlias; }

private:
    std::string className;
    std::string name;
    std::string objectAlias;
};

// A value for a setting of the attribute or parameter being built ("Min", "Max", ...): an
// expression whose number or text result is handed to the structure. Owned by its parent.
class AttributeValueDefinition : public StructureMember {
public:
    explicit AttributeValueDefinition(LibContext* context) : StructureMember(context) {}
    AttributeValueDefinition(LibContext* context, const std::string& name, const std::string& expression)
        : StructureMember(context),
          name(name),
          expression(expression)
    {}

    std::uint32_t getKind() const override { return MemberKind::AttributeValueDefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // Member record, name, expression.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getName() const { return name; }
    const std::string& getExpression() const { return expression; }

private:
    std::string name;
    std::string expression;
};

// One enumeration text of the parameter or attribute being built, literal or scripted.
// Owned by its parent member; one thread.
class EnumDefinition : public StructureMember {
public:
    explicit EnumDefinition(LibContext* context) : StructureMember(context) {}
    EnumDefinition(LibContext* context, const std::string& text, bool scripted)
        : StructureMember(context),
          text(text),
          scripted(scripted)
    {}

    std::uint32_t getKind() const override { return MemberKind::EnumDefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // Member record, text, u8 scripted.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getText() const { return text; }
    bool isScripted() const { return scripted; }

private:
    std::string text;
    bool scripted = false;
};

} // namespace Veyra
