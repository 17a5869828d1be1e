#pragma once

#include <cstdint>
#include <string>

// A script number: negative zero, int32, double, NaN or a signed infinity. Every computed
// double goes through fromDouble, so a whole double of the 32-bit range is always an int32.
class CScriptNumber {
public:
    enum Kind : int32_t { NegativeZero = 0, Int = 1, Double = 2, NaN = 3, Infinity = 4 };

    CScriptNumber() = default;
    CScriptNumber(int32_t value) : kind(Int), intValue(value) {}
    static CScriptNumber fromDouble(double value);
    static CScriptNumber makeNaN();
    static CScriptNumber makeInfinity(int sign);
    static CScriptNumber makeNegativeZero();
    // Text to number (string conversion and number literals); blanks around are allowed.
    static CScriptNumber parse(const char* text);
    static int highestBit(int32_t value);

    // Reads an integer in a radix (0: decimal with prefix detection); returns the radix used,
    // 0 on failure (the number is then NaN).
    int parseInteger(const char* text, int radix, const char** end = nullptr);

    Kind getKind() const { return kind; }
    bool isNaN() const { return kind == NaN; }
    bool isInt() const { return kind == Int; }
    bool isDouble() const { return kind == Double; }
    int isInfinity() const { return kind == Infinity ? infinitySign : 0; }
    bool isNegativeZero() const { return kind == NegativeZero; }
    bool isZero() const;
    bool isInteger() const;
    int32_t intPart() const { return intValue; }
    int sign() const;

    double toDouble() const;
    // The 32-bit integer of bit operators and of line numbers read back: int32, truncated double
    // (out of range: INT32_MIN), 0 for the rest.
    int32_t toInt32() const;
    uint32_t toUInt32() const;
    std::string toString(int radix = 10) const;
    // A double written in a radix other than 10; the fraction stops after kMaxRadixFraction digits.
    static std::string formatDoubleRadix(double value, int radix);
    static constexpr int kMaxRadixFraction = 52;

    CScriptNumber add(const CScriptNumber& other) const;
    CScriptNumber multiply(const CScriptNumber& other) const;
    CScriptNumber divide(const CScriptNumber& other) const;
    CScriptNumber modulo(const CScriptNumber& other) const;
    bool equals(const CScriptNumber& other) const;
    // 1 when this < other, -1 when not, 0 when either is NaN.
    int less(const CScriptNumber& other) const;
    CScriptNumber negate() const;
    CScriptNumber abs() const;
    CScriptNumber bitNot() const;
    CScriptNumber ceil() const;
    CScriptNumber floor() const;
    CScriptNumber round() const;

private:
    Kind kind = Int;
    union {
        int32_t intValue = 0;
        int32_t infinitySign;
        double doubleValue;
    };
};
