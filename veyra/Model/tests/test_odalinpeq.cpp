// The parametric EQ's rules on objects built from the project's class file: Filter_Status of
// each band and crossover filter from the master, band and group enables, and each band's Q and
// Octave kept in step.

#include "dsp/odalinpeq.h"
#include "odalin_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace OdalinTest;

// The expected pairs agree with Q = sqrt(2^N) / (2^N - 1), N being the octaves: one octave gives
// sqrt(2) / 1 = 1.414, and half an octave gives 1.189 / 0.414 = 2.871.
TEST(OdalinPEQBandwidth, QualityFactorAndOctavesConvertBothWays)
{
    struct Case {
        double q;
        double octaves;
        double octaveTolerance;
    };
    // Each tolerance is half a unit in the last digit given: 0.359741 is held to 5e-7 and 0.045 to
    // 5e-4. One octave is exact, so it only has to absorb floating-point error.
    const Case cases[] = {
        {4.0, 0.359741, 5e-7}, {std::sqrt(2.0), 1.0, 1e-12}, {0.1, 6.672, 5e-4},
        {32.0, 0.045, 5e-4},   {2.0, 0.714037, 5e-7},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.q);
        EXPECT_NEAR(OdalinPEQ::octaves(sample.q), sample.octaves, sample.octaveTolerance);
        // The tolerance scales with Q, so the round trip is held to the same relative precision at
        // 0.1 as at 32.
        EXPECT_NEAR(OdalinPEQ::qualityFactor(OdalinPEQ::octaves(sample.q)), sample.q, 1e-9 * sample.q);
    }
    // The octave figure is itself rounded to six decimals, so it leads back to 4 only
    // approximately.
    EXPECT_NEAR(OdalinPEQ::qualityFactor(0.359741), 4.000, 5e-4);
    EXPECT_DOUBLE_EQ(OdalinPEQ::qualityFactor(1.0), std::sqrt(2.0));
}

class OdalinPEQTest : public OdalinTest::OdalinTest {
protected:
    void SetUp() override
    {
        // This override hides the base SetUp, so the base has to be run by hand before the class
        // files are read.
        OdalinTest::SetUp();
        readProjectClasses();
    }

    // UserPEQ of 1 is what switches the rules on; the tests further down build the same class with
    // it at 0, or with its type changed, and expect nothing to be derived.
    ModelObject& userEq() { return buildStarted("tavrin.groupeq.eq", {{"UserPEQ", 1}, {"NumBands", 24}}); }
    // Lists the bands from 1 up, then the two crossover filters, so 24 bands give 26 paths.
    static std::vector<std::string> filterPaths(int bands)
    {
        std::vector<std::string> paths;
        for (int n = 1; n <= bands; ++n)
            paths.push_back(band(n, "Filter_Status"));
        paths.push_back("LPF/Filter_Status");
        paths.push_back("HPF/Filter_Status");
        return paths;
    }
    static std::string onOff(bool on) { return on ? "Enabled" : "Disabled"; }
};

TEST_F(OdalinPEQTest, AUserEqStartsWithEveryStatusDerived)
{
    ModelObject& object = userEq();
    EXPECT_NE(dynamic_cast<OdalinPEQ*>(&object), nullptr);
    EXPECT_EQ(OdalinPEQ::className(), "tavrin.groupeq.eq");
    const std::vector<std::string> paths = filterPaths(24);
    ASSERT_EQ(paths.size(), 26u);
    for (const std::string& path : paths)
        EXPECT_EQ(text(object, path), "Disabled") << path;
}

// The master is not set before the first round of checks, so those also rely on it starting
// enabled. Band 2 (enabled, group off) and Band 3 (disabled, group on) show that either switch
// alone is not enough.
TEST_F(OdalinPEQTest, FilterStatusIsMasterAndEnableAndGroupEnable)
{
    struct Case {
        const char* child;
        bool enable;
        bool groupEnable;
    };
    const Case cases[] = {
        {"Band 1", true, true},  {"Band 2", true, false}, {"Band 3", false, true},
        {"Band 24", true, true}, {"LPF", true, true},     {"HPF", true, false},
    };
    ModelObject& object = userEq();
    for (const Case& sample : cases) {
        const std::string child = sample.child;
        setText(object, child + "/Enable", onOff(sample.enable));
        setText(object, child + "/Group Enable", onOff(sample.groupEnable));
    }
    for (const Case& sample : cases)
        EXPECT_EQ(text(object, std::string(sample.child) + "/Filter_Status"),
                  onOff(sample.enable && sample.groupEnable))
            << sample.child;

    // One write on the object has to reach the status of all 24 bands and both filters.
    setText(object, "Master Enable", "Disabled");
    for (const std::string& path : filterPaths(24))
        EXPECT_EQ(text(object, path), "Disabled") << path;
    // Enables changed while the master is off stay off.
    setText(object, "Band 3/Group Enable", "Disabled");
    // Only Enable is written for Band 5, whose group enable is left at its starting value. The new
    // setting must be remembered while the master is off, because the status is expected to turn
    // Enabled once the master returns.
    setText(object, "Band 5/Enable", "Enabled");
    EXPECT_EQ(text(object, "Band 5/Filter_Status"), "Disabled");

    setText(object, "Master Enable", "Enabled");
    for (const Case& sample : cases)
        EXPECT_EQ(text(object, std::string(sample.child) + "/Filter_Status"),
                  onOff(sample.enable && sample.groupEnable))
            << sample.child;
    EXPECT_EQ(text(object, "Band 5/Filter_Status"), "Enabled");
    // Band 6 was never enabled, so the master coming back must not switch it on.
    EXPECT_EQ(text(object, "Band 6/Filter_Status"), "Disabled");
}

