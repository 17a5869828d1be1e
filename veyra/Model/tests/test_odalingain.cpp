// The output gain's rules on objects built from the project's class file: enabled group levels
// summed to 0.01 dB, the actual total following them within its limits, a total set by hand,
// the error flag, start-up and factory reset.

#include "dsp/odalingain.h"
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

// One group's settings, with the group number given outright so that a case can use distant groups
// such as 1 and 50.
struct GroupLevel {
    int group;
    double level;
    bool enabled;
};

// The desired level is the unlimited sum of the enabled groups and the actual level is that sum
// held between -100 and +20 dB. The flag is expected where the two differ.
struct SumCase {
    const char* name;
    std::vector<GroupLevel> groups;
    double desired;
    double actual;
    const char* errorFlag;
};

const SumCase sumCases[] = {
    {"enabled +3 and -6, disabled +10", {{1, 3, true}, {2, -6, true}, {3, 10, false}}, -3, -3, "Disabled"},
    {"above the maximum", {{1, 15, true}, {50, 10, true}}, 25, 20, "Enabled"},
    {"below the minimum", {{7, -60, true}, {8, -60, true}}, -120, -100, "Enabled"},
    {"at the maximum exactly", {{4, 12.5, true}, {5, 7.5, true}}, 20, 20, "Disabled"},
    {"tenths that a float keeps inexactly", {{1, 0.1, true}, {2, 0.1, true}, {3, 0.1, true}}, 0.3, 0.3, "Disabled"},
    {"nothing enabled", {{1, 6, false}}, 0, 0, "Disabled"},
};

class OdalinGainTest : public OdalinTest::OdalinTest {
protected:
    void SetUp() override
    {
        OdalinTest::SetUp();
        readProjectClasses();
    }

    ModelObject& gain() { return buildStarted("tavrin.odalin.volumemute"); }
    // The level is written before the switch, so a group that was off joins the sum with its final
    // level.
    static void setGroup(ModelObject& object, const GroupLevel& entry)
    {
        set(object, group(entry.group, "Actual Level"), entry.level);
        setText(object, group(entry.group, "Enable"), entry.enabled ? "Enabled" : "Disabled");
    }
};

// Also pins down the starting state: the groups are on and the flag is down, which the later tests
// take for granted.
TEST_F(OdalinGainTest, TheCreatorBuildsTheRuleObjectForTheClass)
{
    ModelObject& object = gain();
    EXPECT_NE(dynamic_cast<OdalinGain*>(&object), nullptr);
    EXPECT_EQ(OdalinGain::className(), "tavrin.odalin.volumemute");
    EXPECT_EQ(text(object, "Groups Enabled"), "Enabled");
    EXPECT_EQ(text(object, "Total Error Flag"), "Disabled");
}

TEST_F(OdalinGainTest, EnabledGroupsSumIntoTheTotalsWithinTheLimits)
{
    for (const SumCase& sample : sumCases) {
        SCOPED_TRACE(sample.name);
        // A new object for each case, so that groups enabled by an earlier one do not add to the
        // sum.
        ModelObject& object = gain();
        for (const GroupLevel& group : sample.groups)
            setGroup(object, group);
        EXPECT_NEAR(number(object, "Desired Total Level"), sample.desired, 1e-5);
        EXPECT_NEAR(number(object, "Actual Total Level"), sample.actual, 1e-5);
        EXPECT_EQ(text(object, "Total Error Flag"), sample.errorFlag);
        // Even when the limit alters the total, the rules' own write does not count as one made by
        // hand, and the groups stay on.
        EXPECT_EQ(text(object, "Groups Enabled"), "Enabled");
    }
}

// Exact comparison is the point here: rounding each level to 0.01 before adding removes the float
// error that three stored tenths would otherwise bring into the sum.
TEST_F(OdalinGainTest, EachGroupLevelIsRoundedBeforeItIsAdded)
{
    auto& object = dynamic_cast<OdalinGain&>(gain());
    for (int n = 1; n <= 3; ++n)
        setGroup(object, {n, 0.1, true});
    // The stored levels are floats slightly above 0.1; their plain sum is 0.3000000045.
    const double stored = number(object, "Group 1/Actual Level");
    // Makes sure the stored level really is inexact; if it were exactly 0.1, the next check would
    // prove nothing.
    ASSERT_NE(stored, 0.1);
    // The expected value is added up in doubles as well, because 0.1 + 0.1 + 0.1 is not exactly
    // the double 0.3.
    EXPECT_DOUBLE_EQ(object.sumEnabledGroupLevels(), 0.1 + 0.1 + 0.1);
    setGroup(object, {4, -2.7, true});
    EXPECT_DOUBLE_EQ(object.sumEnabledGroupLevels(), 0.1 + 0.1 + 0.1 - 2.7);
}

