/*
 * Implements script arithmetic and the conversions between numbers and text over a tagged value.
 * The kind decides which union member is meaningful, so the operations sort out NaN, infinities
 * and negative zero before they compute with the payload. Computed doubles pass through
 * fromDouble, which chooses the kind afresh: 2.5 + 0.5 comes back as the Int 3. Text enters
 * through parse, which hands prefixed digits to parseInteger and the rest to strtod, and leaves
 * through toString. Arithmetic returns new values, while parseInteger overwrites its own object.
 */
#include "runtime/scriptnumber.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

bool isBlank(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

const char* skipBlanks(const char* p)
{
    // The terminating zero is not a blank, so the scan cannot run past the string.
    while (isBlank(*p))
        ++p;
    return p;
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Larger than any radix up to 36, so a caller's single test against the radix also stops at
    // signs, blanks and the terminating zero.
    return 99;
}

} // namespace

CScriptNumber CScriptNumber::fromDouble(double value)
{
    CScriptNumber n;
    // -0.0 compares equal to 0.0, so only the sign bit tells them apart. Without this branch the
    // whole-number test below would turn it into the Int 0.
    if (value == 0.0 && std::signbit(value)) {
        n.kind = NegativeZero;
        n.intValue = 0;
    } else if (std::isinf(value)) {
        n.kind = Infinity;
        n.infinitySign = value < 0 ? -1 : 1;
    } else if (std::isnan(value)) {
        n.kind = NaN;
        n.intValue = 0;
    } else {
        double integral;
        // The range is tested before the cast because converting a double outside int32 is
        // undefined. 3.0 becomes the Int 3, while 2147483648.0 stays a Double.
        if (std::modf(value, &integral) == 0.0 && integral >= -2147483648.0 && integral <= 2147483647.0) {
            n.kind = Int;
            n.intValue = static_cast<int32_t>(integral);
        } else {
            n.kind = Double;
            n.doubleValue = value;
        }
    }
    return n;
}

CScriptNumber CScriptNumber::makeNaN()
{
    CScriptNumber n;
    n.kind = NaN;
    return n;
}

CScriptNumber CScriptNumber::makeInfinity(int sign)
{
    CScriptNumber n;
    n.kind = Infinity;
    n.infinitySign = sign < 0 ? -1 : 1;
    return n;
}

CScriptNumber CScriptNumber::makeNegativeZero()
{
    CScriptNumber n;
    n.kind = NegativeZero;
    return n;
}

// Index of the highest set bit of the magnitude: 5 gives 2, and both 0 and 1 give 0. multiply uses
// it to bound a product.
int CScriptNumber::highestBit(int32_t value)
{
    // Negating as unsigned is defined for INT32_MIN too and yields 2147483648, where -value would
    // overflow.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    int bit = 0;
    while (magnitude > 1) {
        magnitude >>= 1;
        ++bit;
    }
    return bit;
}

