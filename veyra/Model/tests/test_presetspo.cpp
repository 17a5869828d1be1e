// The presets object in a device model: start pass, version, last-recalled state, scene groups,
// speaker protection and the factory reset through the device's "reset" command.

#include "presets/presetcollection.h"
#include "presets/presetexeccommands.h"
#include "presets/presetstorage.h"
#include "presets_test_support.h"
#include "values/veyraexception.h"

#include <filesystem>
#include <map>
#include <utility>

namespace {

using namespace PresetTest;

class PresetsObjectTest : public PresetDeviceTest {};

TEST_F(PresetsObjectTest, StartPassPublishesARandomVersion4Text)
{
    build();
    const std::string first = text("Presets/Version");
    ASSERT_EQ(first.size(), 36u);
    EXPECT_EQ(first[14], '4');
    EXPECT_NE(std::string("89ab").find(first[19]), std::string::npos);
    for (const std::size_t dash : {8u, 13u, 18u, 23u})
        EXPECT_EQ(first[dash], '-');
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_EQ(presets().getVersion(), first);
    build();
    EXPECT_NE(text("Presets/Version"), first);
}

TEST_F(PresetsObjectTest, StartCreatesDefaultAndTheSelectedSpecialPresetsOnly)
{
    build(0x05, 3);
    EXPECT_EQ(stored("System/Default"), "{}");
    EXPECT_TRUE(std::filesystem::exists(presetFile("System/Current")));
    EXPECT_TRUE(std::filesystem::exists(presetFile("Provisioning/mfg.provisioning")));
    EXPECT_FALSE(std::filesystem::exists(presetFile("System/Globals")));
    EXPECT_FALSE(std::filesystem::exists(presetFile("System/Faults")));
    // Numbered local presets appear only with a reset.
    EXPECT_FALSE(std::filesystem::exists(presetFile("Local/Preset 1")));
    EXPECT_NE(manager().getCurrentGroup(), nullptr);
    EXPECT_EQ(manager().getGlobalsGroup(), nullptr);
    EXPECT_NE(manager().getProvisioningGroup(), nullptr);
}

TEST_F(PresetsObjectTest, SpeakerPresetsAreProtectedUnlessGuestsMayReadTheSpeaker)
{
    build();
    EXPECT_TRUE(manager().isSpeakerProtected());
    build(15, 2, "1.0.0", R"(<User Name="guest">+R</User>)");
    EXPECT_FALSE(manager().isSpeakerProtected());
}

TEST_F(PresetsObjectTest, AnAttributeOfAnotherTypeIsRefusedWithItsId)
{
    presetsClassEdit = {R"(<ULongAttribute Name="SpecialPresets")", R"(<LongAttribute Name="SpecialPresets")"};
    try {
        build();
        ADD_FAILURE() << "no exception";
    } catch (const BadAttributeTypeException& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Attribute type missmatch. Attrib id = ", 0), 0u) << error.what();
    }
}

TEST_F(PresetsObjectTest, CommandsFailBeforeTheStartPass)
{
    PresetsPO unstarted("tavrin.common.PresetPO");
    std::string version = "kept";
    EXPECT_EQ(unstarted.getPresetManager(), nullptr);
    EXPECT_FALSE(unstarted.recallPreset("Local", "", "P", internalCaller));
    EXPECT_FALSE(unstarted.storePreset("Local", "", "P", version, internalCaller));
    EXPECT_FALSE(unstarted.applyFactoryReset("system", version));
    EXPECT_EQ(version, "kept");
}

} // namespace

