// Text dumps of a loaded model, and the client's preset commands and preset lists through the
// model's own presets object, its preset manager and the client's file storage.

#include "client_test_support.h"

#include "presets/veyraclientpresetstorage.h"

#include "veyra/presets/presetcollection.h"
#include "veyra/presets/presetmanager.h"
#include "veyra/presets/presetspo.h"
#include "veyra/values/modeladdress.h"
#include "veyra/values/modelstream.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <filesystem>
#include <list>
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

namespace fs = std::filesystem;

constexpr const char* Level = "/Audio/User/Gain/Group 4/Actual Level";

// A device's listing of one type with names and checksums, as the bridge receives it from a
// network device: here the listing of another simulated device.
PresetEntries listingOf(veyraClient& device, std::uint32_t typeMask)
{
    std::unique_ptr<PresetCollection> holder;
    std::string version;
    EXPECT_TRUE(
        PresetCollection::exchange(holder, device.GetPresetManager(), 2, typeMask, version, {}, internalCaller));
    return holder ? holder->getEntries() : PresetEntries();
}

std::vector<std::string> namesIn(const std::vector<PresetInfo>* list)
{
    std::vector<std::string> names;
    if (list)
        for (const PresetInfo& info : *list)
            names.push_back(info.group.empty() ? info.name : info.group + "/" + info.name);
    return names;
}

Json::Value parsed(const std::string& text)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
    return root;
}

class ClientPresetTest : public ClientModelTest {
protected:
    void SetUp() override
    {
        ClientModelTest::SetUp();
        client = &load("P6", "GUID-P");
        ASSERT_NE(client->GetPresetManager(), nullptr);
        ASSERT_NE(client->GetPresetStorage(), nullptr);
    }
    xClientPreset& files() { return *client->GetPresetStorage(); }
    double level(veyraClient& device)
    {
        std::string text;
        EXPECT_TRUE(device.GetParameter(Level, text, "number"));
        return std::stod(text);
    }

    veyraClient* client = nullptr;
};

