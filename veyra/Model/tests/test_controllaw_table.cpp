/*
 * Checks that a ControlLawTable filled by registerCommonLaws holds exactly the expected laws with
 * the expected settings. commonLawRows describes one law per row; the main test finds each key in
 * the table and compares class, type, range, step, units, format, presets, labels, one shown text
 * and one read text. Values go through AnyValue, and withTypedLaw brings back the typed interface
 * where a check needs it. The remaining tests cover the table itself: key lookup, refilling,
 * clearing and replacing. Adding a common law means adding a row and raising the counts of 71.
 */
#include "laws/controllawtable.h"
#include "laws/delaylaw.h"
#include "laws/numericlaws.h"
#include "laws/onofflaw.h"
#include "laws/textlaws.h"
#include "laws/timelaw.h"

#include "values/valueconversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

using namespace Veyra;

namespace Veyra {
// Readable failures: the type name and the value's text instead of raw bytes.
inline void PrintTo(const AnyValue& value, std::ostream* out)
{
    *out << ValueTypeName(value.getType()) << " " << value.toString(StringFormat(9, StringFormat::TrimZeros, 0));
}
} // namespace Veyra

namespace {

// What a definition passes when it shows a value: follow the law's own format.
const ControlLawStringFormat definitionFormat(6, 0x30001, Auto, 0);

// Most float laws use this as their range. The laws that know infinity write it as floatMax
// instead: "+inf" reads as floatMax for the db row, whose own limits are plus and minus
// floatLimit.
constexpr float floatLimit = LawFloatLimit;
constexpr float floatMax = std::numeric_limits<float>::max();
constexpr double noStep = -1.0; // the class takes no step

// One expected law. The shown pair and the read pair are independent, because a shown text need
// not be what is typed: the minutes row shows 90.5 as "1 h 30.50 m" but reads "1 h 30" as 90. The
// units pointer refers to a shared formatter that the row does not own. lawClass has no default
// value, so a row cannot be created empty and filled in later.
struct LawRow {
    std::string key;
    std::type_index lawClass;
    int type;
    AnyValue min;
    AnyValue max;
    double nominalStep;
    const UnitsFormatter* units;
    const char* format;
    std::vector<AnyValue> presets;
    std::vector<std::string> labels;
    AnyValue shownValue;
    std::string shownText;
    std::string readText;
    AnyValue readValue;
};

const std::string p = "tavrin.common.";
// Presets are compared in sequence, so the order here is part of what is checked, not just the set
// of values.
const std::vector<AnyValue> gains = {0.0f, -50.0f, 50.0f, -20.0f, 20.0f, -10.0f, 10.0f};
const std::vector<AnyValue> noPresets;
const std::vector<std::string> noLabels;
// Real booleans, as the on/off laws hold them. The plain boolean row under the common prefix lists
// the strings "false" and "true" instead.
const std::vector<AnyValue> falseTrue = {false, true};
// Text, list and block laws have no range, and their rows expect an empty value of the matching
// type as both minimum and maximum.
const AnyValue emptyText = MString();
const AnyValue emptyList = MDString();
const AnyValue emptyBlock = MBlock();
// Kept apart from the letter that follows it, because C and F are hexadecimal digits: written in
// one literal, "\xF8C" would be read as a single longer escape.
const std::string degree = "\xF8";

template <class T>
std::type_index cls()
{
    // Identifies exactly one class, so a row that names ControlLaw<bool> does not match a law
    // derived from it.
    return std::type_index(typeid(T));
}

// Builds the expected table anew on each call: 59 rows written out, eleven text laws from a loop
// and one numeric id law, 71 in all. Keys must be unique, since a doubled row would keep the count
// right while some law went unchecked.
std::vector<LawRow> commonLawRows()
{
    // The limits of the integer laws are the limits of their C++ types, so nothing representable
    // is cut off.
    const std::int32_t i32min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t i32max = std::numeric_limits<std::int32_t>::max();
    // The 64-bit row reads 9007199254740993, which is 2^53 + 1 and has no exact double. A reader
    // that went through double would return a neighbouring number and fail.
    const std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
    // The enum row under the common prefix also reads this largest value, which a signed 32-bit
    // reader could not hold.
    const std::uint32_t u32max = std::numeric_limits<std::uint32_t>::max();
    // Suffixes and casts give each value the type of its law, such as 2.5f for float and 0.125 for
    // double. Some read texts lie outside the range on purpose to show that reading limits the
    // result: "300" becomes 127 for a signed byte and "150" becomes 100 for percent. The two power
    // gain rows show -1000 differently, as "-inf" where that value has a name and as "-1000.0 dB"
    // where it has none.
    std::vector<LawRow> rows = {
        {p + "null",
         cls<ControlLaw<MNull>>(),
         14,
         MNull(),
         MNull(),
         noStep,
         &unitsNone,
         ".6fZU[A]",
         {MString("null")},
         noLabels,
         MNull(),
         "null",
         "x",
         MNull()},
        {p + "boolean",
         cls<ControlLaw<bool>>(),
         12,
         false,
         true,
         noStep,
         &unitsNone,
         ".6fZU[A]",
         {MString("false"), MString("true")},
         noLabels,
         true,
         "true",
         "True",
         true},
        {p + "byte", cls<NumericalControlLaw<signed char>>(), 0, (signed char)-128, (signed char)127, 0, &unitsNone,
         ".6fZU[A]", noPresets, noLabels, (signed char)-5, "-5", "300", (signed char)127},
        {p + "number", cls<NumericalControlLaw<int>>(), 4, i32min, i32max, 0, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, 1500, "1500", "-7", -7},
        {p + "number64", cls<NumericalControlLaw<std::int64_t>>(), 10, i64min, i64max, 0, &unitsNone, ".6fZU[A]",
         noPresets, noLabels, std::int64_t(5000000), "5000000", "9007199254740993", std::int64_t(9007199254740993)},
        {p + "float", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0, &unitsNone, ".6fZU[A]",
         noPresets, noLabels, 2.5f, "2.5", "1e3", 1000.0f},
        {p + "float64", cls<NumericalControlLaw<double>>(), 7, -1.7e308, 1.7e308, 0, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, 0.125, "0.125", "1e300", 1e300},
        {p + "string", cls<ControlLaw<MString>>(), 9, emptyText, emptyText, noStep, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, MString("abc"), "abc", "x y", MString("x y")},
        {p + "dstring", cls<ControlLaw<MDString>>(), 13, emptyList, emptyList, noStep, &unitsNone, ".6fZU[A]",
         noPresets, noLabels, MDString{"a", "b"}, "a|b", "a||b", MDString{"a", "b"}},
        {p + "block", cls<ControlLaw<MBlock>>(), 8, emptyBlock, emptyBlock, noStep, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, MBlock{1, 2, 3}, "AQID", "AQID", MBlock{1, 2, 3}},
        {p + "enum", cls<ControlLaw<unsigned int>>(), 5, 0u, u32max, noStep, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, 3u, "3", "4294967295", u32max},
        {p + "infinity", cls<InfinityControlLaw>(), 6, -floatMax, floatMax, 0, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, floatMax, "+Inf", "-inf", -floatMax},
        {p + "ratio", cls<InfinityControlLaw>(), 6, -floatLimit, floatLimit, 0, &unitsRatio, ".6fZU[A]", noPresets,
         noLabels, 4.0f, "4 :1", "2.5 :1", 2.5f},
        {p + "switch",
         cls<OnOffControlLaw>(),
         12,
         false,
         true,
         noStep,
         &unitsNone,
         ".6fZU[A]",
         falseTrue,
         {"Off", "On"},
         true,
         "On",
         "off",
         false},
        {p + "polarity",
         cls<OnOffControlLaw>(),
         12,
         false,
         true,
         noStep,
         &unitsNone,
         ".6fZU[A]",
         falseTrue,
         {"Not Inverted", "Inverted"},
         false,
         "Not Inverted",
         "inverted",
         true},
        {p + "gate",
         cls<OnOffControlLaw>(),
         12,
         false,
         true,
         noStep,
         &unitsNone,
         ".6fZU[A]",
         falseTrue,
         {"Closed", "Open"},
         true,
         "Open",
         "CLOSED",
         false},
        {p + "mute",
         cls<OnOffControlLaw>(),
         12,
         false,
         true,
         noStep,
         &unitsNone,
         ".6fZU[A]",
         falseTrue,
         {"UnMuted", "Muted"},
         true,
         "Muted",
         "unmuted",
         false},
        {p + "enable",
         cls<OnOffControlLaw>(),
         12,
         false,
         true,
         noStep,
         &unitsNone,
         ".6fZU[A]",
         falseTrue,
         {"Disabled", "Enabled"},
         false,
         "Disabled",
         "Enabled",
         true},
        {p + "lineargain", cls<NumericalControlLaw<float>>(), 6, -1000.0f, 1000.0f, 0.1f, &unitsDecibel, ".2fU[A]",
         gains, noLabels, -3.5f, "-3.50 dB", "-6 dB", -6.0f},
        {p + "powergain", cls<PowerControlLaw<float>>(), 6, -1000.0f, 1000.0f, 0.1f, &unitsDecibel, ".1fU[A]",
         noPresets, noLabels, -1000.0f, "-inf", "-inf", -1000.0f},
        {p + "powergainnominusinf", cls<PowerControlLaw<float>>(), 6, -1000.0f, 1000.0f, 0.1f, &unitsDecibel, ".1fU[A]",
         gains, noLabels, -1000.0f, "-1000.0 dB", "6", 6.0f},
        {p + "volts", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0.1f, &unitsVolts, ".1fU[A]",
         noPresets, noLabels, 0.25f, "250.0 mv", "250 mV", 0.25f},
        {p + "millivolts", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0.1f, &unitsMillivolts,
         ".1fU[A]", noPresets, noLabels, 12.0f, "12.0 mV", "3 mv", 3.0f},
        {p + "ampere", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0.1f, &unitsAmperes, ".1fU[A]",
         noPresets, noLabels, 1.5f, "1.5 A", "2 amps", 2.0f},
        {p + "milliampere", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0.1f, &unitsMilliamperes,
         ".1fU[A]", noPresets, noLabels, 20.0f, "20.0 mA", "7 ma", 7.0f},
        {p + "ohms", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0.1f, &unitsOhms, ".2fU[A]",
         noPresets, noLabels, 8.0f, "8.00 ohms", "4 Ohms", 4.0f},
        {p + "minutes", cls<TimeControlLaw>(), 6, -floatLimit, floatLimit, noStep, &unitsNone, ".1fZU[A]", noPresets,
         noLabels, 90.5f, "1 h 30.50 m", "1 h 30", 90.0f},
        {p + "duration.m", cls<TimeControlLaw>(), 6, -floatLimit, floatLimit, noStep, &unitsNone, ".1fZU[A]", noPresets,
         noLabels, 90.5f, "1 h 30.50 m", "1.5 h", 90.0f},
        {p + "seconds", cls<TimeControlLaw>(), 6, -floatLimit, floatLimit, noStep, &unitsNone, ".1fZU[A]", noPresets,
         noLabels, 3725.25f, "1 h 2 m 5.25 s", "500 ms", 0.5f},
        {p + "duration", cls<TimeControlLaw>(), 6, -floatLimit, floatLimit, noStep, &unitsNone, ".1fZU[A]", noPresets,
         noLabels, 59.999f, "59.99 s", "1 m", 60.0f},
        {p + "ms", cls<TimeControlLaw>(), 6, -floatLimit, floatLimit, noStep, &unitsNone, ".1fZU[A]", noPresets,
         noLabels, 90000.0f, "1 m 30 s", "1.5 s", 1500.0f},
        {p + "duration.ms", cls<TimeControlLaw>(), 6, -floatLimit, floatLimit, noStep, &unitsNone, ".1fZU[A]",
         noPresets, noLabels, 1234.5f, "1 s 234.50 ms", "2 h", 7200000.0f},
        {p + "frequency",
         cls<LogFreqControlLaw>(),
         6,
         -floatLimit,
         floatLimit,
         0.1f,
         &unitsHertz,
         ".1fZU[A]",
         {20.0f, 20000.0f, 1000.0f, 5000.0f, 100.0f, 2000.0f, 10000.0f, 50.0f, 500.0f, 200.0f},
         noLabels,
         12500.0f,
         "12.5 kHz",
         "1.5k",
         1500.0f},
        {p + "linearfrequency",
         cls<NumericalControlLaw<float>>(),
         6,
         -floatLimit,
         floatLimit,
         0.1f,
         &unitsHertz,
         ".1fZU[A]",
         {20.0f, 1000.0f, 5000.0f, 20000.0f, 100.0f, 2000.0f, 10000.0f, 50.0f, 500.0f, 200.0f},
         noLabels,
         12500.0f,
         "12.5 kHz",
         "1 m",
         1000000.0f},
        {p + "q", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, 0.707f, "0.707", "1.5", 1.5f},
        {p + "octave", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0, &unitsOctave, ".3fZU[A]",
         noPresets, noLabels, 0.3333f, "0.333 Oct", "1 oct", 1.0f},
        {p + "filterslope", cls<NumericalControlLaw<int>>(), 4, i32min, i32max, 0, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, 24, "24", "12", 12},
        {p + "percent",
         cls<NumericalControlLaw<float>>(),
         6,
         0.0f,
         100.0f,
         0.1f,
         &unitsPercent,
         ".1fZU[A]",
         {0.0f, 100.0f, 50.0f, 80.0f, 20.0f, 60.0f, 40.0f},
         noLabels,
         50.0f,
         "50 %",
         "150",
         100.0f},
        {p + "speed", cls<ControlLaw<float>>(), 6, -floatLimit, floatLimit, noStep, &unitsSecondsPerDecibel, ".4fZU[A]",
         noPresets, noLabels, 0.5f, "500 ms/dB", "2 s/dB", 2.0f},
        {p + "db.rate", cls<ControlLaw<float>>(), 6, -floatLimit, floatLimit, noStep, &unitsDecibelPerSecond,
         ".4fZU[A]", noPresets, noLabels, 3.0f, "3 dB/s", "6 dB/s", 6.0f},
        {p + "LineardBu", cls<NumericalControlLaw<float>>(), 6, -1000.0f, 1000.0f, 0.1f, &unitsDecibelU, ".1fU[A]",
         gains, noLabels, 4.0f, "4.0 dBu", "-10 dbu", -10.0f},
        {p + "db", cls<InfinityControlLaw>(), 6, -floatLimit, floatLimit, 0, &unitsDecibel, ".1fU[A]", noPresets,
         noLabels, -6.0f, "-6.0 dB", "+inf", floatMax},
        {p + "dbu", cls<InfinityControlLaw>(), 6, -floatLimit, floatLimit, 0, &unitsDecibelU, ".1fU[A]", noPresets,
         noLabels, -floatMax, "-Inf", "Inf", floatMax},
        {p + "dbfs", cls<NumericalControlLaw<float>>(), 6, -1000.0f, 1000.0f, 0.1f, &unitsDecibelFullScale, ".1fU[A]",
         noPresets, noLabels, -20.0f, "-20.0 dBFS", "-3 dbfs", -3.0f},
        {p + "tempC", cls<NumericalControlLaw<float>>(), 6, -1000.0f, 1000.0f, 0.1f, &unitsCelsius, ".1fZU[A]",
         noPresets, noLabels, 21.5f, "21.5 " + degree + "C", "20 C", 20.0f},
        {p + "tempF", cls<NumericalControlLaw<float>>(), 6, -1000.0f, 1000.0f, 0.1f, &unitsFahrenheit, ".1fZU[A]",
         noPresets, noLabels, 70.0f, "70 " + degree + "F", "-5 f", -5.0f},
        {p + "Delay", cls<DelayControlLaw>(), 6, -floatLimit, floatLimit, noStep, &unitsSeconds, ".6fZU[A]", noPresets,
         noLabels, 0.01f, "10 ms/11'3\"/3.43 m", "10 ms/11'3\"/3.43 m", 0.01f},
        {p + "delay.ms", cls<TimeControlLaw>(), 6, -floatLimit, floatLimit, noStep, &unitsNone, ".1fZU[A]", noPresets,
         noLabels, 1234.5f, "1 s 234.50 ms", "2 s", 2000.0f},
        {p + "delay.tempC", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0.1f, &unitsCelsius,
         ".6fZU[A]", noPresets, noLabels, 20.0f, "20 " + degree + "C", "20", 20.0f},
        {p + "delay.tempF", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0.1f, &unitsFahrenheit,
         ".6fZU[A]", noPresets, noLabels, 68.0f, "68 " + degree + "F", "68 F", 68.0f},
        {p + "delay.feet", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0.1f, &unitsFeet, ".6fZU[A]",
         noPresets, noLabels, 11.25f, "11.25 ft", "3 FT", 3.0f},
        {p + "delay.meter", cls<NumericalControlLaw<float>>(), 6, -floatLimit, floatLimit, 0.1f, &unitsMetres,
         ".6fZU[A]", noPresets, noLabels, 1500.0f, "1.5 km", "0.5 km", 500.0f},
        {"string", cls<StringControlLaw>(), 9, emptyText, emptyText, noStep, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, MString("abc"), "abc", "x", MString("x")},
        {"dstring", cls<ControlLaw<MDString>>(), 13, emptyList, emptyList, noStep, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, MDString{"a"}, "a", "a|b", MDString{"a", "b"}},
        {"number", cls<NumericalControlLaw<double>>(), 7, -1.7e308, 1.7e308, 0, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, 0.1, "0.1", "2.5", 2.5},
        {"integer", cls<NumericalControlLaw<std::int64_t>>(), 10, i64min, i64max, 0, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, std::int64_t(-42), "-42", "123", std::int64_t(123)},
        {"boolean", cls<ControlLaw<bool>>(), 12, false, true, noStep, &unitsNone, ".6fZU[A]", noPresets, noLabels,
         false, "false", "1", true},
        {"enum", cls<NumericalControlLaw<unsigned int>>(), 5, 0u, u32max, 0, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, 2u, "2", "7", 7u},
        {"byte_array", cls<ControlLaw<MBlock>>(), 8, emptyBlock, emptyBlock, noStep, &unitsNone, ".6fZU[A]", noPresets,
         noLabels, MBlock{0xFF}, "/w==", "AQID", MBlock{1, 2, 3}},
    };
    // These keys all get the plain text law. It does not look at the content, so even the address
    // and date laws take "y" as it stands.
    for (const char* name :
         {"url", "password", "ipv4", "ipv6", "hostname", "guid", "version", "datetime", "email", "mac", "devicestate"})
        rows.push_back({p + name, cls<ControlLaw<MString>>(), 9, emptyText, emptyText, noStep, &unitsNone, ".6fZU[A]",
                        noPresets, noLabels, MString("x"), "x", "y", MString("y")});
    // Reading keeps leading zeros, so "007" stays "007". Normalising to "7" is the work of
    // constrain, not of valueFromString.
    rows.push_back({p + "qnid", cls<NumericIdControlLaw>(), 9, emptyText, emptyText, noStep, &unitsNone, ".6fZU[A]",
                    noPresets, noLabels, MString("42"), "42", "007", MString("007")});
    return rows;
}

// The typed operations of a law through its value type.
template <class F>
void withTypedLaw(ControlLawBase& law, F&& f)
{
    // The runtime type number selects T, and the callback is compiled for every value type the
    // visitor can pass. A callback therefore has to be generic and valid for text, lists and
    // blocks as well as numbers.
    visitValueType(law.getType(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Casting to a reference throws std::bad_cast when the class does not match the type that
        // the law reports, so such a mismatch fails the test instead of going on with a null
        // pointer.
        f(dynamic_cast<ControlLaw<T>&>(law));
    });
}

// Returns the nominal step of a numerical law, or noStep when its class takes none. The two must
// stay distinct, because 0 is a valid expectation: the common float row has a nominal step of 0,
// the time laws have -1.
double nominalStepOf(ControlLawBase& law)
{
    double step = noStep;
    withTypedLaw(law, [&](auto& typed) {
        using T = std::decay_t<decltype(typed.minValue)>;
        // Restricts the cast below to the number types. A plain if would still instantiate
        // NumericalControlLaw for strings, lists and blocks.
        if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                      std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>) {
            // A pointer cast, since failing is normal here: the speed law holds a float but is a
            // plain ControlLaw<float>, so the result is null and the step stays at -1. Derived
            // classes such as LogFreqControlLaw pass.
            if (const auto* numerical = dynamic_cast<const NumericalControlLaw<T>*>(&typed))
                step = static_cast<double>(numerical->getNominalStep());
        }
    });
    return step;
}

