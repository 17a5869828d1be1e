// The output delay's rules on objects built from the project's class file: each group kept in
// milliseconds, feet and metres at the ambient temperature, enabled groups summed into the total
// within its limits, totals set by hand in any unit, temperatures accepted or refused, start-up
// and factory reset.

#include "dsp/odalindelay.h"
#include "dsp/odalinrules.h"
#include "odalin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace OdalinTest;

// A value the rules compute is stored to the parameter's step of 0.01.
constexpr double Step = 0.005 + 1e-4;

// One conversion with the result expected of it. The value is computed while the table is built,
// so the loop only compares, and the name is what a failure prints.
struct UnitCase {
    const char* name;
    double value;
    double expected;
    double tolerance;
};

// The tolerances show where rounding happens. A time from feetToMs comes back already rounded to
// 0.01 ms: 100 ft is 30.48 m, which at 344.416 m/s takes 88.4976 ms, and 88.50 is expected to
// within 1e-12. A distance from msToFeet comes back unrounded, so 10 ms is 11.2997375328 ft and
// rounding is left to whoever stores it.
TEST(OdalinDelayUnits, WorkedValuesAtTheInitialTemperature)
{
    const UnitCase cases[] = {
        {"speed of sound in feet per second", OdalinDelay::speedOfSoundFeet(22.0), 344.416 / 0.3048, 1e-9},
        {"10 ms in feet", OdalinDelay::msToFeet(10.0, 22.0), 11.2997375328, 1e-9},
        {"10 ms in metres", OdalinDelay::msToFeet(10.0, 22.0) * 0.3048, 3.44416, 1e-9},
        {"100 ft in ms", OdalinDelay::feetToMs(100.0, 22.0), 88.50, 1e-12},
        {"10 m in ms", OdalinDelay::feetToMs(10.0 / 0.3048, 22.0), 29.03, 1e-12},
        {"70 F in C", OdalinDelay::fahrenheitToCelsius(70.0), 21.1111111111, 1e-9},
        {"22 C in F", OdalinDelay::celsiusToFahrenheit(22.0), 71.6, 1e-12},
        {"-40 C is -40 F", OdalinDelay::celsiusToFahrenheit(-40.0), -40.0, 1e-12},
        {"0.01 rounding, halves up", OdalinRules::nearest(0.125), 0.13, 1e-12},
        {"0.01 rounding, negative halves down", OdalinRules::nearest(-0.125), -0.13, 1e-12},
    };
    for (const UnitCase& sample : cases)
        EXPECT_NEAR(sample.value, sample.expected, sample.tolerance) << sample.name;
}

class OdalinDelayTest : public OdalinTest::OdalinTest {
protected:
    // The project's classes are read here, before a test builds anything. A test that needs an
    // altered class file reads it after this and before it builds its object.
    void SetUp() override
    {
        OdalinTest::SetUp();
        readProjectClasses();
    }

    // The UserDelay attribute of 1 asks for the variant with groups and totals; with 0 the object
    // has no "Total Actual ms" at all. The table tests call this once per row so that a row starts
    // from default groups and totals.
    ModelObject& userDelay() { return buildStarted("tavrin.odalin.delay", {{"UserDelay", 1}}); }
    // The time goes in before the switch. For a group that is still disabled the time leaves the
    // sum alone, and enabling it then adds the finished value in one step.
    static void setGroup(ModelObject& object, int n, double ms, bool enabled)
    {
        set(object, group(n, "Actual ms"), ms);
        setText(object, group(n, "Enable"), enabled ? "Enabled" : "Disabled");
    }
    // Every total in agreement with the given ms at the given temperature.
    static void expectTotals(ModelObject& object, const char* kind, double ms, double celsius)
    {
        // Times are compared closely because they are already multiples of 0.01 ms. Distances are
        // stored rounded, so they get the wider tolerance: 15 ms at 22 degrees is 16.9496 ft, but
        // the parameter holds 16.95.
        SCOPED_TRACE(kind);
        const std::string prefix = std::string("Total ") + kind;
        EXPECT_NEAR(number(object, prefix + " ms"), ms, 1e-4);
        EXPECT_NEAR(number(object, prefix + " Feet"), OdalinDelay::msToFeet(ms, celsius), Step);
        EXPECT_NEAR(number(object, prefix + " Meter"), OdalinDelay::msToFeet(ms, celsius) * 0.3048, Step);
    }
};