// Skips blanks and a sign, then an optional prefix, and takes digits until one does not fit the
// radix. With radix 0, "0x1F" is 31, "017" is 15 and "09" is decimal 9; radix 16 accepts the 0x
// prefix but has no octal detection. On failure end stays at the start of the text.
int CScriptNumber::parseInteger(const char* text, int radix, const char** end)
{
    *this = CScriptNumber(0);
    if (end)
        *end = text;
    bool detectPrefix = false;
    if (radix == 0) {
        radix = 10;
        detectPrefix = true;
    } else if (radix == 16) {
        detectPrefix = true;
    } else if (radix < 2 || radix > 36) {
        *this = makeNaN();
        return 0;
    }
    // Has to be settled before the prefix test, which may change radix.
    const bool noRadixGiven = detectPrefix && radix == 10;
    const char* p = skipBlanks(text);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    if (detectPrefix && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        radix = 16;
    } else if (noRadixGiven && p[0] == '0' && p[1] >= '0' && p[1] <= '7') {
        p += 1;
        radix = 8;
    }
    const char* digitsStart = p;
    // These locals hide the members of the same names; the object itself is written only by the
    // assignments to *this.
    int32_t intValue = 0;
    double doubleValue = 0;
    bool asDouble = false;
    // While intValue is below this bound, one more digit cannot overflow int32: in radix 10 the
    // bound is 214748364, and 214748363 * 10 + 9 still fits. From the bound on, digits accumulate
    // in a double, and fromDouble turns the result back into an Int if it fits.
    const int32_t switchAt = 2147483647 / radix;
    for (int d; (d = digitValue(*p)) < radix; ++p) {
        if (asDouble) {
            doubleValue = doubleValue * radix + d;
        } else {
            intValue = intValue * radix + d;
            if (intValue >= switchAt) {
                asDouble = true;
                doubleValue = intValue;
            }
        }
    }
    // No digit was read, as in "", "-" or "0x".
    if (p == digitsStart) {
        *this = makeNaN();
        return 0;
    }
    // An Int cannot hold a negative zero, so it needs its own kind.
    if (negative && !asDouble && intValue == 0) {
        *this = makeNegativeZero();
        return radix;
    }
    if (asDouble)
        *this = fromDouble(negative ? -doubleValue : doubleValue);
    else
        *this = CScriptNumber(negative ? -intValue : intValue);
    if (end)
        *end = p;
    return radix;
}

// Chooses the reader by what follows the sign: 0x for hexadecimal, 0 and an octal digit for octal,
// otherwise "Infinity" or strtod. The whole text must be used up apart from blanks, so "12 " is 12
// and "12px" is NaN.
CScriptNumber CScriptNumber::parse(const char* text)
{
    const char* p = skipBlanks(text);
    const char* afterSign = (*p == '+' || *p == '-') ? p + 1 : p;
    CScriptNumber result;
    const char* end = nullptr;
    if (afterSign[0] == '0' && (afterSign[1] == 'x' || afterSign[1] == 'X')) {
        // p still points at the sign, since parseInteger reads sign and prefix itself.
        if (!result.parseInteger(p, 16, &end))
            return makeNaN();
    } else if (afterSign[0] == '0' && afterSign[1] >= '0' && afterSign[1] <= '7') {
        if (!result.parseInteger(p, 8, &end))
            return makeNaN();
        // "-0…" as negative zero leaves the end at the start: the digits were still read.
        if (end == p)
            end = afterSign + std::strspn(afterSign, "01234567");
    } else {
        bool negative = false;
        if (*p == '-' || *p == '+') {
            negative = *p == '-';
            ++p;
        }
        if (std::strncmp(p, "Infinity", 8) == 0) {
            result = makeInfinity(negative ? -1 : 1);
            end = p + 8;
        } else {
            // An empty remainder reads as 0 (so a sign alone is a zero of that sign); text the
            // conversion cannot read stays as the remainder and makes the result NaN.
            char* stop = nullptr;
            double value = *p ? std::strtod(p, &stop) : 0.0;
            end = *p ? stop : p;
            // Negating the double rather than an integer keeps the sign of zero, so "-0" becomes
            // NegativeZero.
            result = fromDouble(negative ? -value : value);
        }
    }
    if (*skipBlanks(end) != '\0')
        return makeNaN();
    return result;
}

bool CScriptNumber::isZero() const
{
    return kind == NegativeZero || (kind == Int && intValue == 0) || (kind == Double && doubleValue == 0.0);
}

bool CScriptNumber::isInteger() const
{
    if (kind == NegativeZero || kind == Int)
        return true;
    if (kind == Double) {
        double integral;
        return std::modf(doubleValue, &integral) == 0.0;
    }
    return false;
}