// Follows the two totals as they part and meet again. The groups sum to 3 - 6 = -3, a hand-set 0
// stands against that, and switching the groups on brings the actual total back to the sum.
TEST_F(OdalinGainTest, ATotalSetByHandSwitchesTheGroupsOffUntilTheyAreSwitchedOnAgain)
{
    ModelObject& object = gain();
    setGroup(object, {1, 3, true});
    setGroup(object, {2, -6, true});
    ASSERT_NEAR(number(object, "Actual Total Level"), -3, 1e-5);

    set(object, "Actual Total Level", 0);
    EXPECT_EQ(text(object, "Groups Enabled"), "Disabled");
    EXPECT_NEAR(number(object, "Actual Total Level"), 0, 1e-5);
    EXPECT_NEAR(number(object, "Desired Total Level"), -3, 1e-5);
    // 0 against a desired -3.
    EXPECT_EQ(text(object, "Total Error Flag"), "Enabled");

    // With the groups off only the desired total and the flag follow them.
    setGroup(object, {3, -1, true});
    // The new group of -1 takes the sum from -3 to -4 although the groups are off, so the
    // difference is reported against the current sum.
    EXPECT_NEAR(number(object, "Desired Total Level"), -4, 1e-5);
    EXPECT_NEAR(number(object, "Actual Total Level"), 0, 1e-5);

    setText(object, "Groups Enabled", "Enabled");
    EXPECT_NEAR(number(object, "Actual Total Level"), -4, 1e-5);
    EXPECT_EQ(text(object, "Total Error Flag"), "Disabled");
}

// Two separate outcomes of the same write. A total equal to the sum clears the flag, since nothing
// differs any more, but it does not switch the groups back on.
TEST_F(OdalinGainTest, ATotalSetToTheGroupsSumKeepsTheGroupsAndClearsAStaleFlag)
{
    ModelObject& object = gain();
    setGroup(object, {1, -3, true});
    set(object, "Actual Total Level", 0);
    ASSERT_EQ(text(object, "Groups Enabled"), "Disabled");
    ASSERT_EQ(text(object, "Total Error Flag"), "Enabled");

    // Equal to the sum after rounding: the groups stay as they are, the flag tells the truth.
    set(object, "Actual Total Level", -3);
    EXPECT_EQ(text(object, "Groups Enabled"), "Disabled");
    EXPECT_NEAR(number(object, "Actual Total Level"), -3, 1e-5);
    EXPECT_EQ(text(object, "Total Error Flag"), "Disabled");
}

// The name of a group has no bearing on the level, yet changing it runs the rules, and they
// replace the stale 9 with the sum of 4.5.
TEST_F(OdalinGainTest, AnyChangeBelowTheGainRecomputesTheTotals)
{
    ModelObject& object = gain();
    setGroup(object, {2, 4.5, true});
    // A stale total, as if written behind the rules' back.
    parameter(object, "Desired Total Level").setNumeric(9, internalCaller, false, true);
    setText(object, group(2, "Name"), "Mains");
    EXPECT_NEAR(number(object, "Desired Total Level"), 4.5, 1e-5);
    EXPECT_NEAR(number(object, "Actual Total Level"), 4.5, 1e-5);
}

TEST_F(OdalinGainTest, ValuesLoadedWhileInitialisingAreDerivedByTheFirstPass)
{
    // Built without start passes, so the groups can be loaded without the totals following: they
    // stay at 0 until the passes make them 6 + 1.5 = 7.5.
    ModelObject& object = build("tavrin.odalin.volumemute");
    setGroup(object, {1, 6, true});
    setGroup(object, {2, 1.5, true});
    EXPECT_NEAR(number(object, "Desired Total Level"), 0, 1e-5);
    EXPECT_NEAR(number(object, "Actual Total Level"), 0, 1e-5);

    runStartPasses(object);
    EXPECT_NEAR(number(object, "Desired Total Level"), 7.5, 1e-5);
    EXPECT_NEAR(number(object, "Actual Total Level"), 7.5, 1e-5);
    // Later passes do nothing more.
    parameter(object, "Desired Total Level").setNumeric(1, internalCaller, false, true);
    // The pass returns false and leaves the planted 1 dB where it is, so a repeated pass cannot
    // overwrite values set since the start.
    EXPECT_FALSE(object.initialisePass(1));
    EXPECT_NEAR(number(object, "Desired Total Level"), 1, 1e-5);
}

