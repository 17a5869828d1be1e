#include "values/modeltext.h"

#include <cstddef>

namespace Veyra {

namespace {

// Length of the valid UTF-8 sequence starting at i, or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else
        return 0;
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string modelTextToUtf8(const std::string& modelText)
{
    std::string out;
    out.reserve(modelText.size());
    std::size_t i = 0;
    while (i < modelText.size()) {
        const std::size_t length = utf8SequenceLength(modelText, i);
        if (length > 0) {
            out.append(modelText, i, length);
            i += length;
            continue;
        }
        if (static_cast<unsigned char>(modelText[i]) == 0xF8)
            out += "\xC2\xB0";
        else
            out += "\xEF\xBF\xBD";
        ++i;
    }
    return out;
}

std::string utf8ToModelText(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (static_cast<unsigned char>(utf8[i]) == 0xC2 && i + 1 < utf8.size() &&
            static_cast<unsigned char>(utf8[i + 1]) == 0xB0) {
            out += '\xF8';
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

} // namespace Veyra