// GoogleTest creates a new fixture object for each test, so every test starts with its own filled
// table and may clear it without affecting the others.
class CommonLawTable : public ::testing::Test {
protected:
    void SetUp() override { table.registerCommonLaws(nullptr); }
    ControlLawTable table;
};

} // namespace

TEST_F(CommonLawTable, EveryCommonLawHasItsSettings)
{
    const std::vector<LawRow> rows = commonLawRows();
    // Both counts are needed. Each row is looked up in the table, but a law registered without a
    // row would only be noticed by the table's size.
    ASSERT_EQ(rows.size(), 71u);
    ASSERT_EQ(table.size(), 71u);

    for (const LawRow& row : rows) {
        // Adds the key to every failure message in this pass; without it a failed comparison would
        // not say which of the 71 laws it concerns.
        SCOPED_TRACE(row.key);
        // Stops the test with a clear failure for a missing key, before find would throw.
        ASSERT_TRUE(table.contains(row.key));
        ControlLawBase& law = *table.find(row.key);

        // Applied to a reference to a polymorphic object, typeid gives the actual class of the
        // law, not ControlLawBase.
        EXPECT_EQ(std::type_index(typeid(law)), row.lawClass);
        EXPECT_EQ(law.getType(), row.type);
        EXPECT_EQ(law.getMinValue(), row.min);
        EXPECT_EQ(law.getMaxValue(), row.max);
        // The default step is the value built from the type alone, even for laws with a nominal
        // step: lineargain has 0.1 as nominal step, and this check still holds for it.
        EXPECT_EQ(law.getDefaultStep(), AnyValue(static_cast<ValueType>(row.type)));
        // Both sides are narrowed to float, because steps such as 0.1f are floats widened to
        // double and would not equal a double 0.1.
        EXPECT_FLOAT_EQ(static_cast<float>(nominalStepOf(law)), static_cast<float>(row.nominalStep));
        EXPECT_EQ(law.getScale(), 1.0);
        EXPECT_EQ(law.getOffset(), 0.0);

        // Formatters are compared by what they do, their aliases and the suffix at each scale, not
        // by address, so a law may hold its own formatter object.
        EXPECT_EQ(law.getUnitsFormatter().getAliases(), row.units->getAliases());
        // Relies on the scale constants being consecutive integers from Mega up to Auto, with Auto
        // itself included.
        for (int scale = Mega; scale <= Auto; ++scale)
            EXPECT_EQ(law.getUnitsFormatter().unitSuffix(scale), row.units->unitSuffix(scale));
        EXPECT_EQ(law.getFormat().toText(), row.format);

        // Copied into a vector because the law hands out a list and the row stores a vector; the
        // order is kept and compared.
        const std::list<AnyValue>& presets = law.getValues();
        EXPECT_EQ(std::vector<AnyValue>(presets.begin(), presets.end()), row.presets);
        const std::list<std::string>& labels = law.getValueLabels();
        EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.end()), row.labels);

        // powergain is the one common law with a named value at its lower end. Its sibling
        // powergainnominusinf has the same range but must report kind 0.
        const bool powerGain = row.key == p + "powergain";
        EXPECT_EQ(law.getMinOutKind(), powerGain ? 1 : 0);
        EXPECT_EQ(law.getMaxOutKind(), 0);

        // The typed law is needed for its minValue and maxValue, which are passed back as the
        // bounds of the shown value.
        withTypedLaw(law, [&](auto& typed) {
            EXPECT_EQ(typed.valueToString(row.shownValue, typed.minValue, typed.maxValue, true, true, definitionFormat),
                      row.shownText);
        });
        // Reading needs no typed access. It goes through the base class and returns an AnyValue,
        // so type and number can be compared together.
        EXPECT_EQ(law.valueFromString(row.readText), row.readValue) << row.readText;
    }
}

