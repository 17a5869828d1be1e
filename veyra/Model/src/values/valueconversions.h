#pragma once

#include "values/stringformat.h"
#include "values/valuetypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Veyra {

// Conversions between the fifteen value types and text or doubles. The payloads, the
// attributes and the control laws all use these, so a value parses the same on every path.
// None of them throws for bad input: unreadable text gives zero or the saturated values.

// Text to value. MNull ignores the text.
template <ModelValueType T>
void TextToValue(T& target, const std::string& text);
template <ModelValueType T>
T TextToValue(const std::string& text)
{
    T value{};
    TextToValue(value, text);
    return value;
}

// Double to value: integers rounded half away from zero and cut to their width (no clamping),
// float narrowed, bool true above 0.5; block, string, list and null take their empty value.
template <ModelValueType T>
void DoubleToValue(double number, T& target);
template <ModelValueType T>
T DoubleToValue(double number)
{
    T value{};
    DoubleToValue(number, value);
    return value;
}

// Value to text: integers in decimal, float and double by the format, bool "true"/"false",
// a string itself, a block as base64, a list joined with '|', null as "null".
template <ModelValueType T>
std::string ValueToText(const T& value, const StringFormat& format = StringFormat());

// Value to double: the numeric types and bool; 0.0 for block, string, list and null.
template <ModelValueType T>
double ValueToDouble(const T& value);

// Reads a number at the start of the text as strtod does (C locale); stores it in target and
// returns how many characters it took, leading white space included (0 and 0.0 when none).
std::size_t ParseDouble(double& target, const std::string& text);
// The same from a position inside a longer text (which ends at its NUL), without a copy.
std::size_t ParseDouble(double& target, const char* text);

// The type name of a code ("Byte" ... "Null"), or "UNKNOWN".
std::string ValueTypeName(int typeCode);
std::string ValueTypeName(ValueType type);

// The base64 text of a block and back. Text that is not base64 gives an empty block.
std::vector<unsigned char> bytesFromBase64(const std::string& text);
std::string base64FromBytes(const std::vector<unsigned char>& bytes);

// Floating-point text: the rules of ValueToText for float (limit 39) and double (limit 79).
std::string formatFloating(double value, const StringFormat& format, std::size_t limit);

// Rounding of a double before it becomes an integer value: half away from zero.
double roundHalfAwayFromZero(double x);

} // namespace Veyra
