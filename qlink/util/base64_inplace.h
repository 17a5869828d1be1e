#pragma once

#include <cstddef>
#include <string>

// Base64 coding inside one buffer (standard alphabet, "=" padding, no line breaks), for blocks
// of file transfers that must not allocate a second buffer per block. Stateless; any thread.
namespace Base64 {

// Encodes `count` bytes at `in` to `out`, which may lie before `in` in the same buffer as long
// as `in` - `out` >= count / 3 (the output never overtakes the input). Returns the characters
// written: (count + 2) / 3 * 4.
size_t EncodeInPlace(char* out, const unsigned char* in, size_t count);

// Decodes the text in place; it becomes the decoded bytes. False, with the text unchanged in
// length but its contents unspecified, when the text is no valid Base64 (a length that is no
// multiple of four, a character outside the alphabet, padding anywhere but at the end).
bool DecodeInPlace(std::string& text);

} // namespace Base64
