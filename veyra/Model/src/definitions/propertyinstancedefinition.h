#pragma once

#include "definitions/propertyinstancedefinitionbase.h"
#include "values/anyvalue.h"
#include "values/valuetypes.h"

#include <cstdint>
#include <string>

namespace Veyra {

// A property whose value a script computes at every build and hands to the item being built
// (the enclosing attribute, device abstraction or port, else the object) as a value of T.
// Owned by its parent member; the model's thread only.
template <ModelValueType T>
class PropertyInstanceDefinition : public PropertyInstanceDefinitionBase {
public:
    // The type factory's empty definition, filled by init or readFromStream.
    explicit PropertyInstanceDefinition(LibContext* context) : PropertyInstanceDefinitionBase(context) {}

    // Skip bit 17 and the condition; then the script's value goes to the target's
    // visitProperty. Numbers and bool take the script as a number (0 when it gives none),
    // the other types as a text (empty when it gives none).
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // The base record, then the value in T's form.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    // Stores the name, then the value, which must hold T (AnyValueTypeException, with only the
    // name stored, otherwise), the script and the from-XML flag.
    void init(LibContext* context, const std::string& name, const AnyValue& value, bool scripted,
              const std::string& script) override;
    std::uint8_t getValueType() const override { return static_cast<std::uint8_t>(valueTypeCode<T>); }

    // What the script gives now, as a value of T.
    AnyValue evaluate();
    const T& getValue() const { return value; }

private:
    T value{};
};

#define VEYRA_DECLARE_PROPERTY_DEFINITION(T) extern template class PropertyInstanceDefinition<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_PROPERTY_DEFINITION)
#undef VEYRA_DECLARE_PROPERTY_DEFINITION

} // namespace Veyra
