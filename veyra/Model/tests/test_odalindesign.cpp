// The Odalin rule objects inside whole devices built from the project's designs: every design's
// user and speaker EQ, delay and gain are built as rule objects, and the user ones follow their
// rules there, each channel object on its own.

#include "dsp/odalincreators.h"
#include "dsp/odalindelay.h"
#include "dsp/odalingain.h"
#include "dsp/odalinpeq.h"
#include "objects/designapplication.h"
#include "objects/device.h"
#include "odalin_test_support.h"
#include "parsers/designparser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace OdalinTest;

class OdalinDesignTest : public OdalinTest::OdalinTest {
protected:
    // The device was built on the fixture's context, so it is released before the base class tears
    // down.
    void TearDown() override
    {
        device.reset();
        OdalinTest::TearDown();
    }

    // The design applied to a Device as the model client applies it, then finished by the
    // device (start passes included).
    ModelObject& buildDesign(const std::string& code)
    {
        // Destroys the device of an earlier call first. References into it, such as the main
        // object returned then, are no longer valid afterwards.
        device.reset();
        CPOParser classes(context.get());
        // All class files go in before the design is parsed, because the design parser works from
        // these classes.
        for (const std::string& file : ResourceTest::classFiles)
            classes.parseFile(ResourceTest::definitionFiles + "/" + file);
        DesignDevices devices;
        CDesignParser(classes).parseFile(
            ResourceTest::definitionFiles + "/OdalinDesignFiles/OdalinDesign_" + code + ".xml", devices);
        device = std::make_unique<Device>(context.get(), 1, "QuentaRoot", "DefaultClient");
        applyDesignRoot(devices.front(), *device, ClientSkipMask);
        // The start passes run here, after the design's values are applied, so the rules derive
        // from the design and not from bare defaults.
        device->finishInitialisation();
        return *device->getMainObject();
    }

    // Owns the object tree that the tests hold references into, so those last until the next
    // buildDesign or the teardown.
    std::unique_ptr<Device> device;
};

// Repeats the checks for each design code. The gain is looked for under User only, while the PEQ
// and the delay are looked for under Speaker as well.
TEST_F(OdalinDesignTest, EveryDesignBuildsItsDspBlocksAsRuleObjects)
{
    for (const char* code : {"T4", "T7", "P6", "P8", "P9", "B2", "B5", "F3", "F6"}) {
        SCOPED_TRACE(code);
        ModelObject& main = buildDesign(code);
        EXPECT_NE(dynamic_cast<OdalinPEQ*>(&objectAt(main, "Audio/User/PEQ")), nullptr);
        EXPECT_NE(dynamic_cast<OdalinDelay*>(&objectAt(main, "Audio/User/Delay")), nullptr);
        EXPECT_NE(dynamic_cast<OdalinGain*>(&objectAt(main, "Audio/User/Gain")), nullptr);
        EXPECT_NE(dynamic_cast<OdalinPEQ*>(&objectAt(main, "Audio/Speaker/PEQ")), nullptr);
        EXPECT_NE(dynamic_cast<OdalinDelay*>(&objectAt(main, "Audio/Speaker/Delay")), nullptr);

        // The user blocks follow their rules inside the device.
        ModelObject& user = objectAt(main, "Audio/User");
        set(user, "Gain/Group 1/Actual Level", -4.5);
        setText(user, "Gain/Group 1/Enable", "Enabled");
        // One enabled group makes up the whole sum, so its -4.5 dB is the total.
        EXPECT_NEAR(number(user, "Gain/Actual Total Level"), -4.5, 1e-5);
        set(user, "Delay/Group 2/Actual Feet", 100);
        setText(user, "Delay/Group 2/Enable", "Enabled");
        EXPECT_NEAR(number(user, "Delay/Total Actual ms"), 88.50, 1e-4);
        EXPECT_EQ(text(user, "Delay/Active"), "On");
        setText(user, "PEQ/Band 24/Enable", "Enabled");
        // A band's status needs both switches: its own raises it here, and the master switch,
        // turned off next, takes it down while the band itself stays enabled.
        EXPECT_EQ(text(user, "PEQ/Band 24/Filter_Status"), "Enabled");
        setText(user, "PEQ/Master Enable", "Disabled");
        EXPECT_EQ(text(user, "PEQ/Band 24/Filter_Status"), "Disabled");

        // The speaker tuning keeps its design values and derives nothing.
        ModelObject& speaker = objectAt(main, "Audio/Speaker");
        // The design supplied this time; a delay left at its default would not show that the
        // values arrived.
        EXPECT_GT(number(speaker, "Delay/ms"), 0.0);
        // The width is noted before Q is changed. On a user band the rules might move it, but on
        // the speaker side it has to stay as the design set it.
        const double octave = number(speaker, "PEQ/Band 1/Octave");
        set(speaker, "PEQ/Band 1/Q", 2);
        EXPECT_NEAR(number(speaker, "PEQ/Band 1/Octave"), octave, 1e-6);
    }
}

// The reset is called on the device and not on the gain or the delay, so it has to find its way
// down to both.
TEST_F(OdalinDesignTest, TheDevicesFactoryResetResetsTheGroups)
{
    ModelObject& main = buildDesign("P9");
    ModelObject& user = objectAt(main, "Audio/User");
    set(user, "Gain/Group 3/Actual Level", 6);
    setText(user, "Gain/Group 3/Enable", "Enabled");
    set(user, "Gain/Actual Total Level", -10);
    set(user, "Delay/Group 4/Actual ms", 25);
    setText(user, "Delay/Group 4/Enable", "Enabled");
    set(user, "Delay/Actual Ambient TempC", 12);
    // Group 3 gives +6 dB, and the -10 dB set by hand has switched the groups off, so the reset
    // has a switch to restore as well as levels.
    ASSERT_EQ(text(user, "Gain/Groups Enabled"), "Disabled");

    std::string message;
    EXPECT_TRUE(device->applyFactoryReset("all", message));
    EXPECT_EQ(text(user, "Gain/Group 3/Enable"), "Disabled");
    EXPECT_EQ(text(user, "Gain/Groups Enabled"), "Enabled");
    EXPECT_NEAR(number(user, "Gain/Actual Total Level"), 0, 1e-5);
    EXPECT_EQ(text(user, "Delay/Group 4/Enable"), "Disabled");
    EXPECT_NEAR(number(user, "Delay/Total Actual ms"), 0, 1e-5);
    EXPECT_NEAR(number(user, "Delay/Actual Ambient TempC"), 22, 1e-4);
    EXPECT_EQ(text(user, "Delay/Active"), "Off");
}

// The design is built after a further registration, and the gain must still come out as the rule
// object.
TEST_F(OdalinDesignTest, RegisteringTheCreatorsAgainReplacesThem)
{
    registerOdalinCreators(context.get());
    ModelObject& main = buildDesign("B2");
    EXPECT_NE(dynamic_cast<OdalinGain*>(&objectAt(main, "Audio/User/Gain")), nullptr);
}

} // namespace