namespace {

using namespace PresetTest;

class PresetsObjectCommandsTest : public PresetDeviceTest {
protected:
    void SetUp() override
    {
        PresetDeviceTest::SetUp();
        build();
    }
    // Runs the named exec command of the presets object with text arguments.
    std::pair<bool, std::string> run(const std::string& command, const std::vector<std::string>& texts)
    {
        std::vector<AnyValue> arguments;
        for (const std::string& text : texts)
            arguments.emplace_back(MString(text));
        return runValues(command, arguments);
    }
    std::pair<bool, std::string> runValues(const std::string& command, std::vector<AnyValue> arguments)
    {
        AnyValue result;
        ExecCommand* exec = presets().getCommand(command, internalCaller);
        const bool ok = exec->exec(arguments, result, internalCaller);
        return {ok, result.get<MString>()};
    }
    std::string version;
};

TEST_F(PresetsObjectCommandsTest, CommandsAreRegisteredWithTheirTextSignatures)
{
    std::map<std::string, ExecCommand*> commands;
    presets().getCommands(commands, internalCaller);
    for (const char* name : {"recall", "update", "new", "delete", "rename", "send", "receive"})
        EXPECT_EQ(commands.count(name), 1u) << name;
    EXPECT_EQ(presets().getCommand("rename", internalCaller)->describe(true),
              "String (String preset type, String group name, String preset name, String preset newname)");
}

TEST_F(PresetsObjectCommandsTest, ShortAndFullFormsOfTheAddressedCommands)
{
    const auto added = run("new", {"Local", "P1"});
    ASSERT_TRUE(added.first);
    EXPECT_EQ(added.second, R"({"status":"Preset new success","version":")" + presets().getVersion() + R"("})");
    EXPECT_EQ(text("Presets/Version"), presets().getVersion());

    set("/Level", -8);
    const std::string before = presets().getVersion();
    const auto updated = run("update", {"Local", "", "P1"});
    ASSERT_TRUE(updated.first);
    EXPECT_NE(presets().getVersion(), before);
    EXPECT_EQ(updated.second, R"({"status":"Preset update success","version":")" + presets().getVersion() + R"("})");

    set("/Level", 4);
    EXPECT_EQ(run("recall", {"Local", "P1"}),
              std::make_pair(true, std::string(R"({"status":"Preset recall success"})")));
    EXPECT_EQ(number("/Level"), -8);
    EXPECT_EQ(text("Presets/Local/Last recalled"), "P1");
    EXPECT_EQ(number("Presets/Local/Last recalled changed"), 0);

    // The short form is only for the group-less types.
    EXPECT_EQ(run("recall", {"Scene", "P1"}),
              std::make_pair(false, std::string(R"({"status":"Preset recall failed"})")));
    EXPECT_EQ(run("update", {"Local", "Missing"}),
              std::make_pair(false, std::string(R"({"status":"Preset update failed"})")));
    EXPECT_FALSE(run("recall", {"Local"}).first);
    EXPECT_FALSE(run("recall", {"Local", "", "P1", "x"}).first);

    EXPECT_EQ(run("rename", {"Scene", "P1", "P2"}).first, false);
    const auto renamed = run("rename", {"Local", "P1", "P2"});
    ASSERT_TRUE(renamed.first);
    EXPECT_EQ(renamed.second, R"({"status":"Preset rename success","version":")" + presets().getVersion() + R"("})");
    EXPECT_EQ(text("Presets/Local/Last recalled"), "P2");
    EXPECT_TRUE(run("rename", {"Local", "", "P2", "P3"}).first);
    EXPECT_FALSE(run("rename", {"System", "Default", "Mine"}).first);

    ASSERT_TRUE(run("delete", {"Local", "", "P3"}).first);
    EXPECT_EQ(text("Presets/Local/Last recalled"), "");
}

TEST_F(PresetsObjectCommandsTest, WrongValueTypesRaiseBeforeAnythingRuns)
{
    EXPECT_THROW(runValues("recall", std::vector<AnyValue>{AnyValue(MString("Local")), AnyValue(5)}),
                 AnyValueTypeException);
    EXPECT_THROW(runValues("send", std::vector<AnyValue>{AnyValue(5)}), AnyValueTypeException);
    EXPECT_THROW(runValues("receive", std::vector<AnyValue>{AnyValue(5)}), AnyValueTypeException);
    EXPECT_EQ(run("send", {"a", "b"}), std::make_pair(false, std::string(R"({"status":"Preset send failed"})")));
    EXPECT_EQ(run("receive", {"a", "b"}), std::make_pair(false, std::string(R"({"status":"Preset receive failed"})")));
}

TEST_F(PresetsObjectCommandsTest, SendAnswersWithTheCollectionAsNestedJson)
{
    const auto sent =
        run("send", {R"({"collection":"partial","metadata":["name"],"presets":[{"name":"Default","type":"System"}]})"});
    ASSERT_TRUE(sent.first);
    EXPECT_EQ(sent.second, R"({"presets":{"collection":"partial","metadata":["name"],"presets":[{"name":"Default",)"
                           R"("type":"System"}],"version":")" +
                               text("Presets/Version") + R"("},"status":"Preset send success"})");
    EXPECT_EQ(PresetExecCommandBase::makeResultJson("s", "", "not json"), R"({"presets":"not json","status":"s"})");
}

