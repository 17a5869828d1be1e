#pragma once
// The value formats the protocol speaks: "norm", "number", "string" and "variant", by name on the
// wire and in storage requests, as one enumeration inside. Every rule for reading a name is here
// under its own name. Stateless; any thread.

#include <string_view>

namespace Quenta::valueformat {

enum class Format { Norm, Number, String, Variant, Invalid };

// The four names exactly (letter case counts); anything else, "default" among them, is Invalid.
Format FromName(std::string_view name);
// A request's name, where "default" reads as "variant"; otherwise FromName.
Format FromRequestName(std::string_view name);
// A format parameter as storage requests and value entries carry it: none means variant; the name
// is cut at its first "(" (a suffix such as "number(dB)" keeps the format); "default" reads as
// "variant" only where the caller allows it.
Format FromParameter(const char* format, bool allowDefault);
// "default" in any letter case, as a storage path check reads it.
bool IsDefaultName(std::string_view name);

// The wire name; Invalid has none and gives "variant", the format a missing name means.
const char* Name(Format format);

// "norm" and "number": texts that look like numbers are sent as numbers.
bool IsNumeric(Format format);
bool IsNumericName(std::string_view name);

} // namespace Quenta::valueformat
