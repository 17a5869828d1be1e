/*
 * Converts device values of one type to and from linear numbers, normalised positions and display
 * text. The hub is the linear value, value * scale + offset: toLinear produces it, fromLinear goes
 * back, and stepping, positions and most numeric text pass through it. For positions and text the
 * caller's bounds are first narrowed by withinLaw, and normalise and denormalise handle out values
 * before they apply the linear formula. Types that are not arithmetic have no steps or positions
 * and use plain text. acceptsText judges input on its own, without calling fromString.
 */
#include "laws/controllaw.h"

#include "values/valueconversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace Veyra {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0';
}

// The low 32 bits of a value truncated toward zero, read as unsigned; never undefined.
std::uint32_t labelIndex(double x)
{
    if (!std::isfinite(x))
        return 0xFFFFFFFFu;
    // Reducing modulo 2^32 keeps the final cast in range. 2.9 gives 2; -1.5 truncates to -1 and
    // wraps to 4294967295, which toString then finds to be past its labels.
    const double whole = std::trunc(x);
    const double wrapped = std::fmod(whole, 4294967296.0);
    const double positive = wrapped < 0 ? wrapped + 4294967296.0 : wrapped;
    return static_cast<std::uint32_t>(positive);
}

// Factor from the linear value to the number shown: 1500 with Kilo shows as 1.5, 0.002 with Milli
// as 2. fromString applies the opposite factors, so both switches must change together.
double scaleFactor(std::int32_t scale)
{
    switch (scale) {
    case Mega:
        return 1.0 / 1000000.0;
    case Kilo:
        return 1.0 / 1000.0;
    case Milli:
        return 1000.0;
    case Micro:
        return 1000000.0;
    default:
        return 1.0;
    }
}

std::string trimmed(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Texts and nulls count as equal whatever they hold, which sends setLinearRange to the identity
// scale.
template <class T>
bool boundsEqual(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, MDString> || std::is_same_v<T, MNull>)
        return true;
    else
        return a == b;
}

} // namespace

std::string unitWordAt(const std::string& text, std::size_t position)
{
    while (position < text.size() && isBlank(text[position]))
        ++position;
    std::size_t end = position;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    return text.substr(position, end - position);
}

bool onlyBlanksFrom(const std::string& text, std::size_t position)
{
    for (; position < text.size(); ++position)
        if (!isBlank(text[position]))
            return false;
    return true;
}

