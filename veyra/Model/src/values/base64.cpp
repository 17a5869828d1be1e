/*
 * Converts between bytes and base64 text. Encoding hands fixed-size chunks to OpenSSL and inserts
 * the line breaks while copying the result out; decoding uses a reverse table built at compile
 * time. base64EncodedSize applies the same line rule as the encoder, so a buffer of that size fits
 * exactly.
 */
#include "values/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace Veyra {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t Invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeReverseTable()
{
    std::array<std::uint8_t, 256> table{};
    // Zero is the valid code of 'A', so unused entries need a marker of their own.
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
    // Ten bytes with lineLength 8 give 4 * (12 / 3) = 16 characters on 2 lines, 20 in all with the
    // breaks.
    const std::size_t characters = 4 * ((byteCount + 2) / 3);
    if (lineLength == 0 || characters == 0)
        return characters;
    const std::size_t lines = (characters + lineLength - 1) / lineLength;
    return characters + 2 * lines;
}

int base64Encode(char* output, const unsigned char* input, std::size_t& length, std::size_t lineLength)
{
    // OpenSSL encodes; the lines are broken here, anywhere within a group as the callers expect.
    // It ends what it writes with a zero, which the caller's buffer has no room for: chunks go
    // through a buffer of our own.
    constexpr std::size_t ChunkBytes = 48 * 3;
    // 144 bytes are a multiple of three, so '=' can appear only in the last chunk; 192 characters
    // plus the zero fit here.
    unsigned char chunk[4 * ChunkBytes / 3 + 1];
    const std::size_t count = length;
    std::size_t written = 0;
    std::size_t onLine = 0;
    for (std::size_t at = 0; at < count; at += ChunkBytes) {
        const std::size_t take = count - at < ChunkBytes ? count - at : ChunkBytes;
        const int characters = EVP_EncodeBlock(chunk, input + at, static_cast<int>(take));
        for (int i = 0; i < characters; ++i) {
            output[written++] = static_cast<char>(chunk[i]);
            // onLine carries over from chunk to chunk, so line length is independent of the chunk
            // size.
            if (lineLength != 0 && ++onLine == lineLength) {
                output[written++] = '\r';
                output[written++] = '\n';
                onLine = 0;
            }
        }
    }
    // A full last line has already been ended and has reset onLine, so it gets no second break.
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
        // The table marks '=' as Invalid too; it is accepted in the third and fourth places alone.
        if (a == Invalid || b == Invalid || (c == Invalid && c2 != '=') || (d == Invalid && c3 != '='))
            return 0;
        const std::uint8_t cBits = c2 == '=' ? 0 : c;
        const std::uint8_t dBits = c3 == '=' ? 0 : d;
        unsigned char* out = output + 3 * groups;
        // "TWFu" has the codes 19, 22, 5, 46 and becomes the bytes 77, 97, 110.
        out[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
        out[1] = static_cast<unsigned char>((b << 4) | (cBits >> 2));
        out[2] = static_cast<unsigned char>((cBits << 6) | dBits);
        ++groups;
        lastPadding = c2 == '=' ? 2 : (c3 == '=' ? 1 : 0);
        at += 4;
    }
    // Three bytes are stored even for a padded group, and the length then drops the extra ones:
    // "TQ==" gives 3 - 2 = 1.
    length = groups == 0 ? 0 : 3 * groups - lastPadding;
    return 1;
}

} // namespace Veyra