// A model without a "Presets" object: two small class and design files of the test's own.
TEST_F(ClientModelTest, WithoutAPresetsObjectEveryPresetOperationFails)
{
    ASSERT_TRUE(TestSupport::WriteFile("plain.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<ObjectClass Version="1" ClassName="test.plain">
  <Parameter ClassName="tavrin.common.string" Name="label" DefaultString="x"/>
</ObjectClass>
)"));
    ASSERT_TRUE(TestSupport::WriteFile("plain-design.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<Design Version="1" Name="PLAIN">
  <QuentaDevice Name="Node" ClassName="test.plain"/>
</Design>
)"));
    veyraClient client("GUID-X", *context, "./storage");
    ASSERT_TRUE(client.Load("Plain", "plain-design.xml", {"plain.xml"}, {}, {}));
    EXPECT_EQ(client.GetPresetManager(), nullptr);
    EXPECT_EQ(client.GetPresetStorage(), nullptr);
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
    EXPECT_FALSE(fs::exists("storage/GUID-X"));
}

// The presets object is the real one, started on the client's file storage in the device's
// folder: its special presets are there once the model is loaded, and listed; their files are
// written with the first change, or when asked to.
TEST_F(ClientPresetTest, ThePresetsObjectKeepsItsPresetsInTheDevicesFolder)
{
    auto* presets = dynamic_cast<PresetsPO*>(client->getMainObject()->getObject("Presets", internalCaller));
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets->getPresetStorage(), client->GetPresetStorage());
    EXPECT_EQ(presets->getPresetManager(), client->GetPresetManager());
    EXPECT_EQ(files().GetStoragePath(), "./storage/GUID-P");
    EXPECT_TRUE(files().HoldsUnwritten());
    EXPECT_FALSE(fs::exists("storage/GUID-P"));
    for (const char* special : {"Default", "Current", "Globals", "Faults"})
        EXPECT_TRUE(files().exists("System", "", special)) << special;
    ASSERT_TRUE(files().WriteHeld());
    for (const char* special : {"System/Default", "System/Current", "System/Globals", "System/Faults"})
        EXPECT_TRUE(fs::is_regular_file(fs::path("storage/GUID-P") / special)) << special;
    // Nothing in the presets object's default folders.
    EXPECT_FALSE(fs::exists("storage/Presets"));
    EXPECT_EQ(namesIn(client->GetPresetGroup(8)),
              (std::vector<std::string>{"Current", "Default", "Faults", "Globals"}));
    std::string stored;
    ASSERT_TRUE(files().load("System", "", "Default", stored));
    EXPECT_EQ(client->GetPresetGroup(8)->front().checksum.empty(), false);
    EXPECT_EQ((*client->GetPresetGroup(8))[1].checksum, PresetCollection::checksum(stored));
}

TEST_F(ClientPresetTest, AddsListsRecallsStoresRenamesAndDeletes)
{
    ASSERT_TRUE(client->SetParameter(Level, "-6", "number", false));
    EXPECT_TRUE(client->PresetAdd("Warm", 1, ""));
    EXPECT_TRUE(fs::is_regular_file("storage/GUID-P/Local/Warm"));
    EXPECT_FALSE(client->PresetAdd("Warm", 1, "")); // taken
    ASSERT_EQ(namesIn(client->GetPresetGroup(1)), std::vector<std::string>{"Warm"});
    const PresetInfo warm = client->GetPresetGroup(1)->front();
    EXPECT_EQ(warm.type, 1);
    EXPECT_EQ(warm.checksum, PresetCollection::checksum(TestSupport::ReadFile("storage/GUID-P/Local/Warm")));
    EXPECT_EQ(warm.modifiedTime.size(), 25u);
    EXPECT_EQ(warm.modifiedTime.back(), '\n');

    // Recall brings the stored value back and marks the preset as the last recalled one.
    ASSERT_TRUE(client->SetParameter(Level, "2", "number", false));
    EXPECT_TRUE(client->PresetRecall("Warm", 1, ""));
    EXPECT_DOUBLE_EQ(level(*client), -6.0);
    std::string last;
    ASSERT_TRUE(client->GetParameter("/Presets/Local/Last recalled", last, "string"));
    EXPECT_EQ(last, "Warm");

    // Store updates the preset last recalled, and only that one.
    ASSERT_TRUE(client->SetParameter(Level, "-3", "number", false));
    EXPECT_TRUE(client->PresetStore("Warm", 1, ""));
    EXPECT_FALSE(client->PresetStore("Elsewhere", 1, ""));
    EXPECT_FALSE(fs::exists("storage/GUID-P/Local/Elsewhere"));
    EXPECT_NE(client->GetPresetGroup(1)->front().checksum, warm.checksum);
    ASSERT_TRUE(client->SetParameter(Level, "0", "number", false));
    EXPECT_TRUE(client->PresetRecall("Warm", 1, ""));
    EXPECT_DOUBLE_EQ(level(*client), -3.0);
    const std::string stored = client->GetPresetGroup(1)->front().checksum;

    EXPECT_TRUE(client->PresetAdd("Cold", 1, ""));
    EXPECT_FALSE(client->PresetRename("Warm", "Cold", 1, "")); // never onto an existing preset
    EXPECT_TRUE(client->PresetRename("Warm", "Cool", 1, ""));
    EXPECT_FALSE(fs::exists("storage/GUID-P/Local/Warm"));
    EXPECT_EQ(namesIn(client->GetPresetGroup(1)), (std::vector<std::string>{"Cold", "Cool"}));
    EXPECT_EQ(client->GetPresetGroup(1)->back().checksum, stored);

    EXPECT_TRUE(client->PresetDelete("Cool", 1, ""));
    EXPECT_FALSE(fs::exists("storage/GUID-P/Local/Cool"));
    EXPECT_EQ(namesIn(client->GetPresetGroup(1)), std::vector<std::string>{"Cold"});
    EXPECT_FALSE(client->PresetDelete("Cool", 1, ""));
    EXPECT_FALSE(client->PresetRecall("Cool", 1, ""));
    // A code without a type name goes to the manager as "Unknown", which refuses it.
    EXPECT_FALSE(client->PresetAdd("Odd", 16, ""));
    EXPECT_FALSE(fs::exists("storage/GUID-P/Unknown"));

    // A scene preset sits in its group's folder and is listed with its group; a new one is made
    // from the group's last recalled one.
    ASSERT_TRUE(TestSupport::WriteFile("night", TestSupport::ReadFile("storage/GUID-P/Local/Cold")));
    fs::create_directories("storage/GUID-P/Scene/Show");
    fs::rename("night", "storage/GUID-P/Scene/Show/Night");
    client->UpdatePresetList();
    EXPECT_EQ(namesIn(client->GetPresetGroup(4)), std::vector<std::string>{"Show/Night"});
    EXPECT_TRUE(client->PresetRecall("Night", 4, "Show"));
    EXPECT_TRUE(client->PresetAdd("Late", 4, "Show"));
    EXPECT_TRUE(fs::is_regular_file("storage/GUID-P/Scene/Show/Late"));
    EXPECT_EQ(namesIn(client->GetPresetGroup(4)), (std::vector<std::string>{"Show/Late", "Show/Night"}));

    // The system reset removes the user's local and scene presets and makes the factory's
    // numbered ones.
    EXPECT_TRUE(client->PresetClearAll());
    EXPECT_FALSE(fs::exists("storage/GUID-P/Local/Cold"));
    EXPECT_FALSE(fs::exists("storage/GUID-P/Scene/Show/Night"));
    std::vector<std::string> numbered;
    for (int i = 1; i <= 8; ++i)
        numbered.push_back("Preset " + std::to_string(i));
    EXPECT_EQ(namesIn(client->GetPresetGroup(1)), numbered);
    EXPECT_EQ(client->GetPresetGroup(4), nullptr);
}

// Names that could leave the device's folder never reach the disk, whichever part holds them.
TEST_F(ClientPresetTest, RefusesPresetNamesThatLeaveTheDevicesFolder)
{
    const std::string bad[] = {"..", ".", "../../outside", "a/b", "a\\b", std::string("a\0b", 3), "C:drive", "/abs"};
    for (const std::string& name : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(client->PresetStore(name, 1, ""));
        EXPECT_FALSE(client->PresetAdd(name, 1, ""));
        EXPECT_FALSE(client->PresetStore("Night", 4, name));
        EXPECT_FALSE(client->PresetRecall(name, 1, ""));
        EXPECT_FALSE(client->PresetDelete(name, 1, ""));
        EXPECT_FALSE(client->PresetRename("Default", name, 8, ""));
    }
    // None of them was a change: what the first start made is still held, then written whole.
    EXPECT_TRUE(files().HoldsUnwritten());
    ASSERT_TRUE(files().WriteHeld());
    EXPECT_TRUE(fs::is_regular_file("storage/GUID-P/System/Default"));
    EXPECT_FALSE(fs::exists("storage/GUID-P/Local"));
    EXPECT_FALSE(fs::exists("storage/GUID-P/Scene"));
    EXPECT_FALSE(fs::exists("outside"));
    EXPECT_FALSE(fs::exists("storage/outside"));
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator("storage"))
        if (entry.is_directory())
            folders.push_back(entry.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{"GUID-P"});
}

