#pragma once

#include <string>

namespace Veyra {

// Model texts (names, unit texts, value texts) are 8-bit strings taken from the definition
// files as they are; some unit names carry the degree byte 0xF8, which is not UTF-8. These
// two helpers are the crossing point wherever model text goes to or comes from JSON or Qt.

// Valid UTF-8 passes unchanged; the byte 0xF8 becomes U+00B0 (degree sign); any other byte
// that is not part of valid UTF-8 becomes U+FFFD.
std::string modelTextToUtf8(const std::string& modelText);

// U+00B0 becomes the byte 0xF8 again; everything else passes unchanged.
std::string utf8ToModelText(const std::string& utf8);

} // namespace Veyra
