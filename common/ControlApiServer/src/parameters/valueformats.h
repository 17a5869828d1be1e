#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// The two process-wide tables between value-format names and flags, built once on first use and
// read-only afterwards (any thread). Names are matched exactly and case-sensitively: "norm", the
// model client's name for flag 2, is not a key here.
namespace ValueFormat {
constexpr int32_t Number = 1;
constexpr int32_t Normalized = 2;
constexpr int32_t String = 4;
constexpr int32_t Variant = 8;
constexpr int32_t Invalid = 0xe000;
} // namespace ValueFormat

// "number" 1, "normalized" 2, "string" 4, "variant" 8, "default" 4, "invalid" 0xe000.
const std::unordered_map<std::string, int32_t>& ValueFormatFlags();
// 1 "number", 2 "normalized", 4 "string", 8 "variant", 0xe000 "invalid": flag 4 keeps "string".
const std::unordered_map<int32_t, std::string>& ValueFormatNames();

// The flag of a format name; 0 for a name that is not in ValueFormatFlags.
int32_t FormatFlagOf(const std::string& formatName);
