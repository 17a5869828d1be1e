/*
 * Checks how JsonModel answers requests that travel in containers. An ObjectParamContainer holds
 * sets under a path, and a set holds named entries. A test fills the tree, passes it to
 * GetObjectsParameters or SetObjectsParameters and reads the outcome from the same tree, because
 * the model writes value, type, error and readability back into the entries. A refusal therefore
 * shows up per entry and does not stop the others.
 */
#include "messages/container_format_value.h"
#include "messages/format_value_pair.h"
#include "messages/object_param_container.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Quenta;
using qlinktest::TempWorkDir;

namespace {
// The value of mode is a position in .enums counted from 0, so 1 stands for "b". The range of
// gain, -10 to 10, is what its normalized value is computed from.
const char* kDocument = R"({
  "dev": {
    ".kind": "obj",
    "name":   {".kind": "param", ".type": "string", ".value": "spk"},
    "gain":   {".kind": "param", ".type": "float", ".min": -10, ".max": 10, ".value": 1.5},
    "mute":   {".kind": "param", ".type": "boolean", ".value": false},
    "count":  {".kind": "param", ".type": "integer", ".value": 3},
    "hidden": {".kind": "param", ".access": "wo", ".value": "w"},
    "locked": {".kind": "param", ".flags": ["lock"], ".value": "l"},
    "ro":     {".kind": "param", ".access": "ro", ".value": "r"},
    "mode":   {".kind": "param", ".type": "enum", ".enums": ["a", "b"], ".flags": ["std"], ".value": 1},
    "sub": {".kind": "obj", "deep": {".kind": "param", ".value": "d"}}
  }
})";

ContainerFormatValue Ask(std::initializer_list<const char*> names, const char* format = "variant")
{
    ContainerFormatValue set;
    for (const char* name : names)
        set.AddContainer(name, format, 0, false);
    return set;
}

// Searches the sets under the path and returns the first entry of that name. The path must be in
// the tree, as the result of GetContainers is dereferenced directly. A missing name throws, which
// gtest reports as a failure of the test. The reference points into the tree and must not outlive
// it.
const FormatValuePair& Entry(ObjectParamContainer& tree, const std::string& path, const std::string& name)
{
    for (auto& set : *tree.GetContainers(path))
        if (auto* entries = set.GetContainer(name))
            return entries->front();
    throw std::runtime_error("no entry " + path + " " + name);
}
} // namespace

class JsonModelContainers : public ::testing::Test {
protected:
    // Declared before the model so that it is constructed first and destroyed last; the work
    // directory exists for the model's whole life.
    TempWorkDir dir;
    std::shared_ptr<JsonModel> model = std::make_shared<JsonModel>(std::string(kDocument));
};

TEST_F(JsonModelContainers, GetFillsValuesTypesAndMarks)
{
    ObjectParamContainer tree;
    tree.AddContainers("/dev", Ask({"name", "gain", "mute", "count", "hidden", "locked", "mode", "missing"}));
    model->GetObjectsParameters(tree, false);
    EXPECT_EQ(Entry(tree, "/dev", "name").value, Json::Value("spk"));
    EXPECT_EQ(Entry(tree, "/dev", "name").type, "string");
    EXPECT_EQ(Entry(tree, "/dev", "gain").type, "float");
    EXPECT_EQ(Entry(tree, "/dev", "mute").type, "boolean");
    EXPECT_EQ(Entry(tree, "/dev", "count").type, "integer");
    // Write-only is not an error: the entry is marked unreadable and its error stays empty.
    EXPECT_FALSE(Entry(tree, "/dev", "hidden").readable);
    EXPECT_TRUE(Entry(tree, "/dev", "hidden").error.empty());
    // A locked parameter is marked unreadable too, yet its value is filled in.
    EXPECT_FALSE(Entry(tree, "/dev", "locked").readable);
    EXPECT_EQ(Entry(tree, "/dev", "locked").value, Json::Value("l"));
    EXPECT_TRUE(Entry(tree, "/dev", "name").readable);
    // One bad name affects its own entry only; the others in the request were answered above.
    EXPECT_EQ(Entry(tree, "/dev", "missing").error, "Invalid Path");
}

