/*
 * Writes a duration as a sum of hours, minutes, seconds and milliseconds, and reads such a sum
 * back. The base unit decides how a value is split, which part carries the fraction and what a
 * number without a unit means. Reading and acceptance both go through readParts, which adds the
 * parts up in the base unit; when it meets an unknown word, both hand the whole text to the base
 * law.
 */
#include "laws/timelaw.h"

#include "laws/numericlaws.h"
#include "values/valueconversions.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace Veyra {

namespace {

std::string printed(const char* pattern, double value)
{
    char buffer[400]; // "%f" of the largest float is 46 characters; of a double up to 317
    // snprintf returns the length the full text would have had, which can exceed the buffer, so
    // the copy is limited to what was really written.
    const int length = std::snprintf(buffer, sizeof(buffer), pattern, value);
    if (length < 0)
        return std::string();
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(buffer) - 1));
}

// Keeps at most two characters after the decimal point (a cut, not a rounding).
std::string cutAfterPoint(const std::string& text)
{
    // "5.256000" becomes "5.25": the point itself and two characters after it are kept.
    const std::size_t point = text.find('.');
    if (point == std::string::npos)
        return text;
    return text.substr(0, std::min(text.size(), point + 3));
}

std::string wholeText(double value)
{
    return printed("%.0f", value);
}

// A zero character inside the text counts as a separator, because ParseDouble gets a C string that
// ends there and readParts has to move past it.
bool isSeparator(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '\0';
}

} // namespace

TimeControlLaw::TimeControlLaw(std::int32_t baseUnit, bool useStepRanges)
    : ControlLaw<float>(unitsNone, -LawFloatLimit, LawFloatLimit),
      baseUnit(baseUnit)
{
    format.precision = 1;
    if (!useStepRanges)
        return;
    if (baseUnit == Minutes || baseUnit == Seconds) {
        addStepRange(60.0, 60.0);
    } else if (baseUnit == Milliseconds) {
        addStepRange(10.0, 1.0);
        addStepRange(100.0, 10.0);
        addStepRange(1000.0, 100.0);
    }
}

std::string TimeControlLaw::toString(const float& value, const float&, const float&, bool, bool,
                                     const StringFormat&) const
{
    // In seconds, 3725.25 splits into 1 h, then a rest of 125.25 gives 2 m and 5.25 s. Since trunc
    // rounds toward zero, a negative value puts its sign on every part that is not zero: -90 s
    // shows as "-1 m -30 s", which adds up to -90 again when read.
    const double v = toLinear(value);
    double hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    switch (baseUnit) {
    case Minutes:
        hours = std::trunc(v / 60.0);
        minutes = v - hours * 60.0;
        break;
    case Seconds: {
        hours = std::trunc(v / 3600.0);
        const double rest = v - hours * 3600.0;
        minutes = std::trunc(rest / 60.0);
        seconds = rest - minutes * 60.0;
        break;
    }
    case Milliseconds: {
        hours = std::trunc(v / 3600000.0);
        const double rest = v - hours * 3600000.0;
        minutes = std::trunc(rest / 60000.0);
        const double rest2 = rest - minutes * 60000.0;
        seconds = std::trunc(rest2 / 1000.0);
        milliseconds = rest2 - seconds * 1000.0;
        break;
    }
    // An unknown base unit leaves all parts at zero, so the text is "0.00 ms".
    default:
        break;
    }

    std::string text;
    auto add = [&text](const std::string& number, const char* unit) {
        if (!text.empty())
            text += ' ';
        text += number;
        text += unit;
    };
    if (hours != 0)
        add(wholeText(hours), " h");
    // With minutes as the base unit nothing smaller is split off, so the fraction stays here: 62.5
    // shows as "1 h 2.50 m".
    if (minutes != 0)
        add(baseUnit == Minutes ? cutAfterPoint(printed("%f", minutes)) : wholeText(minutes), " m");
    if (seconds != 0) {
        std::string number = wholeText(seconds);
        // Only the base unit seconds can leave a fraction in this part; with milliseconds it was
        // truncated above. "%g" drops trailing zeros, so 5 shows as "5 s", not "5.00 s".
        if (baseUnit == Seconds) {
            number = printed("%g", seconds);
            if (number.find_first_of("eE") != std::string::npos ||
                (number.find('.') == std::string::npos && number.size() > 3)) {
                // Cutting "1e-05" to "1e-" (read back as 1 s) or "1000" to "100" would write a
                // text that reads back as another time: fixed notation, cut the same way.
                number = cutAfterPoint(printed("%f", seconds));
            } else if (number.find('.') != std::string::npos) {
                number = cutAfterPoint(number);
            }
        }
        add(number, " s");
    }
    if (milliseconds != 0)
        add(printed("%.2f", milliseconds), " ms");
    return text.empty() ? "0.00 ms" : text;
}