bool isIntegerText(const std::string& text)
{
    std::string body = trimmed(text);
    if (!body.empty() && body[0] == '+')
        body.erase(0, 1);
    if (body.empty())
        return false;
    const char* begin = body.data();
    const char* end = body.data() + body.size();
    // from_chars takes no leading plus, hence the removal above. Negative numbers are parsed as
    // signed 64-bit and the rest as unsigned, so values from -9223372036854775808 to
    // 18446744073709551615 pass. The end check refuses leftovers, as in "12x" or "1.5".
    if (*begin == '-') {
        std::int64_t value = 0;
        const auto result = std::from_chars(begin, end, value);
        return result.ec == std::errc() && result.ptr == end;
    }
    std::uint64_t value = 0;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

template <ModelValueType T>
ControlLaw<T>::ControlLaw(const UnitsFormatter& units, const T& minValue, const T& maxValue, const OutValue<T>& minOut,
                          const OutValue<T>& maxOut)
    : ControlLawBase(units),
      minValue(minValue),
      maxValue(maxValue),
      minOut(minOut),
      maxOut(maxOut)
{
    linearMin = ValueToDouble<T>(minValue) * scale + offset;
    linearMax = ValueToDouble<T>(maxValue) * scale + offset;
}

template <ModelValueType T>
double ControlLaw<T>::valueToLinear(const AnyValue& value) const
{
    if (value.getType() != valueTypeCode<T>)
        return 0.0;
    return toLinear(value.get<T>());
}

template <ModelValueType T>
void ControlLaw<T>::setLinearRange(double atMin, double atMax)
{
    const double span = ValueToDouble<T>(maxValue) - ValueToDouble<T>(minValue);
    // Bounds that differ only as texts have no numeric span; a scale of inf would follow.
    if (boundsEqual(minValue, maxValue) || span == 0.0) {
        scale = 1.0;
        offset = 0.0;
        return;
    }
    // Solves for the line through both ends: bounds 0 and 200 mapped to -60 and 40 give a scale of
    // 100 / 200 = 0.5 and an offset of 40 - 0.5 * 200 = -60.
    scale = (atMax - atMin) / span;
    offset = atMax - scale * ValueToDouble<T>(maxValue);
}

template <ModelValueType T>
T ControlLaw<T>::withinLaw(const T& bound) const
{
    T limited = bound;
    // The qualified name bypasses a derived class's clamp, and both out flags are off, so the
    // result is a plain bound: in a law of 0..10, 15 becomes 10.
    ControlLaw<T>::clamp(minValue, maxValue, false, false, limited);
    return limited;
}

template <ModelValueType T>
bool ControlLaw<T>::outPosition(const T& value, double& position) const requires std::is_arithmetic_v<T>
{
    if (minOut.inUse() && value == minOut.value) {
        position = 0.0;
        return true;
    }
    if (maxOut.inUse() && value == maxOut.value) {
        position = 1.0;
        return true;
    }
    return false;
}

// x is changed for the caller even when false is returned; denormalise relies on this to
// interpolate with a position already held to its range.
template <ModelValueType T>
bool ControlLaw<T>::outAtPosition(double& x, T& out) const requires std::is_arithmetic_v<T>
{
    if (!(x >= 0.0)) // also a NaN position
        x = 0.0;
    if (x > 1.0)
        x = 1.0;
    if (x == 0.0 && minOut.inUse()) {
        out = minOut.value;
        return true;
    }
    if (x == 1.0 && maxOut.inUse()) {
        out = maxOut.value;
        return true;
    }
    return false;
}

// A value equal to a bound is replaced too: with lo 0 and an out value of -1 allowed, 0 becomes
// -1. If both tests hold, the upper one decides. The bounds are used as passed, not narrowed to
// the law.
template <ModelValueType T>
bool ControlLaw<T>::clamp(const T& lo, const T& hi, bool useMinOut, bool useMaxOut, T& value) const
{
    if constexpr (!std::is_arithmetic_v<T>) {
        (void)lo, (void)hi, (void)useMinOut, (void)useMaxOut, (void)value;
        return false;
    } else {
        const T original = value;
        T result = value;
        if (lo >= original)
            result = (useMinOut && minOut.inUse()) ? minOut.value : lo;
        if (original >= hi)
            result = (useMaxOut && maxOut.inUse()) ? maxOut.value : hi;
        value = result;
        return !(result == original);
    }
}

template <ModelValueType T>
bool ControlLaw<T>::constrain(const T&, const T&, const T&, bool, bool, T&, const StringFormat&) const
{
    return false;
}

template <ModelValueType T>
void ControlLaw<T>::step(int steps, const T& stepSize, const T& lo, const T&, bool, bool, T& value) const
{
    if constexpr (!std::is_arithmetic_v<T>) {
        // A text, block or list has no linear value to move; leave it as it is.
        (void)steps, (void)stepSize, (void)lo, (void)value;
    } else {
        const double base = toLinear(value);
        double size = toLinear(stepSize);
        if (std::fabs(size) < std::fabs(toLinear(lo) * 0x1p-52))
            size = 1.0;
        // The list is ascending, so the last matching threshold sets the size. Exactly on a
        // threshold, a step up uses the range that starts there and a step down the one below:
        // with (0, 1) and (10, 5), 10 moves to 15 or to 9.
        for (const auto& [threshold, rangeStep] : stepRanges) {
            if ((steps >= 0 && base >= threshold) || (steps < 0 && base > threshold))
                size = rangeStep;
        }
        value = fromLinear(static_cast<double>(steps) * size + base);
    }
}

template <ModelValueType T>
std::string ControlLaw<T>::toString(const T& value, const T& lo, const T& hi, bool useMinOut, bool useMaxOut,
                                    const StringFormat& format) const
{
    // UseLawFormat in the caller's flags swaps in the law's own format, and the unit flags further
    // down are then read from that one.
    const StringFormat& used =
        (format.flags & ControlLawStringFormat::UseLawFormat) ? static_cast<const StringFormat&>(this->format) : format;

    if constexpr (!std::is_arithmetic_v<T> || std::is_same_v<T, bool>) {
        (void)lo, (void)hi, (void)useMinOut, (void)useMaxOut;
        return ValueToText<T>(value, used);
    } else {
        const double x = toLinear(value);

        if (labelsInUse) {
            // Labels take precedence over out-value names. The 64-bit integers index by raw value,
            // the other numbers by linear value; an index past the list falls through to number
            // text.
            const std::uint32_t index = labelIndex(isLinearTextType<T> ? x : ValueToDouble<T>(value));
            if (index < valueLabels.size())
                return *std::next(valueLabels.begin(), static_cast<std::ptrdiff_t>(index));
        }

        const auto* lawFormat = dynamic_cast<const ControlLawStringFormat*>(&used);
        std::int32_t chosen = Base;
        double shown = x;
        if constexpr (isLinearTextType<T>) {
            const std::int32_t mode = lawFormat ? lawFormat->scaleMode : std::int32_t(Auto);
            if (mode != Auto && units.hasScaleName(mode)) {
                chosen = mode;
            } else {
                const double magnitude = std::fabs(x);
                // A prefix needs a known scale name: 2500000 becomes 2.5 with Mega, or 2500 with
                // Kilo when Mega has no name. Zero matches neither branch and keeps the base unit.
                if (magnitude >= 1000.0) {
                    if (magnitude >= 1000000.0 && units.hasScaleName(Mega))
                        chosen = Mega;
                    else if (units.hasScaleName(Kilo))
                        chosen = Kilo;
                } else if (magnitude > 0.0 && magnitude < 1.0) {
                    if (magnitude < 0.001 && units.hasScaleName(Micro))
                        chosen = Micro;
                    else if (units.hasScaleName(Milli))
                        chosen = Milli;
                }
            }
            shown = x * scaleFactor(chosen);
        }

        // Narrowing lets a value at the law's own limit show the out name even when the caller's
        // bound lies beyond that limit.
        const T low = withinLaw(lo);
        const T high = withinLaw(hi);
        if (useMinOut && minOut.inUse() && low >= value)
            return minOut.name;
        if (useMaxOut && maxOut.inUse() && value >= high)
            return maxOut.name;

        std::string text;
        if constexpr (isLinearTextType<T>)
            text = formatFloating(shown, used, 79);
        else
            text = ValueToText<T>(value, used);
        if (used.flags & ControlLawStringFormat::AppendUnits) {
            if ((used.flags & ControlLawStringFormat::UseUnitText) && lawFormat)
                text += lawFormat->unitText;
            else
                text += units.unitSuffix(chosen);
        }
        return text;
    }
}

template <ModelValueType T>
std::string ControlLaw<T>::valueToString(const AnyValue& value, const T& lo, const T& hi, bool useMinOut,
                                         bool useMaxOut, const StringFormat& format) const
{
    if (value.getType() != valueTypeCode<T>)
        return value.toString(StringFormat(6, StringFormat::TrimZeros, 0));
    return toString(value.get<T>(), lo, hi, useMinOut, useMaxOut, format);
}

template <ModelValueType T>
double ControlLaw<T>::toLinear(const T& value) const
{
    return ValueToDouble<T>(value) * scale + offset;
}

template <ModelValueType T>
double ControlLaw<T>::normalise(const T& value, const T& lo, const T& hi) const
{
    if constexpr (!std::is_arithmetic_v<T>) {
        (void)value, (void)lo, (void)hi;
        return 0.0;
    } else {
        // Out values are matched before the formula because they may lie outside the bounds. Other
        // values are not limited, so on a rising law one above hi gives more than 1.
        if (double position = 0.0; outPosition(value, position))
            return position;
        const double a = toLinear(value);
        const double b = toLinear(withinLaw(lo));
        const double c = toLinear(withinLaw(hi));
        if (c - b == 0.0)
            return 0.0;
        return (a - b) / (c - b);
    }
}

template <ModelValueType T>
T ControlLaw<T>::fromString(const std::string& text) const
{
    if constexpr (!isLinearTextType<T>) {
        return TextToValue<T>(text);
    } else {
        double x = 0.0;
        const std::size_t used = ParseDouble(x, text);
        // A recognised prefix returns at once, so 1.5 with a Kilo unit is converted from 1500 and
        // the out names are not looked at.
        switch (units.scaleOf(unitWordAt(text, used))) {
        case Mega:
            return fromLinear(x * 1000000.0);
        case Kilo:
            return fromLinear(x * 1000.0);
        case Milli:
            return fromLinear(x / 1000.0);
        case Micro:
            return fromLinear(x / 1000000.0);
        default:
            break;
        }
        // The name may stand anywhere in the text here, whereas acceptsNumberText wants the whole
        // trimmed text to equal it.
        if (minOut.inUse() && text.find(minOut.name) != std::string::npos)
            return minOut.value;
        if (maxOut.inUse() && text.find(maxOut.name) != std::string::npos)
            return maxOut.value;
        return fromLinear(x);
    }
}

template <ModelValueType T>
T ControlLaw<T>::fromLinear(double linear) const
{
    // Beyond the linear range the stored bound is returned as it is, which avoids rounding from
    // the inverse formula and a result that might not fit T.
    if (linearMin > linear)
        return minValue;
    if (linear > linearMax)
        return maxValue;
    return DoubleToValue<T>((linear - offset) / scale);
}

template <ModelValueType T>
T ControlLaw<T>::denormalise(double x, const T& lo, const T& hi, const T& fallback) const
{
    if constexpr (!std::is_arithmetic_v<T>) {
        (void)x, (void)lo, (void)hi;
        return fallback;
    } else {
        (void)fallback;
        if (T out{}; outAtPosition(x, out))
            return out;
        const double b = toLinear(withinLaw(lo));
        const double c = toLinear(withinLaw(hi));
        // Interpolates between the ends: bounds at -60 and 12 with x 0.5 give 72 * 0.5 - 60 = -24.
        return fromLinear((c - b) * x + b);
    }
}

template <ModelValueType T>
void ControlLaw<T>::addStepRange(double threshold, double stepSize)
{
    stepRanges.emplace_back(threshold, stepSize);
    // The stable sort keeps equal thresholds in the order they were added; as step takes the last
    // match, the later addition wins.
    std::stable_sort(stepRanges.begin(), stepRanges.end(),
                     [](const StepRange& a, const StepRange& b) { return a.first < b.first; });
}

template <ModelValueType T>
bool ControlLaw<T>::acceptsNumberText(const std::string& text) const
{
    const std::string body = trimmed(text);
    if (body.empty())
        return false;
    if ((minOut.inUse() && !minOut.name.empty() && body == minOut.name) ||
        (maxOut.inUse() && !maxOut.name.empty() && body == maxOut.name))
        return true;
    double x = 0.0;
    const std::size_t used = ParseDouble(x, body);
    if (used == 0 || std::isnan(x))
        return false;
    std::size_t position = used;
    // unitWordAt skips blanks but does not report how many, so position is moved to the word first
    // and the last check can start right at its end. In "3 dB x" the trailing x is refused.
    while (position < body.size() && isBlank(body[position]))
        ++position;
    const std::string word = unitWordAt(body, position);
    if (!word.empty() && !units.isUnit(word))
        return false;
    return onlyBlanksFrom(body, position + word.size());
}

template <ModelValueType T>
bool ControlLaw<T>::acceptsText(const std::string& text) const
{
    if constexpr (isLinearTextType<T>) {
        return acceptsNumberText(text);
    } else if constexpr (std::is_same_v<T, bool>) {
        const std::string body = trimmed(text);
        return body == "true" || body == "True" || body == "TRUE" || body == "false" || body == "False" ||
               body == "FALSE" || isIntegerText(body);
    } else if constexpr (std::is_integral_v<T>) {
        // Reached by the 64-bit integers; narrower ones took the first branch and may carry units.
        return isIntegerText(text);
    } else if constexpr (std::is_same_v<T, MBlock>) {
        return text.empty() || !bytesFromBase64(text).empty();
    } else {
        (void)text;
        return true;
    }
}

// The template members are defined in this source file, so each value type needs its instance here
// to match the header's extern declarations; a type without one would fail to link.
#define VEYRA_DEFINE_CONTROL_LAW(T) template class ControlLaw<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DEFINE_CONTROL_LAW)
#undef VEYRA_DEFINE_CONTROL_LAW

} // namespace Veyra
