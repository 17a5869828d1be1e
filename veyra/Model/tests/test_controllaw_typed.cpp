/*
 * Pins how one typed control law limits, maps, steps, prints and parses its values. A law is built
 * from a unit, a range and up to two optional end values, each with a name and a number, and is
 * then driven with positions, linear doubles, tagged values or text. Each test builds its own
 * laws, so the tests can run in any order. Text and list types go through the same calls as
 * numbers to fix what they fall back to.
 */
#include "laws/controllaw.h"
#include "laws/numericlaws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Veyra;

namespace {

// Tests that need another scale mode change a copy, so this shared object keeps automatic scaling.
const ControlLawStringFormat lawDefault; // .6fZU[A]
// The number -1000 lies far below the 0 to 10 bounds the tests pass in, so a result of -1000 can
// come only from the substitution, not from limiting.
const OutValue<int> minusThousand(1, "-inf", -1000);

} // namespace

TEST(ControlLawClamp, IntLawWithAndWithoutOutValue)
{
    // The law's own range is much wider than the bounds given to each call, so the bounds alone
    // decide the limiting here.
    const ControlLaw<int> law(unitsNone, -100000, 100000, minusThousand);
    struct Case {
        int value;
        bool useMinOut;
        int expected;
        bool changed;
    };
    // The low end is inclusive: with the flag set, 0 equals the low bound, becomes -1000 and
    // counts as a change, while without the flag it stays 0. The flag does not touch the high end,
    // so 11 still becomes 10.
    for (const Case& c : {Case{-3, false, 0, true}, Case{10, false, 10, false}, Case{11, false, 10, true},
                          Case{0, false, 0, false}, Case{5, false, 5, false}, Case{0, true, -1000, true},
                          Case{-3, true, -1000, true}, Case{11, true, 10, true}}) {
        // clamp writes through its last argument and returns whether that value changed, so it
        // needs a copy of the const case.
        int value = c.value;
        EXPECT_EQ(law.clamp(0, 10, c.useMinOut, false, value), c.changed) << c.value;
        EXPECT_EQ(value, c.expected) << c.value;
    }
}

TEST(ControlLawClamp, MaxOutValueWinsWhenBothEndsMatch)
{
    const ControlLaw<float> law(unitsNone, -10.0f, 10.0f, OutValue<float>(), OutValue<float>(1, "max", 99.0f));
    float value = 5.0f;
    // Both bounds are 5, so the value sits on both ends at once. The end value 99 is stored
    // although it lies outside the law's own range of -10 to 10.
    EXPECT_TRUE(law.clamp(5.0f, 5.0f, false, true, value));
    EXPECT_EQ(value, 99.0f);
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(law.clamp(0.0f, 1.0f, false, false, nan)); // unordered counts as a change
}

TEST(ControlLawClamp, TextIsNeverChanged)
{
    const ControlLaw<MString> law(unitsNone, MString(), MString());
    MString value = "abc";
    // The text sorts before "x", so limiting by order would have replaced it; setting both end
    // flags makes no difference either.
    EXPECT_FALSE(law.clamp("x", "y", true, true, value));
    EXPECT_EQ(value, "abc");
}

TEST(ControlLawNormalise, PositionsAndOutValues)
{
    const ControlLaw<int> law(unitsNone, -100000, 100000, minusThousand);
    EXPECT_DOUBLE_EQ(law.normalise(0, 0, 10), 0.0);
    EXPECT_DOUBLE_EQ(law.normalise(10, 0, 10), 1.0);
    EXPECT_DOUBLE_EQ(law.normalise(5, 0, 10), 0.5);
    // The position is not limited to 0 to 1: (-5 - 0) / 10 gives -0.5.
    EXPECT_DOUBLE_EQ(law.normalise(-5, 0, 10), -0.5);
    // Equal bounds have no span to divide by, so the result is 0 whatever the value.
    EXPECT_DOUBLE_EQ(law.normalise(7, 3, 3), 0.0);
    // This value is the low end value, so it maps to the low end itself and not to (-1000 - 0) /
    // 10 = -100.
    EXPECT_DOUBLE_EQ(law.normalise(-1000, 0, 10), 0.0);
    // Bounds are first limited to the law's own range.
    const ControlLaw<int> narrow(unitsNone, 0, 10);
    EXPECT_DOUBLE_EQ(narrow.normalise(5, -10, 20), 0.5);
    EXPECT_DOUBLE_EQ(ControlLaw<MString>(unitsNone, "", "").normalise("x", "a", "b"), 0.0);
}

