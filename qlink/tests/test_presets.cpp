#include "runtime_test_support.h"
#include "storage/jsonmodel.h"
#include "storage/presetsimpl.h"
#include "storage_test_support.h"
#include "util/json_text.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <filesystem>
#include <memory>

using namespace Quenta;
using qlinktest::LogRecorder;
using qlinktest::TempWorkDir;

namespace {
const char* kDocument = R"({
  "dev": {".kind": "obj",
    "name": {".kind": "param", ".type": "string", ".value": "spk"},
    "gain": {".kind": "param", ".type": "float", ".min": -20, ".max": 20, ".value": 0},
    "mute": {".kind": "param", ".type": "boolean", ".access": "ro", ".value": false}}
})";

const char* kPreset = R"({"other": 5, "parameters": [
  {"path": "/dev/name", "value": "stage"},
  {"path": "/dev", "format": "variant", "value": {"gain": "3.5", "mute": "true"}}]})";

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}
} // namespace

class Presets : public ::testing::Test {
protected:
    TempWorkDir dir;
    std::shared_ptr<JsonModel> model = std::make_shared<JsonModel>(std::string(kDocument));
    std::string base = (dir.Path() / "Presets").string();
    std::map<std::string, std::string> params{{"preset name", "p1.json"}, {"preset type", "Scene"}};

    void SetUp() override { dir.Write("Presets/Scene/G1/p1.json", kPreset); }
    Json::Value Stored(const std::string& path) { return model->valueForPath(path)[".value"]; }
};

TEST_F(Presets, RecallAppliesValuesAndRecordsTheGroup)
{
    params["group name"] = "G1";
    std::string result;
    ASSERT_TRUE(model->RecallPreset(base, params, result));
    EXPECT_EQ(result, "recall-preset success");
    EXPECT_EQ(Stored("/dev/name"), Json::Value("stage"));
    Json::Value gain;
    ASSERT_EQ(model->GetValueForPath("/dev/gain", "number", gain), IStorage::PathOk);
    EXPECT_EQ(gain, Json::Value(3.5)) << "recalled texts go through the parameter's own rules";
    EXPECT_EQ(Stored("/dev/mute"), Json::Value(true)) << "the store's own writes pass read-only marks";
    EXPECT_EQ(model->valueForPath("/Presets/.kind"), Json::Value("obj"));
    EXPECT_EQ(Stored("/Presets/Scene/G1/last"), Json::Value("p1.json"));
    EXPECT_EQ(Stored("/Presets/Scene/G1/dirty"), Json::Value("false"));

    // A later change of a recalled value marks the group dirty.
    ASSERT_EQ(model->SetValueForPath("/dev/name", "variant", Json::Value("other"), false), IStorage::PathOk);
    EXPECT_EQ(Stored("/Presets/Scene/G1/dirty"), Json::Value(true));
}

TEST_F(Presets, RecallWithoutAGroupRecordsNothing)
{
    std::string result;
    dir.Write("Presets/Scene/p1.json", kPreset);
    ASSERT_TRUE(model->RecallPreset(base, params, result));
    EXPECT_EQ(Stored("/dev/name"), Json::Value("stage"));
    EXPECT_FALSE(model->GetRoot().isMember("Presets"));
}

TEST_F(Presets, StoreRewritesTheFileWithCurrentValues)
{
    params["group name"] = "G1";
    model->SetValueForPath("/dev/name", "variant", Json::Value("front"), false);
    std::string result;
    ASSERT_TRUE(model->StorePreset(base, params, result));
    EXPECT_EQ(result, "store preset success");
    const Json::Value file = Parse(dir.Read("Presets/Scene/G1/p1.json"));
    EXPECT_EQ(file["other"], Json::Value(5));
    EXPECT_EQ(file["parameters"][0]["value"], Json::Value("front"));
    EXPECT_EQ(file["parameters"][1]["value"]["mute"], Json::Value("false"));
    EXPECT_EQ(file["parameters"][1]["value"]["gain"], Json::Value("0"));
}

