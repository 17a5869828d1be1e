#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Veyra {

// The first line of every CSV file of device event logs.
inline constexpr std::string_view LogCsvHeader = "Device,Time,Event,Priority,Category,Device Type,Sequence Number";

// The system clock's time in milliseconds since 1970 UTC.
int64_t NowMilliseconds();
// Milliseconds since 1970 UTC as local time, "%F %H:%M:%S" (2024-03-05 14:07:09).
std::string FormatLogTime(int64_t milliseconds);
// Whether a spreadsheet would read the text as a formula: it begins with "=", "+", "-", "@", a
// tab or a carriage return.
bool LooksLikeFormula(std::string_view text);
// Doubles every double quote and wraps the text in one pair of double quotes. Text that looks
// like a formula gets a leading apostrophe inside the quotes, so a spreadsheet shows it as text.
std::string QuoteCsvField(std::string_view text);
// A text column: unchanged, or quoted as above when it holds a comma, a double quote, CR or LF,
// so that it cannot shift or split the columns after it; a formula gets its apostrophe either way.
std::string CsvTextField(std::string_view text);

} // namespace Veyra
