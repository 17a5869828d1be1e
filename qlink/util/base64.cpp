#include "util/base64.h"

#include <openssl/evp.h>

#include <climits>

namespace Base64 {

std::vector<unsigned char> Encode(const std::string& text)
{
    std::string out;
    Encode(text, out);
    return std::vector<unsigned char>(out.begin(), out.end());
}

void Encode(const std::string& text, std::string& out)
{
    out.clear();
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX) / 4 * 3 - 3)
        return;
    std::string buffer((text.size() + 2) / 3 * 4 + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written > 0)
        out.assign(buffer.data(), static_cast<size_t>(written));
}

std::string Decode(const std::string& text, size_t& count)
{
    std::string result(text.size() / 4 * 3 + 1, '\0');
    // Never read past the text, whatever the caller passes as count.
    const size_t length = count > text.size() ? text.size() : count;
    if (length == 0 || length > static_cast<size_t>(INT_MAX)) {
        count = 0;
        return length == 0 ? result : std::string();
    }
    // The block decoder writes length / 4 * 3 bytes for a whole number of quads; a length that
    // is no multiple of four is refused below, so the buffer is always large enough.
    if (length % 4 != 0) {
        count = 0;
        return std::string();
    }
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(result.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(length));
    if (decoded < 0) {
        count = 0;
        return std::string();
    }
    size_t bytes = static_cast<size_t>(decoded);
    if (length > 3 && text[length - 1] == '=' && text[length - 2] == '=')
        bytes -= 2;
    else if (length >= 3 && text[length - 1] == '=')
        bytes -= 1;
    count = bytes;
    return result;
}

} // namespace Base64