// Nothing is written before the checks, so they describe the state the start passes leave: 22 C,
// which is 22 * 1.8 + 32 = 71.6 F, and a delay that is not active because its total is zero.
TEST_F(OdalinDelayTest, AUserDelayStartsAtTheDefaultTemperature)
{
    ModelObject& object = userDelay();
    EXPECT_NE(dynamic_cast<OdalinDelay*>(&object), nullptr);
    EXPECT_EQ(OdalinDelay::className(), "tavrin.odalin.delay");
    // The getter gives the temperature the conversions use, as an exact double. The Fahrenheit
    // parameter below is a stored, derived value and is compared with a tolerance.
    EXPECT_DOUBLE_EQ(dynamic_cast<OdalinDelay&>(object).getAmbientTempC(), 22.0);
    EXPECT_NEAR(number(object, "Actual Ambient TempF"), 71.6, 1e-4);
    EXPECT_EQ(text(object, "Active"), "Off");
    EXPECT_EQ(text(object, "Total Error Flag"), "Disabled");
}

// The parameter written and its value, then what all three units of that group must read
// afterwards, the written one included.
struct GroupCase {
    const char* set;
    double value;
    double ms;
    double feet;
    double meter;
};

// Writing one unit must bring the other two along. For 100 ft that means 30.48 m and a time of
// 88.4976 ms stored as 88.50.
TEST_F(OdalinDelayTest, AGroupKeepsItsThreeUnitsInStep)
{
    const GroupCase cases[] = {
        {"Actual ms", 10, 10, 11.2997375, 3.44416},
        {"Actual Feet", 100, 88.50, 100, 30.48},
        {"Actual Meter", 10, 29.03, 32.8083990, 10},
    };
    ModelObject& object = userDelay();
    int n = 1;
    // Each row writes to its own group, 1 to 3, of the same object. A conversion that reached the
    // wrong group would upset a value checked in another row.
    for (const GroupCase& sample : cases) {
        SCOPED_TRACE(sample.set);
        set(object, group(n, sample.set), sample.value);
        EXPECT_NEAR(number(object, group(n, "Actual ms")), sample.ms, 1e-4);
        EXPECT_NEAR(number(object, group(n, "Actual Feet")), sample.feet, Step);
        EXPECT_NEAR(number(object, group(n, "Actual Meter")), sample.meter, Step);
        ++n;
    }
    // Disabled groups: the totals stay at zero.
    expectTotals(object, "Desired", 0, 22);
    // The groups hold times by now, but none was enabled, and a disabled group adds nothing to
    // either total.
    expectTotals(object, "Actual", 0, 22);
}

// The position of an entry in the list gives its group number, starting at 1. The desired total is
// the plain sum of the enabled groups; the actual total is that sum after the limits.
struct TotalCase {
    const char* name;
    std::vector<std::vector<double>> groups; // ms, enabled
    double desired;
    double actual;
    const char* errorFlag;
    const char* active;
};

// The error flag reports that the two totals differ. 1500 and 800 ms give a desired 2300 but an
// actual 2000, so it is raised; 1999.99 and 0.01 reach exactly 2000 and it stays down.
TEST_F(OdalinDelayTest, EnabledGroupsSumIntoTheTotalsWithinTheLimits)
{
    const TotalCase cases[] = {
        {"10 and 5 enabled, 7 disabled", {{10, 1}, {5, 1}, {7, 0}}, 15, 15, "Disabled", "On"},
        {"above the 2000 ms maximum", {{1500, 1}, {800, 1}}, 2300, 2000, "Enabled", "On"},
        {"at the maximum exactly", {{1999.99, 1}, {0.01, 1}}, 2000, 2000, "Disabled", "On"},
        {"sum rounded to 0.01 ms", {{0.01, 1}, {0.02, 1}, {0.04, 1}}, 0.07, 0.07, "Disabled", "On"},
        {"nothing enabled", {{10, 0}}, 0, 0, "Disabled", "Off"},
        {"an enabled group of no time beside a disabled one", {{0, 1}, {4, 0}, {6, 1}}, 6, 6, "Disabled", "On"},
    };
    for (const TotalCase& sample : cases) {
        SCOPED_TRACE(sample.name);
        ModelObject& object = userDelay();
        int n = 1;
        // Doubles carry both the time and the switch, so any second number other than zero enables
        // the group.
        for (const std::vector<double>& entry : sample.groups)
            setGroup(object, n++, entry[0], entry[1] != 0);
        expectTotals(object, "Desired", sample.desired, 22);
        expectTotals(object, "Actual", sample.actual, 22);
        EXPECT_EQ(text(object, "Total Error Flag"), sample.errorFlag);
        // Active follows the actual total and not the times held in the groups: a single disabled
        // group of 10 ms leaves it off.
        EXPECT_EQ(text(object, "Active"), sample.active);
        // The rules write the actual total themselves here. That write must not count as a total
        // set by hand, which would switch the groups off.
        EXPECT_EQ(text(object, "Groups Enabled"), "Enabled");
    }
}

