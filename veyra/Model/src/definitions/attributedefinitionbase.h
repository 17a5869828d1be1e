#pragma once

#include "definitions/definitionbase.h"
#include "values/anyvalue.h"

#include <cstdint>
#include <string>

namespace Veyra {

class AttributeBase;

// The untyped part of an attribute definition: id and name. Its build announces the
// attribute to the structure, which has the typed definition create it.
// Owned by its parent member; one thread at a time.
class AttributeDefinitionBase : public DefinitionBase {
public:
    // Asks the build for the first free id from 0x8000 on.
    static constexpr std::uint16_t FreeId = 0xFFFF;
    static constexpr std::uint16_t FirstFreeId = 0x8000;

    explicit AttributeDefinitionBase(LibContext* context) : DefinitionBase(context) {}

    std::uint32_t getKind() const override { return MemberKind::AttributeDefinition; }
    AttributeDefinitionBase* asAttributeDefinition() override { return this; }
    // Skip bit 15 and condition; id (free or offset); the own-name category of the info
    // becomes the name and the full name is composed from it; begin, children, end.
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;

    virtual void init(LibContext* context, std::uint16_t id, const std::string& name, const AnyValue& minimum,
                      const AnyValue& maximum, const AnyValue& defaultValue) = 0;
    // A new attribute linked to this definition, owned by the caller.
    virtual AttributeBase* createAttribute(std::int32_t id, const std::string& name) = 0;
    virtual std::uint8_t getValueType() const = 0;

    std::uint16_t getId() const { return id; }
    const std::string& getName() const { return name; }

protected:
    std::uint16_t id = 0;
    std::string name;
};

} // namespace Veyra
