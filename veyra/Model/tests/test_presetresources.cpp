// The presets of the project's own loudspeaker models, built as the model client builds them:
// every model starts its presets object, and each preset kind finds parameters of its own.

#include "devicemodel_test_support.h"
#include "dsp/odalincreators.h"
#include "objects/execcommand.h"
#include "presets/presetkinds.h"
#include "presets/presetmanager.h"
#include "presets/presetspo.h"

#include <filesystem>

namespace {

using namespace Veyra;

class ModelPresetsTest : public VeyraTest::DeviceModelTest {
protected:
    void SetUp() override
    {
        DeviceModelTest::SetUp();
        registerPresetCreators(context.get());
        registerOdalinCreators(context.get());
    }
    static std::size_t entriesOf(LocalPreset& preset)
    {
        EXPECT_TRUE(preset.loadText(false));
        return preset.getEntries().size();
    }
};

TEST_F(ModelPresetsTest, EveryModelStartsItsPresetsWithContentForEachKind)
{
    for (const char* code : {"T4", "T7", "P6", "P8", "P9", "B2", "B5", "F3", "F6"}) {
        SCOPED_TRACE(code);
        std::filesystem::remove_all("storage/Presets");
        auto device = build(code);
        auto& presets = dynamic_cast<PresetsPO&>(*objectAt(*device, "Presets"));
        ASSERT_NE(presets.getPresetManager(), nullptr);
        EXPECT_EQ(textAt(*device, "/Presets/Version").size(), 36u);
        // Guests may not read the speaker tuning: its presets are for the library only.
        EXPECT_TRUE(presets.getPresetManager()->isSpeakerProtected());
        for (const char* special :
             {"System/Default", "System/Current", "System/Globals", "System/Faults", "Provisioning/mfg.provisioning"})
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path("storage/Presets") / special)) << special;

        LocalPreset local(device.get(), "L");
        GlobalsPreset globals(device.get(), "G");
        SystemPreset system(device.get(), "S");
        SpeakerPreset speaker(device.get(), "Sp");
        FaultsPreset faults(device.get(), "F");
        EXPECT_GT(entriesOf(local), 0u);
        EXPECT_GT(entriesOf(globals), 0u);
        EXPECT_GT(entriesOf(system), 0u);
        EXPECT_GT(entriesOf(speaker), 0u);
        EXPECT_GT(entriesOf(faults), 0u);
    }
}

TEST_F(ModelPresetsTest, ConfigurationResetMakesTheNumberedPresetsAndRecallsThem)
{
    auto device = build("T4");
    auto& presets = dynamic_cast<PresetsPO&>(*objectAt(*device, "Presets"));
    std::vector<AnyValue> arguments{AnyValue(MString("config"))};
    AnyValue result;
    ASSERT_TRUE(device->getMainObject()->getCommand("reset", internalCaller)->exec(arguments, result, internalCaller));
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(std::filesystem::exists("storage/Presets/Local/Preset " + std::to_string(i))) << i;
    EXPECT_FALSE(std::filesystem::exists("storage/Presets/Local/Preset 9"));

    ParameterBase* gain = parameterAt(*device, "/Audio/User/Gain/Group 4/Actual Level");
    gain->setNumeric(-6, internalCaller, true, true);
    std::string version;
    ASSERT_TRUE(presets.recallPreset("Local", "", "Preset 3", internalCaller));
    EXPECT_EQ(gain->getNumeric(internalCaller, false, true), 0);
    gain->setNumeric(-6, internalCaller, true, true);
    ASSERT_TRUE(presets.storePreset("Local", "", "Preset 3", version, internalCaller));
    EXPECT_EQ(version, textAt(*device, "/Presets/Version"));
    gain->setNumeric(2, internalCaller, true, true);
    ASSERT_TRUE(presets.recallPreset("Local", "", "Preset 3", internalCaller));
    EXPECT_EQ(gain->getNumeric(internalCaller, false, true), -6);
    EXPECT_EQ(textAt(*device, "/Presets/Local/Last recalled"), "Preset 3");
}

} // namespace
