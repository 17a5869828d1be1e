/*
 * Checks how the numeric control laws round, limit, map and print values, each test building a law
 * with fixed bounds and comparing its answers with worked numbers. The snapping tests go through
 * one helper that returns both the adjusted value and the changed flag, so a right value with a
 * wrong flag still fails. The curve tests run normalise and denormalise in both directions, from
 * value to position and back. Exact comparison is used where a result must be hit to the bit, and
 * a tolerance where floating-point rounding is expected.
 */
#include "laws/numericlaws.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace Veyra;

namespace {

const ControlLawStringFormat lawDefault;

// The value is taken by copy because constrain adjusts it in place. Both bounds are passed as zero
// with both flags false, and results such as 15 show that these bounds do not limit the value.
template <class T>
std::pair<T, bool> snapped(const NumericalControlLaw<T>& law, T value, T step)
{
    const bool changed = law.constrain(T(), T(), step, false, false, value, lawDefault);
    return {value, changed};
}

} // namespace

TEST(NumericalControlLaw, SnapsHalfAwayFromZero)
{
    // The quotient is rounded, then multiplied back: 12 / 5 = 2.4 gives 2 and so 10, while 13 / 5
    // = 2.6 gives 3 and so 15. A value already on a multiple reports no change, and a step of zero
    // turns snapping off instead of dividing by it.
    const NumericalControlLaw<int> ints(unitsNone, -1000, 1000, 0);
    EXPECT_EQ(snapped(ints, 12, 5), std::make_pair(10, true));
    EXPECT_EQ(snapped(ints, 13, 5), std::make_pair(15, true));
    EXPECT_EQ(snapped(ints, 15, 5), std::make_pair(15, false));
    EXPECT_EQ(snapped(ints, -13, 5), std::make_pair(-15, true));
    EXPECT_EQ(snapped(ints, -12, 5), std::make_pair(-10, true));
    EXPECT_EQ(snapped(ints, 13, 0), std::make_pair(13, false));

    const NumericalControlLaw<float> floats(unitsNone, -1000, 1000, 0.1f);
    const auto [tenths, tenthsChanged] = snapped(floats, 1.26f, 0.1f); // 13 x the float 0.1: 1.3000001
    EXPECT_FLOAT_EQ(tenths, 1.3f);
    EXPECT_TRUE(tenthsChanged);
    // An exact half: -12.5 / 5 = -2.5 must become -3, hence -15. Rounding halves to even or
    // upwards would give -10.
    EXPECT_EQ(snapped(floats, -12.5f, 5.0f), std::make_pair(-15.0f, true));
    EXPECT_EQ(snapped(floats, 7.0f, 0.0f), std::make_pair(7.0f, false));

    const NumericalControlLaw<signed char> bytes(unitsNone, -128, 127, 0);
    EXPECT_EQ(snapped<signed char>(bytes, 100, 3), std::make_pair<signed char>(99, true));
    EXPECT_EQ(snapped<signed char>(bytes, -100, 3), std::make_pair<signed char>(-99, true));
}

TEST(NumericalControlLaw, MultiplesOutsideTheTypeStayInside)
{
    // -128 / 5 rounds to -26, whose multiple -130 is no signed char: the next multiple inward.
    const NumericalControlLaw<signed char> bytes(unitsNone, -128, 127, 0);
    EXPECT_EQ(snapped<signed char>(bytes, -128, 5), std::make_pair<signed char>(-125, true));
    // 127 / 2 = 63.5 rounds to 64, but 128 does not fit, so the result drops one step to 126.
    EXPECT_EQ(snapped<signed char>(bytes, 127, 2), std::make_pair<signed char>(126, true));

    const NumericalControlLaw<std::int64_t> big(unitsNone, std::numeric_limits<std::int64_t>::min(),
                                                std::numeric_limits<std::int64_t>::max(), 0);
    // Converted to double, this maximum rounds up to 2^63, which no longer fits the type.
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold, so a detour
    // through double would alter both values even with a step of 1.
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(snapped<std::int64_t>(big, top, 1), std::make_pair(top, false));
    EXPECT_EQ(snapped<std::int64_t>(big, 9007199254740993LL, 1),
              std::make_pair(std::int64_t(9007199254740993LL), false));
    EXPECT_EQ(snapped<std::int64_t>(big, 9007199254740993LL, 2),
              std::make_pair(std::int64_t(9007199254740994LL), true));

    const NumericalControlLaw<unsigned int> unsignedLaw(unitsNone, 0, 0xFFFFFFFFu, 0);
    // 429496729.5 steps round up to 4294967300, past the 32-bit maximum, so the multiple below is
    // expected.
    EXPECT_EQ(snapped<unsigned int>(unsignedLaw, 0xFFFFFFFFu, 10), std::make_pair(4294967290u, true));
}

