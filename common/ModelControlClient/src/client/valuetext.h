#pragma once

#include <cstdint>
#include <string>

namespace Veyra {

class AnyValue;
class ParameterBase;

// The "%f" text of a number: six decimals ("-3.000000").
std::string PercentFText(double number);

// The value's own text: six decimals with trailing zeros (and a bare point) removed, integers in
// decimal, booleans "true"/"false", texts as they are, blocks as Base64.
std::string ValueText(const AnyValue& value);

// The parameter's current value in one format (number, norm, string or variant), read as the
// library's internal caller. False for any other code. The object model's exceptions (a
// write-only parameter, for one) pass to the caller.
bool FormatParameterValue(ParameterBase& parameter, std::uint32_t formatCode, std::string& text);

} // namespace Veyra