TEST(ControlLawDenormalise, LimitsPositionAndUsesOutValues)
{
    const ControlLaw<int> law(unitsNone, -100000, 100000, minusThousand);
    // A position at or below 0 gives the end value instead of the low bound. No flag is passed for
    // this; having the end value in the law is enough.
    EXPECT_EQ(law.denormalise(-0.2, 0, 10, 7), -1000);
    EXPECT_EQ(law.denormalise(0.0, 0, 10, 7), -1000);
    EXPECT_EQ(law.denormalise(0.5, 0, 10, 7), 5);
    // Positions above 1 are limited to 1, and with no end value at the top the result is the high
    // bound.
    EXPECT_EQ(law.denormalise(3.0, 0, 10, 7), 10);
    // A position that is not a number is treated like the low end, so it never reaches the
    // conversion to int.
    EXPECT_EQ(law.denormalise(std::nan(""), 0, 10, 7), -1000);
    const ControlLaw<int> plain(unitsNone, -100, 100);
    // Without an end value the same position gives the plain low bound.
    EXPECT_EQ(plain.denormalise(-0.2, 0, 10, 7), 0);
    // The fourth argument is the fallback for types that cannot be interpolated; the numeric laws
    // above ignore their 7.
    EXPECT_EQ(ControlLaw<MString>(unitsNone, "", "").denormalise(0.5, "a", "b", "keep"), "keep");
}

TEST(ControlLawLinear, RoundingAndLimits)
{
    const ControlLaw<int> law(unitsNone, -100, 100);
    // Halves round away from zero: rounding to even would give 2 and -2 for these two inputs.
    EXPECT_EQ(law.fromLinear(2.5), 3);
    EXPECT_EQ(law.fromLinear(-2.5), -3);
    EXPECT_EQ(law.fromLinear(2.4999), 2);
    // The result is limited to the law's range, so a double far outside it still gives a valid
    // value.
    EXPECT_EQ(law.fromLinear(1e9), 100);
    EXPECT_EQ(law.fromLinear(-1e9), -100);
    const ControlLaw<bool> flag(unitsNone, false, true);
    // A bool becomes true strictly above 0.5, so exactly one half is still false.
    EXPECT_FALSE(flag.fromLinear(0.5));
    EXPECT_TRUE(flag.fromLinear(0.51));
    EXPECT_EQ(ControlLaw<MString>(unitsNone, "", "").fromLinear(0.0), "");
}

TEST(ControlLawLinear, LinearRange)
{
    ControlLaw<int> law(unitsNone, 0, 100);
    // Maps 0 to 100 onto -1 to 1. Going back, 0.5 is three quarters of the way, (0.5 + 1) / 2 *
    // 100 = 75.
    law.setLinearRange(-1.0, 1.0);
    EXPECT_DOUBLE_EQ(law.toLinear(0), -1.0);
    EXPECT_DOUBLE_EQ(law.toLinear(100), 1.0);
    EXPECT_DOUBLE_EQ(law.toLinear(50), 0.0);
    EXPECT_EQ(law.fromLinear(0.5), 75);
    // The linear bounds stay those of scale 1.
    EXPECT_DOUBLE_EQ(law.getLinearMax(), 100.0);

    ControlLaw<int> flat(unitsNone, 5, 5);
    // A law whose ends are equal has no span to stretch, so the call leaves scale 1 and offset 0
    // in place.
    flat.setLinearRange(0.0, 1.0);
    EXPECT_DOUBLE_EQ(flat.getScale(), 1.0);
    EXPECT_DOUBLE_EQ(flat.getOffset(), 0.0);
    // Texts that differ have no numeric span: no infinite scale.
    ControlLaw<MString> text(unitsNone, "a", "b");
    text.setLinearRange(0.0, 1.0);
    EXPECT_DOUBLE_EQ(text.getScale(), 1.0);
}

TEST(ControlLawAnyValue, OtherTypesFallBack)
{
    const ControlLaw<float> law(unitsHertz, -1e6f, 1e6f);
    // The tagged value holds an int and the law is a float law, so the result is 0 and not 12; a
    // mismatch does not throw.
    EXPECT_DOUBLE_EQ(law.valueToLinear(AnyValue(12)), 0.0);
    EXPECT_DOUBLE_EQ(law.valueToLinear(AnyValue(2.5f)), 2.5);
    // A double is printed as a bare number, without the unit the format asks for; the float below
    // gets prefix and unit.
    EXPECT_EQ(law.valueToString(AnyValue(1.25), 0, 1, false, false, lawDefault), "1.25");
    EXPECT_EQ(law.valueToString(AnyValue(1500.0f), 0, 1, false, false, lawDefault), "1.5 kHz");
    EXPECT_EQ(law.valueFromString("2k").get<float>(), 2000.0f);
    EXPECT_EQ(law.valueFromLinear(3.0).get<float>(), 3.0f);
    EXPECT_EQ(law.getMinValue().get<float>(), -1e6f);
    EXPECT_EQ(law.getDefaultStep().get<float>(), 0.0f);
    EXPECT_EQ(law.getType(), 6);
}