bool TimeControlLaw::readParts(const std::string& given, double& result) const
{
    std::string text = given;
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // Parts may come in any order, and a unit given twice keeps its last number: "1 m 2 m" is two
    // minutes.
    double hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    std::size_t position = 0;
    // Every round reads on from the position in place (never a copy of the rest), and moves
    // it on by at least one character, so a text is read in one pass however long it is.
    for (;;) {
        double number = 0.0;
        position += ParseDouble(number, text.c_str() + position);

        std::string word;
        // Separators before the word are skipped and the first one after it ends it, so "5 s" and
        // "5s" read alike. A number without a unit can only stand last: in "5 10" the word after 5
        // is "10", which is no unit, and the reading fails.
        while (position < text.size()) {
            const char c = text[position++];
            if (isSeparator(c)) {
                if (word.empty())
                    continue;
                break;
            }
            word += c;
        }

        if (word == "h" || word == "hr" || word == "hrs") {
            hours = number;
        } else if (word == "m" || word == "min" || word == "mins") {
            minutes = number;
        } else if (word == "s" || word == "sec" || word == "secs") {
            seconds = number;
        } else if (word == "ms" || word == "millisec") {
            milliseconds = number;
        } else if (word.empty() && baseUnit == Minutes) {
            minutes = number;
        } else if (word.empty() && baseUnit == Seconds) {
            seconds = number;
        } else if (word.empty() && baseUnit == Milliseconds) {
            milliseconds = number;
        } else {
            return false;
        }
        if (position >= text.size())
            break;
    }

    // The parts are added in the base unit: "1 h 30 s" is 60 + 0.5 = 60.5 with minutes.
    switch (baseUnit) {
    case Minutes:
        result = hours * 60.0 + minutes + seconds / 60.0 + milliseconds / 60000.0;
        break;
    case Seconds:
        result = minutes * 60.0 + hours * 3600.0 + seconds + milliseconds / 1000.0;
        break;
    case Milliseconds:
        result = minutes * 60000.0 + hours * 3600000.0 + seconds * 1000.0 + milliseconds;
        break;
    default:
        result = 0.0;
        break;
    }
    return true;
}

float TimeControlLaw::fromString(const std::string& text) const
{
    double result = 0.0;
    // The base law gets the original text, not the lower-case copy readParts works on.
    if (!readParts(text, result))
        return ControlLaw<float>::fromString(text);
    // Taken as it is, not limited to the law's range.
    return DoubleToValue<float>(result);
}

bool TimeControlLaw::acceptsText(const std::string& text) const
{
    double result = 0.0;
    // readParts does not insist on a digit: a blank text ends in an empty word and passes as a
    // number without a unit. This check has to come first to refuse it.
    if (text.find_first_of("0123456789") == std::string::npos)
        return false;
    if (readParts(text, result))
        return !std::isnan(result);
    return ControlLaw<float>::acceptsText(text);
}

} // namespace Veyra
