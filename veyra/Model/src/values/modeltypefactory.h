#pragma once

#include "values/stringformat.h"
#include "values/valuetypes.h"

#include <cstdint>

namespace Veyra {

class AnyValueEntryBase;
class AttributeBase;
class AttributeDefinitionBase;
class ParameterDefinitionBase;
class PropertyInstanceDefinitionBase;
class DAParameterBase;
class DAParameterDefinitionBase;
class LibContext;

// The one place where a value type known only by its code becomes typed objects.
// Fifteen immutable static factories, one per type; usable from any thread.
class ModelTypeFactoryBase {
public:
    // The factory of the code; UnknownTypeException ("Unknown type") for anything but 0-14.
    static const ModelTypeFactoryBase& forType(std::uint32_t typeCode);
    static const ModelTypeFactoryBase& forType(ValueType type) { return forType(static_cast<std::uint32_t>(type)); }

    // Each creating operation returns a new heap object owned by the caller.
    virtual AttributeBase* createAttribute() const = 0;
    virtual AnyValueEntryBase* createValueEntry() const = 0;
    virtual AttributeDefinitionBase* createAttributeDefinition(LibContext* context) const = 0;
    virtual ParameterDefinitionBase* createParameterDefinition(LibContext* context) const = 0;
    virtual PropertyInstanceDefinitionBase* createPropertyInstanceDefinition(LibContext* context) const = 0;
    virtual DAParameterBase* createDAParameter() const = 0;
    virtual DAParameterDefinitionBase* createDAParameterDefinition() const = 0;
    virtual const char* getTypeName() const = 0;
    virtual StringFormat getDefaultFormat() const = 0;

protected:
    constexpr ModelTypeFactoryBase() = default;
    ModelTypeFactoryBase(const ModelTypeFactoryBase&) = delete;
    ModelTypeFactoryBase& operator=(const ModelTypeFactoryBase&) = delete;
    constexpr virtual ~ModelTypeFactoryBase() {}
};

// The factory of one value type: its name, its default text format and its creators.
// Only the fifteen constant-initialised instances behind forType exist.
template <ModelValueType T>
class ModelTypeFactory final : public ModelTypeFactoryBase {
public:
    constexpr ModelTypeFactory(const char* typeName, StringFormat defaultFormat)
        : typeName(typeName),
          defaultFormat(defaultFormat)
    {}

    AttributeBase* createAttribute() const override;
    AnyValueEntryBase* createValueEntry() const override;
    AttributeDefinitionBase* createAttributeDefinition(LibContext* context) const override;
    ParameterDefinitionBase* createParameterDefinition(LibContext* context) const override;
    PropertyInstanceDefinitionBase* createPropertyInstanceDefinition(LibContext* context) const override;
    DAParameterBase* createDAParameter() const override;
    DAParameterDefinitionBase* createDAParameterDefinition() const override;
    const char* getTypeName() const override { return typeName; }
    StringFormat getDefaultFormat() const override { return defaultFormat; }

private:
    const char* typeName;
    StringFormat defaultFormat;
};

#define VEYRA_DECLARE_FACTORY(T) extern template class ModelTypeFactory<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_FACTORY)
#undef VEYRA_DECLARE_FACTORY

} // namespace Veyra
