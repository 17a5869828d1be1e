// Text dumps of a loaded model, and the client's preset commands and preset lists over a preset
// manager that keeps its presets in the client's file storage.

#include "client_test_support.h"

#include "presets/clientpresetmanager.h"
#include "presets/veyraclientpresetstorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Veyra;
using ClientTest::ClientModelTest;

constexpr const char* Gain = "/Audio/User/Gain/Group 3/Actual Level";

TEST_F(ClientModelTest, DumpsTheParameterTree)
{
    veyraClient& client = load("T4", "GUID-1");
    ASSERT_TRUE(client.SetParameter(Gain, "-3", "number", false));
    std::string out = "before:";
    EXPECT_TRUE(client.DumpTree(out));
    EXPECT_EQ(out.rfind("before:\"guid\" : \"GUID-1\", \"tree\" : [ { \"path\":\"/version\", \"value\":\"1.0.0\"} ,{ "
                        "\"path\":\"/configuration/device/name\", \"value\":\"\"} ,",
                        0),
              0u)
        << out.substr(0, 200);
    EXPECT_NE(out.find("{ \"path\":\"" + std::string(Gain) + "\", \"value\":\"-3.00 dB\"} ,"), std::string::npos);
    // The comma after the last entry gives way to the closing bracket.
    EXPECT_EQ(out.substr(out.size() - 3), "} ]");
    // An object comes before its children: the configuration before the audio objects.
    EXPECT_LT(out.find("/configuration/device/name"), out.find("/Audio/User/Gain/Mute"));
}

TEST_F(ClientModelTest, DumpsObjectsAndParametersOfOneObject)
{
    veyraClient& client = load("T4", "GUID-1");
    std::string out;
    EXPECT_TRUE(client.DumpObjects("/", out));
    EXPECT_EQ(out,
              " \"guid\" : \"GUID-1\", \"parent\" : \"/\", \"objects\" : [ \"/configuration\" ,\"/Presets\" "
              ",\"/Audio\" ,\"/Speaker\" ,\"/Amplifier\" ,\"/Fault\" ,\"/LCD Panel\" ,\"/Grouping\" ,\"/Meters\" ]");

    out.clear();
    EXPECT_TRUE(client.DumpObjects("/Audio/User/Gain/Group 3", out));
    EXPECT_EQ(out, " \"guid\" : \"GUID-1\", \"parent\" : \"/Audio/User/Gain/Group 3\", \"objects\" : []");

    out.clear();
    EXPECT_TRUE(client.DumpParameters("/Audio/User/Gain", out));
    EXPECT_EQ(out, " \"guid\" : \"GUID-1\", \"parent\" : \"/Audio/User/Gain\", \"parameters\" : [ { "
                   "\"/Audio/User/Gain/Actual Total Level\" : \"0.00 dB\"} ,{ \"/Audio/User/Gain/Desired Total Level\" "
                   ": \"0.00 dB\"} ,{ \"/Audio/User/Gain/Total Error Flag\" : \"Disabled\"} ,{ "
                   "\"/Audio/User/Gain/Groups Enabled\" : \"Enabled\"} ,{ \"/Audio/User/Gain/Polarity\" : \"Not "
                   "Inverted\"} ,{ \"/Audio/User/Gain/Mute\" : \"UnMuted\"} ]");

    out = "unchanged";
    EXPECT_FALSE(client.DumpObjects("/Audio/Nothing", out));
    EXPECT_FALSE(client.DumpParameters("/Audio/Nothing", out));
    EXPECT_EQ(out, "unchanged");
}

// A preset manager over the client's own file storage: a preset's checksum is a hash of its text,
// listings read the type folders (scene presets sit in group folders), and fetch and export
// requests name the preset they are for.
class FilePresetManager : public IClientPresetManager {
public:
    explicit FilePresetManager(xClientPreset& storage) : storage(storage) {}

    std::vector<std::string> calls;
    std::string refuseDeleteOf;