TEST(ControlLawStep, FloorOfTheStepSize)
{
    const ControlLaw<float> law(unitsNone, -LawFloatLimit, LawFloatLimit);
    // The value carries over from call to call, so the order matters: 5, 6, 3, 3, 4.
    float value = 5.0f;
    // The step size passed is 0, yet with bounds of -1000 and 1000 each step moves by 1. Two calls
    // further down, a low bound of 0 leaves the same size without effect.
    law.step(1, 0.0f, -1000.0f, 1000.0f, false, false, value);
    EXPECT_EQ(value, 6.0f);
    law.step(-3, 0.0f, -1000.0f, 1000.0f, false, false, value);
    EXPECT_EQ(value, 3.0f);
    law.step(1, 0.0f, 0.0f, 1000.0f, false, false, value);
    EXPECT_EQ(value, 3.0f);
    // A size above zero is used as given: 2 steps of 0.5 take 3 to 4.
    law.step(2, 0.5f, 0.0f, 1000.0f, false, false, value);
    EXPECT_EQ(value, 4.0f);
}

TEST(ControlLawStep, AcrossStepRangesBothWays)
{
    ControlLaw<float> law(unitsNone, -LawFloatLimit, LawFloatLimit);
    // Added out of order on purpose of the checks below: the law keeps the ranges sorted by their
    // start.
    law.addStepRange(1000, 100);
    law.addStepRange(0, 1);
    law.addStepRange(100, 10);
    ASSERT_EQ(law.getStepRanges().front().first, 0.0);
    ASSERT_EQ(law.getStepRanges().back().first, 1000.0);
    struct Case {
        float from;
        int steps;
        float expected;
    };
    // The size is chosen once, from the starting value: 110 by -2 takes two steps of 10 to 90,
    // although the second one starts at 100. A value exactly on a start uses the upper range going
    // up and the lower one going down, so 100 goes to 110 or to 99.
    for (const Case& c : {Case{100, 1, 110}, Case{100, -1, 99}, Case{1000, -1, 990}, Case{1000, 1, 1100},
                          Case{99, 1, 100}, Case{50, 3, 53}, Case{110, -2, 90}}) {
        float value = c.from;
        law.step(c.steps, 0.0f, 0.0f, 100000.0f, false, false, value);
        EXPECT_EQ(value, c.expected) << c.from << " by " << c.steps;
    }
}

TEST(ControlLawStep, LimitedByTheLawOnlyAndTextLeftAlone)
{
    const ControlLaw<int> law(unitsNone, 0, 10);
    int value = 9;
    law.step(5, 1, 0, 9, false, false, value);
    EXPECT_EQ(value, 10); // the caller's hi does not limit
    const ControlLaw<MString> text(unitsNone, "", "");
    MString name = "keep me";
    text.step(1, "", "", "", false, false, name);
    EXPECT_EQ(name, "keep me");
    const ControlLaw<MDString> list(unitsNone, {}, {});
    MDString items{"a", "b"};
    list.step(-1, {}, {}, {}, false, false, items);
    EXPECT_EQ(items.size(), 2u);
}