// Only scene presets have a group: a group for another type is refused, so no folder ever sits
// among that type's presets and its listing stays whole.
TEST_F(ClientPresetTest, AGroupIsOnlyForScenes)
{
    EXPECT_TRUE(client->PresetAdd("A", 1, ""));
    for (std::int32_t code : {1, 2, 8}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(client->PresetAdd("X", code, "G"));
    }
    EXPECT_FALSE(fs::exists("storage/GUID-P/Local/G"));
    EXPECT_FALSE(fs::exists("storage/GUID-P/System/G"));
    EXPECT_TRUE(client->PresetAdd("B", 1, ""));
    EXPECT_EQ(namesIn(client->GetPresetGroup(1)), (std::vector<std::string>{"A", "B"}));
}

// Two simulated devices brought level the way the bridge does it with a network device: the
// collections the first sends are stored by the second, the fetch requests the first writes are
// answered by the second and received back.
TEST_F(ClientPresetTest, SynchronisesPresetsWithAnotherDevice)
{
    veyraClient& other = load("P6", "GUID-Q");
    ASSERT_TRUE(client->SetParameter(Level, "-6", "number", false));
    ASSERT_TRUE(client->PresetAdd("Warm", 1, ""));
    ASSERT_TRUE(client->PresetAdd("Only here", 1, ""));
    ASSERT_TRUE(other.PresetAdd("Only there", 1, ""));

    // Pushing: the collections for what the other lacks, the keys of what only it holds.
    std::vector<std::string> collections;
    std::vector<PresetKey> keys;
    PresetEntries device = listingOf(other, 0x10);
    device[{"System", "", "Elsewhere"}] = {0, "x", Json::Value()}; // another type: ignored
    EXPECT_TRUE(client->GetPresetListWithCollection(1, &device, collections, keys));
    EXPECT_EQ(keys, (std::vector<PresetKey>{{"Local", "", "Only there"}}));
    ASSERT_EQ(collections.size(), 2u);
    const Json::Value first = parsed(collections[0]);
    EXPECT_EQ(first["collection"].asString(), "partial");
    EXPECT_EQ(first["presets"][0]["name"].asString(), "Only here");
    EXPECT_EQ(parsed(collections[1])["presets"][0]["name"].asString(), "Warm");
    for (const std::string& collection : collections)
        EXPECT_TRUE(other.PresetReceive(collection));
    EXPECT_EQ(namesIn(other.GetPresetGroup(1)), (std::vector<std::string>{"Only here", "Only there", "Warm"}));
    EXPECT_EQ(TestSupport::ReadFile("storage/GUID-Q/Local/Warm"), TestSupport::ReadFile("storage/GUID-P/Local/Warm"));
    ASSERT_TRUE(other.SetParameter(Level, "0", "number", false));
    ASSERT_TRUE(other.PresetRecall("Warm", 1, ""));
    EXPECT_DOUBLE_EQ(level(other), -6.0);

    // Fetching: requests for what only the other holds and what differs; what only this one
    // holds is deleted here.
    ASSERT_TRUE(other.SetParameter(Level, "-9", "number", false));
    ASSERT_TRUE(other.PresetStore("Warm", 1, ""));
    ASSERT_TRUE(client->PresetAdd("Mine", 1, ""));
    std::vector<std::string> requests{"earlier"};
    device = listingOf(other, 0x10);
    device[{"System", "", "Elsewhere"}] = {0, "x", Json::Value()};
    EXPECT_TRUE(client->GetPresetList(1, &device, requests));
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "earlier");
    EXPECT_FALSE(fs::exists("storage/GUID-P/Local/Mine"));
    EXPECT_TRUE(fs::exists("storage/GUID-P/Local/Only here"));
    const Json::Value fetch = parsed(requests[1]);
    EXPECT_EQ(fetch["collection"].asString(), "partial");
    EXPECT_EQ(fetch["metadata"], parsed(R"(["all"])"));
    EXPECT_EQ(fetch["presets"][0]["name"].asString(), "Only there");
    EXPECT_EQ(parsed(requests[2])["presets"][0]["name"].asString(), "Warm");
    // The other device answers each request; the answers are received here.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        std::string answer;
        std::string version;
        ASSERT_TRUE(other.GetPresetManager()->sendPresets(requests[i], std::string(), answer, internalCaller));
        EXPECT_TRUE(client->PresetReceive(answer));
    }
    EXPECT_EQ(namesIn(client->GetPresetGroup(1)), (std::vector<std::string>{"Only here", "Only there", "Warm"}));
    ASSERT_TRUE(client->PresetRecall("Warm", 1, ""));
    EXPECT_DOUBLE_EQ(level(*client), -9.0);

    EXPECT_FALSE(client->GetPresetList(1, nullptr, requests));
    EXPECT_FALSE(client->GetPresetListWithCollection(1, nullptr, collections, keys));
}

