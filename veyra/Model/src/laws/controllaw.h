#pragma once

#include "laws/controllawbase.h"
#include "laws/unitsformatter.h"
#include "values/anyvalue.h"
#include "values/stringformat.h"
#include "values/valuetypes.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Veyra {

// An out value of a typed law: the device value it stands for, with its kind and name.
// A plain value held inside its ControlLaw<T>.
template <ModelValueType T>
class OutValue : public OutValueBase {
public:
    OutValue() = default;
    OutValue(std::uint8_t kind, std::string name, T value)
        : OutValueBase(kind, std::move(name)),
          value(std::move(value))
    {}
    OutValue(const OutValue&) = default;
    OutValue& operator=(const OutValue&) = default;
    ~OutValue() override = default;

    T value{};
};

// The float nearest to 3.4e38 (bits 0x7F7FC99E), the range of most float laws.
inline constexpr float LawFloatLimit = 3.4e38f;

// Types whose text is read and written through the linear value, with scale prefixes,
// unit words and out-value names (the 64-bit integers and bool are read as plain text).
template <class T>
inline constexpr bool isLinearTextType = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                                         !std::is_same_v<T, std::int64_t> && !std::is_same_v<T, std::uint64_t>;

// The control law of one value type: value <-> linear number, normalised position and
// display text, clamping and stepping. Shared by every parameter of a class, each of which
// passes its own bounds, step size and out-value flags. Read-only after set-up; the model's
// thread only.
template <ModelValueType T>
class ControlLaw : public ControlLawBase {
public:
    using StepRange = std::pair<double, double>; // (threshold, step size), both linear

    ControlLaw(const UnitsFormatter& units, const T& minValue, const T& maxValue,
               const OutValue<T>& minOut = OutValue<T>(), const OutValue<T>& maxOut = OutValue<T>());
    ~ControlLaw() override = default;

    using ControlLawBase::getMaxOut;
    using ControlLawBase::getMinOut;
    using ControlLawBase::getValueLabels;
    using ControlLawBase::getValues;

    int getType() const override { return valueTypeCode<T>; }
    AnyValue valueFromString(const std::string& text) const override { return AnyValue(fromString(text)); }
    double valueToLinear(const AnyValue& value) const override;
    AnyValue valueFromLinear(double linear) const override { return AnyValue(fromLinear(linear)); }
    void setLinearRange(double atMin, double atMax) override;
    void addValueFromString(const std::string& text) override { values.push_back(AnyValue(fromString(text))); }
    const OutValueBase& getMinOut() const override { return minOut; }
    const OutValueBase& getMaxOut() const override { return maxOut; }
    AnyValue getDefaultStep() const override { return AnyValue(defaultStep); }
    AnyValue getMinValue() const override { return AnyValue(minValue); }
    AnyValue getMaxValue() const override { return AnyValue(maxValue); }
    bool acceptsText(const std::string& text) const override;

    // Limits value to lo..hi, or to an out value where the flag allows it; true when changed.
    virtual bool clamp(const T& lo, const T& hi, bool useMinOut, bool useMaxOut, T& value) const;
    // Snaps value to the step size; this law leaves it alone.
    virtual bool constrain(const T& lo, const T& hi, const T& stepSize, bool useMinOut, bool useMaxOut, T& value,
                           const StringFormat& format) const;
    // Moves value by steps x step size in linear units, limited to the law's own range.
    virtual void step(int steps, const T& stepSize, const T& lo, const T& hi, bool useMinOut, bool useMaxOut,
                      T& value) const;
    virtual std::string toString(const T& value, const T& lo, const T& hi, bool useMinOut, bool useMaxOut,
                                 const StringFormat& format) const;
    virtual std::string valueToString(const AnyValue& value, const T& lo, const T& hi, bool useMinOut, bool useMaxOut,
                                      const StringFormat& format) const;
    virtual double toLinear(const T& value) const;
    virtual double normalise(const T& value, const T& lo, const T& hi) const;
    virtual T fromString(const std::string& text) const;
    virtual T fromLinear(double linear) const;
    virtual T denormalise(double x, const T& lo, const T& hi, const T& fallback) const;

    // Adds a step range and keeps the list sorted by threshold.
    void addStepRange(double threshold, double stepSize);
    const std::vector<StepRange>& getStepRanges() const { return stepRanges; }

    // The typed settings; read by parameters, set only by the constructor.
    T defaultStep{};
    T minValue{};
    T maxValue{};
    OutValue<T> minOut;
    OutValue<T> maxOut;

protected:
    // The caller's bound limited to the law's own range (no out values).
    T withinLaw(const T& bound) const;
    // The position an out value stands at (0 the lower, 1 the upper); false for any other value.
    bool outPosition(const T& value, double& position) const requires std::is_arithmetic_v<T>;
    // Holds x to 0..1 (a NaN to 0); true, with that out value, where x is an end that has one.
    bool outAtPosition(double& x, T& out) const requires std::is_arithmetic_v<T>;
    // The plain reading of the numeric-text types: number, unit word, out-value names.
    bool acceptsNumberText(const std::string& text) const;

    std::vector<StepRange> stepRanges;
};

// Reads the unit word that follows a number: blanks and NULs before it are skipped, the
// next blank or NUL ends it. Shared by the laws that read "<number> <unit>".
std::string unitWordAt(const std::string& text, std::size_t position);
// True when the text is only white space from the position on.
bool onlyBlanksFrom(const std::string& text, std::size_t position);
// Strict reading of a whole text as a 32-bit-or-wider integer with optional blanks around.
bool isIntegerText(const std::string& text);

#define VEYRA_DECLARE_CONTROL_LAW(T) extern template class ControlLaw<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_CONTROL_LAW)
#undef VEYRA_DECLARE_CONTROL_LAW

} // namespace Veyra
