/*
 * Holds the arithmetic of the numeric laws: snapping a value to its step, mapping a value to a
 * position between 0 and 1 and back along a power or a logarithmic curve, and the texts for
 * infinity and frequency. Each normalise has a denormalise that undoes it for values within the
 * bounds. Both ask for the law's out values first, because those have positions of their own, and
 * both pass the bounds through withinLaw before use.
 */
#include "laws/numericlaws.h"

#include "values/valueconversions.h"

#include <cmath>
#include <cstdio>
#include <type_traits>

namespace Veyra {

// Rounds the value to the nearest multiple of the step, halves away from zero, and returns whether
// it changed. The bounds play no part, so the result can lie outside the caller's range.
template <ModelValueType T>
bool NumericalControlLaw<T>::constrain(const T&, const T&, const T& stepSize, bool, bool, T& value,
                                       const StringFormat&) const
{
    if constexpr (std::is_integral_v<T>) {
        // Exact integer arithmetic: a double would lose the low digits of 64-bit values.
        using Wide = __int128;
        const Wide size = static_cast<Wide>(stepSize);
        if (size == 0)
            return false;
        const Wide original = static_cast<Wide>(value);
        const Wide magnitude = size < 0 ? -size : size;
        Wide quotient = original / size;
        const Wide remainder = original % size;
        // The direction comes from the operands, since a quotient of 0 has lost its sign: for -3
        // with step 5 the quotient is 0, the remainder -3, and 6 >= 5 moves the quotient to -1,
        // giving -5.
        if (2 * (remainder < 0 ? -remainder : remainder) >= magnitude)
            quotient += ((original < 0) != (size < 0)) ? -1 : 1;
        Wide snapped = quotient * size;
        const Wide lowest = static_cast<Wide>(std::numeric_limits<T>::min());
        const Wide highest = static_cast<Wide>(std::numeric_limits<T>::max());
        // Rounding can leave the type's range: 127 with step 10 rounds to 130, too large for a
        // signed char, so one step back gives 120.
        if (snapped > highest)
            snapped -= magnitude;
        if (snapped < lowest)
            snapped += magnitude;
        if (snapped > highest)
            snapped = highest;
        if (snapped < lowest)
            snapped = lowest;
        const T result = static_cast<T>(snapped);
        const bool changed = result != value;
        value = result;
        return changed;
    } else {
        const double size = static_cast<double>(stepSize);
        if (size == 0.0)
            return false;
        const double multiple = roundHalfAwayFromZero(static_cast<double>(value) / size);
        const T result = DoubleToValue<T>(size * multiple);
        const bool changed = !(result == value);
        value = result;
        return changed;
    }
}

std::string InfinityControlLaw::toString(const float& value, const float& lo, const float& hi, bool useMinOut,
                                         bool useMaxOut, const StringFormat& format) const
{
    // Only an exact match takes the name, with no unit or format; fromString reads both names back
    // to the same values.
    if (value == Largest)
        return "+Inf";
    if (value == -Largest)
        return "-Inf";
    return NumericalControlLaw<float>::toString(value, lo, hi, useMinOut, useMaxOut, format);
}

float InfinityControlLaw::fromString(const std::string& text) const
{
    if (text == "Inf" || text == "inf" || text == "+Inf" || text == "+inf")
        return Largest;
    if (text == "-Inf" || text == "-inf")
        return -Largest;
    return NumericalControlLaw<float>::fromString(text);
}

// The six spellings must stay those of fromString, or a name accepted here would be read there as
// a number.
bool InfinityControlLaw::acceptsText(const std::string& text) const
{
    return text == "Inf" || text == "inf" || text == "+Inf" || text == "+inf" || text == "-Inf" || text == "-inf" ||
           NumericalControlLaw<float>::acceptsText(text);
}

template <ModelValueType T>
double PowerControlLaw<T>::normalise(const T& value, const T& lo, const T& hi) const
{
    if (double position = 0.0; this->outPosition(value, position))
        return position;
    const double low = this->toLinear(this->withinLaw(lo));
    const double high = this->toLinear(this->withinLaw(hi));
    if (high - low == 0.0) // no span: as the plain law, the bottom
        return 0.0;
    // With linear bounds 0 and 10 and power 2, the value 5 lies at 0.5 squared, 0.25; denormalise
    // takes the root of 0.25 and returns to 5.
    return std::pow((this->toLinear(value) - low) / (high - low), power);
}

template <ModelValueType T>
T PowerControlLaw<T>::denormalise(double x, const T& lo, const T& hi, const T&) const
{
    if (T out{}; this->outAtPosition(x, out))
        return out;
    const double low = this->toLinear(this->withinLaw(lo));
    const double high = this->toLinear(this->withinLaw(hi));
    return this->fromLinear(std::pow(x, 1.0 / power) * (high - low) + low);
}

template <ModelValueType T>
double LogControlLaw<T>::normalise(const T& value, const T& lo, const T& hi) const
{
    if (double position = 0.0; this->outPosition(value, position))
        return position;
    const double low = this->toLinear(this->withinLaw(lo));
    const double high = this->toLinear(this->withinLaw(hi));
    const double linear = this->toLinear(value);
    // No logarithm below or at zero: such positions are the bottom, never NaN.
    if (!(low > 0.0) || !(high > 0.0) || low == high || !(linear > 0.0))
        return 0.0;
    const double a = std::log10(low);
    // Between 20 and 20000, the value 200 is one decade of three up, position 1/3; equal ratios
    // take equal travel.
    return (std::log10(linear) - a) / (std::log10(high) - a);
}

template <ModelValueType T>
T LogControlLaw<T>::denormalise(double x, const T& lo, const T& hi, const T&) const
{
    if (T out{}; this->outAtPosition(x, out))
        return out;
    const T lowBound = this->withinLaw(lo);
    const double low = this->toLinear(lowBound);
    const double high = this->toLinear(this->withinLaw(hi));
    // Bounds without a usable logarithm or span give the lower bound for such a position, matching
    // the 0.0 of normalise. LogFreqControlLaw's own range starts below zero, so the curve needs
    // positive bounds from the caller.
    if (!(low > 0.0) || !(high > 0.0) || low == high)
        return lowBound;
    const double a = std::log10(low);
    return this->fromLinear(std::pow(10.0, (std::log10(high) - a) * x + a));
}

LogFreqControlLaw::LogFreqControlLaw() : LogControlLaw<float>(unitsHertz, -LawFloatLimit, LawFloatLimit, 0.1f)
{
    format.precision = 1;
    for (double preset : {20.0, 20000.0, 1000.0, 5000.0, 100.0, 2000.0, 10000.0, 50.0, 500.0, 200.0})
        values.push_back(AnyValue(fromLinear(preset)));
    addStepRange(10000.0, 100.0);
    addStepRange(100.0, 1.0);
    addStepRange(1000.0, 10.0);
}

// Leaves the value and reports no change, so a frequency is not snapped to the step.
bool LogFreqControlLaw::constrain(const float&, const float&, const float&, bool, bool, float&,
                                  const StringFormat&) const
{
    return false;
}

std::string LogFreqControlLaw::toString(const float& value, const float&, const float&, bool, bool,
                                        const StringFormat&) const
{
    // The branch is chosen before rounding: 12500 gives "12.5 kHz", 1500 "1.50 kHz", 440 "440.00
    // Hz", and 9999.9 still takes two decimals as "10.00 kHz". Negative values end in the Hz
    // branch.
    const double x = toLinear(value);
    char buffer[64];
    int length = 0;
    if (x >= 10000.0)
        length = std::snprintf(buffer, sizeof(buffer), "%0.1f kHz", x / 1000.0);
    else if (x >= 1000.0)
        length = std::snprintf(buffer, sizeof(buffer), "%0.2f kHz", x / 1000.0);
    else
        length = std::snprintf(buffer, sizeof(buffer), "%0.2f Hz", x);
    if (length < 0)
        return std::string();
    // The largest float in kHz still fits: 36 digits; a cut text is never longer than the buffer.
    return std::string(buffer, static_cast<std::size_t>(length) < sizeof(buffer) ? static_cast<std::size_t>(length)
                                                                                 : sizeof(buffer) - 1);
}

// The template members are defined in this source, so a new value type needs a line here, or its
// use elsewhere fails to link.
template class NumericalControlLaw<signed char>;
template class NumericalControlLaw<int>;
template class NumericalControlLaw<unsigned int>;
template class NumericalControlLaw<float>;
template class NumericalControlLaw<double>;
template class NumericalControlLaw<std::int64_t>;
template class PowerControlLaw<float>;
template class LogControlLaw<float>;

} // namespace Veyra