// System presets are compared with system presets only.
TEST_F(ClientPresetTest, ComparesOnlyThePresetsOfTheType)
{
    PresetEntries device = listingOf(*client, 0x40);
    ASSERT_EQ(device.size(), 4u);
    device.erase({"System", "", "Globals"});
    device[{"Local", "", "A local one"}] = {0, "x", Json::Value()};
    std::vector<std::string> collections;
    std::vector<PresetKey> keys;
    EXPECT_TRUE(client->GetPresetListWithCollection(8, &device, collections, keys));
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(parsed(collections[0])["presets"][0]["name"].asString(), "Globals");
    EXPECT_TRUE(keys.empty());
}

// A delete that fails ends the fetch list; the requests written so far stay.
TEST_F(ClientPresetTest, AFailedDeleteStopsTheFetchList)
{
    // Not a preset the manager can read, so it cannot delete it.
    ASSERT_TRUE(files().save("Local", "", "Broken", "not a preset"));
    ASSERT_TRUE(client->PresetAdd("Other", 1, ""));
    PresetEntries device;
    device[{"Local", "", "New"}] = {0, "n", Json::Value()};
    std::vector<std::string> requests;
    EXPECT_FALSE(client->GetPresetList(1, &device, requests));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(parsed(requests[0])["presets"][0]["name"].asString(), "New");
    EXPECT_TRUE(files().exists("Local", "", "Broken"));
    EXPECT_TRUE(files().exists("Local", "", "Other")); // after the failed one: not reached
}

