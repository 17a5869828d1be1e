/*
 * Shows a delay in seconds as milliseconds, feet and metres, and reads such texts back into
 * seconds. The two distance views are laws of their own whose scale is the speed of sound, so they
 * take and return the same seconds as the main law. Writing joins the parts with slashes; reading
 * looks at the unit word after the first number and hands the text to the view that knows it, or
 * else to the seconds law.
 */
#include "laws/delaylaw.h"

#include "laws/numericlaws.h"
#include "values/valueconversions.h"

#include <cmath>
#include <cstdio>

namespace Veyra {

DelayControlLaw::FeetDelayControlLaw::FeetDelayControlLaw()
    : ControlLaw<float>(unitsFeet, -LawFloatLimit, LawFloatLimit)
{
    scale = FeetPerSecond;
}

std::string DelayControlLaw::FeetDelayControlLaw::toString(const float& value, const float&, const float&, bool, bool,
                                                           const StringFormat&) const
{
    double distance = toLinear(value);
    std::string sign;
    if (distance < 0) {
        sign = "-";
        distance = -distance;
    }
    // Half an inch added first, so that the inches are rounded to the nearest.
    const double x = distance + 1.0 / 24.0;
    // At 0.01 s the distance is 11.27 ft, x is about 11.312, and the text is 11'3". Adding before
    // the split lets a carry reach the feet: 11.98 ft gives 12'0", never 11'12".
    const double wholeFeet = std::trunc(x);
    const double inches = std::trunc((x - wholeFeet) * 12.0);
    char buffer[128];
    const int length = std::snprintf(buffer, sizeof(buffer), "%.0f'%.0f\"", wholeFeet, inches);
    if (length < 0)
        return std::string();
    // snprintf returns the length it wanted, not the length it stored, hence the cap at 127
    // characters.
    return sign + std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(buffer) - 1));
}

DelayControlLaw::MetresDelayControlLaw::MetresDelayControlLaw()
    : ControlLaw<float>(unitsMetres, -LawFloatLimit, LawFloatLimit)
{
    scale = MetresPerSecond;
}

DelayControlLaw::DelayControlLaw(std::int32_t display)
    : ControlLaw<float>(unitsSeconds, -LawFloatLimit, LawFloatLimit),
      display(display)
{}

std::string DelayControlLaw::toString(const float& value, const float& lo, const float& hi, bool useMinOut,
                                      bool useMaxOut, const StringFormat&) const
{
    // The caller's format plays no part: the parts are given precision 2 with zeros trimmed.
    auto partFormat = [this](const char* word) {
        ControlLawStringFormat partial(2, StringFormat::TrimZeros | ControlLawStringFormat::AppendUnits, Auto, 0);
        partial.setScaleMode(units.scaleOf(word));
        return partial;
    };
    std::string text;
    auto add = [&text](const std::string& part) {
        if (!text.empty())
            text += '/';
        text += part;
    };
    if (display == AllViews || display == MillisecondsView)
        add(ControlLaw<float>::toString(value, lo, hi, useMinOut, useMaxOut, partFormat("ms")));
    if (display == AllViews || display == FeetView)
        add(feet.toString(value, lo, hi, useMinOut, useMaxOut, partFormat("ft")));
    if (display == AllViews || display == MetresView)
        add(metres.ControlLaw<float>::toString(value, lo, hi, useMinOut, useMaxOut, partFormat("m")));
    return text;
}

std::string DelayControlLaw::distanceWord(const std::string& text, bool& hasNumber)
{
    double number = 0.0;
    const std::size_t used = ParseDouble(number, text);
    hasNumber = used > 0;
    if (!hasNumber)
        return std::string();
    // A word is read to at most 19 characters; the rest of a longer one is ignored.
    return unitWordAt(text, used).substr(0, 19);
}

float DelayControlLaw::fromString(const std::string& text) const
{
    bool hasNumber = false;
    const std::string word = distanceWord(text, hasNumber);
    if (unitsFeet.isUnit(word))
        return feet.fromString(text);
    if (unitsMetres.isUnit(word))
        return metres.fromString(text);
    // From "10 ms/11'3"/3.43 m" only "10 ms" is read, as the distances repeat the same delay. With
    // no slash, find gives npos and substr takes the whole text.
    return ControlLaw<float>::fromString(text.substr(0, text.find('/')));
}

// Must branch as fromString does, or a text would be judged by one law and read by another.
bool DelayControlLaw::acceptsText(const std::string& text) const
{
    bool hasNumber = false;
    const std::string word = distanceWord(text, hasNumber);
    if (unitsFeet.isUnit(word))
        return feet.acceptsText(text);
    if (unitsMetres.isUnit(word))
        return metres.acceptsText(text);
    // The milliseconds part of a full delay text; the feet part alone ("11'3\"") is no unit.
    return ControlLaw<float>::acceptsText(text.substr(0, text.find('/')));
}

} // namespace Veyra