TEST_F(Presets, AddWritesANewFileBesideTheTemplate)
{
    params["group name"] = "G1";
    params["new preset name"] = "p2.json";
    std::string result;
    ASSERT_TRUE(model->AddPreset(base, params, result));
    EXPECT_EQ(result, "Add preset success");
    EXPECT_EQ(Parse(dir.Read("Presets/Scene/G1/p2.json"))["parameters"][0]["value"], Json::Value("spk"));
    EXPECT_EQ(dir.Read("Presets/Scene/G1/p1.json"), kPreset) << "the template stays as it was";
}

TEST_F(Presets, RefusedRequestsChangeNothing)
{
    std::string result;
    struct Case {
        std::map<std::string, std::string> params;
        bool add;
        const char* why;
    };
    const Case cases[] = {
        {{{"preset name", "missing.json"}, {"preset type", "Scene"}, {"group name", "G1"}}, false, "no file"},
        {{{"preset type", "Scene"}}, false, "no preset name"},
        {{{"preset name", "p1.json"}, {"preset type", "Scene"}, {"group name", "G1"}}, true, "add without new name"},
        {{{"preset name", "../p1.json"}, {"preset type", "Scene"}, {"group name", "G1"}}, false, "escaping name"},
        {{{"preset name", "p1.json"}, {"preset type", "Scene/G1"}}, false, "separator in the type"},
        {{{"preset name", "p1.json"}, {"preset type", "Scene"}, {"group name", ".."}}, false, "dot-dot group"},
        {{{"preset name", "p1.json"}, {"preset type", "Scene"}, {"group name", "G1"}, {"new preset name", "/tmp/x"}},
         true,
         "new name with a folder"},
    };
    for (const auto& c : cases) {
        const bool ok = c.add ? model->AddPreset(base, c.params, result) : model->StorePreset(base, c.params, result);
        EXPECT_FALSE(ok) << c.why;
        EXPECT_EQ(result, "ProcessPresetParams failed") << c.why;
    }
    EXPECT_FALSE(dir.Exists("Presets/Scene/G1/missing.json"));
    EXPECT_EQ(dir.Read("Presets/Scene/G1/p1.json"), kPreset);
}

TEST_F(Presets, PresetWithoutParametersRecallsNothingButSucceeds)
{
    LogRecorder log;
    dir.Write("Presets/Scene/G1/empty.json", R"({"x": 1})");
    params["preset name"] = "empty.json";
    params["group name"] = "G1";
    std::string result;
    EXPECT_TRUE(model->RecallPreset(base, params, result));
    EXPECT_TRUE(log.Has("PRST QN6110E parameters is not array"));
    EXPECT_FALSE(model->StorePreset(base, params, result));
    EXPECT_EQ(result, "StoreAttributesToFile failed");
}

TEST_F(Presets, AnArrayValueIsSkippedAndTheRestStillRecalls)
{
    LogRecorder log;
    dir.Write("Presets/Scene/G1/odd.json", R"({"parameters": [
      {"path": "/dev/name", "value": ["a", "b"]},
      {"path": ["x"], "value": "1"},
      {"path": "/dev", "value": {"gain": [1], "mute": "true"}},
      {"path": "/dev/gain", "value": 4}]})");
    params["preset name"] = "odd.json";
    params["group name"] = "G1";
    std::string result;
    ASSERT_TRUE(model->RecallPreset(base, params, result));
    EXPECT_EQ(result, "recall-preset success");
    EXPECT_EQ(Stored("/dev/name"), Json::Value("spk")) << "the array value is not applied";
    EXPECT_EQ(Stored("/dev/mute"), Json::Value(true));
    Json::Value gain;
    ASSERT_EQ(model->GetValueForPath("/dev/gain", "number", gain), IStorage::PathOk);
    EXPECT_EQ(gain.asDouble(), 4.0);
    EXPECT_TRUE(log.Has("PRST QN6107W set failed for path :  (/dev/name ("));
    EXPECT_TRUE(log.Has("PRST QN6107W set failed for path :  (/dev/gain ("));
}

