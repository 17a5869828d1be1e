// The driver's folder navigator over a real storage tree: "cd" in all its forms, paths made
// absolute, listings, and what it answers without a storage.

#include "driver/folder_navigator.h"
#include "driver_fixture.h"

#include "util/json_text.h"

using DriverTest::DiscoveryStandIn;
using Quenta::FolderNavigator;

namespace {

class FolderNavigatorTest : public ::testing::Test {
protected:
    std::shared_ptr<Quenta::JsonModel> store = std::make_shared<Quenta::JsonModel>(std::string(DriverTest::kTree));
    DiscoveryStandIn discovery{store};
    FolderNavigator navigator;
};

} // namespace

TEST_F(FolderNavigatorTest, ChangeFolderFollowsEachFormOfPath)
{
    struct Case {
        const char* path;
        const char* reply;
        const char* folder; // the current folder afterwards
    };
    // The rows run in order on one navigator, each starting from the folder the row before left.
    // "audio" works because "." kept "/configuration"; the failed "/nowhere/at/all" leaves the
    // folder where it was; and ".." at the root stays at the root. A value such as "device/name"
    // is accepted as a folder too, with backslashes read as slashes.
    const Case cases[] = {
        {"", R"({"path":"/"})", "/"},
        {"/configuration", R"({"path":"/configuration"})", "/configuration"},
        {".", R"({"path":"/configuration"})", "/configuration"},
        {"audio", R"({"path":"/configuration/audio"})", "/configuration/audio"},
        {"..", R"({"path":"/configuration"})", "/configuration"},
        {"device\\name", R"({"path":"/configuration/device/name"})", "/configuration/device/name"},
        {"/nowhere/at/all", R"({"error":"Path not found"})", "/configuration/device/name"},
        {"~", R"({"path":"/"})", "/"},
        {"..", R"({"path":"/"})", "/"},
        {"/configuration/network", R"({"path":"/configuration/network"})", "/configuration/network"},
        {"/", R"({"path":"/"})", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quenta::CompactJson(navigator.ChangeFolder(c.path, &discovery)), c.reply) << c.path;
        EXPECT_EQ(navigator.GetCurrentFolder(), c.folder) << c.path;
    }
}

TEST_F(FolderNavigatorTest, PathsAreMadeAbsoluteAgainstTheCurrentFolder)
{
    // Only text is worked on here: neither call gets a discovery service, so paths like "/x" need
    // not exist in the tree.
    navigator.SetCurrentFolder("/configuration");
    const std::pair<const char*, const char*> cases[] = {
        {"audio", "/configuration/audio"}, {".", "/configuration"}, {"/x", "/x"},
        {"a\\b", "/configuration/a/b"},    {"\\root", "/root"},     {"", "/configuration"},
    };
    for (const auto& [path, absolute] : cases) {
        // MakeAbsolutePath changes its argument in place, so each path is copied into a string
        // first.
        std::string text = path;
        navigator.MakeAbsolutePath(text);
        EXPECT_EQ(text, absolute) << path;
    }
    // At the root the current folder already ends in a slash, and joining must not give "//audio".
    navigator.SetCurrentFolder("/");
    std::string text = "audio";
    navigator.MakeAbsolutePath(text);
    EXPECT_EQ(text, "/audio");
}

TEST_F(FolderNavigatorTest, ListsTheTreeOneLevelOrAllTheWayDown)
{
    Quenta::FolderListing flat, deep;
    // The last argument sets the depth: 0 lists one level, 1 goes all the way down.
    navigator.List(&discovery, "/configuration/audio", flat, 0);
    navigator.List(&discovery, "/configuration", deep, 1);
    ASSERT_FALSE(flat.empty());
    // Looks for an exact full path anywhere in the listing, so the test does not depend on the
    // order of the entries.
    const auto has = [](const Quenta::FolderListing& listing, const std::string& name) {
        return std::any_of(listing.begin(), listing.end(), [&](const auto& entry) { return entry.first == name; });
    };
    EXPECT_TRUE(has(flat, "/configuration/audio/gain"));
    EXPECT_TRUE(has(flat, "/configuration/audio/mute"));
    EXPECT_FALSE(has(flat, "/configuration/device/name"));
    EXPECT_TRUE(has(deep, "/configuration/audio/gain"));
    EXPECT_TRUE(has(deep, "/configuration/device/name"));
    EXPECT_GT(deep.size(), flat.size());

    // An empty value is still written as "value":"", and an empty listing gives an empty array
    // rather than null.
    const Json::Value reply = FolderNavigator::ListingReply({{"/a", "1"}, {"/b", ""}});
    EXPECT_EQ(Quenta::CompactJson(reply), R"([{"path":"/a","value":"1"},{"path":"/b","value":""}])");
    EXPECT_EQ(Quenta::CompactJson(FolderNavigator::ListingReply({})), "[]");
}

TEST_F(FolderNavigatorTest, WithoutADiscoveryServiceNothingIsListedAndCdFails)
{
    // The capture must exist before List is called, or the error logged by that call would be
    // missed.
    LogCapture capture(Quenta::LogLevel::Error);
    Quenta::FolderListing listing;
    navigator.List(nullptr, "/configuration", listing, 1);
    EXPECT_TRUE(listing.empty());
    EXPECT_TRUE(LogCapture::Has("QN6400E no discovery service"));
    navigator.SetCurrentFolder("/configuration");
    // A missing service has its own error text, different from the "Path not found" of an unknown
    // folder, and the current folder is kept in both cases.
    EXPECT_EQ(Quenta::CompactJson(navigator.ChangeFolder("audio", nullptr)), R"({"error":"Storage Error"})");
    EXPECT_EQ(navigator.GetCurrentFolder(), "/configuration");
}
