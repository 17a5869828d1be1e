/*
 * Checks the control laws whose texts follow rules of their own: times, delays, on/off labels,
 * numeric ids and strings. A law turns a value into text with toString and reads it back with
 * fromString, while valueFromStringChecked throws BadValueTextException for texts that the lenient
 * reader would still turn into a number. The tests pin each direction separately, then join them
 * by feeding shown texts back to the reader. The last groups drive constrain, which rewrites a
 * text in place. The tests share only constants, so their order does not matter.
 */
#include "laws/delaylaw.h"
#include "laws/onofflaw.h"
#include "laws/textlaws.h"
#include "laws/timelaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Veyra;

namespace {

const ControlLawStringFormat lawDefault;

// Takes the typed base class, so time and delay laws go through the same call, with the full range
// of plus or minus LawFloatLimit as bounds.
std::string shown(const ControlLaw<float>& law, float value)
{
    return law.toString(value, -LawFloatLimit, LawFloatLimit, false, false, lawDefault);
}

} // namespace

TEST(TimeControlLaw, Texts)
{
    const TimeControlLaw minutes(TimeControlLaw::Minutes, true);
    const TimeControlLaw seconds(TimeControlLaw::Seconds, true);
    const TimeControlLaw millis(TimeControlLaw::Milliseconds, true);
    // Kind 3 is none of the three named units. Such a law shows 1234 as "0.00 ms", and reads "5 h"
    // as 0 but a bare "12" as 12.
    const TimeControlLaw other(3, true);
    struct Case {
        const TimeControlLaw& law;
        float value;
        const char* text;
    };
    // The value is split into hours, minutes, seconds and milliseconds, and parts that are zero
    // are left out: 90.5 minutes is one hour plus 30.50 minutes, 120 is just "2 h". A fraction is
    // cut to two decimals, not rounded, so 59.999 s stays "59.99 s" and never reaches 60. Zero has
    // no part left to show and becomes "0.00 ms" even for the minutes law.
    for (const Case& c :
         {Case{minutes, 90.5f, "1 h 30.50 m"}, Case{minutes, 0, "0.00 ms"}, Case{minutes, 120, "2 h"},
          Case{seconds, 3725.25f, "1 h 2 m 5.25 s"}, Case{seconds, 59.999f, "59.99 s"}, Case{seconds, 5, "5 s"},
          Case{millis, 90000, "1 m 30 s"}, Case{millis, 1234.5f, "1 s 234.50 ms"}, Case{millis, 3600000, "1 h"},
          Case{millis, 0.5f, "0.50 ms"}, Case{other, 1234, "0.00 ms"}}) {
        EXPECT_EQ(shown(c.law, c.value), c.text) << c.value;
    }
}

TEST(TimeControlLaw, Reading)
{
    const TimeControlLaw minutes(TimeControlLaw::Minutes, true);
    const TimeControlLaw seconds(TimeControlLaw::Seconds, true);
    const TimeControlLaw millis(TimeControlLaw::Milliseconds, true);
    const TimeControlLaw other(3, true);
    struct Case {
        const TimeControlLaw& law;
        const char* text;
        float value;
    };
    // Every part is converted to the law's own unit, and a number without a unit already counts in
    // it: for minutes, "1 h 30" is 60 + 30 = 90 and "1 min, 30 s" is 1.5. A unit needs a blank
    // before it, which is why "1h30" gives only 1. Text without a number gives 0.
    for (const Case& c :
         {Case{minutes, "90", 90}, Case{minutes, "1 h 30", 90}, Case{minutes, "1.5 h", 90},
          Case{minutes, "1 min, 30 s", 1.5f}, Case{minutes, "2 H", 120}, Case{minutes, "1h30", 1},
          Case{minutes, "1 h 30.50 m", 90.5f}, Case{seconds, "500 ms", 0.5f}, Case{seconds, "1 h 2 m 5.25 s", 3725.25f},
          Case{seconds, "2 hrs, 1 secs", 7201}, Case{millis, "1.5 s", 1500}, Case{millis, "1 m 30 s", 90000},
          Case{millis, "0.50 ms", 0.5f}, Case{other, "5 h", 0}, Case{other, "12", 12}, Case{minutes, "abc", 0}}) {
        EXPECT_FLOAT_EQ(c.law.fromString(c.text), c.value) << c.text;
    }
    // Not limited to the law's range.
    EXPECT_TRUE(std::isinf(seconds.fromString("1e300 h")));
}