TEST_F(Presets, RefusedValuesWarnButTheStoreAndRecallGoOn)
{
    LogRecorder log;
    dir.Write("Presets/Scene/G1/gone.json",
              R"({"parameters": [{"path": "/dev/nothing", "value": "old"}, {"path": "/dev/name", "value": "x"}]})");
    params["preset name"] = "gone.json";
    params["group name"] = "G1";
    std::string result;
    ASSERT_TRUE(model->StorePreset(base, params, result));
    EXPECT_TRUE(log.Has("PRST QN6102W StoreAttributesToFile get failed"));
    const Json::Value file = Parse(dir.Read("Presets/Scene/G1/gone.json"));
    EXPECT_EQ(file["parameters"][0]["value"], Json::Value("old")) << "a refused value keeps its text";
    EXPECT_EQ(file["parameters"][1]["value"], Json::Value("spk"));

    ASSERT_TRUE(model->RecallPreset(base, params, result));
    EXPECT_TRUE(log.Has("PRST QN6107W set failed for path :  (/dev/nothing)"));
}

TEST_F(Presets, AFileThatCannotBeWrittenIsAFailureAndTheOldFileStays)
{
    // The store writes beside the file first; a folder in that place makes the write fail.
    std::filesystem::create_directories(dir.Path() / "Presets/Scene/G1/p1.json.tmp");
    params["group name"] = "G1";
    std::string result;
    EXPECT_FALSE(model->StorePreset(base, params, result));
    EXPECT_EQ(result, "StoreAttributesToFile failed");
    EXPECT_EQ(dir.Read("Presets/Scene/G1/p1.json"), kPreset);
}

TEST_F(Presets, LaterRecallsRecordUnderTheSceneFolderAndMarkEarlierGroups)
{
    params["group name"] = "G1";
    std::string result;
    ASSERT_TRUE(model->RecallPreset(base, params, result));
    dir.Write("Presets/Speaker/G2/s.json", R"({"parameters": [{"path": "/dev/gain", "value": "1"}]})");
    const std::map<std::string, std::string> speaker{
        {"preset name", "s.json"}, {"preset type", "Speaker"}, {"group name", "G2"}};
    ASSERT_TRUE(model->RecallPreset(base, speaker, result));
    EXPECT_EQ(Stored("/Presets/Scene/G2/last"), Json::Value("s.json")) << "the literal Scene, not the type";
    EXPECT_FALSE(model->GetRoot()["Presets"].isMember("Speaker"));

    // The second recall changed a value the first had set: the first group is marked.
    EXPECT_EQ(Stored("/Presets/Scene/G1/dirty"), Json::Value(true));
    EXPECT_EQ(Stored("/Presets/Scene/G2/dirty"), Json::Value("false"));
}

TEST(PresetDescriptors, ReadOnlyNodeHasItsFiveTextMembers)
{
    const Json::Value node = PresetsImpl::MakeReadOnlyParamNode("string", "", "Last Recalled");
    EXPECT_EQ(CompactJson(node),
              R"({".access":"ro",".kind":"param",".name":"Last Recalled",".type":"string",".value":""})");
    Json::Value root = Parse(kDocument);
    const Json::Value before = root;
    std::string result;
    PresetsImpl presets(&root, nullptr);
    EXPECT_EQ(root, before) << "construction reads and changes nothing";
    // Without a storage nothing can be stored or recalled into.
    TempWorkDir dir;
    dir.Write("Scene/p.json", kPreset);
    const std::map<std::string, std::string> params{{"preset name", "p.json"}, {"preset type", "Scene"}};
    EXPECT_FALSE(presets.StorePreset(dir.Path().string(), params, result));
    EXPECT_EQ(result, "StoreAttributesToFile failed");
    EXPECT_TRUE(presets.RecallPreset(dir.Path().string(), params, result));
    EXPECT_EQ(root, before);
}
