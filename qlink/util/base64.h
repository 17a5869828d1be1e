#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Base64 over the crypto library's block coder (standard alphabet, "=" padding, no line
// breaks). Stateless free functions; any thread may call them.
namespace Base64 {

// The Base64 characters of the text's bytes.
std::vector<unsigned char> Encode(const std::string& text);
void Encode(const std::string& text, std::string& out);

// Decodes the first `count` characters of `text`. Returns a zero-filled buffer of
// text.size() / 4 * 3 + 1 bytes; `count` becomes the number of decoded bytes the caller keeps.
// Text the block decoder rejects gives count 0 and an empty result.
std::string Decode(const std::string& text, size_t& count);

} // namespace Base64
