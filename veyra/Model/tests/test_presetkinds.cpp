// The preset kinds: which parameters each local kind takes from the model, revalidation against
// changed limits, provisioning values and aliases, and device and scene contents.

#include "presets/presetkinds.h"
#include "presets/presetstorage.h"
#include "presets_test_support.h"

#include <algorithm>
#include <set>

namespace {

using namespace PresetTest;

// The model is built anew for every test, so marks and values that one test sets on it do not
// reach the next.
class PresetKindsTest : public PresetDeviceTest {
protected:
    void SetUp() override
    {
        PresetDeviceTest::SetUp();
        build();
    }
    // The paths a fresh preset of the class takes from the model.
    static std::set<std::string> pathsOf(LocalPreset& preset)
    {
        // The preset has been given no text, so loading fills its entries from the model. An
        // expectation that fails in here is recorded, but the function still returns whatever
        // paths there are.
        EXPECT_TRUE(preset.loadText(false));
        std::set<std::string> paths;
        // Follows entry.parameter without a null check, so it relies on each entry being bound to
        // a parameter of the model.
        for (const ParameterEntry& entry : preset.getEntries())
            paths.insert(entry.parameter->getPath());
        return paths;
    }
    static bool has(const std::set<std::string>& paths, const std::string& path) { return paths.count(path) != 0; }
};

TEST_F(PresetKindsTest, EachLocalKindTakesItsOwnParameters)
{
    // The two loops check both sides of the selection: what a local preset must hold and what it
    // must leave to other kinds or to nobody. The path is streamed into the message, since the
    // line number is the same for all of them.
    LocalPreset local(device.get(), "L");
    const auto localPaths = pathsOf(local);
    for (const char* path : {"/Level", "/Both", "/Ratio", "/Label", "/Audio/Muted Level", "/Audio/User/Gain"})
        EXPECT_TRUE(has(localPaths, path)) << path;
    for (const char* path : {"/Brightness", "/Threshold", "/Meter", "/Secret", "/Locked", "/Code", "/Audio/User/Mute",
                             "/Audio/Speaker/Trim", "/Presets/Version"})
        EXPECT_FALSE(has(localPaths, path)) << path;
    // rfind with position 0 can match only at the start, so this is a test for the beginning of
    // the text.
    EXPECT_EQ(local.getText().rfind(R"({"parameters":[)", 0), 0u);

    GlobalsPreset globals(device.get(), "G");
    const auto globalPaths = pathsOf(globals);
    EXPECT_TRUE(has(globalPaths, "/Brightness"));
    EXPECT_FALSE(has(globalPaths, "/Both"));
    EXPECT_FALSE(has(globalPaths, "/Level"));

    // /Audio/User/Gain is taken by the local kind as well, so the kinds are not disjoint. A change
    // to one selection does not remove the parameter from the other.
    SystemPreset system(device.get(), "S");
    const auto systemPaths = pathsOf(system);
    EXPECT_TRUE(has(systemPaths, "/Audio/User/Gain"));
    EXPECT_FALSE(has(systemPaths, "/Level"));
    EXPECT_FALSE(has(systemPaths, "/Audio/User/Mute"));

    SpeakerPreset speaker(device.get(), "Sp");
    // Compares the complete set, so any further parameter that slipped into the speaker kind would
    // fail the test.
    EXPECT_EQ(pathsOf(speaker), (std::set<std::string>{"/Audio/Speaker/Trim", "/Audio/Speaker/Fixed Trim"}));

    FaultsPreset faults(device.get(), "F");
    const auto faultPaths = pathsOf(faults);
    EXPECT_TRUE(has(faultPaths, "/Threshold"));
    EXPECT_FALSE(has(faultPaths, "/Brightness"));

    ProvisioningPreset provisioning(device.get(), "mfg.provisioning", false, true);
    const auto provisioningPaths = pathsOf(provisioning);
    EXPECT_TRUE(has(provisioningPaths, "/Code"));
    EXPECT_TRUE(has(provisioningPaths, "/configuration/device/serialnumber"));
    // With the third argument true the selection shrinks to /Code, and the serial number drops
    // out. The preset above, with that argument false, takes both.
    ProvisioningPreset resettable(device.get(), "mfg.provisioning", true, false);
    EXPECT_EQ(pathsOf(resettable), std::set<std::string>{"/Code"});
}

// A model whose whole tree is marked for speaker tuning has nothing for the other kinds.
TEST_F(PresetKindsTest, SpeakerTuningAtTheTopLeavesTheOtherKindsEmpty)
{
    // The mark is set on the main object and counts for everything below it, so parameters such as
    // /Level change from the local kind to the speaker kind.
    device->getMainObject()->setMeta("veyra.speaker.tuning", AnyValue(MString("true")));
    LocalPreset local(device.get(), "L");
    // pathsOf also expects the load to succeed, so a preset that finds no parameters is a valid,
    // empty one and not an error.
    EXPECT_TRUE(pathsOf(local).empty());
    GlobalsPreset globals(device.get(), "G");
    EXPECT_TRUE(pathsOf(globals).empty());
    SystemPreset system(device.get(), "S");
    EXPECT_TRUE(pathsOf(system).empty());
    FaultsPreset faults(device.get(), "F");
    EXPECT_TRUE(pathsOf(faults).empty());
    ProvisioningPreset provisioning(device.get(), "P", false, true);
    EXPECT_TRUE(pathsOf(provisioning).empty());
    SpeakerPreset speaker(device.get(), "Sp");
    const auto paths = pathsOf(speaker);
    EXPECT_TRUE(has(paths, "/Level"));
    EXPECT_TRUE(has(paths, "/Locked"));  // READONLY taken
    EXPECT_FALSE(has(paths, "/Meter"));  // SENSOR never
    EXPECT_FALSE(has(paths, "/Secret")); // WRITEONLY never
    EXPECT_FALSE(has(paths, "/Code"));   // provisioning never
    EXPECT_FALSE(has(paths, "/Brightness"));
}

TEST_F(PresetKindsTest, AMarkCountsOnlyAsTheTextTrue)
{
    // The number 1 does not count as a mark, and neither does the text "yes" below. In both cases
    // /Level stays with the local kind.
    device->getMainObject()->setMeta("veyra.speaker.tuning", AnyValue(1));
    LocalPreset local(device.get(), "L");
    EXPECT_TRUE(has(pathsOf(local), "/Level"));
    device->getMainObject()->setMeta("veyra.speaker.tuning", AnyValue(MString("yes")));
    EXPECT_TRUE(has(pathsOf(local), "/Level"));
}

TEST_F(PresetKindsTest, RevalidateReplacesValuesOutsideTheLimitsAndKeepsTheRest)
{
    LocalPreset fresh(device.get(), "L");
    ASSERT_TRUE(fresh.loadText(false));
    // The full text of a fresh preset serves as the pattern for the rest of the test. It lists
    // everything the local kind takes, with /Level at 0.
    const std::string full = fresh.getText();
    const std::string levelZero = R"({"path":"/Level","value":"0x0.000000p+0"})";
    // Must hold before withLevel is used: if the entry were not found, find would give npos and
    // replace would throw.
    ASSERT_NE(full.find(levelZero), std::string::npos);

    // Exchanges the value of /Level and leaves the rest of the text alone. The value goes in as
    // raw JSON, so a caller who wants a text has to bring the quotes, as the last use below does.
    const auto withLevel = [&](const std::string& value) {
        std::string text = full;
        text.replace(text.find(levelZero), levelZero.size(), R"({"path":"/Level","value":)" + value + "}");
        return text;
    };
    LocalPreset atMax(device.get(), "L");
    // 12 lies just on the limit and is accepted. As nothing changed, the text is not rewritten
    // either: it still says 12 and not the hexadecimal form.
    atMax.setText(withLevel("12"));
    ASSERT_TRUE(atMax.loadText(false));
    ASSERT_TRUE(atMax.revalidate());
    EXPECT_FALSE(atMax.isModified());
    EXPECT_EQ(atMax.getText(), withLevel("12"));

    LocalPreset above(device.get(), "L");
    // 50 is beyond the limit, so the entry gets 0 back and the text equals the fresh one. The
    // preset counts as modified, which tells a caller that it has to be saved.
    above.setText(withLevel("50"));
    ASSERT_TRUE(above.loadText(false));
    ASSERT_TRUE(above.revalidate());
    EXPECT_TRUE(above.isModified());
    EXPECT_EQ(above.getText(), full);

    // A stored list that lacks a parameter the model now has is brought up to date.
    LocalPreset shorter(device.get(), "L");
    shorter.setText(R"({"parameters":[{"path":"/Level","value":-6}]})");
    ASSERT_TRUE(shorter.loadText(false));
    ASSERT_TRUE(shorter.revalidate());
    EXPECT_TRUE(shorter.isModified());
    // The missing parameters are added, but the valid stored value survives: -6 is -1.5 times 4,
    // written as -0x1.800000p+2.
    EXPECT_EQ(shorter.getText(), withLevel("\"-0x1.800000p+2\""));
}

TEST_F(PresetKindsTest, ProvisioningStartsFromZeroAndKeepsItsAliases)
{
    // Both parameters get a value that is neither zero nor empty, so that the recall below has
    // something to clear.
    setText("/configuration/device/serialnumber", "SN-1");
    set("/Code", 9);
    // No text is set, and a fresh provisioning preset does not copy the model's 9 and "SN-1". It
    // starts from zero and empty text, and recalling it therefore clears the device.
    ProvisioningPreset clearing(device.get(), "mfg.provisioning", false, false);
    ASSERT_TRUE(clearing.loadText(false));
    ASSERT_EQ(clearing.getAliases().size(), 1u);
    EXPECT_EQ(clearing.getAliases()[0].second, "serialnumber");
    ASSERT_TRUE(clearing.recallPreset("", "", "", internalCaller));
    EXPECT_EQ(number("/Code"), 0);
    EXPECT_EQ(text("/configuration/device/serialnumber"), "");

    // With texts kept, an empty stored text leaves the parameter's text alone.
    setText("/configuration/device/serialnumber", "SN-2");
    set("/Code", 9);
    ProvisioningPreset keeping(device.get(), "mfg.provisioning", false, true);
    ASSERT_TRUE(keeping.loadText(false));
    ASSERT_TRUE(keeping.recallPreset("", "", "", internalCaller));
    // The fourth argument protects texts only. The number is cleared here as well.
    EXPECT_EQ(number("/Code"), 0);
    EXPECT_EQ(text("/configuration/device/serialnumber"), "SN-2");

    // Aliased values are also stored under their alias.
    std::string version;
    ProvisioningPreset withSerial(device.get(), "mfg.provisioning", false, true);
    // The device still holds "SN-2" and this preset is never recalled, so the "SN-3" found in the
    // alias file must come from the preset's own entry and not from the model.
    withSerial.setText(R"({"parameters":[{"path":"/configuration/device/serialnumber","value":"SN-3"}]})");
    ASSERT_TRUE(withSerial.loadText(false));
    ASSERT_EQ(withSerial.getAliases().size(), 1u);
    PresetStorage storage((folder / "aliases").string(), (folder / "aliases-ro").string());
    ASSERT_TRUE(withSerial.writeAliases(storage));
    std::string aliasText;
    ASSERT_TRUE(storage.load("Provisioning", "", "serialnumber", aliasText));
    // The alias file holds the bare value, without quotes or JSON around it.
    EXPECT_EQ(aliasText, "SN-3");
    // Adding and deleting are refused by the preset itself, whatever name is given.
    EXPECT_FALSE(keeping.addPreset("Provisioning", "", "x", version, internalCaller));
    EXPECT_FALSE(keeping.deletePreset("Provisioning", "", "x", version, internalCaller));
}

TEST_F(PresetKindsTest, SystemPresetsCanOnlyBeRecalled)
{
    SystemPreset system(device.get(), "S");
    std::string version;
    // The four commands that would change what is stored are refused, while the recall at the end
    // works. The manager creates its System presets by writing to the storage, so it does not
    // depend on these commands.
    EXPECT_FALSE(system.storePreset("System", "", "S", version, internalCaller));
    EXPECT_FALSE(system.addPreset("System", "", "S", version, internalCaller));
    EXPECT_FALSE(system.deletePreset("System", "", "S", version, internalCaller));
    EXPECT_FALSE(system.renamePreset("System", "", "S", "T", version, internalCaller));
    ASSERT_TRUE(system.loadText(false));
    EXPECT_TRUE(system.recallPreset("System", "", "S", internalCaller));
}

TEST_F(PresetKindsTest, DeviceAndSceneContentKeepEachOthersMembers)
{
    ScenePreset scene(device.get(), "S");
    scene.setText(R"({"devices":["a","b"],"parameters":[]})");
    ASSERT_TRUE(scene.loadText(false));
    EXPECT_EQ(scene.getDevices(), (std::vector<std::string>{"a", "b"}));
    // An empty list in the stored text is kept as it is. The scene is not filled from the model,
    // as a preset without any text would be.
    EXPECT_TRUE(scene.getEntries().empty());
    // The device list must be an array, and the next case shows that one element which is not a
    // text spoils the whole load.
    scene.setText(R"({"devices":"a","parameters":[]})");
    EXPECT_FALSE(scene.loadText(false));
    scene.setText(R"({"devices":["a",1]})");
    EXPECT_FALSE(scene.loadText(false));

    scene.setText(R"({"devices":["a"],"parameters":[{"path":"/Level","value":-6}]})");
    ASSERT_TRUE(scene.loadText(false));
    set("/Level", -9);
    std::string version;
    // Storing takes the current -9 for the parameter that the scene lists: -1.125 times 8, written
    // as -0x1.200000p+3.
    ASSERT_TRUE(scene.storePreset("Scene", "G", "S", version, internalCaller));
    // getDevices gives access to the list itself. The change reaches the text only when saveText
    // is called.
    scene.getDevices().push_back("b");
    ASSERT_TRUE(scene.saveText());
    EXPECT_EQ(scene.getText(), R"({"devices":["a","b"],"parameters":[{"path":"/Level","value":"-0x1.200000p+3"}]})");

    DevicePreset devices(device.get(), "D");
    // The member "keep" means nothing to a device preset, but it must survive a load and a save.
    devices.setText(R"({"keep":true})");
    ASSERT_TRUE(devices.loadText(false));
    devices.getDevices() = {"x"};
    ASSERT_TRUE(devices.saveText());
    EXPECT_EQ(devices.getText(), R"({"devices":["x"],"keep":true})");
}

} // namespace