TEST(InfinityControlLaw, ExtremesReadAndShowAsInf)
{
    // LawFloatLimit is smaller than the largest float, so the values read from the infinity
    // spellings lie outside the law's own range and stay distinct from a value limited to it.
    const InfinityControlLaw law(unitsDecibel, -LawFloatLimit, LawFloatLimit, 0);
    const float largest = std::numeric_limits<float>::max();
    EXPECT_EQ(law.fromString("inf"), largest);
    EXPECT_EQ(law.fromString("Inf"), largest);
    EXPECT_EQ(law.fromString("+Inf"), largest);
    EXPECT_EQ(law.fromString("+inf"), largest);
    EXPECT_EQ(law.fromString("-inf"), -largest);
    EXPECT_EQ(law.fromString("-Inf"), -largest);
    // Anything else is the plain reading: strtod's infinity, limited to the law's range.
    EXPECT_EQ(law.fromString("INF"), LawFloatLimit);
    EXPECT_EQ(law.fromString("-6 dB"), -6.0f);

    const ControlLawStringFormat bare(0, 0, Auto, 0);
    EXPECT_EQ(law.toString(largest, 0, 1, false, false, bare), "+Inf");
    EXPECT_EQ(law.toString(-largest, 0, 1, false, false, lawDefault), "-Inf");
    EXPECT_EQ(law.toString(-6.0f, 0, 1, false, false, lawDefault), "-6 dB");
    EXPECT_NO_THROW(law.valueFromStringChecked("+Inf"));
    // A matching prefix is not enough: strtod would accept "Inf" and leave "inite" unread.
    EXPECT_THROW(law.valueFromStringChecked("Infinite"), BadValueTextException);
}

TEST(PowerControlLaw, CurveAndOutValue)
{
    const PowerControlLaw<float> law(unitsDecibel, -1000, 1000, 0.1f, 2.0, OutValue<float>(1, "-inf", -1000));
    // -40 lies 60 / 120 = 0.5 of the way up, and 0.5 squared is 0.25. The next check undoes this
    // with the square root.
    EXPECT_DOUBLE_EQ(law.normalise(-40.0f, -100.0f, 20.0f), 0.25);
    EXPECT_FLOAT_EQ(law.denormalise(0.25, -100.0f, 20.0f, 0.0f), -40.0f);
    EXPECT_DOUBLE_EQ(law.normalise(-1000.0f, -1000.0f, 20.0f), 0.0);
    EXPECT_EQ(law.denormalise(0.0, -1000.0f, 20.0f, 5.0f), -1000.0f);
    EXPECT_EQ(law.denormalise(1.0, -1000.0f, 20.0f, 5.0f), 20.0f);
    // A position below zero yields the out value -1000, not the lower bound -100.
    EXPECT_EQ(law.denormalise(-3.0, -100.0f, 20.0f, 5.0f), -1000.0f);
    // Equal bounds: the bottom, as the plain law, not 0/0.
    EXPECT_DOUBLE_EQ(law.normalise(5.0f, 5.0f, 5.0f), 0.0);
}

TEST(LogControlLaw, LogarithmicPositions)
{
    const LogControlLaw<float> law(unitsHertz, -LawFloatLimit, LawFloatLimit, 0.1f);
    EXPECT_DOUBLE_EQ(law.normalise(20.0f, 20.0f, 20000.0f), 0.0);
    EXPECT_DOUBLE_EQ(law.normalise(20000.0f, 20.0f, 20000.0f), 1.0);
    // ln(1000 / 20) / ln(20000 / 20) = 3.912 / 6.908 = 0.5663. Position 0.5 is the geometric mean,
    // sqrt(20 * 20000) = 632.46.
    EXPECT_NEAR(law.normalise(1000.0f, 20.0f, 20000.0f), 0.5663, 1e-4);
    EXPECT_NEAR(law.denormalise(0.5, 20.0f, 20000.0f, 0.0f), 632.46, 1e-2);
    EXPECT_EQ(law.denormalise(0.0, 20.0f, 20000.0f, 0.0f), 20.0f);
    EXPECT_EQ(law.denormalise(1.0, 20.0f, 20000.0f, 0.0f), 20000.0f);
}

