#include "values/base64.h"

#include <array>
#include <cstdint>

namespace Veyra {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t Invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeReverseTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table)
        entry = Invalid;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(Alphabet[i])] = i;
    return table;
}

constexpr std::array<std::uint8_t, 256> Reverse = makeReverseTable();

std::uint8_t sixBits(char c)
{
    return Reverse[static_cast<unsigned char>(c)];
}

} // namespace

std::size_t base64EncodedSize(std::size_t byteCount, std::size_t lineLength)
{
    const std::size_t characters = 4 * ((byteCount + 2) / 3);
    if (lineLength == 0 || characters == 0)
        return characters;
    const std::size_t lines = (characters + lineLength - 1) / lineLength;
    return characters + 2 * lines;
}

int base64Encode(char* output, const unsigned char* input, std::size_t& length, std::size_t lineLength)
{
    const std::size_t count = length;
    std::size_t written = 0;
    std::size_t onLine = 0;
    auto put = [&](char c) {
        output[written++] = c;
        if (lineLength != 0 && ++onLine == lineLength) {
            output[written++] = '\r';
            output[written++] = '\n';
            onLine = 0;
        }
    };
    for (std::size_t i = 0; i < count; i += 3) {
        const std::size_t left = count - i;
        const std::uint32_t b0 = input[i];
        const std::uint32_t b1 = left > 1 ? input[i + 1] : 0;
        const std::uint32_t b2 = left > 2 ? input[i + 2] : 0;
        const std::uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        put(Alphabet[(group >> 18) & 0x3F]);
        put(Alphabet[(group >> 12) & 0x3F]);
        put(left > 1 ? Alphabet[(group >> 6) & 0x3F] : '=');
        put(left > 2 ? Alphabet[group & 0x3F] : '=');
    }
    if (lineLength != 0 && onLine != 0) {
        output[written++] = '\r';
        output[written++] = '\n';
    }
    length = written;
    return 1;
}

int base64Decode(unsigned char* output, const char* input, std::size_t& length)
{
    const std::size_t count = length;
    std::size_t at = 0;
    std::size_t groups = 0;
    std::size_t lastPadding = 0;
    while (count - at >= 4) {
        if (input[at] == '\r' && input[at + 1] == '\n') {
            at += 2;
            continue;
        }
        const char c0 = input[at], c1 = input[at + 1], c2 = input[at + 2], c3 = input[at + 3];
        const std::uint8_t a = sixBits(c0);
        const std::uint8_t b = sixBits(c1);
        const std::uint8_t c = sixBits(c2);
        const std::uint8_t d = sixBits(c3);
        if (a == Invalid || b == Invalid || (c == Invalid && c2 != '=') || (d == Invalid && c3 != '='))
            return 0;
        const std::uint8_t cBits = c2 == '=' ? 0 : c;
        const std::uint8_t dBits = c3 == '=' ? 0 : d;
        unsigned char* out = output + 3 * groups;
        out[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
        out[1] = static_cast<unsigned char>((b << 4) | (cBits >> 2));
        out[2] = static_cast<unsigned char>((cBits << 6) | dBits);
        ++groups;
        lastPadding = c2 == '=' ? 2 : (c3 == '=' ? 1 : 0);
        at += 4;
    }
    length = groups == 0 ? 0 : 3 * groups - lastPadding;
    return 1;
}

} // namespace Veyra
