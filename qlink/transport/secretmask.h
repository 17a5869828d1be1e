#pragma once
// Masks the secret values of a protocol line ("code", "current", "new") before it is logged or
// traced. Stateless; any thread may call it.

#include <string>
#include <string_view>

namespace Quenta {

// The line with the value of every "code", "current" and "new" member replaced by "***".
std::string MaskSecrets(std::string_view line);

} // namespace Quenta