// Never 0: Int 0 counts as positive and NegativeZero as negative. multiply and divide can
// therefore multiply two signs to get the sign of the result, as in 0 * -3, which gives -1 and so
// negative zero.
int CScriptNumber::sign() const
{
    switch (kind) {
    case NegativeZero:
        return -1;
    case Int:
        return intValue < 0 ? -1 : 1;
    case Infinity:
        return infinitySign < 0 ? -1 : 1;
    case Double:
        return doubleValue < 0 ? -1 : 1;
    default:
        return 1;
    }
}

double CScriptNumber::toDouble() const
{
    switch (kind) {
    case NegativeZero:
        return -0.0;
    case Int:
        return intValue;
    case Double:
        return doubleValue;
    case NaN:
        return std::numeric_limits<double>::quiet_NaN();
    default:
        return infinitySign < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
}

int32_t CScriptNumber::toInt32() const
{
    if (kind == Int)
        return intValue;
    if (kind == Double) {
        // Truncating before the range test lets -2147483648.5 through as INT32_MIN, and the test
        // keeps the cast defined.
        const double t = std::trunc(doubleValue);
        if (t < -2147483648.0 || t > 2147483647.0)
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(t);
    }
    return 0;
}

uint32_t CScriptNumber::toUInt32() const
{
    if (kind == Int)
        return static_cast<uint32_t>(intValue);
    if (kind == Double) {
        const double t = std::trunc(doubleValue);
        // Truncated to 64 bits, of which the low 32 count.
        if (t >= -9223372036854775808.0 && t < 9223372036854775808.0)
            return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t)));
        return 0;
    }
    return 0;
}

std::string CScriptNumber::toString(int radix) const
{
    if (radix < 2 || radix > 36)
        radix = 10;
    switch (kind) {
    case NegativeZero:
        return "0";
    case NaN:
        return "NaN";
    case Infinity:
        return infinitySign < 0 ? "-Infinity" : "Infinity";
    case Int: {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        uint32_t magnitude = intValue < 0 ? 0u - static_cast<uint32_t>(intValue) : static_cast<uint32_t>(intValue);
        // Filled from the back, as the lowest digit comes first. The longest case, radix 2, needs
        // 32 digits and a sign.
        char buffer[40];
        char* p = buffer + sizeof buffer;
        // The body runs at least once, so 0 is written as "0".
        do {
            *--p = digits[magnitude % radix];
            magnitude /= radix;
        } while (magnitude);
        if (intValue < 0)
            *--p = '-';
        return std::string(p, buffer + sizeof buffer);
    }
    default:
        if (radix == 10) {
            // %.17g, without the locale.
            char buffer[40];
            // Seventeen significant digits are enough to read the same double back; 0.1 shows as
            // 0.10000000000000001. to_chars writes no terminating zero, so result.ptr marks the
            // end.
            const auto result =
                std::to_chars(buffer, buffer + sizeof buffer, doubleValue, std::chars_format::general, 17);
            return std::string(buffer, result.ptr);
        }
        return formatDoubleRadix(doubleValue, radix);
    }
}

// Writes the whole part by repeated division and the fraction by repeated multiplication.
std::string CScriptNumber::formatDoubleRadix(double value, int radix)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    double integral = std::floor(value);
    double fraction = value - integral;
    std::string whole;
    do {
        // The fraction of the quotient times the radix is the lowest digit. For 10 in radix 3, 10
        // / 3 leaves a third, hence digit 1; 3 gives 0 and 1 gives 1, which reversed is "101".
        // Rounding absorbs the error of the division, and the clamp below keeps the index inside
        // the radix.
        const double quotient = integral / radix;
        const double below = std::floor(quotient);
        int digit = static_cast<int>(std::lround((quotient - below) * radix));
        if (digit >= radix)
            digit = radix - 1;
        whole += digits[digit];
        // The size limit is a backstop: the largest double has 1024 binary digits.
        integral = below;
    } while (integral >= 1 && whole.size() < 1100);
    out.append(whole.rbegin(), whole.rend());
    if (fraction > 0) {
        out += '.';
        // A fraction that never ends in this radix stops after a fixed number of digits.
        for (int written = 0; fraction > 0 && written < kMaxRadixFraction; ++written) {
            // Each multiplication moves the next digit before the point: 0.625 in radix 2 goes
            // 1.25, 0.5, 1.0 and gives ".101".
            fraction *= radix;
            const double digit = std::floor(fraction);
            out += digits[static_cast<int>(digit)];
            fraction -= digit;
        }
    }
    return out;
}