    bool recallPreset(const std::string& type, const std::string& group, const std::string& name) override
    {
        calls.push_back("recall " + type + "/" + group + "/" + name);
        return storage.exists(type, group, name);
    }
    bool storePreset(const std::string& type, const std::string& group, const std::string& name, std::string&) override
    {
        calls.push_back("store " + type + "/" + group + "/" + name);
        return storage.save(type, group, name, "stored " + name);
    }
    bool addPreset(const std::string& type, const std::string& group, const std::string& name, std::string&) override
    {
        calls.push_back("add " + type + "/" + group + "/" + name);
        return !storage.exists(type, group, name) && storage.save(type, group, name, "new " + name);
    }
    bool deletePreset(const std::string& type, const std::string& group, const std::string& name, std::string&) override
    {
        calls.push_back("delete " + type + "/" + group + "/" + name);
        return name != refuseDeleteOf && storage.remove(type, group, name);
    }
    bool renamePreset(const std::string& type, const std::string& group, const std::string& name,
                      const std::string& newName, std::string&) override
    {
        calls.push_back("rename " + type + "/" + group + "/" + name + " " + newName);
        return storage.rename(type, group, name, newName);
    }
    bool factoryReset(const std::string& level) override
    {
        calls.push_back("reset " + level);
        std::filesystem::remove_all(storage.GetStoragePath());
        return true;
    }
    bool receivePresets(const std::string& collection) override
    {
        calls.push_back("receive " + collection);
        return true;
    }
    bool listPresets(int kind, std::uint32_t typeMask, PresetEntries& entries) override
    {
        calls.push_back("list " + std::to_string(kind) + " " + std::to_string(typeMask));
        const std::pair<const char*, std::uint32_t> types[] = {
            {"Local", 0x10}, {"Speaker", 0x80}, {"Scene", 0x08}, {"System", 0x40}, {"Provisioning", 0x100}};
        for (const auto& [type, bit] : types) {
            if (typeMask != 1023 && !(typeMask & bit))
                continue;
            std::vector<std::string> names;
            storage.list(type, "", names, false);
            for (const std::string& name : names) {
                std::vector<std::string> inGroup;
                if (std::string(type) == "Scene")
                    storage.list(type, name, inGroup, false);
                else
                    inGroup.push_back(name);
                for (const std::string& preset : inGroup) {
                    const std::string group = std::string(type) == "Scene" ? name : "";
                    std::string text;
                    storage.load(type, group, preset, text);
                    entries[{type, group, preset}] = {1700000000, std::to_string(std::hash<std::string>{}(text)),
                                                      kind == 4 ? text : ""};
                }
            }
        }
        return true;
    }
    bool writeFetchRequest(const PresetKey& key, std::string& request) override
    {
        request = "fetch " + key.type + "/" + key.group + "/" + key.name;
        return true;
    }
    bool exportPreset(const PresetKey& key, std::string& collection) override
    {
        std::string text;
        if (!storage.load(key.type, key.group, key.name, text))
            return false;
        collection = "collection " + key.name + ": " + text;
        return true;
    }

private:
    xClientPreset& storage;
};

PresetEntry entryOf(const std::string& text)
{
    return {1, std::to_string(std::hash<std::string>{}(text)), ""};
}

class ClientPresetTest : public ClientModelTest {
protected:
    void SetUp() override
    {
        ClientModelTest::SetUp();
        client = &load("P6", "GUID-P");
        ASSERT_NE(client->GetPresetStorage(), nullptr);
        manager = std::make_unique<FilePresetManager>(*client->GetPresetStorage());
        client->SetPresetManager(manager.get());
    }
    void TearDown() override
    {
        client->SetPresetManager(nullptr);
        ClientModelTest::TearDown();
    }
    xClientPreset& files() { return *client->GetPresetStorage(); }

    veyraClient* client = nullptr;
    std::unique_ptr<FilePresetManager> manager;
};

