/*
 * Makes text fit for one log line by walking it byte by byte and swapping control characters for
 * visible escapes. Both public functions use one detector for the multi-byte UTF-8 controls but
 * test C0 and DEL bytes themselves, so those two conditions must change together. UTF-8 is not
 * validated: bytes outside the recognised sequences pass through as they are.
 */
#include "util/printable_text.h"

#include <cstdio>

namespace Quenta {

namespace {

// The length of a UTF-8 control character (C1 controls, bidi embeddings, isolates and marks)
// that starts at `at`, or 0.
std::size_t ControlSequence(std::string_view text, std::size_t at, unsigned& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (at + 1 < text.size() && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) {
        // In this two-byte form the second byte equals the code point: C2 85 is U+0085.
        code = byte(1);
        return 2;
    }
    if (at + 2 < text.size() && byte(0) == 0xE2) {
        // Joins the payload bits of a three-byte sequence: E2 80 AE gives 0x2000 | 0 | 0x2E =
        // 0x202E.
        const unsigned value = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        const bool bidi = (value >= 0x202A && value <= 0x202E) || (value >= 0x2066 && value <= 0x2069) ||
                          value == 0x200E || value == 0x200F || value == 0x2028 || value == 0x2029;
        if (bidi) {
            code = value;
            return 3;
        }
    }
    return 0;
}

} // namespace

bool HasControlCharacters(std::string_view text)
{
    unsigned code = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || ControlSequence(text, i, code) != 0)
            return true;
    }
    return false;
}

std::string PrintableText(std::string_view text, std::size_t limit)
{
    std::string out;
    out.reserve(text.size() < limit ? text.size() : limit);
    char escape[16];
    for (std::size_t i = 0; i < text.size();) {
        // The limit counts output bytes and is tested between characters, so an escape is never
        // split.
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned code = 0;
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
            ++i;
        } else if (c == '\\') {
            // Doubling keeps a backslash the sender typed distinct from the start of an escape
            // written here.
            out += "\\\\";
            ++i;
        } else if (const std::size_t length = ControlSequence(text, i, code)) {
            std::snprintf(escape, sizeof escape, "\\u{%04X}", code);
            out += escape;
            i += length;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

} // namespace Quenta