// The named value of powergain sits exactly on the law's minimum: -1000 is what "-inf" stands for,
// in both directions.
TEST_F(CommonLawTable, PowerGainOutValue)
{
    const ControlLawBase* law = table.find("tavrin.common.powergain");
    EXPECT_EQ(law->getMinOut().name, "-inf");
    const auto& typed = dynamic_cast<const ControlLaw<float>&>(*law);
    EXPECT_EQ(typed.minOut.value, -1000.0f);
    EXPECT_EQ(table.find("tavrin.common.powergainnominusinf")->getMinOutKind(), 0);
}

// Keys are matched exactly, unlike labels and units, which are read without regard to case. The
// mixed spellings LineardBu and Delay are the registered ones and have to be kept.
TEST_F(CommonLawTable, KeysAreCaseSensitive)
{
    EXPECT_TRUE(table.contains("tavrin.common.lineargain"));
    EXPECT_FALSE(table.contains("tavrin.common.LinearGain"));
    EXPECT_TRUE(table.contains("tavrin.common.LineardBu"));
    EXPECT_FALSE(table.contains("tavrin.common.lineardbu"));
    EXPECT_TRUE(table.contains("tavrin.common.Delay"));
    EXPECT_FALSE(table.contains("tavrin.common.delay"));
}