TEST_F(ClientModelTest, WithoutAPresetManagerEveryPresetOperationFails)
{
    veyraClient& client = load("T4");
    EXPECT_FALSE(client.PresetAdd("P", 1, ""));
    EXPECT_FALSE(client.PresetStore("P", 1, ""));
    EXPECT_FALSE(client.PresetRecall("P", 1, ""));
    EXPECT_FALSE(client.PresetDelete("P", 1, ""));
    EXPECT_FALSE(client.PresetRename("P", "Q", 1, ""));
    EXPECT_FALSE(client.PresetClearAll());
    EXPECT_FALSE(client.PresetReceive("{}"));
    std::vector<std::string> requests;
    std::vector<std::string> collections;
    std::vector<PresetKey> keys;
    const PresetEntries device;
    EXPECT_FALSE(client.GetPresetList(1, &device, requests));
    EXPECT_FALSE(client.GetPresetListWithCollection(1, &device, collections, keys));
    for (std::int32_t code : {0, 1, 2, 4, 8})
        EXPECT_EQ(client.GetPresetGroup(code), nullptr);
    EXPECT_TRUE(client.GetPresetGroups()->empty());
}

TEST_F(ClientPresetTest, CommandsReachTheManagerAndRefreshTheLists)
{
    EXPECT_TRUE(client->PresetAdd("Warm", 1, ""));
    ASSERT_NE(client->GetPresetGroup(1), nullptr);
    ASSERT_EQ(client->GetPresetGroup(1)->size(), 1u);
    const PresetInfo& warm = client->GetPresetGroup(1)->front();
    EXPECT_EQ(warm.name, "Warm");
    EXPECT_EQ(warm.type, 1);
    EXPECT_EQ(warm.modifiedTime.size(), 25u);
    EXPECT_EQ(warm.modifiedTime.back(), '\n');

    EXPECT_FALSE(client->PresetAdd("Warm", 1, ""));
    EXPECT_TRUE(client->PresetStore("Night", 4, "Show"));
    EXPECT_TRUE(client->PresetRecall("Night", 4, "Show"));
    EXPECT_TRUE(client->PresetRename("Warm", "Cool", 1, ""));
    EXPECT_TRUE(client->PresetDelete("Cool", 1, ""));
    EXPECT_FALSE(client->PresetRecall("Gone", 16, ""));
    EXPECT_EQ(manager->calls.back(), "list 4 1023");
    const std::vector<std::string> expected = {
        "add Local//Warm",         "add Local//Warm",    "store Scene/Show/Night", "recall Scene/Show/Night",
        "rename Local//Warm Cool", "delete Local//Cool", "recall Unknown//Gone"};
    std::vector<std::string> commands;
    for (const std::string& call : manager->calls)
        if (call.rfind("list", 0) != 0)
            commands.push_back(call);
    EXPECT_EQ(commands, expected);
    ASSERT_NE(client->GetPresetGroup(4), nullptr);
    EXPECT_EQ(client->GetPresetGroup(4)->front().group, "Show");
    EXPECT_EQ(client->GetPresetGroup(1), nullptr);

    EXPECT_TRUE(client->PresetReceive("{collection}"));
    EXPECT_TRUE(client->PresetClearAll());
    EXPECT_TRUE(client->GetPresetGroups()->empty());
}

TEST_F(ClientPresetTest, TypesWithoutACodeAreFiledUnderZero)
{
    ASSERT_TRUE(files().save("Provisioning", "", "Factory", "x"));
    ASSERT_TRUE(files().save("System", "", "Base", "y"));
    client->UpdatePresetList();
    ASSERT_NE(client->GetPresetGroup(0), nullptr);
    EXPECT_EQ(client->GetPresetGroup(0)->front().name, "Factory");
    ASSERT_NE(client->GetPresetGroup(8), nullptr);
    EXPECT_EQ(client->GetPresetGroup(8)->front().name, "Base");
}

