/*
 * Splits a compact data-block body in one left-to-right scan, matching the fixed pieces literally
 * and stepping over the digits and Base64 characters between them. Nothing is copied: number and
 * data point into the caller's text and last only as long as it does. Both are set only after the
 * whole text has matched, so a refusal leaves them as they were.
 */
#include "util/block_body.h"

#include <array>

namespace Quenta {

namespace {

constexpr std::array<bool, 256> MakeBase64Table()
{
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                   c == '=';
    return table;
}

constexpr std::array<bool, 256> kBase64Characters = MakeBase64Table();

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

bool ReadCompactBlockBody(std::string_view text, std::string_view& number, std::string_view& data)
{
    static constexpr std::string_view kOpen = "{\"blockno\":";
    static constexpr std::string_view kData = ",\"data\":\"";
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    if (text.compare(at, kOpen.size(), kOpen) != 0)
        return false;
    at += kOpen.size();
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    // More digits than any 64-bit count has is not a block number this side wrote.
    if (at == digits || at - digits > 19 || text.compare(at, kData.size(), kData) != 0)
        return false;
    const size_t dataStart = at + kData.size();
    size_t dataEnd = dataStart;
    // Only the alphabet is tested here: empty data, a length that is no multiple of four or "=" in
    // the middle all get through to whoever decodes it.
    while (dataEnd < text.size() && kBase64Characters[static_cast<unsigned char>(text[dataEnd])])
        ++dataEnd;
    if (text.compare(dataEnd, 2, "\"}") != 0)
        return false;
    for (size_t tail = dataEnd + 2; tail < text.size(); ++tail) {
        const char c = text[tail];
        if (c != '\n' && c != '\r' && !IsBlank(c))
            return false;
    }
    number = text.substr(digits, at - digits);
    data = text.substr(dataStart, dataEnd - dataStart);
    return true;
}

} // namespace Quenta