TEST_F(CommonLawTable, FindOfAnUnknownKeyThrows)
{
    // Written as try and catch instead of EXPECT_THROW so that the message can be checked too.
    try {
        table.find("tavrin.common.nosuchlaw");
        // Records the failure and returns from the test, for the case that find comes back
        // normally.
        FAIL() << "no exception";
    } catch (const BadParameterTypeException& error) {
        // Compares the complete message, including the key that was asked for, so any change of
        // wording has to be made here as well.
        EXPECT_STREQ(error.what(), "Parameter type missmatch. Parameter name = tavrin.common.nosuchlaw");
    }
    // A failed lookup must not leave an entry behind for the unknown key.
    EXPECT_EQ(table.size(), 71u);
}

TEST_F(CommonLawTable, EveryKeyHasItsOwnLaw)
{
    // A set of addresses: if two keys shared one law object, it would hold fewer than 71 entries.
    std::set<const ControlLawBase*> distinct;
    for (const auto& [key, law] : table.getLaws())
        distinct.insert(law.get());
    EXPECT_EQ(distinct.size(), 71u);
    // Repeated lookups return the same object, not a fresh copy.
    EXPECT_EQ(table.find("number"), table.find("number"));
    // The short and the prefixed key are different laws: "number" holds a double (type 7), the
    // prefixed one an int (type 4).
    EXPECT_EQ(table.find("number")->getType(), 7);
    EXPECT_EQ(table.find("tavrin.common.number")->getType(), 4);
    // These two have equal settings in the rows above and are still separate objects, so changing
    // one leaves the other alone.
    EXPECT_NE(table.find("tavrin.common.minutes"), table.find("tavrin.common.duration.m"));
}

