/*
 * Converts text and doubles into the model's value types and back. Each conversion template picks
 * its branch at compile time from the value type, so the order of the branches matters where one
 * test covers another. Text bound for integers goes through one of two scanners: one saturates at
 * the int32 range, the other reports overflow and missing digits to its caller. Doubles bound for
 * integers are rounded first and then pass a range check, because casting an out-of-range double
 * is undefined in C++. The template bodies live here, so the macro at the end has to instantiate
 * them for each value type.
 */
#include "values/valueconversions.h"

#include "values/base64.h"
#include "values/modeltypefactory.h"
#include "values/veyraexception.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace Veyra {

namespace {

// Numbers are always read and written with '.' whatever the process locale says.
locale_t cLocale()
{
    // Built on first use, which C++ makes thread-safe for a local static, and shared by all later
    // calls, so callers must not free it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isSpace(char c)
{
    // Comparing directly keeps the process locale out of it and avoids handing a negative char to
    // isspace, which is undefined.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the digits of a number start: past leading white space and an optional sign.
std::size_t afterSign(const std::string& text, bool& negative)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // May equal text.size(), as for "" or "-", so callers test the bound before reading. One sign
    // is taken: for "--5" the index stops at the second '-', where callers find no digit.
    return i;
}

// The leading decimal integer as atol reads it, held to the int32 range.
std::int32_t leadingInt32(const std::string& text)
{
    bool negative = false;
    std::size_t i = afterSign(text, negative);
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once past 2147483648 the magnitude stops growing, since the result is saturated anyway.
        // The largest value it can reach is 21474836489, far inside int64, so digit strings of any
        // length cannot overflow it.
        if (magnitude <= 2147483648LL)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    // The negative side reaches one further than the positive: "-2147483648" is exact, while
    // "2147483648" becomes 2147483647. Text without digits leaves magnitude at 0 and yields 0.
    if (negative)
        return magnitude >= 2147483648LL ? std::numeric_limits<std::int32_t>::min()
                                         : static_cast<std::int32_t>(-magnitude);
    return magnitude > 2147483647LL ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
}

// NoNumber and Overflow stay apart because the unsigned int branch of TextToValue answers them
// differently: 0 for one, the maximum for the other.
enum class Extraction { Ok, NoNumber, Overflow };

// A formatted extraction of an integer from a text stream: white space skipped, optional
// sign, at least one digit. An unsigned target takes a negative number modulo its width.
template <class I>
Extraction extractInteger(const std::string& text, I& out)
{
    bool negative = false;
    std::size_t i = afterSign(text, negative);
    using U = std::make_unsigned_t<I>;
    // The largest magnitude allowed. A negative signed number gets one more than the maximum, so
    // that the minimum itself can be read.
    const U limit = std::is_signed_v<I>
                        ? static_cast<U>(static_cast<U>(std::numeric_limits<I>::max()) + (negative ? 1u : 0u))
                        : std::numeric_limits<U>::max();
    U magnitude = 0;
    bool any = false;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        const U digit = static_cast<U>(text[i] - '0');
        // Tests magnitude * 10 + digit <= limit without computing it, as the product could wrap.
        // For 32 bits unsigned, after 429496729 a digit 5 passes (4294967290 / 10 = 429496729) and
        // gives 4294967295; a digit 6 makes the quotient 429496728 and overflows. The flag stays
        // set whatever digits follow.
        if (magnitude > static_cast<U>((limit - digit) / 10))
            overflow = true;
        else
            magnitude = static_cast<U>(magnitude * 10 + digit);
    }
    if (!any)
        return Extraction::NoNumber;
    if (overflow)
        return Extraction::Overflow;
    // Negation is done in the unsigned type, where it wraps: "-1" into unsigned int gives
    // 4294967295, and the int64 minimum needs no signed negation that would overflow. The failing
    // returns above leave out untouched.
    out = static_cast<I>(negative ? static_cast<U>(U{0} - magnitude) : magnitude);
    return Extraction::Ok;
}

bool onlyCharacters(const std::string& text, const char* allowed)
{
    // Empty text counts as a failure, which also lets callers read text[0] after a true result.
    if (text.empty())
        return false;
    return text.find_first_not_of(allowed) == std::string::npos;
}

std::int32_t toInt32(double r)
{
    // Written as a negated range test so that NaN, which fails both comparisons, takes this path
    // too.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::int64_t toInt64(double r)
{
    // The upper bound is strict: the int64 maximum has no exact double, and the nearest one, 2 to
    // the 63rd, is already out of range.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::uint64_t toUInt64(double r)
{
    constexpr double TwoTo63 = 9223372036854775808.0;
    constexpr double TwoTo64 = 18446744073709551616.0;
    // NaN and values too large for 64 bits share one result, the top bit alone, which has the same
    // bits as the minimum toInt64 returns.
    if (std::isnan(r) || r >= TwoTo64)
        return 9223372036854775808ULL;
    if (r >= TwoTo63)
        return static_cast<std::uint64_t>(r - TwoTo63) + 9223372036854775808ULL;
    if (r >= 0)
        return static_cast<std::uint64_t>(r);
    // Negative numbers keep their two's complement bits: -1.0 becomes 18446744073709551615. Below
    // the int64 range this again gives the top bit alone.
    return static_cast<std::uint64_t>(toInt64(r));
}

// Narrowing that never leaves the float range undefined: too large becomes infinity,
// except values within half an ulp above the largest float, which round down to it.
float narrowToFloat(double x)
{
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    constexpr double edge = 3.4028235677973366e38; // largest + half its last ulp
    // NaN and the infinities skip this block, as a plain cast carries them over unchanged.
    if (std::isfinite(x) && std::fabs(x) > largest) {
        const float magnitude =
            std::fabs(x) < edge ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
        return x < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(x);
}

template <class I>
std::string integerText(I value)
{
    // Enough for the longest 64-bit texts, 20 characters with or without a sign. to_chars writes
    // no terminating NUL, so the string is built from the end pointer.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

void trimZeros(std::string& text)
{
    const std::size_t point = text.find('.');
    if (point == std::string::npos)
        return;
    std::size_t last = text.size();
    // Stops just after the point, so zeros of the integer part are never touched: "1.500" becomes
    // "1.5", "100.000" becomes "100", and "100" has returned already.
    while (last > point + 1 && text[last - 1] == '0')
        --last;
    if (last == point + 1)
        text.erase(point); // nothing significant after the point: drop the point too
    else
        text.erase(last);
}

} // namespace

double roundHalfAwayFromZero(double x)
{
    // 2.5 gives 3 and -2.5 gives -3. Zero takes the ceil side and comes out as -0.0, which
    // converts to integer 0; NaN stays NaN.
    return x > 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}

std::string formatFloating(double value, const StringFormat& format, std::size_t limit)
{
    // Digits past the exact expansion of a double are all zeros, so a precision above this
    // prints the same leading characters; capping it keeps printf from building huge texts.
    constexpr std::uint32_t MaxPrecision = 1100;
    const int precision = static_cast<int>(std::min(format.precision, MaxPrecision));
    char buffer[1200];

    auto printed = [&](const char* pattern) {
        const int n = std::snprintf(buffer, sizeof(buffer), pattern, precision, value);
        // snprintf returns the length the full text would have, which can exceed the buffer, so it
        // is held to what was really written. A negative return means failure and gives empty
        // text.
        std::string text(buffer, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof(buffer) - 1));
        if (text.size() > limit)
            text.resize(limit);
        return text;
    };

    // Hexadecimal wins when both flags are set. Neither form is trimmed, even with TrimZeros.
    if (format.flags & StringFormat::Hexadecimal)
        return printed("%.*a");
    if (format.flags & StringFormat::Exponent)
        return printed("%.*e");
    // The fixed text needs at least "0." and the precision digits; past the limit use exponent form.
    if (static_cast<std::uint64_t>(format.precision) + 2 > limit)
        return printed("%.*e");
    const int n = std::snprintf(buffer, sizeof(buffer), "%.*f", precision, value);
    // The precision test above cannot see the integer digits. A float of 1e38 with precision 6
    // needs 39 + 1 + 6 = 46 characters, more than 39, and so switches to exponent form.
    if (n < 0 || static_cast<std::size_t>(n) > limit)
        return printed("%.*e");
    std::string text(buffer, static_cast<std::size_t>(n));
    if (format.flags & StringFormat::TrimZeros)
        trimZeros(text);
    return text;
}

template <ModelValueType T>
void TextToValue(T& target, const std::string& text)
{
    if constexpr (std::is_same_v<T, bool>) {
        // Only these spellings match, without surrounding spaces. Other text is read as a number:
        // "5" is true, while "0", "-1" and "yes" are false.
        if (text == "true" || text == "True" || text == "TRUE")
            target = true;
        else if (text == "false" || text == "False" || text == "FALSE")
            target = false;
        else
            target = leadingInt32(text) > 0;
    } else if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> ||
                         std::is_same_v<T, short> || std::is_same_v<T, unsigned short> || std::is_same_v<T, int>) {
        // Saturates to int32 first and then keeps the low bits of the target: "300" into unsigned
        // char gives 44, and "70000" into short gives 4464.
        target = static_cast<T>(leadingInt32(text));
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        unsigned int value = 0;
        switch (extractInteger(text, value)) {
        case Extraction::Ok:
            target = value;
            break;
        case Extraction::NoNumber:
            target = 0;
            break;
        case Extraction::Overflow:
            target = std::numeric_limits<unsigned int>::max();
            break;
        }
    } else if constexpr (std::is_same_v<T, float>) {
        // Parsed directly as float rather than through double, which would round twice. Text
        // without a number gives 0, a too large one infinity.
        target = strtof_l(text.c_str(), nullptr, cLocale());
    } else if constexpr (std::is_same_v<T, double>) {
        target = strtod_l(text.c_str(), nullptr, cLocale());
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        std::int64_t value = 0;
        // Both failures end up here, and the characters tell them apart. "99999999999999999999" is
        // all digits and saturates; "abc", or the same digits followed by a unit, gives 0.
        if (extractInteger(text, value) == Extraction::Ok)
            target = value;
        else if (onlyCharacters(text, "-0123456789"))
            target =
                text[0] == '-' ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        else
            target = 0;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        std::uint64_t value = 0;
        // Here '-' is not among the allowed characters, so a negative number too long for 64 bits
        // gives 0 instead of the maximum. A shorter one such as "-1" is extracted and wraps.
        if (extractInteger(text, value) == Extraction::Ok)
            target = value;
        else if (onlyCharacters(text, "0123456789"))
            target = std::numeric_limits<std::uint64_t>::max();
        else
            target = 0;
    } else if constexpr (std::is_same_v<T, MBlock>) {
        target = MBlock(bytesFromBase64(text));
    } else if constexpr (std::is_same_v<T, MString>) {
        target = text;
    } else if constexpr (std::is_same_v<T, MDString>) {
        target.clear();
        std::size_t start = 0;
        // Empty pieces are dropped: "a||b|" gives "a" and "b", and empty text an empty list. Each
        // round moves start past the separator, so the loop ends once start exceeds the size.
        while (start <= text.size()) {
            std::size_t end = text.find('|', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                target.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    } else {
        static_assert(std::is_same_v<T, MNull>);
        (void)target;
        (void)text;
    }
}

template <ModelValueType T>
void DoubleToValue(double number, T& target)
{
    if constexpr (std::is_same_v<T, bool>) {
        // Exactly 0.5 is false, and so are NaN and all negative numbers.
        target = number > 0.5;
    } else if constexpr (std::is_same_v<T, float>) {
        target = narrowToFloat(number);
    } else if constexpr (std::is_same_v<T, double>) {
        target = number;
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        // Goes through int64 and keeps the low 32 bits: -1.0 becomes 4294967295 and 4294967296.0
        // becomes 0.
        target = static_cast<unsigned int>(static_cast<std::uint64_t>(toInt64(roundHalfAwayFromZero(number))));
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        target = toInt64(roundHalfAwayFromZero(number));
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        target = toUInt64(roundHalfAwayFromZero(number));
    } else if constexpr (std::is_integral_v<T>) {
        // Must stay after bool and the wider integers, which is_integral would match as well.
        // 300.0 into unsigned char gives 44; a number outside int32 becomes the int32 minimum
        // before the cut, so a short gets 0.
        target = static_cast<T>(toInt32(roundHalfAwayFromZero(number)));
    } else {
        target = T{};
    }
}

template <ModelValueType T>
std::string ValueToText(const T& value, const StringFormat& format)
{
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, float>) {
        return formatFloating(static_cast<double>(value), format, 39);
    } else if constexpr (std::is_same_v<T, double>) {
        return formatFloating(value, format, 79);
    } else if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, short>) {
        return integerText(static_cast<int>(value));
    } else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
        return integerText(static_cast<unsigned int>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return integerText(value);
    } else if constexpr (std::is_same_v<T, MBlock>) {
        return base64FromBytes(value);
    } else if constexpr (std::is_same_v<T, MString>) {
        return value;
    } else if constexpr (std::is_same_v<T, MDString>) {
        std::string text;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Items are not escaped, so reading the text back can differ: the items "a", "" and
            // "b" give "a||b", which TextToValue splits into two items.
            if (i > 0)
                text += '|';
            text += value[i];
        }
        return text;
    } else {
        static_assert(std::is_same_v<T, MNull>);
        return "null";
    }
}

// Integers beyond 53 significant bits are rounded to a nearby double: 9007199254740993 comes back
// as 9007199254740992.
template <ModelValueType T>
double ValueToDouble(const T& value)
{
    if constexpr (std::is_same_v<T, bool>)
        return value ? 1.0 : 0.0;
    else if constexpr (std::is_arithmetic_v<T>)
        return static_cast<double>(value);
    else
        return 0.0;
}

std::size_t ParseDouble(double& target, const std::string& text)
{
    // The c_str() argument selects the pointer overload below, so reading stops at the first NUL
    // even if the string is longer.
    return ParseDouble(target, text.c_str());
}

std::size_t ParseDouble(double& target, const char* begin)
{
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale());
    // strtod leaves end at begin when it finds no number, even after leading white space.
    // Otherwise "  3.5kg" stores 3.5 and returns 5, which a caller can add to its position to go
    // on reading.
    if (end == begin) {
        target = 0.0;
        return 0;
    }
    target = value;
    return static_cast<std::size_t>(end - begin);
}

