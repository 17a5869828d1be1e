#pragma once

#include "definitions/attributedefinitionbase.h"
#include "definitions/iattributedefinition.h"
#include "values/anyvalue.h"
#include "values/valuetypes.h"

#include <cstdint>
#include <string>

namespace Veyra {

namespace detail {

// Joins the attribute's view of a definition to the definition tree: the tree numbers
// definitions with a signed index, the attribute's interface reads it unsigned.
class AttributeDefinitionFace : public IAttributeDefinition {
public:
    std::uint32_t getIndex() const final { return static_cast<std::uint32_t>(definitionIndex()); }

protected:
    virtual std::int32_t definitionIndex() const = 0;
};

} // namespace detail

// The definition of one attribute of an object class: id, name template and the minimum,
// maximum and default of the attribute of type T that every build creates from it. Owned by
// its parent member, outlives the attributes linked to it; the model's thread only.
template <ModelValueType T>
class AttributeDefinition : public AttributeDefinitionBase, public detail::AttributeDefinitionFace {
public:
    // The type factory's empty definition, filled by init or readFromStream.
    explicit AttributeDefinition(LibContext* context) : AttributeDefinitionBase(context) {}

    using AttributeDefinitionBase::getIndex;

    // Member record, u32 index, u16 id, name, then minimum, maximum and default in T's form.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    // Stores id and name, then minimum, maximum and default, each of which must hold T
    // (AnyValueTypeException at the first that does not; the fields before it stay stored).
    void init(LibContext* context, std::uint16_t id, const std::string& name, const AnyValue& minimum,
              const AnyValue& maximum, const AnyValue& defaultValue) override;
    // A new attribute with the given id and expanded name, the definition's bounds and its
    // default (not clamped), linked to this definition; owned by the caller.
    AttributeBase* createAttribute(std::int32_t id, const std::string& name) override;
    std::uint8_t getValueType() const override { return static_cast<std::uint8_t>(valueTypeCode<T>); }

    AnyValue getMeta(const std::string& key, const AnyValue& defaultValue) const override
    {
        return StructureMember::getMeta(key, defaultValue);
    }
    ValueMap getMetaMap() const override { return StructureMember::getMetaMap(); }

    const T& getMinimum() const { return minimum; }
    const T& getMaximum() const { return maximum; }
    const T& getDefault() const { return defaultValue; }

private:
    std::int32_t definitionIndex() const override { return index; }

    T minimum{};
    T maximum{};
    T defaultValue{};
};

#define VEYRA_DECLARE_ATTRIBUTE_DEFINITION(T) extern template class AttributeDefinition<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_ATTRIBUTE_DEFINITION)
#undef VEYRA_DECLARE_ATTRIBUTE_DEFINITION

} // namespace Veyra