// The applied member tells whether the write is expected to count as a new total. If not, the ms
// member is still the groups' 15.
struct HandCase {
    const char* parameter;
    double value;
    bool applied;
    double ms; // the total in ms afterwards
};

// A distance is judged by the time it stands for. 5.16 m is 14.982 ms, 0.018 away from the 15 ms
// total, and is left alone; 16.98 ft is 15.027 ms, 0.027 away, and is applied. A time written
// directly counts at a difference of 0.01 ms already, as the first row shows.
TEST_F(OdalinDelayTest, ATotalSetByHandAppliesUnlessItIsWithinTheEchoTolerance)
{
    // Groups of 10 and 5 ms: totals 15 ms, 16.95 ft, 5.17 m.
    const HandCase cases[] = {
        {"Total Actual ms", 15.01, true, 15.01},   {"Total Actual ms", 40, true, 40},
        {"Total Actual Feet", 16.96, false, 15},   // 15.009 ms
        {"Total Actual Feet", 16.98, true, 15.03}, // 15.027 ms
        {"Total Actual Meter", 5.16, false, 15},   // 14.982 ms
        {"Total Actual Meter", 5.18, true, 15.04}, // 15.040 ms
        {"Total Actual Feet", 100, true, 88.50},
    };
    for (const HandCase& sample : cases) {
        SCOPED_TRACE(std::string(sample.parameter) + " " + std::to_string(sample.value));
        // A fresh object per row is needed because an applied total switches the groups off, and
        // the next row must begin with them on.
        ModelObject& object = userDelay();
        setGroup(object, 1, 10, true);
        setGroup(object, 2, 5, true);
        ASSERT_NEAR(number(object, "Total Actual ms"), 15, 1e-4);

        set(object, sample.parameter, sample.value);
        // Applying a total by hand has this side effect: the groups are switched off so that they
        // no longer overwrite it.
        EXPECT_EQ(text(object, "Groups Enabled"), sample.applied ? "Disabled" : "Enabled");
        EXPECT_NEAR(number(object, "Total Actual ms"), sample.ms, 1e-4);
        // The desired total stays at 15, so an applied value differs from it and raises the flag.
        // Even 15.01 does, since 0.01 is more than the half step of 0.005.
        EXPECT_EQ(text(object, "Total Error Flag"), sample.applied ? "Enabled" : "Disabled");
        if (sample.applied) {
            // The distances are rewritten from the rounded time.
            expectTotals(object, "Actual", sample.ms, 22);
        } else {
            // A distance that is not applied is not written back either: the parameter keeps 16.96
            // ft while the time stays 15 ms.
            EXPECT_NEAR(number(object, sample.parameter), sample.value, 1e-4);
        }
        // The desired total belongs to the groups. Setting the actual total leaves it alone in
        // each row, applied or not.
        expectTotals(object, "Desired", 15, 22);
    }
}

// Switching the groups on is itself a change the rules follow: the actual total jumps from the 3
// ms set by hand to the groups' 12 + 8 = 20 ms without a group being touched.
TEST_F(OdalinDelayTest, SwitchingTheGroupsOnAgainAppliesThem)
{
    ModelObject& object = userDelay();
    setGroup(object, 1, 12, true);
    set(object, "Total Actual ms", 3);
    // The steps below depend on the groups being off, so the test stops here if the hand-set total
    // did not do that.
    ASSERT_EQ(text(object, "Groups Enabled"), "Disabled");
    // Off: group changes reach the desired total only.
    setGroup(object, 2, 8, true);
    expectTotals(object, "Desired", 20, 22);
    EXPECT_NEAR(number(object, "Total Actual ms"), 3, 1e-4);

    setText(object, "Groups Enabled", "Enabled");
    expectTotals(object, "Actual", 20, 22);
    // Both totals are 20 ms again, so the flag raised by the hand-set 3 ms has to go down.
    EXPECT_EQ(text(object, "Total Error Flag"), "Disabled");
}