std::string ValueTypeName(int typeCode)
{
    try {
        // A negative code turns into a large unsigned one here, -1 into 4294967295. Only the
        // unknown-type error is turned into a name; other exceptions pass through.
        return ModelTypeFactoryBase::forType(static_cast<std::uint32_t>(typeCode)).getTypeName();
    } catch (const UnknownTypeException&) {
        return "UNKNOWN";
    }
}

std::string ValueTypeName(ValueType type)
{
    return ValueTypeName(typeCode(type));
}

std::vector<unsigned char> bytesFromBase64(const std::string& text)
{
    if (text.size() < 4)
        return {};
    std::vector<unsigned char> bytes(3 * (text.size() / 4));
    std::size_t length = text.size();
    // length goes in as the number of characters and is then used as the number of bytes, so the
    // buffer is cut to it only after a successful decode.
    if (base64Decode(bytes.data(), text.data(), length) == 0)
        return {}; // never keep bytes that were not decoded
    bytes.resize(length);
    return bytes;
}

std::string base64FromBytes(const std::vector<unsigned char>& bytes)
{
    // The buffer is sized first, because the encoder writes through a raw pointer. length then
    // changes from byte count to text length, and the resize drops what was not used.
    std::string text(base64EncodedSize(bytes.size(), 0), '\0');
    std::size_t length = bytes.size();
    base64Encode(text.data(), bytes.data(), length, 0);
    text.resize(length);
    return text;
}

#define VEYRA_INSTANTIATE_CONVERSIONS(T)                                                                               \
    template void TextToValue<T>(T&, const std::string&);                                                              \
    template void DoubleToValue<T>(double, T&);                                                                        \
    template std::string ValueToText<T>(const T&, const StringFormat&);                                                \
    template double ValueToDouble<T>(const T&);
// Other source files see only the declarations and link against these instantiations. A new value
// type has to join the list macro, or its conversions fail to link.
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_CONVERSIONS)
#undef VEYRA_INSTANTIATE_CONVERSIONS

} // namespace Veyra