// The planted 9 dB shows whether the rules ran. Writing the 2 dB the group already holds must
// leave it standing, whereas a real change would put the sum back.
TEST_F(OdalinGainTest, AnUnchangedValueTriggersNoRule)
{
    ModelObject& object = gain();
    setGroup(object, {1, 2, true});
    parameter(object, "Desired Total Level").setNumeric(9, internalCaller, false, true);
    set(object, group(1, "Actual Level"), 2);
    EXPECT_NEAR(number(object, "Desired Total Level"), 9, 1e-5);
}

// Groups at both ends of the range are set, and the hand-set -20 switches them off, so levels,
// switches and totals all need restoring.
TEST_F(OdalinGainTest, FactoryResetRestoresTheDefaultsAndTheGroups)
{
    ModelObject& object = gain();
    setGroup(object, {1, 5, true});
    setGroup(object, {50, -2, true});
    set(object, "Actual Total Level", -20);
    setText(object, "Mute", "Muted");
    setText(object, "Polarity", "Inverted");
    ASSERT_EQ(text(object, "Groups Enabled"), "Disabled");

    std::string message;
    EXPECT_TRUE(object.applyFactoryReset("all", message));
    for (int n : {1, 50}) {
        EXPECT_EQ(text(object, group(n, "Enable")), "Disabled");
        EXPECT_NEAR(number(object, group(n, "Actual Level")), 0, 1e-5);
    }
    EXPECT_EQ(text(object, "Groups Enabled"), "Enabled");
    EXPECT_NEAR(number(object, "Desired Total Level"), 0, 1e-5);
    EXPECT_NEAR(number(object, "Actual Total Level"), 0, 1e-5);
    EXPECT_EQ(text(object, "Total Error Flag"), "Disabled");
    // Mute and polarity are not the rules' parameters.
    EXPECT_EQ(text(object, "Mute"), "Muted");
    EXPECT_EQ(text(object, "Polarity"), "Inverted");
}

// Groups 4 to 50 are taken out of the class, so the sum of 2 + 1 has to come from the three that
// are left, and the reset must manage without the others.
TEST_F(OdalinGainTest, AClassWithFewerGroupsSumsTheGroupsItHas)
{
    std::vector<std::string> drop;
    for (int n = 4; n <= 50; ++n)
        drop.push_back("Name=\"Group " + std::to_string(n) + "\"");
    readChangedClassFile("OdalinDefinitionFiles/OdalinGain.xml", drop);
    ModelObject& object = gain();
    ASSERT_FALSE(object.hasObject("Group 4", internalCaller));
    setGroup(object, {1, 2, true});
    setGroup(object, {3, 1, true});
    EXPECT_NEAR(number(object, "Desired Total Level"), 3, 1e-5);
    EXPECT_NEAR(number(object, "Actual Total Level"), 3, 1e-5);
    std::string message;
    EXPECT_TRUE(object.applyFactoryReset("all", message));
    EXPECT_NEAR(number(object, "Actual Total Level"), 0, 1e-5);
}

// Compares the rules' total with a sum made from scratch after each of 600 mixed changes, so that
// an error that builds up over many steps is caught at the step where it begins.
TEST_F(OdalinGainTest, TheTotalsMatchEveryGroupReadAfreshAfterEachChange)
{
    auto& object = dynamic_cast<OdalinGain&>(gain());
    // The desired total as the rules define it, from every group read afresh.
    const auto fromEveryGroup = [&] {
        // Each level is rounded before it is added and the sum is not rounded again, the same
        // order the rules use, which is what lets the last check of the loop ask for equality.
        return enabledGroupSum(object, "Actual Level", [](double level) { return std::round(level * 100.0) / 100.0; });
    };
    Picks pick(20261219);
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int n = pick(1, 50);
        // Ten outcomes, weighted by repeated labels: four write a level, two switch a group, and
        // the others get one each.
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3:
            set(object, group(n, "Actual Level"), pick(-4000, 1500) / 100.0);
            break;
        case 4:
        case 5:
            setText(object, group(n, "Enable"), pick(0, 1) ? "Enabled" : "Disabled");
            break;
        case 6:
            set(object, "Actual Total Level", pick(-5000, 1000) / 100.0);
            break;
        case 7:
            // This is the way back after a hand-set total, which is what switches the groups off
            // in this run.
            setText(object, "Groups Enabled", "Enabled");
            break;
        case 8:
            setText(object, group(n, "Name"), "Group name " + std::to_string(step));
            break;
        default:
            // The same value again: nothing to follow.
            set(object, group(n, "Actual Level"), number(object, group(n, "Actual Level")));
            break;
        }
        const double desired = fromEveryGroup();
        ASSERT_NEAR(number(object, "Desired Total Level"), desired, 1e-4);
        const double actual = number(object, "Actual Total Level");
        // While the groups are off the actual total is the one set by hand and has no fixed
        // relation to the sum, so the limits are checked only while they are on.
        if (text(object, "Groups Enabled") == "Enabled") {
            ASSERT_NEAR(actual, std::clamp(desired, -100.0, 20.0), 1e-4);
        }
        // The actual level is stored as a float, so it is brought back to 0.01 dB before it is
        // compared. The half step of 0.005 then separates equal from different.
        const double shown = std::round(actual * 100.0) / 100.0;
        ASSERT_EQ(text(object, "Total Error Flag"),
                  desired > shown + 0.005 || desired < shown - 0.005 ? "Enabled" : "Disabled");
        ASSERT_DOUBLE_EQ(object.sumEnabledGroupLevels(), desired);
    }
}

