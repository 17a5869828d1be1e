/*
 * Maps a bool to a pair of words and back. The constructor stores the labels and derives a preset
 * value from each, and from then on the first label stands for false and the second for true.
 * Reading and acceptance share one word match that ignores case, and both turn to the base law
 * when neither word fits.
 */
#include "laws/onofflaw.h"

#include <cctype>

namespace Veyra {

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

OnOffControlLaw::OnOffControlLaw(const std::list<std::string>& labels) : ControlLaw<bool>(unitsNone, false, true)
{
    // Each label's preset is read with the labels known so far, so a pair gives false, true.
    for (const std::string& label : labels) {
        // The label has to be added before it is read: once "Closed" and "Open" are both in,
        // matchWord compares with the pair and "Open" gives true.
        addValueLabel(label);
        values.push_back(AnyValue(OnOffControlLaw::fromString(label)));
    }
}

AnyValue OnOffControlLaw::valueFromString(const std::string& text) const
{
    // Exact labels go first; "open" misses "Open" here but is still found by fromString, which
    // ignores case.
    bool first = true;
    for (const std::string& label : valueLabels) {
        if (label == text)
            return AnyValue(!first);
        first = false;
    }
    return AnyValue(fromString(text));
}

std::string OnOffControlLaw::toString(const bool& value, const bool&, const bool&, bool, bool,
                                      const StringFormat&) const
{
    // Without two labels there is no word for true, and std::next could reach the end of the list.
    if (valueLabels.size() < 2)
        return value ? "On" : "Off";
    return value ? *std::next(valueLabels.begin()) : valueLabels.front();
}

bool OnOffControlLaw::matchWord(const std::string& text, bool& result) const
{
    const std::string offWord = valueLabels.size() < 2 ? std::string("off") : valueLabels.front();
    const std::string onWord = valueLabels.size() < 2 ? std::string("on") : *std::next(valueLabels.begin());
    // The false word is tested first, so it wins if both labels are the same.
    if (equalIgnoringCase(text, offWord)) {
        result = false;
        return true;
    }
    if (equalIgnoringCase(text, onWord)) {
        result = true;
        return true;
    }
    return false;
}

bool OnOffControlLaw::fromString(const std::string& text) const
{
    bool result = false;
    if (matchWord(text, result))
        return result;
    return ControlLaw<bool>::fromString(text);
}

bool OnOffControlLaw::acceptsText(const std::string& text) const
{
    bool result = false;
    return matchWord(text, result) || ControlLaw<bool>::acceptsText(text);
}

} // namespace Veyra