TEST(TimeControlLaw, TextsReadBack)
{
    const TimeControlLaw seconds(TimeControlLaw::Seconds, true);
    for (float value : {3725.25f, 61.0f, 0.5f, 7200.0f}) {
        const std::string text = shown(seconds, value);
        EXPECT_FLOAT_EQ(seconds.fromString(text), value) << text;
        EXPECT_NO_THROW(seconds.valueFromStringChecked(text)) << text;
    }
    // The checked reader refuses what the lenient one accepts in part, such as the leading 1 of
    // "1h30".
    EXPECT_THROW(seconds.valueFromStringChecked("1h30"), BadValueTextException);
    EXPECT_THROW(seconds.valueFromStringChecked("h"), BadValueTextException);
    EXPECT_THROW(seconds.valueFromStringChecked("3 fortnights"), BadValueTextException);
}

TEST(TimeControlLaw, SecondsAreNeverWrittenInAFormThatReadsBackAsAnotherTime)
{
    // Seconds were cut to three characters when they had no decimal point: 1e-05 s showed as
    // "1e- s", which reads back as one second.
    const TimeControlLaw seconds(TimeControlLaw::Seconds, true);
    // The sign survives even when all shown digits are zero. 3600.00001f is exactly 3600 once
    // stored as a float, hence "1 h". 1e9 s is 277777 h (999997200 s) with 2800 s left, which is
    // 46 m 40 s. 0.01f is stored slightly below 0.01 and must still show as "0.01 s", so a plain
    // cut of the widened value would fail here.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1e-05f, "0.00 s"},   {-1e-05f, "-0.00 s"},         {1.5e-05f, "0.00 s"},
        {3600.00001f, "1 h"}, {59.999f, "59.99 s"},         {45, "45 s"},
        {-45, "-45 s"},       {1e9f, "277777 h 46 m 40 s"}, {0.004f, "0.00 s"},
        {0.01f, "0.01 s"},    {3725.25f, "1 h 2 m 5.25 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(seconds, c.value), c.text) << c.value;
    }
    // Whatever the value, the text has no exponent and reads back to within its last digit.
    for (float value : {1e-30f, 1e-05f, 123456789.5f, 3e38f, -3e38f, 1e20f, 0.999999f, 59.9999f}) {
        const std::string text = shown(seconds, value);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        EXPECT_NO_THROW(seconds.valueFromStringChecked(text)) << text;
        // The fixed 0.01 covers the cut after two decimals; the relative part covers float
        // rounding, which dominates for values such as 3e38.
        EXPECT_NEAR(seconds.fromString(text), value, 0.01 + std::fabs(value) * 1e-6) << text;
    }
}

TEST(TimeControlLaw, LongTextsAreReadInOnePass)
{
    // Each "<number> <unit>" pair of a text is read where it stands: a megabyte of them used
    // to copy the rest of the text for every pair.
    const TimeControlLaw seconds(TimeControlLaw::Seconds, true);
    std::string pairs;
    while (pairs.size() < (std::size_t(4) << 20))
        pairs += "1 s ";
    pairs += "2 m";
    // Over a million "1 s" pairs still count as one second: 120 + 1 = 121. Parts of the same unit
    // do not add up.
    EXPECT_FLOAT_EQ(seconds.fromString(pairs), 121.0f);
    EXPECT_TRUE(seconds.acceptsText(pairs));
    // A long run of digits, of blanks or of one word is one number, one gap or one word.
    EXPECT_TRUE(std::isinf(seconds.fromString(std::string(std::size_t(1) << 20, '7') + " s")));
    EXPECT_FLOAT_EQ(seconds.fromString(std::string(std::size_t(1) << 20, ' ') + "3 s"), 3.0f);
    // An unknown word does not spoil the number before it; the 4 is taken in the law's own unit.
    EXPECT_FLOAT_EQ(seconds.fromString("4 " + std::string(std::size_t(1) << 20, 'x')), 4.0f);
}

