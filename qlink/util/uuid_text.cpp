/*
 * Converts GUID text to 16 bytes and back, keeping the bytes in the order they are written.
 */
#include "util/uuid_text.h"

#include "util/hex.h"

#include <array>

namespace Quenta {

bool ParseUuidText(std::string_view text, boost::uuids::uuid& out)
{
    // Braces are stripped only as a pair; a lone one leaves a length that is refused below.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    const bool hyphens = text.size() == 36;
    if (!hyphens && text.size() != 32)
        return false;
    // Digits gather here first, so a refusal midway leaves the caller's value untouched.
    std::array<unsigned char, 16> bytes{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-')
                return false;
            continue;
        }
        const int value = HexValue(text[i]);
        if (value < 0)
            return false;
        // The first digit moves up as the second arrives: "a7" gives 0x0a, then 0xa7.
        bytes[digit / 2] = static_cast<unsigned char>(bytes[digit / 2] << 4 | value);
        ++digit;
    }
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

std::string UuidText(const boost::uuids::uuid& id)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where the parser
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[id.data[i] >> 4];
        text += digits[id.data[i] & 0x0f];
    }
    return text;
}

} // namespace Quenta