// A change made during the rules' own writes is not followed at once. The next change must still
// take it in, so a remembered group level may not outlive it.
TEST_F(OdalinGainTest, AGroupChangedWhileTheRulesWriteIsReadAtTheNextChange)
{
    auto& object = dynamic_cast<OdalinGain&>(gain());
    setGroup(object, {1, 2, true});
    setGroup(object, {2, 3, true});
    // Moves group 2 when the desired total is written: that change arrives while the rules are
    // writing, so they do not follow it then.
    ParameterBase* desired = &parameter(object, "Desired Total Level");
    // Keeps the listener to one move; the desired total is written again later in the test.
    bool moved = false;
    ChangeListener mover([&](ParameterBase* changed) {
        if (changed == desired && !moved) {
            moved = true;
            set(object, group(2, "Actual Level"), -7);
        }
    });
    object.addCallback(&mover);
    // Raises the sum from 5 to 6, so the desired total is written and the listener moves group 2
    // in the middle of that.
    setGroup(object, {3, 1, true});
    object.removeCallback(&mover);
    // Confirms that the interruption took place, as the sums below would otherwise test an
    // ordinary change.
    ASSERT_TRUE(moved);
    ASSERT_NEAR(number(object, group(2, "Actual Level")), -7, 1e-5);
    // The next change anywhere below the gain sees group 2 as it is now.
    setText(object, group(9, "Name"), "Fills");
    // 2 - 7 + 1 = -4. With the old level of group 2 the sum would be 6.
    EXPECT_NEAR(number(object, "Desired Total Level"), 2 - 7 + 1, 1e-5);
    EXPECT_NEAR(number(object, "Actual Total Level"), 2 - 7 + 1, 1e-5);
}

TEST_F(OdalinGainTest, ARefreshEndsAsFollowingEachReportedChangeInFullWould)
{
    // Two started gains whose totals disagree with their groups, written without telling the
    // rules: the refresh's reports read the groups and write the totals from them.
    const auto unsettled = [this]() {
        // Each call makes a separate object, owned by the caller, in the same starting state, so
        // that the two ways of following the changes can be compared.
        std::unique_ptr<ModelObject> object =
            context->getClassRegistry()->createObject(2, "tavrin.odalin.volumemute", "Object", "", "", true);
        ModelObjectSettings settings;
        settings.setNumber(ClientSkipMask);
        MemberInfo info;
        object->initialise({}, info, &settings);
        // Run before the quiet writes, so the start passes cannot settle the totals that are meant
        // to be out of step.
        runStartPasses(*object);
        const auto quietly = [&](const std::string& path, double value) {
            parameter(*object, path).setNumeric(value, internalCaller, false, true);
        };
        quietly(group(1, "Actual Level"), 4.5);
        // Group 2 gets a level but is not enabled, so its -1.5 must be missing from the result:
        // 4.5 + 30 = 34.5 and not 33.
        quietly(group(2, "Actual Level"), -1.5);
        quietly(group(3, "Actual Level"), 30);
        parameter(*object, group(1, "Enable")).setText("Enabled", internalCaller, false, true);
        parameter(*object, group(3, "Enable")).setText("Enabled", internalCaller, false, true);
        return object;
    };
    const std::unique_ptr<ModelObject> refreshed = refreshedAsFollowed(unsettled);
    // Groups 1 and 3 are on: 34.5 dB, the actual total held at its maximum and flagged.
    EXPECT_NEAR(number(*refreshed, "Desired Total Level"), 34.5, 1e-5);
    // The desired total shows the full sum while the actual one stops at 20, so the two differ and
    // the flag goes up.
    EXPECT_NEAR(number(*refreshed, "Actual Total Level"), 20, 1e-5);
    EXPECT_EQ(text(*refreshed, "Total Error Flag"), "Enabled");
}

} // namespace