// A temperature change holds the distance and recomputes the time. The group stays at 100 ft while
// its time goes from 88.50 ms at 22 C to 88.63 ms in the cooler, slower air of 70 F.
TEST_F(OdalinDelayTest, AnAcceptedTemperatureKeepsTheGroupsDistances)
{
    ModelObject& object = userDelay();
    set(object, group(1, "Actual Feet"), 100);
    setText(object, group(1, "Enable"), "Enabled");
    ASSERT_NEAR(number(object, "Total Actual ms"), 88.50, 1e-4);

    set(object, "Actual Ambient TempF", 70);
    // (70 - 32) / 1.8, kept in full. The actual parameter stores 21.11, while the getter and the
    // desired parameter keep the unrounded value that the conversions rely on.
    const double celsius = 21.1111111111;
    EXPECT_NEAR(dynamic_cast<OdalinDelay&>(object).getAmbientTempC(), celsius, 1e-6);
    EXPECT_NEAR(number(object, "Actual Ambient TempC"), 21.11, 1e-4);
    EXPECT_NEAR(number(object, "Desired Ambient TempC"), celsius, 1e-4);
    EXPECT_NEAR(number(object, "Desired Ambient TempF"), 70, 1e-4);
    // The tight tolerance matters. Going back from the rounded 88.50 ms would give 100.0027 ft, so
    // this holds only if the time is derived from the feet and not the other way round.
    EXPECT_NEAR(number(object, group(1, "Actual Feet")), 100, 1e-4);
    EXPECT_NEAR(number(object, group(1, "Actual ms")), 88.63, 1e-4);
    // The new group time has to reach the total as well, with its distances worked out at the new
    // temperature.
    expectTotals(object, "Actual", 88.63, celsius);

    set(object, "Actual Ambient TempC", 30);
    EXPECT_NEAR(number(object, "Actual Ambient TempF"), 86, 1e-4);
    // The same 100 ft in warmer air. The second change starts from the kept distance again, so the
    // rounding of 88.63 ms does not carry over into 87.28.
    EXPECT_NEAR(number(object, group(1, "Actual ms")), 87.28, 1e-4);
    EXPECT_EQ(text(object, "Temperature Error Flag"), "Disabled");
}

// A temperature is refused when a group's kept distance would need more time than the limit
// allows. The refusal has to undo itself completely: the written parameter, its desired
// counterpart, the group and the totals all read as before.
TEST_F(OdalinDelayTest, ARefusedTemperatureGoesBackToTheLastAcceptedOne)
{
    // The restored value is in the unit of the parameter written, so 22 and 71.6 are the same
    // temperature.
    struct RefusalCase {
        const char* parameter;
        double value;
        double restored;
    };
    // The two scales meet at -40, so both rows ask for the same temperature, once through each
    // parameter.
    const RefusalCase cases[] = {
        {"Actual Ambient TempC", -40, 22},
        {"Actual Ambient TempF", -40, 71.6},
    };
    for (const RefusalCase& sample : cases) {
        SCOPED_TRACE(sample.parameter);
        ModelObject& object = userDelay();
        // 1999 ms is about 2259 ft; at -40 degrees that distance takes 2241 ms, beyond the limit.
        setGroup(object, 1, 1999, true);
        set(object, sample.parameter, sample.value);
        EXPECT_NEAR(number(object, sample.parameter), sample.restored, 1e-4);
        // Exact equality: the accepted temperature was not replaced and converted back, which
        // could leave a rounding trace.
        EXPECT_DOUBLE_EQ(dynamic_cast<OdalinDelay&>(object).getAmbientTempC(), 22.0);
        EXPECT_NEAR(number(object, "Desired Ambient TempC"), 22, 1e-4);
        EXPECT_NEAR(number(object, group(1, "Actual ms")), 1999, 1e-4);
        expectTotals(object, "Actual", 1999, 22);
        // A refused temperature does not leave the flag raised; at the end it reads as it does
        // after an accepted one.
        EXPECT_EQ(text(object, "Temperature Error Flag"), "Disabled");
    }
}

