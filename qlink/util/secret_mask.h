#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Quenta {

// What the values of "code", "current" and "new" become in anything logged.
inline constexpr const char* kSecretMask = "***";

// A copy of a whole or partial protocol line in which the value of every member named "code",
// "current" or "new" (any case, JSON escapes decoded) is replaced by the mask. Works on broken
// and truncated JSON too, so it can be used on lines that failed to parse. Any thread.
// Comments, which the JSON reader skips like blanks, are written as one blank each.
std::string MaskSecrets(std::string_view line);

// True when MaskSecrets would change the line; copies nothing, so a long line without secrets
// can be handed on as it is.
bool NeedsMasking(std::string_view line);

// At most `limit` bytes of the start of a line, secrets masked, for a log line that must stay
// short whatever the line's length. Only that start is read.
std::string MaskedExcerpt(std::string_view line, size_t limit);

// How much of a refused line a log line shows.
inline constexpr size_t kLoggedLineLimit = 256;

// A refused line as a log line shows it: masked, cut after kLoggedLineLimit bytes and then
// marked with "...", so a peer's line of any length costs the log a few hundred bytes.
std::string LoggedLine(std::string_view line);

} // namespace Quenta
