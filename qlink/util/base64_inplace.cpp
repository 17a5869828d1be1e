#include "util/base64_inplace.h"

#include <array>
#include <cstdint>

namespace Base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecodeTable()
{
    std::array<int8_t, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

} // namespace

size_t EncodeInPlace(char* out, const unsigned char* in, size_t count)
{
    size_t written = 0;
    size_t i = 0;
    // Each group reads its three bytes before it writes its four characters.
    for (; i + 3 <= count; i += 3) {
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | uint32_t(in[i + 2]);
        out[written++] = kAlphabet[group >> 18 & 63];
        out[written++] = kAlphabet[group >> 12 & 63];
        out[written++] = kAlphabet[group >> 6 & 63];
        out[written++] = kAlphabet[group & 63];
    }
    const size_t rest = count - i;
    if (rest > 0) {
        uint32_t group = uint32_t(in[i]) << 16;
        if (rest == 2)
            group |= uint32_t(in[i + 1]) << 8;
        out[written++] = kAlphabet[group >> 18 & 63];
        out[written++] = kAlphabet[group >> 12 & 63];
        out[written++] = rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
        out[written++] = '=';
    }
    return written;
}

bool DecodeInPlace(std::string& text)
{
    const size_t length = text.size();
    if (length % 4 != 0)
        return false;
    if (length == 0)
        return true;
    size_t padding = 0;
    if (text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    unsigned char* data = reinterpret_cast<unsigned char*>(text.data());
    size_t written = 0;
    // Every group but the last has no padding: four lookups, one test.
    const size_t body = length - 4;
    for (size_t i = 0; i < body; i += 4) {
        const int a = kDecode[data[i]];
        const int b = kDecode[data[i + 1]];
        const int c = kDecode[data[i + 2]];
        const int d = kDecode[data[i + 3]];
        if ((a | b | c | d) < 0)
            return false;
        const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        data[written] = static_cast<unsigned char>(group >> 16);
        data[written + 1] = static_cast<unsigned char>(group >> 8);
        data[written + 2] = static_cast<unsigned char>(group);
        written += 3;
    }
    int values[4];
    for (size_t k = 0; k < 4; ++k) {
        const unsigned char c = data[body + k];
        if (c == '=' && k >= 4 - padding) {
            values[k] = 0;
            continue;
        }
        values[k] = kDecode[c];
        if (values[k] < 0)
            return false;
    }
    const uint32_t group =
        uint32_t(values[0]) << 18 | uint32_t(values[1]) << 12 | uint32_t(values[2]) << 6 | uint32_t(values[3]);
    data[written++] = static_cast<unsigned char>(group >> 16);
    if (padding < 2)
        data[written++] = static_cast<unsigned char>(group >> 8);
    if (padding < 1)
        data[written++] = static_cast<unsigned char>(group);
    text.resize(written);
    return true;
}

} // namespace Base64