TEST_F(PresetsObjectCommandsTest, ReceiveChecksThePublishedVersionAndAnswersTheNewOne)
{
    const std::string current = text("Presets/Version");
    const auto stale =
        run("receive", {R"({"collection":"partial","version":"0-stale","presets":[{"name":"R","type":"Local"}]})"});
    EXPECT_FALSE(stale.first);
    EXPECT_FALSE(std::filesystem::exists(presetFile("Local/R")));
    EXPECT_EQ(text("Presets/Version"), current);

    const auto received = run("receive", {R"({"collection":"partial","version":")" + current +
                                          R"(","presets":[{"name":"R","type":"Local","text":{}}]})"});
    ASSERT_TRUE(received.first);
    EXPECT_NE(text("Presets/Version"), current);
    EXPECT_EQ(received.second, R"({"status":"Preset receive success","version":")" + text("Presets/Version") + R"("})");
    EXPECT_EQ(stored("Local/R"), "{}");
}

TEST_F(PresetsObjectCommandsTest, ClientExchangeReadsAndWritesADevicesPresets)
{
    std::unique_ptr<PresetCollection> holder;
    std::string newVersion;
    ASSERT_TRUE(PresetCollection::exchange(holder, &presets(), 4, 1023, newVersion, {}, internalCaller));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->getEntries().count(PresetKey{"System", "", "Default"}), 1u);
    EXPECT_EQ(holder->getEntries().count(PresetKey{"System", "", "Current"}), 1u);

    std::unique_ptr<PresetCollection> toStore;
    ASSERT_TRUE(PresetCollection::parseJson(
        toStore,
        R"({"collection":"partial","presets":[{"name":"From Peer","type":"Local","text":{"parameters":[]}}]})"));
    ASSERT_TRUE(PresetCollection::exchange(toStore, &presets(), 5, 0x10, newVersion, {}, internalCaller));
    EXPECT_EQ(newVersion, text("Presets/Version"));
    EXPECT_EQ(stored("Local/From Peer"), R"({"parameters":[]})");
    EXPECT_FALSE(PresetCollection::exchange(toStore, nullptr, 5, 0x10, newVersion, {}, internalCaller));
}

TEST_F(PresetsObjectCommandsTest, PollingReportsThatTheModelLeftTheRecalledPreset)
{
    ASSERT_TRUE(run("new", {"Local", "P1"}).first);
    set("/Level", -2);
    for (int i = 0; i < 200 && number("Presets/Local/Last recalled changed") == 0; ++i)
        device->getMainObject()->notifyChildren(100);
    EXPECT_EQ(number("Presets/Local/Last recalled changed"), 1);
    ASSERT_TRUE(run("recall", {"Local", "P1"}).first);
    EXPECT_EQ(number("Presets/Local/Last recalled changed"), 0);
}

TEST_F(PresetsObjectCommandsTest, TheFirstCommandOnASceneGroupMakesItsObject)
{
    presets().recallPreset("Scene", "A", "Missing", internalCaller);
    ModelObject* group = objectAt("Presets/Scene/A");
    EXPECT_EQ(group->getClassName(), "tavrin.common.PresetGroup");
    EXPECT_TRUE(group->hasParameter("Last recalled", internalCaller));
    EXPECT_TRUE(group->hasParameter("Last recalled changed", internalCaller));
    EXPECT_EQ(device->getObject(group->getObjectId(), internalCaller), group);
}

TEST_F(PresetsObjectCommandsTest, FactoryResetThroughTheDevicesResetCommand)
{
    ExecCommand* reset = device->getMainObject()->getCommand("reset", internalCaller);
    ASSERT_NE(reset, nullptr);
    const auto runReset = [&](std::vector<AnyValue> arguments) {
        AnyValue result;
        const bool ok = reset->exec(arguments, result, internalCaller);
        return std::make_pair(ok, result.get<MString>());
    };
    const auto config = runReset({AnyValue(MString("config"))});
    EXPECT_TRUE(config.first);
    EXPECT_EQ(config.second, R"({"status":"Factory reset success","version":")" + presets().getVersion() + R"("})");
    EXPECT_TRUE(std::filesystem::exists(presetFile("Local/Preset 2")));

    EXPECT_EQ(runReset({AnyValue(MString("reset"))}),
              std::make_pair(false, std::string(R"({"status":"Factory reset failed"})")));
    EXPECT_TRUE(runReset({}).first);
    EXPECT_TRUE(runReset({AnyValue(MString("bad")), AnyValue(MString("ignored"))}).first);
    std::filesystem::remove(presetFile("Local/Preset 1"));
    EXPECT_THROW(runReset({AnyValue(5)}), AnyValueTypeException);
    EXPECT_FALSE(std::filesystem::exists(presetFile("Local/Preset 1")));
}

} // namespace