TEST(ControlLawToString, ScalePrefixChoice)
{
    const ControlLaw<float> law(unitsHertz, -LawFloatLimit, LawFloatLimit);
    struct Case {
        float value;
        const char* text;
    };
    // The prefix changes at 1000 of the base unit, judged by magnitude, so 999 stays in Hz and
    // -1500 becomes -1.5 kHz. Very small values stay in Hz because the unit has no name below the
    // base.
    for (const Case& c : {Case{12500, "12.5 kHz"}, Case{999, "999 Hz"}, Case{-1500, "-1.5 kHz"}, Case{0.5f, "0.5 Hz"},
                          Case{2500000, "2.5 MHz"}, Case{0, "0 Hz"}, Case{0.0005f, "0.0005 Hz"}}) {
        EXPECT_EQ(law.toString(c.value, -1e9f, 1e9f, false, false, lawDefault), c.text) << c.value;
    }
    ControlLawStringFormat base = lawDefault;
    base.setScaleMode(Base);
    EXPECT_EQ(law.toString(12500, 0, 1, false, false, base), "12500 Hz");
    ControlLawStringFormat kilo = lawDefault;
    // A fixed mode with a name applies even where the automatic choice would stay at the base: 500
    // prints as 0.5 kHz.
    kilo.setScaleMode(Kilo);
    EXPECT_EQ(law.toString(500, 0, 1, false, false, kilo), "0.5 kHz");
    ControlLawStringFormat milli = lawDefault; // no milli name for Hertz: automatic choice
    milli.setScaleMode(Milli);
    EXPECT_EQ(law.toString(12500, 0, 1, false, false, milli), "12.5 kHz");
    ControlLawStringFormat beyond = lawDefault; // a mode read from a stream
    beyond.setScaleMode(200);
    EXPECT_EQ(law.toString(12500, 0, 1, false, false, beyond), "12.5 kHz");

    const ControlLaw<float> seconds(unitsSeconds, -LawFloatLimit, LawFloatLimit);
    EXPECT_EQ(seconds.toString(0.0125f, 0, 1, false, false, lawDefault), "12.5 ms");
    EXPECT_EQ(seconds.toString(0.0000125f, 0, 1, false, false, lawDefault), "12.5 us");
    EXPECT_EQ(seconds.toString(7200, 0, 1, false, false, lawDefault), "7200 s");
}

TEST(ControlLawToString, FormatsFlagsAndUnitText)
{
    ControlLaw<float> law(unitsDecibel, -1000, 1000);
    // getFormat gives access to the law's own format, so these two lines change what UseLawFormat
    // picks up below.
    law.getFormat().precision = 2;
    law.getFormat().flags &= ~StringFormat::TrimZeros;
    const StringFormat plain(6, StringFormat::TrimZeros, 0);
    EXPECT_EQ(law.toString(-3.5f, -1000, 1000, false, false, plain), "-3.5");
    EXPECT_EQ(law.toString(-3.5f, -1000, 1000, false, false, lawDefault), "-3.5 dB");
    // The law's format replaces the caller's 6 digits with 2 and keeps the trailing zero, hence
    // -3.50 and not -3.5.
    const ControlLawStringFormat useLaw(6, ControlLawStringFormat::UseLawFormat, Auto, 0);
    EXPECT_EQ(law.toString(-3.5f, -1000, 1000, false, false, useLaw), "-3.50 dB");
    ControlLawStringFormat unitText(1, ControlLawStringFormat::AppendUnits | ControlLawStringFormat::UseUnitText, Auto,
                                    0);
    // The caller's unit text is appended exactly as it stands, without the blank that the unit's
    // own suffix brings along.
    unitText.unitText = "dBr";
    EXPECT_EQ(law.toString(-3.5f, -1000, 1000, false, false, unitText), "-3.5dBr");
}

TEST(ControlLawToString, OutValueNames)
{
    const ControlLaw<float> law(unitsDecibel, -1000, 1000, OutValue<float>(1, "-inf", -1000));
    // The name needs both the flag and a value on the end: -999.5 prints as a number, and so does
    // -1000 once the flag is off. The name is printed without a unit.
    EXPECT_EQ(law.toString(-1000, -1000, 20, true, false, lawDefault), "-inf");
    EXPECT_EQ(law.toString(-999.5f, -1000, 20, true, false, lawDefault), "-999.5 dB");
    EXPECT_EQ(law.toString(-1000, -1000, 20, false, false, lawDefault), "-1000 dB");
    EXPECT_EQ(law.toString(-999.5f, -1000, 20, false, false, lawDefault), "-999.5 dB");
}

TEST(ControlLawToString, LabelsAndPlainTypes)
{
    ControlLaw<unsigned int> law(unitsNone, 0, 10);
    // Labels attach to values by the order of these calls, starting at 0. The value 2 has none and
    // falls back to its number.
    law.addValueLabel("Off");
    law.addValueLabel("On");
    EXPECT_EQ(law.toString(1, 0, 10, false, false, lawDefault), "On");
    EXPECT_EQ(law.toString(0, 0, 10, false, false, lawDefault), "Off");
    EXPECT_EQ(law.toString(2, 0, 10, false, false, lawDefault), "2");

    ControlLaw<bool> flag(unitsNone, false, true);
    flag.addValueLabel("No");
    flag.addValueLabel("Yes");
    // Labels have no effect on a bool law.
    EXPECT_EQ(flag.toString(true, false, true, false, false, lawDefault), "true");

    const ControlLaw<std::int64_t> big(unitsMilliseconds, 0, std::numeric_limits<std::int64_t>::max());
    // A 64-bit integer gets the base unit without a prefix, even though this unit has a name for
    // thousands.
    EXPECT_EQ(big.toString(5000000, 0, 10, false, false, lawDefault), "5000000 ms");
    EXPECT_EQ(ControlLaw<MDString>(unitsNone, {}, {}).toString({"a", "b"}, {}, {}, false, false, lawDefault), "a|b");
}