// With the groups off they no longer supply the actual total, so its own distance is what a
// temperature change holds, and its time and metres are derived from that.
TEST_F(OdalinDelayTest, WithTheGroupsOffATemperatureChangeKeepsTheTotalDistance)
{
    ModelObject& object = userDelay();
    set(object, "Total Actual Feet", 100);
    ASSERT_EQ(text(object, "Groups Enabled"), "Disabled");
    ASSERT_NEAR(number(object, "Total Actual ms"), 88.50, 1e-4);
    // Read back and not assumed to be 100: an applied distance is rewritten from the rounded time,
    // and 88.50 ms is 100.0027 ft before it is stored.
    const double feet = number(object, "Total Actual Feet");

    set(object, "Actual Ambient TempC", 30);
    EXPECT_NEAR(number(object, "Total Actual Feet"), feet, 1e-6);
    EXPECT_NEAR(number(object, "Total Actual ms"), OdalinDelay::feetToMs(feet, 30), 1e-4);
    EXPECT_NEAR(number(object, "Total Actual Meter"), feet * 0.3048, Step);
}

// Two conditions are tried in turn: the delay's own switch, then the actual total.
TEST_F(OdalinDelayTest, ActiveNeedsTheDelayEnabledAndATotal)
{
    ModelObject& object = userDelay();
    EXPECT_EQ(text(object, "Active"), "Off");
    setGroup(object, 1, 4, true);
    EXPECT_EQ(text(object, "Active"), "On");
    setText(object, "Enable", "Disabled");
    EXPECT_EQ(text(object, "Active"), "Off");
    setText(object, "Enable", "Enabled");
    EXPECT_EQ(text(object, "Active"), "On");
    set(object, "Total Actual ms", 0);
    // Group 1 is still enabled with 4 ms, but the total set by hand is zero, and that alone
    // decides.
    EXPECT_EQ(text(object, "Active"), "Off");
}

// While the object is initialising the rules stay out of the way, so loaded values can arrive in
// any order. The start passes then derive the rest once from what was loaded.
TEST_F(OdalinDelayTest, ValuesLoadedWhileInitialisingAreDerivedByTheFirstPass)
{
    // Built without start passes, unlike the objects from userDelay(), so the writes below act as
    // loading.
    ModelObject& object = build("tavrin.odalin.delay", {{"UserDelay", 1}});
    set(object, "Total Actual ms", 12.5);
    set(object, "Actual Ambient TempC", 30);
    set(object, group(1, "Actual ms"), 20);
    EXPECT_NEAR(number(object, "Total Actual Feet"), 0, 1e-6);
    EXPECT_NEAR(number(object, group(1, "Actual Feet")), 0, 1e-6);
    // The total was written, but during loading that does not count as set by hand, so the groups
    // stay switched on.
    EXPECT_EQ(text(object, "Groups Enabled"), "Enabled");

    runStartPasses(object);
    EXPECT_DOUBLE_EQ(dynamic_cast<OdalinDelay&>(object).getAmbientTempC(), 30.0);
    EXPECT_NEAR(number(object, "Actual Ambient TempF"), 86, 1e-4);
    // The 20 ms were loaded after the temperature but converted during the passes, and so at 30
    // degrees and not at the default 22.
    EXPECT_NEAR(number(object, group(1, "Actual Feet")), OdalinDelay::msToFeet(20, 30), Step);
    // The loaded total stands until the groups or the user change it.
    expectTotals(object, "Actual", 12.5, 30);
    // Group 1 was loaded but not enabled, so the desired total is 0 against an actual 12.5 ms.
    EXPECT_EQ(text(object, "Total Error Flag"), "Enabled");
    EXPECT_EQ(text(object, "Active"), "On");
}