CScriptNumber CScriptNumber::add(const CScriptNumber& other) const
{
    if (kind == NaN || other.kind == NaN)
        return makeNaN();
    if (kind == Infinity) {
        // Opposite infinities have no sum; equal ones stay as they are.
        if (other.kind == Infinity && other.infinitySign != infinitySign)
            return makeNaN();
        return *this;
    }
    if (other.kind == Infinity)
        return other;
    // Negative zero adds nothing, so the other operand is the answer, and two negative zeros stay
    // negative. Past these tests both kinds are Int or Double.
    if (kind == NegativeZero)
        return other;
    if (other.kind == NegativeZero)
        return *this;
    if (kind == Double || other.kind == Double)
        return fromDouble(toDouble() + other.toDouble());
    // The 64-bit sum cannot overflow, so 2147483647 + 1 becomes the Double 2147483648.
    const int64_t sum = static_cast<int64_t>(intValue) + other.intValue;
    if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max())
        return fromDouble(static_cast<double>(sum));
    return CScriptNumber(static_cast<int32_t>(sum));
}

CScriptNumber CScriptNumber::multiply(const CScriptNumber& other) const
{
    if (kind == NaN || other.kind == NaN)
        return makeNaN();
    const int s = sign() * other.sign();
    if (kind != Infinity && other.kind != Infinity) {
        if (isZero() || other.isZero())
            return s < 0 ? makeNegativeZero() : CScriptNumber(0);
        if (kind == Double || other.kind == Double)
            return fromDouble(toDouble() * other.toDouble());
        // A product is below 2 to the power of both bit indexes plus 2, so up to 29 it fits int32.
        // The test is cautious: 46340 * 46340 has 15 + 15 and takes the double path, yet
        // fromDouble returns it as an Int.
        if (highestBit(intValue) + highestBit(other.intValue) > 29)
            return fromDouble(static_cast<double>(intValue) * other.intValue);
        return CScriptNumber(intValue * other.intValue);
    }
    // At least one side is infinite here, and zero times infinity is NaN.
    if (isZero() || other.isZero())
        return makeNaN();
    return makeInfinity(s);
}

// Finite operands are divided as doubles even when both are Int, so 1 / 2 is 0.5 and 6 / 2 returns
// to the Int 3. A zero divisor is handled by sign: 1 / 0 is Infinity, 1 / -0 is -Infinity and 0 /
// 0 is NaN.
CScriptNumber CScriptNumber::divide(const CScriptNumber& other) const
{
    if (kind == NaN || other.kind == NaN)
        return makeNaN();
    const int s = sign() * other.sign();
    if (kind != Infinity) {
        if (other.kind == Infinity)
            return s < 0 ? makeNegativeZero() : CScriptNumber(0);
        if (!other.isZero())
            return fromDouble(toDouble() / other.toDouble());
        if (!isZero())
            return makeInfinity(s);
        return makeNaN();
    }
    if (other.kind != Infinity)
        return makeInfinity(s);
    return makeNaN();
}