// The preset files stay in the device's folder through a stream copy of the model.
TEST_F(ClientPresetTest, AStreamCopyGetsItsOwnPresetFolder)
{
    ASSERT_TRUE(client->PresetAdd("Warm", 1, ""));
    MemoryStream stream;
    client->WriteModelToStream(stream);
    veyraClient copy("GUID-C", *context, "./storage");
    ASSERT_TRUE(copy.LoadFromStream("Copy", stream, {}, {}));
    ASSERT_NE(copy.GetPresetManager(), nullptr);
    EXPECT_EQ(copy.GetPresetStorage()->GetStoragePath(), "./storage/GUID-C");
    EXPECT_TRUE(copy.GetPresetStorage()->exists("System", "", "Default"));
    EXPECT_EQ(copy.GetPresetGroup(1), nullptr);
    EXPECT_TRUE(copy.PresetAdd("Cold", 1, ""));
    EXPECT_TRUE(fs::is_regular_file("storage/GUID-C/System/Default"));
    EXPECT_TRUE(fs::is_regular_file("storage/GUID-C/Local/Cold"));
    EXPECT_FALSE(fs::exists("storage/GUID-P/Local/Cold"));
}

TEST(PresetDiff, ComparesByTypeGroupAndNameThenByChecksum)
{
    auto first = std::make_unique<PresetCollection>(nullptr, false);
    auto second = std::make_unique<PresetCollection>(nullptr, false);
    first->getEntries()[{"Local", "", "A"}] = {0, "1", Json::Value()};
    second->getEntries()[{"Speaker", "", "A"}] = {0, "1", Json::Value()}; // same group and name, another type
    first->getEntries()[{"Local", "", "B"}] = {0, "1", Json::Value("text")};
    second->getEntries()[{"Local", "", "B"}] = {0, "1", Json::Value("other text")}; // equal checksums
    first->getEntries()[{"Local", "", "C"}] = {0, "1", Json::Value()};
    second->getEntries()[{"Local", "", "C"}] = {0, "2", Json::Value()};
    first->getEntries()[{"Local", "", "D"}] = {0, "", Json::Value()};
    second->getEntries()[{"Local", "", "D"}] = {0, "", Json::Value()}; // no checksum to compare: different
    std::list<PresetKey> onlyFirst, onlySecond, differing;
    ASSERT_TRUE(PresetCollection::diff(first, second, onlyFirst, onlySecond, differing));
    EXPECT_EQ(onlyFirst, (std::list<PresetKey>{{"Local", "", "A"}}));
    EXPECT_EQ(onlySecond, (std::list<PresetKey>{{"Speaker", "", "A"}}));
    EXPECT_EQ(differing, (std::list<PresetKey>{{"Local", "", "C"}, {"Local", "", "D"}}));
}

} // namespace