TEST(TimeControlLaw, StepRanges)
{
    const TimeControlLaw minutes(TimeControlLaw::Minutes, true);
    float value = 60;
    // The size of a step depends on where the value stands and on the direction. At the boundary
    // of 60 minutes a step up adds 60, while a step down belongs to the range below and takes off
    // 1.
    minutes.step(1, 1.0f, 0.0f, 1000.0f, false, false, value);
    EXPECT_EQ(value, 120.0f);
    minutes.step(-1, 1.0f, 0.0f, 1000.0f, false, false, value);
    EXPECT_EQ(value, 60.0f);
    minutes.step(-1, 1.0f, 0.0f, 1000.0f, false, false, value);
    EXPECT_EQ(value, 59.0f);

    const TimeControlLaw millis(TimeControlLaw::Milliseconds, true);
    ASSERT_EQ(millis.getStepRanges().size(), 3u);
    value = 1000;
    millis.step(-1, 0.1f, 0.0f, 1e6f, false, false, value);
    EXPECT_EQ(value, 990.0f);
    // Without the constructor's second argument set, the law has no step ranges at all.
    EXPECT_TRUE(TimeControlLaw(TimeControlLaw::Milliseconds, false).getStepRanges().empty());
    EXPECT_EQ(millis.getFormat().precision, 1u);
}

TEST(DelayControlLaw, AllViews)
{
    const DelayControlLaw law(DelayControlLaw::AllViews);
    // The value is in seconds, and distances use 1127 ft/s and 343 m/s. 0.01 s is 11.27 ft, whose
    // 0.27 ft makes 3.24 inches, shown as 3, and 3.43 m.
    EXPECT_EQ(shown(law, 0.01f), "10 ms/11'3\"/3.43 m");
    EXPECT_EQ(shown(law, 0.0f), "0 ms/0'0\"/0 m");
    EXPECT_EQ(shown(law, 0.0125f), "12.5 ms/14'1\"/4.29 m");
    EXPECT_EQ(shown(DelayControlLaw(DelayControlLaw::FeetView), 0.01f), "11'3\"");
    EXPECT_EQ(shown(DelayControlLaw(DelayControlLaw::MetresView), 3.5f), "1.2 km");
    EXPECT_EQ(shown(DelayControlLaw(DelayControlLaw::MillisecondsView), 0.25f), "250 ms");
    // A view outside the named ones yields an empty text, not an exception.
    EXPECT_EQ(shown(DelayControlLaw(7), 0.25f), "");
}

TEST(DelayControlLaw, NegativeDelayInFeet)
{
    const DelayControlLaw law(DelayControlLaw::FeetView);
    // The sign stands once, before the feet; the inches carry none.
    EXPECT_EQ(shown(law, -0.01f), "-11'3\"");
    EXPECT_EQ(shown(DelayControlLaw(DelayControlLaw::AllViews), -0.01f), "-10 ms/-11'3\"/-3.43 m");
}

TEST(DelayControlLaw, Reading)
{
    const DelayControlLaw law(DelayControlLaw::AllViews);
    EXPECT_NEAR(law.fromString("11 ft"), 11.0 / 1127.0, 1e-7);
    EXPECT_NEAR(law.fromString("3.43 m"), 0.01, 1e-7);
    EXPECT_NEAR(law.fromString("0.1 km"), 100.0 / 343.0, 1e-6);
    EXPECT_NEAR(law.fromString("10 ms"), 0.01, 1e-9);
    EXPECT_NEAR(law.fromString("10 us"), 0.00001, 1e-11);
    EXPECT_FLOAT_EQ(law.fromString("2"), 2.0f);
    EXPECT_FLOAT_EQ(law.fromString("11'3\""), 11.0f); // no distance word: seconds
}

TEST(DelayControlLaw, ShownTextsReadBackToTheSameValue)
{
    const DelayControlLaw law(DelayControlLaw::AllViews);
    // The combined text must be read from its milliseconds part. For 0.0125 s the rounded "4.29 m"
    // would give about 0.012507 s, too far off for this comparison.
    for (float value : {0.01f, 0.0125f, 0.25f, 0.5f, 0.0f, 0.001f, -0.02f}) {
        const std::string text = shown(law, value);
        EXPECT_FLOAT_EQ(law.fromString(text), value) << text;
        EXPECT_NO_THROW(law.valueFromStringChecked(text)) << text;
    }
    EXPECT_THROW(law.valueFromStringChecked("ten ms"), BadValueTextException);
    EXPECT_THROW(law.valueFromStringChecked("10 lightyears"), BadValueTextException);
}