TEST(ControlLawFromString, UnitsAndOutValues)
{
    const ControlLaw<float> hertz(unitsHertz, -LawFloatLimit, LawFloatLimit);
    EXPECT_EQ(hertz.fromString("2.5 kHz"), 2500.0f);
    EXPECT_EQ(hertz.fromString("2.5kHz"), 2500.0f);
    // The meaning of a suffix depends on the unit: for Hertz a lower case m is mega.
    EXPECT_EQ(hertz.fromString("1 m"), 1000000.0f);
    EXPECT_EQ(hertz.fromString("  440\tHz "), 440.0f);
    EXPECT_EQ(hertz.fromString("1.5 KHZ"), 1.5f); // not an alias: base
    EXPECT_EQ(hertz.fromString("abc"), 0.0f);

    const ControlLaw<float> gain(unitsDecibel, -1000, 1000, OutValue<float>(1, "-inf", -1000));
    // The end name is recognised even with a unit behind it.
    EXPECT_EQ(gain.fromString("-inf dB"), -1000.0f);
    EXPECT_EQ(gain.fromString("-6 dB"), -6.0f);
    EXPECT_EQ(gain.fromString("5000"), 1000.0f); // limited to the law's range

    const ControlLaw<float> anything(unitsHertz, -100, 100, OutValue<float>(1, "", -100));
    EXPECT_EQ(anything.fromString("7"), -100.0f); // an empty name is found in any text
    EXPECT_EQ(anything.fromString("0.05 k"), 50.0f);

    const ControlLaw<std::int64_t> big(unitsMilliseconds, 0, std::numeric_limits<std::int64_t>::max());
    // This is 2^53 + 1, which a double cannot hold, so the text has to be parsed as an integer all
    // the way.
    EXPECT_EQ(big.fromString("9007199254740993"), 9007199254740993LL);
    EXPECT_TRUE(ControlLaw<bool>(unitsNone, false, true).fromString("TRUE"));
}

TEST(ControlLawCheckedText, MalformedTextGivesAClearError)
{
    const ControlLaw<float> hertz(unitsHertz, -LawFloatLimit, LawFloatLimit);
    EXPECT_EQ(hertz.valueFromStringChecked(" 2.5 kHz ").get<float>(), 2500.0f);
    EXPECT_EQ(hertz.valueFromStringChecked("12").get<float>(), 12.0f);
    // The unchecked fromString turns "abc" into 0; the checked call throws instead. The list
    // covers no number, an unknown unit, text after the unit, a number that is not finite and a
    // unit alone.
    for (const char* bad : {"", "abc", "12 parsecs", "1 kHz 2", "nan Hz", "kHz"}) {
        try {
            hertz.valueFromStringChecked(bad);
            // Reached only when nothing was thrown. It records the failure and lets the loop go on
            // to the remaining texts.
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const BadValueTextException& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Value text not readable: \"") + bad + "\"");
        }
    }
    const ControlLaw<float> gain(unitsDecibel, -1000, 1000, OutValue<float>(1, "-inf", -1000));
    EXPECT_EQ(gain.valueFromStringChecked("-inf").get<float>(), -1000.0f);

    const ControlLaw<std::int64_t> count(unitsNone, 0, 100);
    EXPECT_NO_THROW(count.valueFromStringChecked("42"));
    // The whole text has to be a number; a readable start such as the 4 is not enough.
    EXPECT_THROW(count.valueFromStringChecked("4x2"), BadValueTextException);
    const ControlLaw<bool> flag(unitsNone, false, true);
    EXPECT_NO_THROW(flag.valueFromStringChecked("False"));
    EXPECT_THROW(flag.valueFromStringChecked("maybe"), BadValueTextException);
    const ControlLaw<MBlock> block(unitsNone, {}, {});
    EXPECT_THROW(block.valueFromStringChecked("!!not base64!!"), BadValueTextException);
    // Text laws accept whatever they are given, so there is nothing to refuse.
    EXPECT_NO_THROW(ControlLaw<MString>(unitsNone, "", "").valueFromStringChecked("any text at all"));
}