// The planted Enabled contradicts the bands' own Enable, which is still off. If a frequency, gain,
// type, slope or group name write derived the status, it would fall back to Disabled, so its
// survival shows that none of them does.
TEST_F(OdalinPEQTest, OtherSettingsOfABandOrFilterDeriveNothing)
{
    ModelObject& object = userEq();
    // Stale statuses, as if written behind the rules' back.
    for (const char* path : {"Band 4/Filter_Status", "LPF/Filter_Status"})
        parameter(object, path).setText("Enabled", internalCaller, false, true);
    set(object, "Band 4/Frequency", 250);
    set(object, "Band 4/Gain", -3);
    setText(object, "Band 4/Type", "Variable Low Shelf");
    set(object, "Band 4/Slope", 6);
    setText(object, "Band 4/Group Name", "Mains");
    set(object, "LPF/Frequency", 8000);
    EXPECT_EQ(text(object, "Band 4/Filter_Status"), "Enabled");
    EXPECT_EQ(text(object, "LPF/Filter_Status"), "Enabled");
    // An enable derives again.
    setText(object, "Band 4/Group Enable", "Disabled");
    // Enable was off all along, so a fresh derivation can only give Disabled and the planted value
    // has to go.
    setText(object, "LPF/Group Enable", "Disabled");
    EXPECT_EQ(text(object, "Band 4/Filter_Status"), "Disabled");
    EXPECT_EQ(text(object, "LPF/Filter_Status"), "Disabled");
}

TEST_F(OdalinPEQTest, QAndOctaveFollowEachOther)
{
    struct Case {
        const char* set;
        double value;
        double q;      // stored to 0.001
        double octave; // stored to 0.001
    };
    const Case cases[] = {
        {"Q", std::sqrt(2.0), 1.414, 1.000},
        {"Octave", 1.0, 1.414, 1.000},
        {"Q", 2.0, 2.0, 0.714},
        {"Octave", 0.5, 2.871, 0.5},
        {"Q", 32, 32, 0.045},
        {"Q", 0.1, 0.1, 6.672},
        // Q of 6.6 octaves is stored as 0.103, which would give 6.589 octaves: the Octave set
        // stays as set, because the Q write comes back while the EQ is still deriving.
        {"Octave", 6.6, 0.103, 6.6},
    };
    ModelObject& object = userEq();
    // Each case gets a band of its own, so no earlier Q or Octave can influence it. Seven cases
    // use Bands 1 to 7 and leave Band 24 untouched for the last check.
    int n = 1;
    for (const Case& sample : cases) {
        SCOPED_TRACE(std::string(sample.set) + " " + std::to_string(sample.value));
        set(object, band(n, sample.set), sample.value);
        EXPECT_NEAR(number(object, band(n, "Q")), sample.q, 1e-5);
        EXPECT_NEAR(number(object, band(n, "Octave")), sample.octave, 1e-5);
        ++n;
    }
    // Guards the 6.6 octave case: if 0.103 converted back to within one step of 6.6, that case
    // could not tell a kept Octave from one derived again.
    ASSERT_GT(std::fabs(OdalinPEQ::octaves(0.103) - 6.6), 0.001);
    // Other bands keep their own.
    EXPECT_NEAR(number(object, band(24, "Q")), 4, 1e-5);
}

