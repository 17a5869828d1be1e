#include "runtime_test_support.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <json/reader.h>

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