TEST_F(CommonLawTable, FillingTwiceKeepsTheLawsAndClearEmpties)
{
    // Addresses are collected before and after the second fill. Equal sets mean the laws were
    // kept, so a pointer obtained from find earlier still refers to a law in the table.
    std::set<const ControlLawBase*> before;
    for (const auto& [key, law] : table.getLaws())
        before.insert(law.get());
    table.registerCommonLaws(nullptr);
    std::set<const ControlLawBase*> after;
    for (const auto& [key, law] : table.getLaws())
        after.insert(law.get());
    EXPECT_EQ(before, after);

    // From here on the collected addresses must not be followed, as the table has given up its
    // laws.
    table.clear();
    EXPECT_FALSE(table.isFilled());
    EXPECT_FALSE(table.contains("tavrin.common.lineargain"));
    EXPECT_THROW(table.find("number"), BadParameterTypeException);
    table.clear(); // unfilled: nothing happens

    // Clearing is not final: the same table can be filled again and ends up with the full set.
    table.registerCommonLaws(nullptr);
    EXPECT_TRUE(table.isFilled());
    EXPECT_EQ(table.size(), 71u);
}

// Uses a bare table rather than the fixture, because it checks the state before any fill.
TEST(ControlLawTable, EmptyUntilFilledAndRegisterLawReplaces)
{
    ControlLawTable table;
    EXPECT_FALSE(table.contains("string"));
    EXPECT_THROW(table.find("string"), BadParameterTypeException);
    // Ownership passes to the table, which accepts single laws without having been filled.
    // Registering the same key again puts the new law in place of the old one: the type reported
    // is that of the int law and the size stays 1.
    table.registerLaw(std::make_unique<StringControlLaw>(), "custom");
    table.registerLaw(std::make_unique<NumericalControlLaw<int>>(unitsNone, 0, 9, 1), "custom");
    EXPECT_EQ(table.find("custom")->getType(), 4);
    EXPECT_EQ(table.size(), 1u);
}
