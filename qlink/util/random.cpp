/*
 * Provides a small clock-seeded generator, random bytes from OpenSSL and forgiving text-to-integer
 * conversions. Construction seeds the generator, and each draw then advances its whole state by
 * one step. The byte source shares nothing with that state.
 */
#include "util/random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <sstream>

namespace Quenta {

namespace {
// The count must stay within 1 to 31, since 0 would shift a 32-bit value by 32, which is
// undefined.
uint32_t rol(uint32_t v, unsigned n)
{
    return (v << n) | (v >> (32 - n));
}
uint32_t ror(uint32_t v, unsigned n)
{
    return (v >> n) | (v << (32 - n));
}

// Stream extraction skips leading blanks and stops at the first character that does not fit, so
// "12ab" gives 12; a number too large for T fails and gives 0.
template <class T>
T ReadNumber(const char* text)
{
    if (!text)
        return 0;
    try {
        std::istringstream in(text);
        T value{};
        if (!(in >> value))
            return 0;
        return value;
    } catch (...) {
        return 0;
    }
}
} // namespace

Random::Random()
{
    Init();
}

void Random::Init()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    Seed(static_cast<uint32_t>(std::time(nullptr)), static_cast<uint32_t>(std::clock()), now.wMilliseconds);
}

void Random::Seed(uint32_t calendarSeconds, uint32_t processClock, uint32_t milliseconds)
{
    t = ror(processClock, 11) ^ rol(processClock, 11) ^ processClock;
    c = 0;
    s = ror(milliseconds, 12) ^ rol(milliseconds, 10) ^ milliseconds;
    const uint32_t b = s ^ t ^ rol(calendarSeconds, 16);
    // Flipping a different bit in each word keeps the four distinct: a mix of 0 gives 1, 2, 4 and
    // 8.
    x = b ^ 1;
    y = b ^ 2;
    z = b ^ 4;
    w = b ^ 8;
}

uint32_t Random::Step()
{
    // The new values are all computed from the old state before any member is overwritten.
    const uint32_t tNext = (c >> 2) + (w >> 3) + (z >> 2);
    const uint32_t sNext = c + 2 * w + z;
    const uint32_t xNext = 69069u * x + 1;
    const uint32_t yNext = y ^ (y << 5) ^ (y << 13) ^ (y >> 17);
    t = tNext;
    c = tNext >> 30;
    s = sNext;
    // Must come before w changes, because z takes the previous w.
    z = w;
    w = sNext;
    x = xNext;
    y = yNext;
    return xNext + yNext + sNext;
}

uint32_t Random::Rand()
{
    return Step();
}

uint32_t Random::RandInRange(uint32_t low, uint32_t high)
{
    if (high <= low)
        return low;
    // With low 10 and high 13, a step of 7 gives 10 + 7 % 3 = 11.
    return low + (Step() % (high - low));
}

void Random::GetSystemTime(SYSTEMTIME* time)
{
    // The qualification matters: the bare name would find this member and recurse.
    Quenta::GetSystemTime(time);
}

bool SecureRandomBytes(unsigned char* buffer, size_t count)
{
    if (!buffer)
        return count == 0;
    size_t done = 0;
    while (done < count) {
        // RAND_bytes takes an int length, so larger requests are split.
        const size_t chunk = std::min<size_t>(count - done, INT_MAX);
        if (RAND_bytes(buffer + done, static_cast<int>(chunk)) != 1) {
            // Clears the chunks already filled too, so no partial result is left.
            std::memset(buffer, 0, count);
            return false;
        }
        done += chunk;
    }
    return true;
}

uint32_t StringToUInt32(const char* text)
{
    return ReadNumber<uint32_t>(text);
}
int64_t StringToInt64(const char* text)
{
    return ReadNumber<int64_t>(text);
}
uint64_t StringToUInt64(const char* text)
{
    return ReadNumber<uint64_t>(text);
}

} // namespace Quenta