// The object is built without its start passes, so writes made before them are stored but derive
// nothing yet.
TEST_F(OdalinPEQTest, ValuesLoadedWhileInitialisingAreDerivedOnlyByTheFirstPass)
{
    ModelObject& object = build("tavrin.groupeq.eq", {{"UserPEQ", 1}, {"NumBands", 24}});
    // The class's default of 0.359741 octaves (Q 4), kept to the parameter's step of 0.001.
    const double defaultOctave = number(object, band(1, "Octave"));
    ASSERT_NEAR(defaultOctave, 0.360, 1e-6);
    setText(object, band(2, "Enable"), "Enabled");
    set(object, band(1, "Q"), 2);
    EXPECT_EQ(text(object, band(2, "Filter_Status")), "Disabled");

    runStartPasses(object);
    // The first pass picks up the Enable written earlier, with no further write needed.
    EXPECT_EQ(text(object, band(2, "Filter_Status")), "Enabled");
    EXPECT_EQ(text(object, band(1, "Filter_Status")), "Disabled");
    // The pass derives statuses only; the Octave waits for the next Q or Octave set.
    EXPECT_NEAR(number(object, band(1, "Octave")), defaultOctave, 1e-6);
    set(object, band(1, "Q"), 3);
    // The expected value is rounded to the parameter's step: Q 3 converts to about 0.4787 octaves,
    // which is stored as 0.479. Unrounded, it would miss the tolerance.
    EXPECT_NEAR(number(object, band(1, "Octave")), std::round(OdalinPEQ::octaves(3) * 1000) / 1000, 1e-5);
}

TEST_F(OdalinPEQTest, ASpeakerEqIsAPlainObject)
{
    // NumBands decides how many bands are built: 12 gives Band 12 but no Band 13.
    ModelObject& object = buildStarted("tavrin.groupeq.eq", {{"UserPEQ", 0}, {"NumBands", 12}});
    ASSERT_TRUE(object.hasObject("Band 12", internalCaller));
    EXPECT_FALSE(object.hasObject("Band 13", internalCaller));
    const double octave = number(object, band(1, "Octave"));
    set(object, band(1, "Q"), 2);
    setText(object, band(1, "Enable"), "Enabled");
    EXPECT_NEAR(number(object, band(1, "Octave")), octave, 1e-6);
    set(object, band(2, "Octave"), 1);
    // With the rules on, one octave would have moved Q to 1.414; here it keeps its default of 4.
    EXPECT_NEAR(number(object, band(2, "Q")), 4, 1e-6);
}

TEST_F(OdalinPEQTest, AUserPEQAttributeOfAnotherTypeLeavesTheRulesOff)
{
    // Only the attribute's declared type changes; the object below is still given the value 1.
    readChangedClassFile("OdalinDefinitionFiles/OdalinGroupEQ.xml", {},
                         {{"<Attribute Name=\"UserPEQ\"", "<ULongAttribute Name=\"UserPEQ\""}});
    ModelObject& object = buildStarted("tavrin.groupeq.eq", {{"UserPEQ", 1}, {"NumBands", 24}});
    // Shows that the object was still built with its parameters, so the missing derivations below
    // come from the rules being off and not from an empty object.
    ASSERT_TRUE(object.hasParameter("Master Enable", internalCaller));
    const double octave = number(object, band(1, "Octave"));
    setText(object, band(1, "Enable"), "Enabled");
    set(object, band(1, "Q"), 2);
    EXPECT_EQ(text(object, band(1, "Filter_Status")), "Disabled");
    EXPECT_NEAR(number(object, band(1, "Octave")), octave, 1e-6);
}

TEST_F(OdalinPEQTest, AClassWithFewerBandsAndNoLowPassWorksWithWhatItHas)
{
    // Drops the low pass and Bands 4 to 24, which leaves three bands and the high pass, while the
    // object is still built with NumBands at 24.
    std::vector<std::string> drop{"Name=\"LPF\""};
    for (int n = 4; n <= 24; ++n)
        drop.push_back("Name=\"Band " + std::to_string(n) + "\"");
    readChangedClassFile("OdalinDefinitionFiles/OdalinGroupEQ.xml", drop);
    ModelObject& object = userEq();
    ASSERT_FALSE(object.hasObject("Band 4", internalCaller));
    ASSERT_FALSE(object.hasObject("LPF", internalCaller));

    for (const char* child : {"Band 3", "HPF"})
        setText(object, std::string(child) + "/Enable", "Enabled");
    set(object, band(3, "Octave"), 1);
    EXPECT_NEAR(number(object, band(3, "Q")), 1.414, 1e-5);
    // Switching the master off and on derives the statuses of the filters that exist, so the two
    // Enabled results show that the absent ones did not stop it.
    setText(object, "Master Enable", "Disabled");
    setText(object, "Master Enable", "Enabled");
    EXPECT_EQ(text(object, band(3, "Filter_Status")), "Enabled");
    EXPECT_EQ(text(object, "HPF/Filter_Status"), "Enabled");
    EXPECT_EQ(text(object, band(2, "Filter_Status")), "Disabled");
}

} // namespace
