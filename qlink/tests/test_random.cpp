#include "util/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace Quenta {
// Reaches the explicit seeding so that sequences can be compared.
class RandomProbe {
public:
    static void Seed(Random& r, uint32_t t, uint32_t k, uint32_t m) { r.Seed(t, k, m); }
};
} // namespace Quenta

using namespace Quenta;

TEST(Random, FirstValueFromAZeroSeedFollowsTheThreeGenerators)
{
    // Worked by hand: x=1, y=2, z=4, w=8, c=0 gives 69070 + 16450 + 20.
    Random r;
    RandomProbe::Seed(r, 0, 0, 0);
    EXPECT_EQ(r.Rand(), 85540u);
}

TEST(Random, SameSeedSameSequence)
{
    Random a, b;
    RandomProbe::Seed(a, 1700000000u, 1234u, 567u);
    RandomProbe::Seed(b, 1700000000u, 1234u, 567u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.Rand(), b.Rand()) << i;
    Random c;
    RandomProbe::Seed(c, 1700000000u, 1234u, 568u);
    EXPECT_NE(a.Rand(), c.Rand());
}

TEST(Random, EmptyRangeAnswersLowWithoutAStep)
{
    Random a;
    Random b = a;
    EXPECT_EQ(a.RandInRange(5, 5), 5u);
    EXPECT_EQ(a.RandInRange(9, 3), 9u);
    EXPECT_EQ(a.Rand(), b.Rand());
}

TEST(Random, UnitRangeAnswersLowButSteps)
{
    Random a;
    Random b = a;
    EXPECT_EQ(a.RandInRange(0, 1), 0u);
    b.Rand();
    EXPECT_EQ(a.Rand(), b.Rand());
}

TEST(Random, RangeStaysInside)
{
    Random r;
    for (int i = 0; i < 1000; ++i) {
        uint32_t v = r.RandInRange(10, 17);
        ASSERT_GE(v, 10u);
        ASSERT_LT(v, 17u);
    }
}

TEST(Random, SystemTimeIsPlausibleUtc)
{
    SYSTEMTIME st;
    Random::GetSystemTime(&st);
    EXPECT_GE(st.wYear, 2024);
    EXPECT_GE(st.wMonth, 1);
    EXPECT_LE(st.wMonth, 12);
    EXPECT_LE(st.wDayOfWeek, 6);
    EXPECT_LE(st.wHour, 23);
    EXPECT_LE(st.wMilliseconds, 999);
    Random::GetSystemTime(nullptr); // must not crash
}

TEST(NumberParsing, Table)
{
    struct Case {
        const char* text;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
    };
    const Case cases[] = {
        {"42", 42, 42, 42},
        {"  17", 17, 17, 17},
        {"123abc", 123, 123, 123},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {"seqno", 0, 0, 0}, // an unset parameter holds its own name
        {"4294967295", 4294967295u, 4294967295LL, 4294967295ULL},
        {"4294967296", 0, 4294967296LL, 4294967296ULL},
        {"-12", 4294967284u, -12, 18446744073709551604ULL},
        {"-1", 4294967295u, -1, std::numeric_limits<uint64_t>::max()},
        {"9223372036854775808", 0, 0, 9223372036854775808ULL},
        {"18446744073709551616", 0, 0, 0},
        {"+7", 7, 7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringToUInt32(c.text), c.u32) << c.text;
        EXPECT_EQ(StringToInt64(c.text), c.i64) << c.text;
        EXPECT_EQ(StringToUInt64(c.text), c.u64) << c.text;
    }
    EXPECT_EQ(StringToUInt32(nullptr), 0u);
    EXPECT_EQ(StringToInt64(nullptr), 0);
    EXPECT_EQ(StringToUInt64(nullptr), 0u);
}

TEST(SecureRandom, FillsDistinctBuffers)
{
    unsigned char a[32] = {};
    unsigned char b[32] = {};
    ASSERT_TRUE(SecureRandomBytes(a, sizeof a));
    ASSERT_TRUE(SecureRandomBytes(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    unsigned char zero[32] = {};
    EXPECT_NE(std::memcmp(a, zero, sizeof a), 0);
    EXPECT_TRUE(SecureRandomBytes(nullptr, 0));
    EXPECT_FALSE(SecureRandomBytes(nullptr, 4));
}
