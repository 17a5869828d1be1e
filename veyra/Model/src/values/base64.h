#pragma once

#include <cstddef>

namespace Veyra {

// Standard base64 (RFC 4648 alphabet, '=' padding). The caller provides the output buffer.
//
// base64Encode: 'length' holds the byte count on entry and the number of characters written
// on return. With lineLength 0 the output needs 4 * ceil(n / 3) characters; otherwise a CR LF
// follows every lineLength characters and ends a last partial line (base64EncodedSize).
// Always returns 1. No terminating zero is written.
int base64Encode(char* output, const unsigned char* input, std::size_t& length, std::size_t lineLength);

// base64Decode: 'length' holds the character count on entry. Groups of four characters are
// decoded while four remain; a CR LF where a group would begin is skipped. The output needs
// 3 * floor(n / 4) bytes. Returns 1 and sets 'length' to the bytes decoded, or 0 at the first
// character outside the alphabet ('length' is then unchanged).
int base64Decode(unsigned char* output, const char* input, std::size_t& length);

// Characters base64Encode writes for byteCount bytes with the given line length.
std::size_t base64EncodedSize(std::size_t byteCount, std::size_t lineLength);

} // namespace Veyra