TEST(OnOffControlLaw, LabelsAndPresets)
{
    // The label for false comes first. "Inverted" is also the end of "Not Inverted", so a reader
    // has to compare whole labels, ignoring case.
    const OnOffControlLaw polarity({"Not Inverted", "Inverted"});
    EXPECT_TRUE(polarity.fromString("inverted"));
    EXPECT_FALSE(polarity.fromString("NOT INVERTED"));
    EXPECT_TRUE(polarity.valueFromString("inverted").get<bool>());
    EXPECT_FALSE(polarity.valueFromString("Not Inverted").get<bool>());
    EXPECT_EQ(polarity.toString(true, false, true, false, false, lawDefault), "Inverted");
    EXPECT_EQ(polarity.toString(false, false, true, false, false, lawDefault), "Not Inverted");
    ASSERT_EQ(polarity.getValues().size(), 2u);
    EXPECT_FALSE(polarity.getValues().front().get<bool>());
    EXPECT_TRUE(polarity.getValues().back().get<bool>());

    // With no labels given, the law falls back to "On" and "Off", and also reads "1" as true.
    const OnOffControlLaw bare({});
    EXPECT_TRUE(bare.fromString("ON"));
    EXPECT_FALSE(bare.fromString("Off"));
    EXPECT_TRUE(bare.fromString("1"));
    EXPECT_EQ(bare.toString(true, false, true, false, false, lawDefault), "On");
    EXPECT_THROW(bare.valueFromStringChecked("onn"), BadValueTextException);
    EXPECT_NO_THROW(polarity.valueFromStringChecked("INVERTED"));
}

TEST(NumericIdControlLaw, KeepsDigitsWithinBounds)
{
    const NumericIdControlLaw law;
    struct Case {
        const char* lo;
        const char* hi;
        const char* value;
        const char* expected;
        bool changed;
    };
    // Empty bounds leave the full unsigned 32-bit range. The result reports a change of text, not
    // of number: "015" lies within 10 to 20 but returns true because it becomes "15". Only leading
    // digits count, and none at all gives "0".
    for (const Case& c :
         {Case{"10", "20", "5", "10", true}, Case{"10", "20", "25", "20", true}, Case{"10", "20", "15", "15", false},
          Case{"10", "20", "015", "15", true}, Case{"", "", "4294967295", "4294967295", false},
          Case{"", "", "007", "7", true}, Case{"", "", "12ab", "12", true}, Case{"", "", "ab", "0", true},
          Case{"", "", "99999999999", "4294967295", true}}) {
        MString value = c.value;
        EXPECT_EQ(law.constrain(c.lo, c.hi, "", false, false, value, lawDefault), c.changed) << c.value;
        EXPECT_EQ(value, c.expected) << c.value;
    }
    EXPECT_NO_THROW(law.valueFromStringChecked(" 42 "));
    EXPECT_THROW(law.valueFromStringChecked("12ab"), BadValueTextException);
    // One above the 32-bit maximum is refused here, whereas constrain lowers a larger number to
    // the maximum.
    EXPECT_THROW(law.valueFromStringChecked("4294967296"), BadValueTextException);
}

TEST(StringControlLaw, CutsAndPads)
{
    const StringControlLaw law;
    // The first argument is the longest length kept and the last the shortest one allowed: "ab" is
    // padded on the right to three characters, "abcdefg" cut to five. Both calls return false
    // although the text changes, unlike the numeric id law.
    const StringFormat format(5, 0, 3);
    MString shortText = "ab";
    EXPECT_FALSE(law.constrain("", "", "", false, false, shortText, format));
    EXPECT_EQ(shortText, "ab ");
    MString longText = "abcdefg";
    EXPECT_FALSE(law.constrain("", "", "", false, false, longText, format));
    EXPECT_EQ(longText, "abcde");
}

TEST(StringControlLaw, PaddingStopsAtItsLimitWhateverTheWidth)
{
    // A width from a definition file of four billion asked for a 4 GiB text on every set.
    const StringControlLaw law;
    for (std::uint32_t width : {4097u, 1000000u, 4294967295u}) {
        // The huge first argument keeps the length cut out of play, so the padding limit alone
        // decides the size.
        const StringFormat format(4294967295u, 0, width);
        MString text = "ab";
        EXPECT_FALSE(law.constrain("", "", "", false, false, text, format));
        EXPECT_EQ(text.size(), StringControlLaw::MaxPaddedWidth) << width;
        EXPECT_EQ(text.find_first_not_of(' ', 2), std::string::npos);
    }
    const StringFormat atLimit(4294967295u, 0, StringControlLaw::MaxPaddedWidth);
    MString text = "ab";
    law.constrain("", "", "", false, false, text, atLimit);
    EXPECT_EQ(text.size(), StringControlLaw::MaxPaddedWidth);
}
