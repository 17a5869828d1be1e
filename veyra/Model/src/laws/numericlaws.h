#pragma once

#include "laws/controllaw.h"

#include <cstdint>
#include <limits>
#include <string>

namespace Veyra {

// A numeric law that snaps values to multiples of the caller's step size (gains, levels,
// plain numbers). Built and owned by the ControlLawTable; read-only afterwards.
template <ModelValueType T>
class NumericalControlLaw : public ControlLaw<T> {
public:
    NumericalControlLaw(const UnitsFormatter& units, const T& minValue, const T& maxValue, const T& step,
                        const OutValue<T>& minOut = OutValue<T>(), const OutValue<T>& maxOut = OutValue<T>())
        : ControlLaw<T>(units, minValue, maxValue, minOut, maxOut),
          nominalStep(step)
    {}
    ~NumericalControlLaw() override = default;

    // Rounds value / stepSize half away from zero and multiplies back; a zero step changes
    // nothing. A multiple outside T's range moves one step back toward zero.
    bool constrain(const T& lo, const T& hi, const T& stepSize, bool useMinOut, bool useMaxOut, T& value,
                   const StringFormat& format) const override;

    // The step the law was built with; kept for reference, the caller's step size rules.
    const T& getNominalStep() const { return nominalStep; }

private:
    T nominalStep;
};

// A float law whose two extreme values (the largest float and its negative) read and show
// as "+Inf" and "-Inf". Owned by the ControlLawTable.
class InfinityControlLaw : public NumericalControlLaw<float> {
public:
    static constexpr float Largest = std::numeric_limits<float>::max();

    InfinityControlLaw(const UnitsFormatter& units, float minValue, float maxValue, float step)
        : NumericalControlLaw<float>(units, minValue, maxValue, step)
    {}

    std::string toString(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                         const StringFormat& format) const override;
    float fromString(const std::string& text) const override;
    bool acceptsText(const std::string& text) const override;
};

// A fader law: the normalised position follows a power curve, finer at the low end.
// Only PowerControlLaw<float> exists. Owned by the ControlLawTable.
template <ModelValueType T>
class PowerControlLaw : public NumericalControlLaw<T> {
public:
    PowerControlLaw(const UnitsFormatter& units, const T& minValue, const T& maxValue, const T& step, double power,
                    const OutValue<T>& minOut = OutValue<T>(), const OutValue<T>& maxOut = OutValue<T>())
        : NumericalControlLaw<T>(units, minValue, maxValue, step, minOut, maxOut),
          power(power)
    {}
    ~PowerControlLaw() override = default;

    double normalise(const T& value, const T& lo, const T& hi) const override;
    T denormalise(double x, const T& lo, const T& hi, const T& fallback) const override;

    double getPower() const { return power; }

private:
    double power;
};

// A law whose normalised position is logarithmic in the linear value. Bounds at or below
// zero, or equal bounds, have no logarithmic span: such a law normalises to 0 and
// denormalises to its lower bound. Only LogControlLaw<float> exists.
template <ModelValueType T>
class LogControlLaw : public NumericalControlLaw<T> {
public:
    using NumericalControlLaw<T>::NumericalControlLaw;

    double normalise(const T& value, const T& lo, const T& hi) const override;
    T denormalise(double x, const T& lo, const T& hi, const T& fallback) const override;
};

// The frequency law: logarithmic, shown in Hz or kHz with its own precision, with preset
// frequencies and step ranges of 1, 10 and 100 Hz. Owned by the ControlLawTable.
class LogFreqControlLaw : public LogControlLaw<float> {
public:
    LogFreqControlLaw();

    // A frequency is not snapped to the step size.
    bool constrain(const float& lo, const float& hi, const float& stepSize, bool useMinOut, bool useMaxOut,
                   float& value, const StringFormat& format) const override;
    std::string toString(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                         const StringFormat& format) const override;
};

extern template class NumericalControlLaw<signed char>;
extern template class NumericalControlLaw<int>;
extern template class NumericalControlLaw<unsigned int>;
extern template class NumericalControlLaw<float>;
extern template class NumericalControlLaw<double>;
extern template class NumericalControlLaw<std::int64_t>;
extern template class PowerControlLaw<float>;
extern template class LogControlLaw<float>;

} // namespace Veyra
