/*
 * Runs JsonContainerAccess over a real JsonModel, while the test itself answers the questions
 * about the tree: children, object or not, locked, list. Each test puts names into an
 * ObjectParamContainer, hands it to a read, fill or write, and then inspects the same container,
 * which is changed in place. The callbacks look into the fixture's sets when they are called, so a
 * test may fill these after the access has been built.
 */
#include "messages/container_format_value.h"
#include "messages/format_value_pair.h"
#include "messages/object_param_container.h"
#include "storage/jsoncontaineraccess.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Quenta;
using qlinktest::TempWorkDir;

namespace {
// Only "level" has a type, which the tests use to see "integer" reported and a text converted on
// writing.
const char* kDocument = R"({
  "dev": {
    ".kind": "obj",
    "name":  {".kind": "param", ".value": "spk"},
    "level": {".kind": "param", ".type": "integer", ".value": 3},
    "sub":   {".kind": "obj", "deep": {".kind": "param", ".value": "d"}}
  }
})";

// Returns the first entry with that name from the first set that has one. The path must already be
// in the tree; a missing name throws, which fails the test with the path in its message.
const FormatValuePair& Entry(ObjectParamContainer& tree, const std::string& path, const std::string& name)
{
    for (auto& set : *tree.GetContainers(path))
        if (auto* entries = set.GetContainer(name))
            return entries->front();
    throw std::runtime_error("no entry " + path + " " + name);
}
} // namespace

// The access over a real model, with tree answers the test chooses: what it marks comes from
// the tree it is given, what it reads and writes from the storage.
class JsonContainerAccessTest : public ::testing::Test {
protected:
    TempWorkDir dir;
    JsonModel model{std::string(kDocument)};
    std::set<std::string> locked;
    std::set<std::string> lists;
    std::vector<std::string> asked;
    // The callbacks are given by position, and the last two have the same shape, so swapping them
    // would compile and mix up locked and list. The access uses model and is therefore declared
    // after it.
    JsonContainerAccess access{model, JsonContainerAccess::Tree{
                                          [this](const std::string& path) {
                                              asked.push_back(path);
                                              return model.GetChildren(path);
                                          },
                                          [this](const std::string& path) {
                                              return JsonModel::getKind(model.valueForPath(path)) == JsonModel::Object;
                                          },
                                          [this](const std::string& path) { return locked.count(path) > 0; },
                                          [this](const std::string& path) { return lists.count(path) > 0; },
                                      }};
};

TEST_F(JsonContainerAccessTest, ReadMarksWhatTheTreeSaysAndReadsFromTheStorage)
{
    locked = {"/dev/name"};
    lists = {"/dev/level"};
    ObjectParamContainer tree;
    ContainerFormatValue set;
    for (const char* name : {"name", "level", "gone"})
        set.AddContainer(name, "variant", 0, false);
    tree.AddContainers("/dev", set);
    access.GetObjectsParameters(tree, false);
    EXPECT_TRUE(asked.empty()) << "without filling, no subtree is asked for";
    EXPECT_FALSE(Entry(tree, "/dev", "name").readable);
    // Locking only clears the readable mark; the value is still fetched from storage.
    EXPECT_EQ(Entry(tree, "/dev", "name").value, Json::Value("spk"));
    EXPECT_TRUE(Entry(tree, "/dev", "level").readable);
    EXPECT_TRUE(Entry(tree, "/dev", "level").isFlags);
    EXPECT_EQ(Entry(tree, "/dev", "level").type, "integer");
    EXPECT_FALSE(Entry(tree, "/dev", "name").isFlags);
    // A name that storage does not know gets an error in its own entry, and its neighbours are
    // still read.
    EXPECT_EQ(Entry(tree, "/dev", "gone").error, "Invalid Path");
}

TEST_F(JsonContainerAccessTest, FillAsksTheTreeForEachNameAndKeepsTheFormats)
{
    ObjectParamContainer tree;
    ContainerFormatValue set;
    set.AddContainer("dev", "string", 0, false);
    tree.AddContainers("/", set);
    access.FillRecursively(tree);
    EXPECT_EQ(asked, (std::vector<std::string>{"/dev"}))
        << "one question per name: the answer reaches all the way down";
    // The format given for "dev" is handed down to each parameter found below it, through "sub" as
    // well.
    EXPECT_EQ(Entry(tree, "/dev", "level").format, "string");
    EXPECT_EQ(Entry(tree, "/dev/sub", "deep").format, "string");
    EXPECT_TRUE(tree.GetContainers("/dev/sub")->front().IsObject());
    for (const auto& s : *tree.GetContainers("/"))
        EXPECT_EQ(s.GetContainer("dev"), nullptr) << "the object gave way to its parameters";
}

TEST_F(JsonContainerAccessTest, WriteGoesThroughTheStorageAndIsReadBack)
{
    ObjectParamContainer tree;
    ContainerFormatValue set;
    // The text "7" is converted to the stored type integer, so both the model and the entry end up
    // with the number 7.
    set.AddContainer("level", std::string("7"), "variant", false, false);
    set.AddContainer("name", Json::Value("new"), "variant", false, false);
    tree.AddContainers("/dev", set);
    locked = {"/dev/name"};
    access.SetObjectsParameters(tree);
    EXPECT_EQ(model.valueForPath("/dev/level")[".value"], Json::Value(7));
    EXPECT_EQ(Entry(tree, "/dev", "level").value, Json::Value(7)) << "the entry holds what reading gives";
    // The lock does not stop the write: the new name is stored, and only the mark on the entry
    // changes.
    EXPECT_EQ(model.valueForPath("/dev/name")[".value"], Json::Value("new"));
    EXPECT_FALSE(Entry(tree, "/dev", "name").readable);
}
