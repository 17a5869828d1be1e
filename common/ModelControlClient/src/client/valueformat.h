#pragma once

#include <cstdint>
#include <string>

namespace Veyra {

// The value formats in which the model client reads and writes parameters, by code; the codes
// are bits so that a subscription can ask for several at once.
namespace ValueFormat {
inline constexpr std::uint32_t Number = 1;  // "number": the display number, "%f"
inline constexpr std::uint32_t Norm = 2;    // "norm": the normalised position 0..1, "%f"
inline constexpr std::uint32_t String = 4;  // "string" (also "default"): the display text
inline constexpr std::uint32_t Variant = 8; // "variant": the value's own text
inline constexpr std::uint32_t Invalid = 0xE000;
} // namespace ValueFormat

// Same length and equal after tolower of each byte.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// "norm", "number", "variant", "string", "default" in any letter case; anything else is
// ValueFormat::Invalid.
std::uint32_t ParseValueFormat(const std::string& name);

// The name a dump shows for a format code: "number" when bit 1 is set, else "norm", "string",
// "variant", else "INVALID".
const char* ValueFormatName(std::uint32_t code);

} // namespace Veyra