TEST_F(ClientPresetTest, FetchesWhatTheDeviceHoldsAloneOrDifferentlyAndDeletesWhatItLacks)
{
    ASSERT_TRUE(files().save("System", "", "Same", "same"));
    ASSERT_TRUE(files().save("System", "", "Changed", "old"));
    ASSERT_TRUE(files().save("System", "", "LocalOnly", "gone soon"));
    ASSERT_TRUE(files().save("Local", "", "OtherType", "kept"));
    PresetEntries device;
    device[{"System", "", "Same"}] = entryOf("same");
    device[{"System", "", "Changed"}] = entryOf("new");
    device[{"System", "", "DeviceOnly"}] = entryOf("d");
    device[{"Local", "", "DeviceLocal"}] = entryOf("ignored");

    std::vector<std::string> requests{"earlier"};
    EXPECT_TRUE(client->GetPresetList(8, &device, requests));
    EXPECT_EQ(requests, (std::vector<std::string>{"earlier", "fetch System//DeviceOnly", "fetch System//Changed"}));
    EXPECT_FALSE(files().exists("System", "", "LocalOnly"));
    EXPECT_TRUE(files().exists("Local", "", "OtherType"));
    EXPECT_TRUE(files().exists("System", "", "Same"));
    EXPECT_EQ(manager->calls.front(), "list 2 64");

    EXPECT_FALSE(client->GetPresetList(8, nullptr, requests));
}

TEST_F(ClientPresetTest, AFailedDeleteStopsTheFetchList)
{
    ASSERT_TRUE(files().save("Speaker", "", "Locked", "x"));
    ASSERT_TRUE(files().save("Speaker", "", "Other", "y"));
    manager->refuseDeleteOf = "Locked";
    PresetEntries device;
    device[{"Speaker", "", "New"}] = entryOf("n");
    std::vector<std::string> requests;
    EXPECT_FALSE(client->GetPresetList(2, &device, requests));
    EXPECT_EQ(requests, std::vector<std::string>{"fetch Speaker//New"});
    EXPECT_TRUE(files().exists("Speaker", "", "Other")); // after the failed one: not reached
}

TEST_F(ClientPresetTest, CollectsWhatTheDeviceLacksOrHoldsDifferently)
{
    ASSERT_TRUE(files().save("Scene", "Show", "Night", "night"));
    ASSERT_TRUE(files().save("Scene", "Show", "Day", "day"));
    ASSERT_TRUE(files().save("Scene", "Show", "Same", "same"));
    ASSERT_TRUE(files().save("Local", "", "Night", "another type"));
    PresetEntries device;
    device[{"Scene", "Show", "Day"}] = entryOf("dawn");
    device[{"Scene", "Show", "Same"}] = entryOf("same");
    device[{"Scene", "Other", "Night"}] = entryOf("n");
    device[{"System", "", "X"}] = entryOf("x");

    std::vector<std::string> collections;
    std::vector<PresetKey> keys;
    EXPECT_TRUE(client->GetPresetListWithCollection(4, &device, collections, keys));
    EXPECT_EQ(collections, (std::vector<std::string>{"collection Night: night", "collection Day: day"}));
    EXPECT_EQ(keys, (std::vector<PresetKey>{{"Scene", "Other", "Night"}}));
    EXPECT_FALSE(client->GetPresetListWithCollection(4, nullptr, collections, keys));
}

TEST(PresetDiff, ComparesByTypeGroupAndNameThenByChecksum)
{
    PresetEntries first;
    PresetEntries second;
    first[{"Local", "", "A"}] = {0, "1", ""};
    second[{"Speaker", "", "A"}] = {0, "1", ""}; // same group and name, another type
    first[{"Local", "", "B"}] = {0, "1", "text"};
    second[{"Local", "", "B"}] = {0, "1", "other text"}; // equal checksums: equal
    first[{"Local", "", "C"}] = {0, "1", ""};
    second[{"Local", "", "C"}] = {0, "2", ""};
    first[{"Local", "", "D"}] = {0, "", ""};
    second[{"Local", "", "D"}] = {0, "", ""}; // no checksum to compare: different
    std::vector<PresetKey> onlyFirst, onlySecond, differing;
    DiffPresets(first, second, onlyFirst, onlySecond, differing);
    EXPECT_EQ(onlyFirst, (std::vector<PresetKey>{{"Local", "", "A"}}));
    EXPECT_EQ(onlySecond, (std::vector<PresetKey>{{"Speaker", "", "A"}}));
    EXPECT_EQ(differing, (std::vector<PresetKey>{{"Local", "", "C"}, {"Local", "", "D"}}));
}

} // namespace
