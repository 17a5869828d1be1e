#pragma once

#include "util/systemtime.h"

#include <cstddef>
#include <cstdint>

namespace Quenta {

// The library's clock-seeded pseudo-random generator (congruential, shift-register and
// add-with-carry combined). Not for secrets: use OpenSSL RAND_bytes for nonces and tokens.
// One owner; not thread-safe.
class Random {
public:
    Random();

    void Init();
    uint32_t Rand();
    // A value in [low, high - 1]; low, without a step, when high <= low.
    uint32_t RandInRange(uint32_t low, uint32_t high);
    static void GetSystemTime(SYSTEMTIME* time);

private:
    friend class RandomProbe;
    // Seeds from explicit clock readings (calendar seconds, process clock, milliseconds).
    void Seed(uint32_t calendarSeconds, uint32_t processClock, uint32_t milliseconds);
    uint32_t Step();

    uint32_t t = 0;
    uint32_t s = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    uint32_t w = 0;
    uint32_t c = 0;
};

// Bytes for anything that protects something (nonces, salts, tokens), from the crypto
// library's generator. False, with the buffer cleared, when the generator cannot deliver.
bool SecureRandomBytes(unsigned char* buffer, size_t count);

// Text-to-number conversions that never fail: 0 for anything that is not a number (or null).
uint32_t StringToUInt32(const char* text);
int64_t StringToInt64(const char* text);
uint64_t StringToUInt64(const char* text);

} // namespace Quenta