TEST_F(OdalinDelayTest, ARefreshEndsAsFollowingEachReportedChangeInFullWould)
{
    // Two started user delays whose groups disagree with themselves, written without telling
    // the rules: the refresh's reports bring each group into step and the totals with them.
    const auto unsettled = [this]() {
        // The caller owns the object. It is made directly from the registry because the comparison
        // needs separate objects in the same starting state, and each call of the lambda makes
        // one.
        std::unique_ptr<ModelObject> object =
            context->getClassRegistry()->createObject(2, "tavrin.odalin.delay", "Object", "", "", true);
        ModelObjectSettings settings;
        settings.setNumber(ClientSkipMask);
        settings.set("UserDelay", AnyValue(1));
        MemberInfo info;
        object->initialise({}, info, &settings);
        // The start passes come before the quiet writes. Done afterwards, they would derive the
        // values and remove the disagreement the test depends on.
        runStartPasses(*object);
        const auto quietly = [&](const std::string& path, double value) {
            parameter(*object, path).setNumeric(value, internalCaller, false, true);
        };
        // 20 ms at 22 degrees is about 6.89 m, so the 5 m written next contradicts it, and the
        // feet are left at zero to disagree with both.
        quietly(group(1, "Actual ms"), 20);
        quietly(group(1, "Actual Meter"), 5);
        quietly(group(2, "Actual ms"), 3.3);
        quietly(group(3, "Actual Feet"), 10);
        parameter(*object, group(2, "Enable")).setText("Enabled", internalCaller, false, true);
        parameter(*object, group(3, "Enable")).setText("Enabled", internalCaller, false, true);
        // Written last but refreshed first, so the groups meet the new temperature before their
        // own values are reported.
        quietly("Actual Ambient TempC", 30);
        return object;
    };
    const std::unique_ptr<ModelObject> refreshed = refreshedAsFollowed(unsettled);
    // The groups are in step (the temperature, refreshed first, converted each from its feet), and
    // the enabled ones make the total.
    for (int g = 1; g <= 3; ++g)
        EXPECT_NEAR(number(*refreshed, group(g, "Actual Meter")), number(*refreshed, group(g, "Actual Feet")) * 0.3048,
                    Step)
            << "group " << g;
    // Group 3 was given its value in feet, the unit a temperature change keeps, so its 10 ft
    // survive the refresh and give 3.048 m.
    EXPECT_NEAR(number(*refreshed, group(3, "Actual Meter")), 10 * 0.3048, Step);
    // Rules out a sum that would match below merely because the times had become zero.
    EXPECT_GT(number(*refreshed, group(3, "Actual ms")), 0);
    // Group 1 was not enabled, so it is left out of the sum although it was written to.
    EXPECT_NEAR(number(*refreshed, "Total Desired ms"),
                number(*refreshed, group(2, "Actual ms")) + number(*refreshed, group(3, "Actual ms")), 1e-4);
}

// A long mixed run of changes, checked after each step against a sum made from scratch. It would
// expose a total that the rules keep up to date by parts and that drifts from the groups.
TEST_F(OdalinDelayTest, TheTotalsMatchEveryGroupReadAfreshAfterEachChange)
{
    // The cast to a reference throws if the object is of another type, so the test cannot go on
    // with a plain object. The type is needed for the ambient temperature.
    auto& object = dynamic_cast<OdalinDelay&>(userDelay());
    // The desired total as the rules define it, from every group read afresh.
    const auto fromEveryGroup = [&] {
        // The stored times are added as they are and rounded once at the end, so float traces in
        // 0.01, 0.02 and 0.04 do not show in the 0.07.
        return OdalinRules::nearest(enabledGroupSum(object, "Actual ms", [](double ms) { return ms; }));
    };
    const char* const units[] = {"Actual ms", "Actual Feet", "Actual Meter"};
    Picks pick(20270101);
    // One change of a group, of the delay's own parameters, or of nothing the totals read.
    const auto change = [&](int step) {
        // Drawn on each call, even for changes that use no group, which keeps the order of the
        // draws simple.
        const int n = pick(1, 50);
        // Twelve outcomes weighted by repeated labels: four write a group's value in some unit,
        // two switch a group, and the others get one each.
        switch (pick(0, 11)) {
        case 0:
        case 1:
        case 2:
        case 3:
            set(object, group(n, units[pick(0, 2)]), pick(0, 60000) / 100.0);
            break;
        case 4:
        case 5:
            setText(object, group(n, "Enable"), pick(0, 1) ? "Enabled" : "Disabled");
            break;
        case 6:
            set(object, pick(0, 1) ? "Total Actual ms" : "Total Actual Feet", pick(0, 300000) / 100.0);
            break;
        case 7:
            // Zero is one draw in four, so the groups are mostly switched on again after a total
            // set by hand has switched them off.
            setText(object, "Groups Enabled", pick(0, 3) ? "Enabled" : "Disabled");
            break;
        case 8:
            set(object, pick(0, 1) ? "Actual Ambient TempC" : "Actual Ambient TempF", pick(-100, 450) / 10.0);
            break;
        case 9:
            setText(object, "Enable", pick(0, 3) ? "Enabled" : "Disabled");
            break;
        case 10:
            setText(object, group(n, "Name"), "Group name " + std::to_string(step));
            break;
        default:
            // The same value again: nothing to follow.
            set(object, group(n, "Actual ms"), number(object, group(n, "Actual ms")));
            break;
        }
    };
    for (int step = 0; step < 800; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // About one step in five writes two to eight changes as a batch. The batch object ends
        // with its block, before the checks, so the totals are already written when they are read.
        if (pick(0, 4) == 0) {
            // A batch of writes: each group followed as it comes, the totals written at its end.
            OdalinRules::DeferredChanges batch;
            // The count is drawn once, in the loop's start, while each pass draws a change of its
            // own.
            for (int k = pick(2, 8); k > 0; --k)
                change(step);
        } else {
            change(step);
        }
        // Read after the change because a temperature may have been refused; the distances must
        // match the one in force and not the one asked for.
        const double celsius = object.getAmbientTempC();
        const double desired = fromEveryGroup();
        // The totals are stored as floats: a few thousand ms keep 0.001 ms.
        constexpr double Stored = 1e-3;
        ASSERT_NEAR(number(object, "Total Desired ms"), desired, Stored);
        ASSERT_NEAR(number(object, "Total Desired Feet"), OdalinDelay::msToFeet(desired, celsius), Step);
        const double actual = number(object, "Total Actual ms");
        // With the groups off the actual total holds whatever was set by hand or kept through a
        // temperature change, so it is compared with the sum only while they are on.
        if (text(object, "Groups Enabled") == "Enabled") {
            ASSERT_NEAR(actual, std::clamp(desired, 0.0, 2000.0), Stored);
        }
        // Half of the 0.01 step separates a real difference from float noise: 15.01 against 15 is
        // flagged, 15.001 is not.
        ASSERT_EQ(text(object, "Total Error Flag"),
                  desired > actual + 0.005 || desired < actual - 0.005 ? "Enabled" : "Disabled");
        ASSERT_EQ(text(object, "Active"), text(object, "Enable") == "Enabled" && actual != 0.0 ? "On" : "Off");
    }
}