TEST(LogControlLaw, BoundsWithoutALogarithmGiveTheBottom)
{
    const LogControlLaw<float> law(unitsHertz, -LawFloatLimit, LawFloatLimit, 0.1f);
    struct Case {
        float lo, hi;
    };
    // Equal bounds would divide by ln 1 = 0. For -5 and -1 the ratio 0.2 does have a logarithm, so
    // testing the ratio alone would miss that case. The bottom is the first bound, even when it is
    // the larger, as in 20 and 0.
    for (const Case& c : {Case{0, 20000}, Case{-20, 20000}, Case{20, 0}, Case{100, 100}, Case{-5, -1}}) {
        const double position = law.normalise(50.0f, c.lo, c.hi);
        EXPECT_EQ(position, 0.0) << c.lo << ".." << c.hi;
        for (double x : {0.0, 0.3, 1.0})
            EXPECT_EQ(law.denormalise(x, c.lo, c.hi, 7.0f), c.lo) << c.lo << ".." << c.hi << " at " << x;
    }
    // A value at or below zero within good bounds is the bottom too, never NaN.
    EXPECT_EQ(law.normalise(0.0f, 20.0f, 20000.0f), 0.0);
    EXPECT_EQ(law.normalise(-3.0f, 20.0f, 20000.0f), 0.0);
}

TEST(LogFreqControlLaw, TextPresetsAndSteps)
{
    const LogFreqControlLaw law;
    struct Case {
        float value;
        const char* text;
    };
    // 9999.99 still gets the two decimals used below 10 kHz, and rounding then carries it to 10.00
    // rather than 10.0.
    for (const Case& c : {Case{440, "440.00 Hz"}, Case{1500, "1.50 kHz"}, Case{12500, "12.5 kHz"},
                          Case{9999.99f, "10.00 kHz"}, Case{20, "20.00 Hz"}}) {
        EXPECT_EQ(law.toString(c.value, 20, 20000, true, true, lawDefault), c.text);
    }
    EXPECT_EQ(law.fromString("1.5k"), 1500.0f);
    EXPECT_EQ(law.fromString("1.50 kHz"), 1500.0f);
    EXPECT_EQ(law.getFormat().precision, 1u);

    ASSERT_EQ(law.getValues().size(), 10u);
    EXPECT_EQ(law.getValues().front().get<float>(), 20.0f);
    EXPECT_EQ(law.getValues().back().get<float>(), 200.0f);
    // ASSERT ends the test here on a wrong size, so the indexing below cannot run past the end.
    ASSERT_EQ(law.getStepRanges().size(), 3u);
    EXPECT_EQ(law.getStepRanges()[0], std::make_pair(100.0, 1.0));
    EXPECT_EQ(law.getStepRanges()[2], std::make_pair(10000.0, 100.0));

    struct Step {
        float from, to;
    };
    // Each range pairs a starting value with its step: 150 moves by 1 and 15000 by 100. Below the
    // first start, 100, the step passed in applies, so 50 moves by 0.1.
    for (const Step& s : {Step{150, 151}, Step{1500, 1510}, Step{15000, 15100}, Step{50, 50.1f}}) {
        float value = s.from;
        law.step(1, 0.1f, 20.0f, 20000.0f, false, false, value);
        EXPECT_FLOAT_EQ(value, s.to) << s.from;
    }
    // The coarser steps apply to stepping, not to constrain: snapping to the 10 used at 1500 would
    // turn 1234.5 into 1230.
    float value = 1234.5f;
    EXPECT_FALSE(law.constrain(20, 20000, 0.1f, false, false, value, lawDefault));
    EXPECT_EQ(value, 1234.5f);
}

TEST(NumericLaws, FloatLimitIsTheNearestFloatTo3point4e38)
{
    // Comparing bits catches a difference of a single unit in the last place, which
    // EXPECT_FLOAT_EQ would let through.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(LawFloatLimit), 0x7F7FC99Eu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(-LawFloatLimit), 0xFF7FC99Eu);
}
