#pragma once
// The maker's word: what the maker's own clients prove besides the verification code. A setting
// of the library, read by the side that checks a token and by the side that builds one; it is
// compared, never sent, logged or stored.

#include "qlink_export.h"

#include <string>

namespace Quenta {

QLINK_API std::string MakerWord();
// Any thread; the next token checked or built uses the new word.
QLINK_API void SetMakerWord(const std::string& word);

} // namespace Quenta
