#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts a peer chose (names, error texts), made safe to write into one log line. Stateless; any
// thread.
namespace Quenta {

// At most `limit` bytes of the text with every control character (C0, DEL, and the C1 and bidi
// controls in UTF-8) written as a \xNN or \u{NNNN} escape and backslashes doubled, so that a line
// stays one line and reads as it was received; "..." marks a cut.
std::string PrintableText(std::string_view text, std::size_t limit = 256);

// True when the text holds a character PrintableText would escape (other than the backslash).
bool HasControlCharacters(std::string_view text);

} // namespace Quenta
