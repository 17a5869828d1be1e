/*
 * Keeps two kinds of text value in shape. Identifiers are turned into a 32-bit number, compared
 * with the bounds as numbers and written back as plain decimal text, while free texts are only cut
 * or padded. Reading an identifier is lenient and takes what digits it finds, whereas acceptsText
 * is strict and refuses signs, letters and numbers that do not fit.
 */
#include "laws/textlaws.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace Veyra {

namespace {

// What "%u" reads from a text: blanks, an optional sign, digits; 0 when there are none.
// Values past 32 bits saturate instead of being undefined; a minus wraps as "%u" does.
std::uint32_t readUnsigned(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checking after each digit keeps the 64-bit sum from overflowing. The return comes before
        // the sign is applied, so "-99999999999" gives 0xFFFFFFFF too.
        if (value > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    const auto result = static_cast<std::uint32_t>(value);
    // "-1" becomes 4294967295.
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

} // namespace

bool NumericIdControlLaw::constrain(const MString& lo, const MString& hi, const MString&, bool, bool, MString& value,
                                    const StringFormat&) const
{
    const std::uint32_t v = readUnsigned(value);
    std::string text = std::to_string(v);
    // An empty bound sets no limit. A bound that applies is copied as its own text, so with a
    // lower bound of "010" the value "5" becomes "010".
    if (!lo.empty() && v < readUnsigned(lo))
        text = lo;
    if (!hi.empty() && v > readUnsigned(hi))
        text = hi;
    // The comparison is between texts: "007" turns into "7" and counts as a change although the
    // number is the same.
    if (text == value)
        return false;
    value = std::move(text);
    return true;
}

bool NumericIdControlLaw::acceptsText(const std::string& text) const
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    // Ten digits is the length of 4294967295, and leading zeros count towards it. The limit also
    // means the sum below cannot overflow 64 bits.
    if (first == last || last - first > 10)
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return value <= 0xFFFFFFFFull;
}

bool StringControlLaw::constrain(const MString&, const MString&, const MString&, bool, bool, MString& value,
                                 const StringFormat& format) const
{
    // With width 5 and precision 8, "abc" gains two blanks and a text of ten characters is cut to
    // eight. The result is false whether or not the text was altered.
    const std::size_t width = std::min(format.width, MaxPaddedWidth);
    if (value.size() > format.precision)
        value.resize(format.precision);
    else if (value.size() < width)
        value.append(width - value.size(), ' ');
    return false;
}

} // namespace Veyra
