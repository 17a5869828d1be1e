#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The value formats of parameters, for the whole program: one set of codes, which are bits so
// that a subscription can ask for several at once, and the two vocabularies that name them.
// The model client reads names leniently (any letter case) and calls flag 2 "norm"; the shared
// tables of the parameter sources match exactly and call it "normalized". Both come from the one
// table in valueformats.cpp. Read-only after first use; any thread.

// The flags of the parameter sources (32-bit signed, as the sources' contract has them).
namespace ValueFormat {
inline constexpr int32_t Number = 1;     // the display number, "%f"
inline constexpr int32_t Normalized = 2; // the normalised position 0..1, "%f"
inline constexpr int32_t String = 4;     // the display text ("default" too)
inline constexpr int32_t Variant = 8;    // the value's own text
inline constexpr int32_t Invalid = 0xe000;
} // namespace ValueFormat

// Exact and case-sensitive: "number" 1, "normalized" 2, "string" 4, "variant" 8, "default" 4,
// "invalid" 0xe000. "norm", the model client's name for flag 2, is not a key.
const std::unordered_map<std::string, int32_t>& ValueFormatFlags();
// 1 "number", 2 "normalized", 4 "string", 8 "variant", 0xe000 "invalid": flag 4 keeps "string".
const std::unordered_map<int32_t, std::string>& ValueFormatNames();
// The flag of a format name by ValueFormatFlags; 0 for a name that is not a key.
int32_t FormatFlagOf(const std::string& formatName);

// The names whose values a push or a reply writes as a JSON number when the text starts with
// one: "number" and "norm", exactly (so "normalized" and "Number" are texts).
inline constexpr std::array<std::string_view, 2> NumberFormatNames{"number", "norm"};
bool IsNumberFormatName(std::string_view formatName);

namespace Veyra {

// The model client's codes (unsigned), the same bits as the flags above.
namespace ValueFormat {
inline constexpr std::uint32_t Number = ::ValueFormat::Number;
inline constexpr std::uint32_t Norm = ::ValueFormat::Normalized;
inline constexpr std::uint32_t String = ::ValueFormat::String;
inline constexpr std::uint32_t Variant = ::ValueFormat::Variant;
inline constexpr std::uint32_t Invalid = ::ValueFormat::Invalid;
} // namespace ValueFormat

// Same length and equal after tolower of each byte.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// "norm", "number", "variant", "string", "default" in any letter case, in that order; anything
// else is ValueFormat::Invalid.
std::uint32_t ParseValueFormat(const std::string& name);

// The name a dump or a request to a device uses for a code: "number" when bit 1 is set, else
// "norm", "string", "variant", else "INVALID".
const char* ValueFormatName(std::uint32_t code);

} // namespace Veyra