// The rules ignore changes that arrive during their own writes. This checks that such a change is
// picked up later and not lost, which a remembered sum could easily do.
TEST_F(OdalinDelayTest, AGroupChangedWhileTheRulesWriteIsReadAtTheNextChange)
{
    ModelObject& object = userDelay();
    setGroup(object, 1, 2, true);
    setGroup(object, 2, 3, true);
    // Moves group 2 when the desired total is written: that change arrives while the rules are
    // writing, so they do not follow it then.
    ParameterBase* desired = &parameter(object, "Total Desired ms");
    // Lets the listener act a single time, so that its write does not repeat whenever the desired
    // total is written again.
    bool moved = false;
    ChangeListener mover([&](ParameterBase* changed) {
        if (changed == desired && !moved) {
            moved = true;
            set(object, group(2, "Actual ms"), 7);
        }
    });
    object.addCallback(&mover);
    // Enabling group 3 changes the sum from 5 to 6, which writes the desired total and so sets off
    // the listener.
    setGroup(object, 3, 1, true);
    // Taken off before the checks and before the listener, a local object, goes out of scope.
    object.removeCallback(&mover);
    // Without this the test could pass with the listener having done nothing.
    ASSERT_TRUE(moved);
    ASSERT_NEAR(number(object, group(2, "Actual ms")), 7, 1e-5);
    // The next change anywhere below the delay sees group 2 as it is now.
    setText(object, group(9, "Name"), "Fills");
    // The name of an unrelated group is enough to bring the totals up to date: 2 + 7 + 1 = 10,
    // where the old time of group 2 would give 6.
    expectTotals(object, "Desired", 2 + 7 + 1, 22);
    expectTotals(object, "Actual", 2 + 7 + 1, 22);
}

