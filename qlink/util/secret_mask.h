#pragma once

#include <string>
#include <string_view>

namespace Quenta {

// What the values of "code", "current" and "new" become in anything logged.
inline constexpr const char* kSecretMask = "***";

// A copy of a whole or partial protocol line in which the value of every member named "code",
// "current" or "new" (any case, JSON escapes decoded) is replaced by the mask. Works on broken
// and truncated JSON too, so it can be used on lines that failed to parse. Any thread.
std::string MaskSecrets(std::string_view line);

} // namespace Quenta
