#pragma once

#include "parameters/attributebase.h"
#include "values/anyvalue.h"
#include "values/modelstream.h"
#include "values/valuetypes.h"

#include <cstdint>
#include <string>

namespace Veyra {

class IAttributeDefinition;

// A named, typed property of a model object: value kept within [minimum, maximum] for the
// numbers and bool, an aux value carried as stored, and meta values that fall back to the
// definition's. Owned by its model object; notifies nobody; one thread at a time.
template <ModelValueType T>
class Attribute : public AttributeBase {
public:
    // The type factory's empty attribute, filled by readFromStream.
    Attribute();
    // Id 0, no name: minimum, maximum and value all v.
    explicit Attribute(const T& v);
    // As a definition makes it: the value is taken as given, not clamped.
    Attribute(std::int32_t id, std::string name, const T& minimum, const T& maximum, const T& value,
              const IAttributeDefinition* definition);

    AttributeBase* clone() const override { return new Attribute<T>(*this); }
    const IAttributeDefinition* getDefinition() const override { return definition; }
    int getType() const override { return valueTypeCode<T>; }
    double getValueDouble() const override;
    std::string getValueText() const override;
    AnyValue getValue() const override { return AnyValue(value); }
    double getMinimumDouble() const override;
    double getMaximumDouble() const override;
    std::string getMinimumText() const override;
    std::string getMaximumText() const override;
    AnyValue getAuxValue() const override { return AnyValue(auxValue); }
    AnyValue getMinimum() const override { return AnyValue(minimum); }
    AnyValue getMaximum() const override { return AnyValue(maximum); }

    void writeToStream(ModelStream& stream) const override;
    // Takes the values as stored: no clamping. Meta values only in streams above version 8.
    void readFromStream(ModelStream& stream) override;
    void writeValue(ModelStream& stream) const override;
    // A value of another type is set through its text; BadAttributeTypeException when it fails.
    void readValue(ModelStream& stream) override;
    // Own entry first, then the definition's, then the default.
    AnyValue getMetaValue(const std::string& key, const AnyValue& defaultValue) const override;
    // The definition's map, completed by own entries whose keys it lacks.
    ValueMap getMetaValues() const override;
    void setMetaValue(const std::string& key, const AnyValue& value) override;
    void setValue(const AnyValue& value) override;
    void setValueDouble(double value) override;
    // A value text selects its index; anything else is parsed as T.
    void setValueText(const std::string& text) override;
    void setMinimumDouble(double value) override;
    void setMinimumText(const std::string& text) override;
    void setMaximumDouble(double value) override;
    void setMaximumText(const std::string& text) override;

    virtual double getAuxValueDouble() const;
    virtual std::string getAuxValueText() const;
    // Numbers and bool: below the minimum gives the minimum, else above the maximum the
    // maximum (so with minimum > maximum everything else lands on the maximum; NaN passes).
    // Block, string and list take the value; null ignores it.
    virtual void setTypedValue(const T& v);

    const T& getTypedValue() const { return value; }
    const T& getTypedMinimum() const { return minimum; }
    const T& getTypedMaximum() const { return maximum; }
    const T& getTypedAuxValue() const { return auxValue; }

private:
    T auxValue{};
    T minimum{};
    T maximum{};
    T value{};
    const IAttributeDefinition* definition = nullptr;
    ValueMap meta;
};

#define VEYRA_DECLARE_ATTRIBUTE(T) extern template class Attribute<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_ATTRIBUTE)
#undef VEYRA_DECLARE_ATTRIBUTE

} // namespace Veyra
