#include "messages/folder_lookup.h"
#include "messages/get_set_messages.h"
#include "util/json_text.h"

#include <gtest/gtest.h>

using namespace Quenta;

namespace {

// One entry of a received message: name, format, value and error, each optional.
void Add(MultiSetGetWorker& message, const char* group, const char* name, const char* format, const Json::Value& value,
         const char* error)
{
    message.AddValue(group, group, name, value, format, nullptr, error, false, true);
}

const FormatValuePair& Only(const ObjectParamContainer& tree, const std::string& path, const std::string& name)
{
    const auto* sets = tree.GetContainers(path);
    EXPECT_NE(sets, nullptr) << path;
    const auto* list = sets->front().GetContainer(name);
    EXPECT_NE(list, nullptr) << name;
    return list->front();
}

} // namespace

TEST(FolderLookupTest, EntriesBecomeOneSetPerObjectPath)
{
    MultiGetValue message(true);
    Add(message, "/dev", "name", "string", Json::Value("spk"), nullptr);
    Add(message, "/dev", "gain", nullptr, Json::Value(1.5), nullptr);
    Add(message, "/dev", "bad", nullptr, Json::Value(), "Invalid Path");
    Add(message, "/dev", "locked", "number", Json::Value(), "Path Locked");
    Add(message, "/dev", "twice", "number", Json::Value(1), nullptr);
    Add(message, "/dev", "twice", "number", Json::Value(2), "second");
    Add(message, "/nameless", nullptr, "string", Json::Value("x"), nullptr);

    for (const bool withValues : {false, true}) {
        ObjectParamContainer tree;
        FolderLookup::BuildObjects(message.GetValues(), tree, withValues);
        EXPECT_EQ(tree.GetContainerNames(), (std::vector<std::string>{"/dev", "/nameless"}));
        ASSERT_EQ(tree.GetContainers("/dev")->size(), 1u);
        // Entries without a name are skipped, but their object path stays, with an empty set.
        EXPECT_TRUE(tree.GetContainers("/nameless")->front().parameters.empty());

        const FormatValuePair& name = Only(tree, "/dev", "name");
        EXPECT_EQ(name.format, "string");
        EXPECT_FALSE(name.defaultFormat);
        EXPECT_EQ(name.value, withValues ? Json::Value("spk") : Json::Value(""));
        // No format given: "variant", marked so that it is left out again when written.
        const FormatValuePair& gain = Only(tree, "/dev", "gain");
        EXPECT_EQ(gain.format, "variant");
        EXPECT_TRUE(gain.defaultFormat);
        EXPECT_EQ(gain.value, withValues ? Json::Value(1.5) : Json::Value(""));
        // An error without a format is an error entry; with one, a normal entry with its error.
        const FormatValuePair& bad = Only(tree, "/dev", "bad");
        EXPECT_EQ(bad.format, "");
        EXPECT_EQ(bad.error, "Invalid Path");
        const FormatValuePair& locked = Only(tree, "/dev", "locked");
        EXPECT_EQ(locked.format, "number");
        EXPECT_EQ(locked.error, "Path Locked");
        EXPECT_EQ(locked.value, withValues ? Json::Value() : Json::Value(""));
        // The later entry's error lands on the first entry of that name and format.
        const auto& twice = *tree.GetContainers("/dev")->front().GetContainer("twice");
        ASSERT_EQ(twice.size(), 2u);
        EXPECT_EQ(twice[0].error, "second");
        EXPECT_TRUE(twice[1].error.empty());
    }
}

TEST(FolderLookupTest, TreesBecomeEntriesGroupedByObjectPath)
{
    ContainerFormatValue first;
    first.AddContainer("name", "spk", "string", false, false);
    first.AddContainer("gain", "1.5", nullptr, false, true);
    ContainerFormatValue second;
    second.AddContainer("mute", Json::Value(true), "variant", true, false);
    second.AddErrorContainer("bad", "Invalid Path");
    second.GetContainer("mute")->front().readable = false;
    second.GetContainer("mute")->front().type = "boolean";
    ObjectParamContainer tree;
    tree.AddContainers("/dev", first);
    tree.AddContainers("/dev", second);

    MultiSetValue asSet(true);
    MultiSetValue asGet(true);
    FolderLookup::ProcessObjectsIntoWorkerMessage(true, asSet, tree);
    FolderLookup::ProcessObjectsIntoWorkerMessage(false, asGet, tree);
    EXPECT_EQ(asSet.Build(true), asGet.Build(true)); // the flag changes nothing

    const auto& entries = asSet.GetValues().at("/dev");
    ASSERT_EQ(entries.size(), 4u); // both sets, in list order, names in order within each
    EXPECT_STREQ(entries[0]->GetParameter(PARAM_NAME), "gain");
    EXPECT_EQ(entries[0]->GetParameter(PARAM_FORMAT), nullptr); // not given: left out
    EXPECT_STREQ(entries[1]->GetParameter(PARAM_NAME), "name");
    EXPECT_STREQ(entries[2]->GetParameter(PARAM_NAME), "bad");
    EXPECT_STREQ(entries[2]->GetParameter(PARAM_ERROR), "Invalid Path");
    EXPECT_STREQ(entries[3]->GetParameter(PARAM_NAME), "mute");
    EXPECT_STREQ(entries[3]->GetParameter(PARAM_ISFLAGS), "1");
    EXPECT_STREQ(entries[3]->GetParameter(PARAM_WRITEONLY), "1");
    EXPECT_STREQ(entries[3]->GetParameter(PARAM_TYPE), "boolean");

    // And back: one set per object path holding every entry of that path.
    ObjectParamContainer back;
    FolderLookup::BuildObjects(asSet.GetValues(), back, true);
    ASSERT_EQ(back.GetContainers("/dev")->size(), 1u);
    EXPECT_EQ(back.GetContainers("/dev")->front().GetContainerNames(),
              (std::vector<std::string>{"bad", "gain", "mute", "name"}));
    EXPECT_EQ(Only(back, "/dev", "name").value, Json::Value("spk"));
    EXPECT_EQ(Only(back, "/dev", "bad").error, "Invalid Path");
}