TEST_F(JsonModelContainers, FillExpandsAnObjectIntoItsParameters)
{
    ObjectParamContainer tree;
    tree.AddContainers("/", Ask({"dev"}, "string"));
    // With true, an entry that names an object is replaced by entries for the parameters below it,
    // each under the path of its own parent. They inherit the requested format, so mode comes back
    // as the text "b" and not as 1.
    model->GetObjectsParameters(tree, true);
    EXPECT_EQ(Entry(tree, "/dev", "name").value, Json::Value("spk"));
    EXPECT_EQ(Entry(tree, "/dev", "name").format, "string");
    EXPECT_EQ(Entry(tree, "/dev", "mode").value, Json::Value("b"));
    EXPECT_EQ(Entry(tree, "/dev/sub", "deep").value, Json::Value("d"));
    EXPECT_TRUE(tree.GetContainers("/dev")->front().IsObject());
    // The object itself was replaced by its parameters.
    for (const auto& set : *tree.GetContainers("/"))
        EXPECT_EQ(set.GetContainer("dev"), nullptr);
}

TEST_F(JsonModelContainers, FillKeepsALeafThatIsAskedForDirectly)
{
    ObjectParamContainer tree;
    tree.AddContainers("/dev", Ask({"name"}));
    // A parameter has nothing below it to expand into, so it has to stay in place or the request
    // would lose it.
    model->GetObjectsParameters(tree, true);
    EXPECT_EQ(Entry(tree, "/dev", "name").value, Json::Value("spk"));
}

TEST_F(JsonModelContainers, SetWritesReadsBackAndRecordsRefusals)
{
    ObjectParamContainer tree;
    ContainerFormatValue set;
    set.AddContainer("name", Json::Value("new"), "variant", false, false);
    // Normalized 0.5 on the range -10 to 10 is -10 + 0.5 * 20 = 0.0, the value stored. The entry
    // is then read back in its own format and shows 0.5 again.
    set.AddContainer("gain", std::string("0.5"), "norm", false, false);
    set.AddContainer("ro", Json::Value("x"), "variant", false, false);
    set.AddContainer("locked", Json::Value("x"), "variant", false, false);
    set.AddContainer("hidden", Json::Value("x2"), "variant", false, false);
    // A boolean is not converted to 1 for an integer parameter; it is refused.
    set.AddContainer("count", Json::Value(true), "variant", false, false);
    tree.AddContainers("/dev", set);
    model->SetObjectsParameters(tree);
    EXPECT_EQ(model->valueForPath("/dev/name")[".value"], Json::Value("new"));
    EXPECT_EQ(Entry(tree, "/dev", "name").type, "string");
    EXPECT_EQ(Entry(tree, "/dev", "gain").value, Json::Value(0.5)) << "read back in the entry's format";
    // jsoncpp compares types as well as numbers, so the stored value has to be a real 0.0 and not
    // an integer 0.
    EXPECT_EQ(model->valueForPath("/dev/gain")[".value"], Json::Value(0.0));
    EXPECT_EQ(Entry(tree, "/dev", "ro").error, "Path Readonly");
    // A write to a locked parameter leaves no error text, unlike the read-only one; the caller
    // sees it only through the readable mark.
    EXPECT_FALSE(Entry(tree, "/dev", "locked").readable);
    EXPECT_TRUE(Entry(tree, "/dev", "locked").error.empty());
    EXPECT_FALSE(Entry(tree, "/dev", "hidden").readable) << "stored, but not readable";
    EXPECT_EQ(model->valueForPath("/dev/hidden")[".value"], Json::Value("x2"));
    EXPECT_EQ(Entry(tree, "/dev", "count").error, "Value Out Of Range/Invalid Value");
}

// Names reach the storage's path operations as C strings: a NUL inside would cut the path short
// and read or write "name" in place of the name asked for.
TEST_F(JsonModelContainers, ANameHoldingNulIsRefused)
{
    // The length is needed: four letters, the NUL and the x make 6, and without it the string
    // would end at the NUL.
    const std::string withNul("name\0x", 6);
    ContainerFormatValue set;
    set.AddContainer(withNul, Json::Value("evil"), "variant", false, false);
    ObjectParamContainer tree;
    tree.AddContainers("/dev", set);
    model->SetObjectsParameters(tree);
    EXPECT_EQ(Entry(tree, "/dev", withNul).error, "Invalid Path");
    EXPECT_EQ(model->valueForPath("/dev/name")[".value"], Json::Value("spk"));
    model->GetObjectsParameters(tree, false);
    EXPECT_EQ(Entry(tree, "/dev", withNul).error, "Invalid Path");

    ObjectParamContainer underNul;
    // Here the NUL sits in the path instead of the name: 4 + 1 + 4 = 9 characters.
    underNul.AddContainers(std::string("/dev\0/sub", 9), Ask({"deep"}));
    model->GetObjectsParameters(underNul, false);
    EXPECT_EQ(Entry(underNul, std::string("/dev\0/sub", 9), "deep").error, "Invalid Path");
}