CScriptNumber CScriptNumber::modulo(const CScriptNumber& other) const
{
    if (kind == NaN || kind == Infinity || other.kind == NaN || other.isZero())
        return makeNaN();
    if (other.kind == Infinity)
        return *this;
    if (isZero())
        return CScriptNumber(0);
    if (kind == Int && other.kind == Int) {
        // INT32_MIN % -1 overflows in integer arithmetic and is undefined, so this one pair goes
        // through doubles.
        if (intValue == std::numeric_limits<int32_t>::min() && other.intValue == -1)
            return fromDouble(std::fmod(toDouble(), other.toDouble()));
        return CScriptNumber(intValue % other.intValue);
    }
    const double l = toDouble();
    const double r = other.toDouble();
    // Truncating the quotient gives the remainder the sign of the left operand, as % does for Int:
    // 5.5 and 2 give 1.5, -5.5 and 2 give -1.5.
    const double q = std::trunc(l / r);
    return fromDouble(l - q * r);
}

bool CScriptNumber::equals(const CScriptNumber& other) const
{
    if (kind == NaN || other.kind == NaN)
        return false;
    if (kind == Infinity)
        return other.kind == Infinity && other.infinitySign == infinitySign;
    if (other.kind == Infinity)
        return false;
    if (isZero() && other.isZero())
        return true;
    // Only Int and NegativeZero are left. NegativeZero carries intValue 0, so it differs from a
    // nonzero Int.
    if (kind != Double && other.kind != Double)
        return intValue == other.intValue;
    return toDouble() == other.toDouble();
}

// Equal values give -1 as well. Callers must compare the result with 1, since -1 also counts as
// true in a condition.
int CScriptNumber::less(const CScriptNumber& other) const
{
    if (kind == NaN || other.kind == NaN)
        return 0;
    if (kind == Infinity || other.kind == Infinity) {
        // A finite operand ranks 0 between the infinities at -1 and 1, so -Infinity is less than 5
        // and Infinity is not less than itself.
        const int a = kind == Infinity ? infinitySign : 0;
        const int b = other.kind == Infinity ? other.infinitySign : 0;
        return a < b ? 1 : -1;
    }
    return toDouble() < other.toDouble() ? 1 : -1;
}

CScriptNumber CScriptNumber::negate() const
{
    switch (kind) {
    case NegativeZero:
        return CScriptNumber(0);
    case Int:
        if (intValue == 0)
            return makeNegativeZero();
        // The positive counterpart does not fit int32, so the result becomes a Double.
        if (intValue == std::numeric_limits<int32_t>::min())
            return fromDouble(2147483648.0);
        return CScriptNumber(-intValue);
    case Double:
        return fromDouble(-doubleValue);
    case Infinity:
        return makeInfinity(-infinitySign);
    default:
        return *this;
    }
}

CScriptNumber CScriptNumber::abs() const
{
    if (kind == NegativeZero)
        return CScriptNumber(0);
    if (sign() < 0 && kind != NaN)
        return negate();
    return *this;
}

// A Double is truncated first: 2.7 becomes 2 and gives -3. Negative zero and the infinities act as
// 0 and give -1, while NaN stays NaN.
CScriptNumber CScriptNumber::bitNot() const
{
    switch (kind) {
    case Int:
        return CScriptNumber(~intValue);
    case Double:
        return CScriptNumber(~toInt32());
    case NaN:
        return *this;
    default:
        return CScriptNumber(-1);
    }
}

CScriptNumber CScriptNumber::ceil() const
{
    // fromDouble restores the kind: 2.3 becomes the Int 3 and -0.5 becomes NegativeZero.
    return kind == Double ? fromDouble(std::ceil(doubleValue)) : *this;
}

CScriptNumber CScriptNumber::floor() const
{
    return kind == Double ? fromDouble(std::floor(doubleValue)) : *this;
}

// Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
CScriptNumber CScriptNumber::round() const
{
    if (kind != Double)
        return *this;
    // Adding 0.5 here would end in a positive zero and lose the sign.
    if (doubleValue >= -0.5 && doubleValue < 0)
        return makeNegativeZero();
    return fromDouble(std::floor(doubleValue + 0.5));
}
