#pragma once

#include "parameters/daparameterbase.h"
#include "values/anyvalue.h"
#include "values/valuetypes.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Veyra {

// A device-abstraction control of one value type: limits, a default and one value per element
// in linear order (X runs fastest). Numbers and bool are clamped; a null control stores only
// its element count. Owned by its device abstraction; the model's thread only.
template <ModelValueType T>
class DAParameter : public DAParameterBase {
public:
    // The type factory's empty control: one element holding the empty value of T.
    DAParameter();
    // Sizes of 0 become 1; every element starts at the default.
    DAParameter(std::uint32_t controlId, std::string name, std::uint32_t flags, std::uint32_t auxValue,
                const T& minimum, const T& maximum, const T& defaultValue, std::uint32_t sizeX, std::uint32_t sizeY,
                std::string sizeXMetaKey, std::string sizeYMetaKey);
    ~DAParameter() override = default;

    void resize(std::uint32_t newSizeX, std::uint32_t newSizeY) override;
    bool setDouble(double value, const DAParameterIndex& index) override;
    double getDouble(const DAParameterIndex& index) const override;
    bool setText(const std::string& text, const DAParameterIndex& index) override;
    std::string getText(const DAParameterIndex& index) const override;
    AnyValue getValue(const DAParameterIndex& index) const override;
    bool setValue(const AnyValue& value, const DAParameterIndex& index) override;
    std::uint8_t getType() const override { return static_cast<std::uint8_t>(valueTypeCode<T>); }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;
    void writeElement(ModelStream& stream, const DAParameterIndex& index) const override;
    void readElement(ModelStream& stream, const DAParameterIndex& index) override;

    // The element write every setter ends in. Changed compares with the stored value (a list
    // element by element); a null control never changes. Marks and listeners as for any set.
    virtual bool setTypedValue(const T& value, const DAParameterIndex& index);
    virtual T getTypedValue(const DAParameterIndex& index) const;

    const T& getMinimum() const { return minimum; }
    const T& getMaximum() const { return maximum; }
    const T& getDefault() const { return defaultValue; }

private:
    static constexpr bool storesValues = !std::is_same_v<T, MNull>;

    T minimum{};
    T maximum{};
    T defaultValue{};
    std::vector<T> values; // one per element; empty for the null type
};

#define VEYRA_DECLARE_DA_PARAMETER(T) extern template class DAParameter<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_DA_PARAMETER)
#undef VEYRA_DECLARE_DA_PARAMETER

} // namespace Veyra