// Moves the groups, temperature, switch, total and flag away from their defaults first, so that
// each check after the reset has something to restore.
TEST_F(OdalinDelayTest, FactoryResetRestoresTheDefaultsAndTheGroups)
{
    ModelObject& object = userDelay();
    setGroup(object, 1, 30, true);
    // Groups 1 and 50 are the two ends of the range, which shows that the reset reaches the last
    // group too.
    setGroup(object, 50, 20, true);
    set(object, "Actual Ambient TempC", 35);
    setText(object, "Enable", "Disabled");
    set(object, "Total Actual Meter", 3);
    setText(object, "Temperature Error Flag", "Enabled");
    // The total set in metres has switched the groups off, so finding them on later is the work of
    // the reset.
    ASSERT_EQ(text(object, "Groups Enabled"), "Disabled");

    std::string message;
    EXPECT_TRUE(object.applyFactoryReset("all", message));
    for (int n : {1, 50}) {
        EXPECT_EQ(text(object, group(n, "Enable")), "Disabled");
        EXPECT_NEAR(number(object, group(n, "Actual ms")), 0, 1e-6);
        EXPECT_NEAR(number(object, group(n, "Actual Feet")), 0, 1e-6);
    }
    EXPECT_EQ(text(object, "Groups Enabled"), "Enabled");
    EXPECT_EQ(text(object, "Enable"), "Enabled");
    EXPECT_DOUBLE_EQ(dynamic_cast<OdalinDelay&>(object).getAmbientTempC(), 22.0);
    EXPECT_NEAR(number(object, "Actual Ambient TempF"), 71.6, 1e-4);
    EXPECT_EQ(text(object, "Temperature Error Flag"), "Disabled");
    expectTotals(object, "Actual", 0, 22);
    expectTotals(object, "Desired", 0, 22);
    EXPECT_EQ(text(object, "Active"), "Off");
}

// With UserDelay at 0 the same class gives a delay with a single time, no totals and no rules.
TEST_F(OdalinDelayTest, ASpeakerDelayIsAPlainObject)
{
    ModelObject& object = buildStarted("tavrin.odalin.delay", {{"UserDelay", 0}});
    EXPECT_FALSE(object.hasParameter("Total Actual ms", internalCaller));
    set(object, "ms", 12.34);
    EXPECT_NEAR(number(object, "ms"), 12.34, 1e-4);
    std::string message;
    EXPECT_TRUE(object.applyFactoryReset("all", message));
    // The reset reports success but keeps the time, unlike the groups of a user delay, which go
    // back to zero.
    EXPECT_NEAR(number(object, "ms"), 12.34, 1e-4);
}

// The rules depend on the kind of the UserDelay attribute and not on its value alone: it is still
// 1 here, but declared under another tag.
TEST_F(OdalinDelayTest, AUserDelayAttributeOfAnotherTypeLeavesTheRulesOff)
{
    readChangedClassFile("OdalinDefinitionFiles/OdalinDelay.xml", {},
                         {{"<Attribute Name=\"UserDelay\"", "<ULongAttribute Name=\"UserDelay\""}});
    ModelObject& object = buildStarted("tavrin.odalin.delay", {{"UserDelay", 1}});
    // The groups exist in the altered class as well. The zeros below therefore come from rules
    // that do not run and not from missing parameters.
    ASSERT_TRUE(object.hasObject("Group 1", internalCaller));
    set(object, group(1, "Actual ms"), 10);
    setText(object, group(1, "Enable"), "Enabled");
    EXPECT_NEAR(number(object, group(1, "Actual Feet")), 0, 1e-6);
    EXPECT_NEAR(number(object, "Total Actual ms"), 0, 1e-6);
}

// The number of groups comes from the class. Reading, converting, summing and resetting must all
// cope when groups 4 to 50 are not there.
TEST_F(OdalinDelayTest, AClassWithFewerGroupsWorksWithTheGroupsItHas)
{
    std::vector<std::string> drop;
    for (int n = 4; n <= 50; ++n)
        drop.push_back("Name=\"Group " + std::to_string(n) + "\"");
    readChangedClassFile("OdalinDefinitionFiles/OdalinDelay.xml", drop);
    ModelObject& object = userDelay();
    ASSERT_FALSE(object.hasObject("Group 4", internalCaller));
    // The last group that is left, so a loop that stopped one short would miss it.
    setGroup(object, 3, 10, true);
    EXPECT_NEAR(number(object, group(3, "Actual Feet")), 11.2997375, Step);
    expectTotals(object, "Actual", 10, 22);
    set(object, "Actual Ambient TempC", 0);
    // The expected time is worked out from the stored, rounded feet (11.30 for 10 ms), because
    // that is the value a temperature change starts from.
    EXPECT_NEAR(number(object, group(3, "Actual ms")),
                OdalinDelay::feetToMs(number(object, group(3, "Actual Feet")), 0), 1e-4);
    std::string message;
    // The reset has to skip the missing groups and still report success.
    EXPECT_TRUE(object.applyFactoryReset("all", message));
    expectTotals(object, "Actual", 0, 22);
}

} // namespace
