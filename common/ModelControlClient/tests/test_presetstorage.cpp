// The file preset storage of a simulated device, in a temporary folder: layout, store, read, list,
// rename, delete, refused names, a failed write that keeps the old preset, and a first start's
// files written into a new folder at once.

#include "client_test_support.h"

#include "impl/devicestorage.h"
#include "presets/veyraclientpresetstorage.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Veyra;
namespace fs = std::filesystem;

class PresetStorageTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        root = (folder / "storage" / "G").string();
        storage.SetStoragePath(root);
    }

    // The storage made again from what the device's maker finds of its folder, as a device is
    // made; the storage root must be there.
    void HandOnTheFolder()
    {
        const auto found = DeviceStorageRoot((folder / "storage").string()).Folder("G");
        ASSERT_TRUE(found.has_value());
        ASSERT_TRUE(found->found.has_value());
        ASSERT_EQ(found->folder.string(), root);
        storage.SetStoragePath(root, *found->found);
    }

    std::string root;
    xClientPreset storage;
};

TEST_F(PresetStorageTest, PathsLeaveOutEmptyGroupsAndNames)
{
    EXPECT_EQ(storage.createPath("Local", "", "P1"), "Local/P1");
    EXPECT_EQ(storage.createPath("Local", "A", "P1"), "Local/A/P1");
    EXPECT_EQ(storage.createPath("Scene", "A", ""), "Scene/A");
    EXPECT_EQ(storage.createPath("Scene", "", ""), "Scene");

    ASSERT_TRUE(storage.save("Local", "", "P1", "one"));
    ASSERT_TRUE(storage.save("Local", "A", "P1", "two"));
    EXPECT_EQ(TestSupport::ReadFile(root + "/Local/P1"), "one");
    EXPECT_EQ(TestSupport::ReadFile(root + "/Local/A/P1"), "two");
    std::string text;
    EXPECT_TRUE(storage.load("Local", "A", "P1", text));
    EXPECT_EQ(text, "two");
    EXPECT_TRUE(storage.exists("Local", "", "P1"));
    EXPECT_TRUE(storage.rename("Local", "A", "P1", "P2"));
    EXPECT_TRUE(fs::is_regular_file(root + "/Local/A/P2"));
    EXPECT_TRUE(storage.remove("Local", "A", "P2"));
    EXPECT_FALSE(fs::exists(root + "/Local/A/P2"));
    EXPECT_TRUE(fs::is_regular_file(root + "/Local/P1"));
}

TEST_F(PresetStorageTest, WritingReplacesTheWholeFile)
{
    ASSERT_TRUE(storage.save("Speaker", "", "Tuning", "a much longer text"));
    ASSERT_TRUE(storage.save("Speaker", "", "Tuning", "short"));
    std::string text;
    ASSERT_TRUE(storage.load("Speaker", "", "Tuning", text));
    EXPECT_EQ(text, "short");
    // Nothing of the temporary file stays behind.
    std::vector<std::string> names;
    ASSERT_TRUE(storage.list("Speaker", "", names, false));
    EXPECT_EQ(names, std::vector<std::string>{"Tuning"});
}

TEST_F(PresetStorageTest, ReadingEmptyAndMissingFiles)
{
    ASSERT_TRUE(storage.save("Local", "", "Empty", ""));
    std::string text = "old";
    EXPECT_TRUE(storage.load("Local", "", "Empty", text));
    EXPECT_EQ(text, "");

    ClientTest::LogCapture log;
    text = "old";
    EXPECT_FALSE(storage.load("Local", "", "Missing", text));
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(log.hasError("File Doesn't Exists : [" + root + "/Local/Missing]"));

    // A directory where the preset should be cannot be opened as one.
    fs::create_directories(root + "/Local/Folder");
    EXPECT_FALSE(storage.load("Local", "", "Folder", text));
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(log.hasError("Open File failed [" + root + "/Local/Folder]"));
}

TEST_F(PresetStorageTest, RefusesPresetFilesPastTheSizeLimit)
{
    ASSERT_TRUE(storage.save("Local", "", "Huge", "x"));
    // A sparse file: the size is what counts, nothing is read.
    fs::resize_file(root + "/Local/Huge", xClientPreset::MaxPresetFileSize + 1);
    ClientTest::LogCapture log;
    std::string text = "untouched";
    EXPECT_FALSE(storage.load("Local", "", "Huge", text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(log.hasError("Preset file too large [" + root + "/Local/Huge]"));
}

TEST_F(PresetStorageTest, AFailedWriteKeepsTheOldPreset)
{
    ASSERT_TRUE(storage.save("Local", "", "P1", "kept"));
    // The temporary file cannot be made: a folder holds its name.
    fs::create_directories(root + "/Local/.P1.tmp/inside");
    ClientTest::LogCapture log;
    EXPECT_FALSE(storage.save("Local", "", "P1", "lost"));
    EXPECT_TRUE(log.hasError("Write File failed [" + root + "/Local/P1]"));
    std::string text;
    ASSERT_TRUE(storage.load("Local", "", "P1", text));
    EXPECT_EQ(text, "kept");

    // The type folder cannot be made: a file holds its name.
    ASSERT_TRUE(TestSupport::WriteFile(root + "/Scene", "not a folder"));
    EXPECT_FALSE(storage.save("Scene", "G1", "P", "x"));
    EXPECT_TRUE(log.hasError("Create Directory failed [" + root + "/Scene/G1]"));
    EXPECT_EQ(TestSupport::ReadFile(root + "/Scene"), "not a folder");
}

TEST_F(PresetStorageTest, AWriteThatRunsOutOfSpaceFailsAndKeepsTheOldPreset)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "No /dev/full to stand in for a full disk";
    ASSERT_TRUE(storage.save("Local", "", "P1", "kept"));
    // The temporary file leads to a device that is always full: it opens, every write fails.
    fs::create_symlink("/dev/full", root + "/Local/.P1.tmp");
    ClientTest::LogCapture log;
    EXPECT_FALSE(storage.save("Local", "", "P1", std::string(10000, 'x')));
    EXPECT_TRUE(log.hasError("Write File failed [" + root + "/Local/P1]"));
    std::string text;
    ASSERT_TRUE(storage.load("Local", "", "P1", text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/Local/.P1.tmp")));
}

TEST_F(PresetStorageTest, ALargeTextWithAnyBytesComesBackWhole)
{
    std::string written(3u * 1024u * 1024u + 7u, '\0');
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<char>((i * 131u) % 251u);
    ASSERT_TRUE(storage.save("Local", "", "Big", written));
    EXPECT_EQ(fs::file_size(root + "/Local/Big"), written.size());
    std::string text;
    ASSERT_TRUE(storage.load("Local", "", "Big", text));
    EXPECT_TRUE(text == written);
}

TEST_F(PresetStorageTest, RenamingOntoAnExistingPresetReplacesIt)
{
    ASSERT_TRUE(storage.save("Local", "", "A", "from A"));
    ASSERT_TRUE(storage.save("Local", "", "B", "from B"));
    EXPECT_TRUE(storage.rename("Local", "", "A", "B"));
    std::string text;
    ASSERT_TRUE(storage.load("Local", "", "B", text));
    EXPECT_EQ(text, "from A");
    EXPECT_FALSE(storage.exists("Local", "", "A"));

    ClientTest::LogCapture log;
    EXPECT_FALSE(storage.rename("Local", "", "A", "C"));
    EXPECT_TRUE(log.hasError("Rename File:: File does not exist [" + root + "/Local/A]"));
}

TEST_F(PresetStorageTest, ListingAppendsFilesAndFolders)
{
    std::vector<std::string> names{"given"};
    EXPECT_TRUE(storage.list("Scene", "", names, true));
    EXPECT_EQ(names, std::vector<std::string>{"given"});

    ASSERT_TRUE(storage.save("Scene", "", "One", "1"));
    ASSERT_TRUE(storage.save("Scene", "", "Two", "2"));
    ASSERT_TRUE(storage.save("Scene", "Group", "Inside", "3"));
    EXPECT_TRUE(storage.list("Scene", "", names, false));
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"given", "Group", "One", "Two"}));
}

TEST_F(PresetStorageTest, ExistenceAndDeletionOfFolders)
{
    ASSERT_TRUE(storage.save("Scene", "Group", "P", "x"));
    EXPECT_TRUE(storage.exists("Scene", "Group", ""));
    EXPECT_TRUE(storage.exists("Scene", "", ""));
    EXPECT_FALSE(storage.remove("Scene", "Group", ""));
    EXPECT_TRUE(fs::is_directory(root + "/Scene/Group"));
    EXPECT_FALSE(storage.remove("Scene", "Group", "Missing"));
    EXPECT_FALSE(storage.exists("Scene", "Group", "Missing"));
}

// A type, group or name that could leave the device's folder is refused with an error line, and
// nothing outside the folder is read, written, renamed or removed.
TEST_F(PresetStorageTest, RefusesNamesThatLeaveTheDeviceFolder)
{
    fs::create_directories(root);
    ASSERT_TRUE(TestSupport::WriteFile(folder / "storage" / "outside", "secret"));
    ASSERT_TRUE(storage.save("Local", "", "P", "inside"));
    const std::string bad[] = {".", "..", "../outside", "a/b", "a\\b", std::string("a\0b", 3), "/etc", "C:", "c:x"};
    ClientTest::LogCapture log;
    for (const std::string& name : bad) {
        SCOPED_TRACE(name);
        std::string text = "untouched";
        std::vector<std::string> names;
        for (int position = 0; position < 3; ++position) {
            const std::string type = position == 0 ? name : "Local";
            const std::string group = position == 1 ? name : "";
            const std::string preset = position == 2 ? name : "P";
            EXPECT_FALSE(storage.load(type, group, preset, text));
            EXPECT_FALSE(storage.save(type, group, preset, "x"));
            EXPECT_FALSE(storage.remove(type, group, preset));
            EXPECT_FALSE(storage.exists(type, group, preset));
            EXPECT_FALSE(storage.rename(type, group, preset, "Q"));
            EXPECT_FALSE(storage.rename("Local", "", "P", name));
            if (position < 2) {
                EXPECT_FALSE(storage.list(type, group, names, false));
            }
        }
        EXPECT_EQ(text, "untouched");
        EXPECT_TRUE(names.empty());
    }
    EXPECT_TRUE(log.hasError("Invalid preset path element [..]"));
    EXPECT_EQ(TestSupport::ReadFile(folder / "storage" / "outside"), "secret");
    std::string text;
    EXPECT_TRUE(storage.load("Local", "", "P", text));
    EXPECT_EQ(text, "inside");
    EXPECT_FALSE(fs::exists(folder / "storage" / "Q"));
}

TEST(PresetStorage, WithoutAStoragePathNothingIsTouched)
{
    xClientPreset storage;
    ClientTest::LogCapture log;
    std::string text;
    std::vector<std::string> names;
    EXPECT_FALSE(storage.save("Local", "", "P", "x"));
    EXPECT_FALSE(storage.load("Local", "", "P", text));
    EXPECT_FALSE(storage.exists("Local", "", ""));
    EXPECT_FALSE(storage.list("Local", "", names, false));
    EXPECT_TRUE(log.hasError("No preset storage path set"));
}

TEST_F(PresetStorageTest, RefusesPathsThatASymbolicLinkLeadsOutside)
{
    fs::create_directories(folder / "elsewhere");
    fs::create_directories(root);
    fs::create_symlink(folder / "elsewhere", root + "/Local");
    ClientTest::LogCapture log;
    EXPECT_FALSE(storage.save("Local", "", "P", "x"));
    EXPECT_TRUE(log.hasError("Preset path outside the device storage ["));
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "P"));
}

// The storage resolves its folder once: a folder swapped for a link after that leads nowhere.
TEST_F(PresetStorageTest, AFolderReplacedByALinkAfterItsFirstUseIsRefused)
{
    ASSERT_TRUE(storage.save("Local", "", "P", "x"));
    fs::remove_all(root);
    fs::create_directories(folder / "elsewhere" / "Local");
    fs::create_symlink(folder / "elsewhere", root);
    ClientTest::LogCapture log;
    std::string text;
    EXPECT_FALSE(storage.save("Local", "", "Q", "y"));
    EXPECT_FALSE(storage.load("Local", "", "P", text));
    EXPECT_TRUE(log.hasError("Preset path outside the device storage ["));
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "Local" / "Q"));
}

} // namespace

namespace {

// What is done to the folders after the storage's first write, and whether a second write (and a
// read of the first) must still go to the device's folder.
struct LaterChange {
    const char* name;
    void (*change)(const fs::path& folder, const fs::path& root);
    bool kept;
};

// Each change with the storage resolving its folder itself, and with the folder handed on.
class PresetStorageLaterChangeTest : public PresetStorageTest,
                                     public ::testing::WithParamInterface<std::tuple<LaterChange, bool>> {
protected:
    const LaterChange& GetChange() const { return std::get<0>(GetParam()); }
};

TEST_P(PresetStorageLaterChangeTest, FollowsTheFoldersAsTheyAreAtEachUse)
{
    if (std::get<1>(GetParam())) {
        fs::create_directories(folder / "storage");
        HandOnTheFolder();
    }
    // Used once the folders exist, as a device's start uses them.
    ASSERT_TRUE(storage.save("Local", "", "P", "x"));
    ASSERT_TRUE(storage.exists("Local", "", "P"));
    fs::create_directories(folder / "elsewhere" / "G" / "Local");
    GetChange().change(folder, root);
    ClientTest::LogCapture log;
    std::string text;
    EXPECT_EQ(storage.save("Local", "", "Q", "y"), GetChange().kept);
    EXPECT_EQ(storage.load("Local", "", "Q", text), GetChange().kept);
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "G" / "Local" / "Q"));
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "Q"));
    if (GetChange().kept) {
        EXPECT_EQ(text, "y");
        EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "Local" / "Q"), "y");
    } else {
        EXPECT_TRUE(log.hasError("Preset path outside the device storage ["));
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, PresetStorageLaterChangeTest,
                         ::
                             testing::Combine(::testing::Values(
                                                  LaterChange{"Nothing", [](const fs::path&, const fs::path&) {}, true},
                                                  // The folder above the device's swapped for a link to a copy elsewhere.
                                                  LaterChange{
                                                      "ParentSwappedForALink",
                                                      [](const fs::path& folder, const fs::path&) {
                                                          fs::rename(folder / "storage", folder / "storage.old");
                                                          fs::create_symlink(folder / "elsewhere", folder / "storage");
                                                      },
                                                      false},
                                                  // The device's folder removed and made again in place: the same path, another folder.
                                                  LaterChange{"FolderMadeAgain",
                                                              [](const fs::path&, const fs::path& root) {
                                                                  fs::remove_all(root);
                                                                  fs::create_directories(root);
                                                              },
                                                              true},
                                                  // The type's folder a link to a folder inside the device's own folder.
                                                  LaterChange{"LinkInsideTheFolder",
                                                              [](const fs::path&, const fs::path& root) {
                                                                  fs::rename(root / "Local", root / "Kept");
                                                                  fs::create_symlink(root / "Kept", root / "Local");
                                                              },
                                                              true},
                                                  // The type's folder a link out of it.
                                                  LaterChange{"LinkOutOfTheFolder",
                                                              [](const fs::path& folder, const fs::path& root) {
                                                                  fs::remove_all(root / "Local");
                                                                  fs::create_symlink(folder / "elsewhere",
                                                                                     root / "Local");
                                                              },
                                                              false}),
                                              ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<LaterChange, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "HandedOn" : "");
                         });

} // namespace

namespace {

// A device's first start looks for its presets before its folder is made. What is done to the
// folders after that first look, and whether the folder the storage then makes is still its own.
struct ChangeBeforeMaking {
    const char* name;
    void (*change)(const fs::path& folder, const fs::path& root);
    bool kept;
};

// Each change with the storage resolving its folder itself, and with the folder handed on.
class PresetStorageBeforeMakingTest : public PresetStorageTest,
                                      public ::testing::WithParamInterface<std::tuple<ChangeBeforeMaking, bool>> {
protected:
    const ChangeBeforeMaking& GetChange() const { return std::get<0>(GetParam()); }
};

TEST_P(PresetStorageBeforeMakingTest, LooksAtTheFoldersAsTheyAreAtEachUse)
{
    // The storage root is there, the device's folder is not.
    fs::create_directories(folder / "storage");
    ASSERT_FALSE(fs::exists(root));
    if (std::get<1>(GetParam()))
        HandOnTheFolder();
    std::vector<std::string> names;
    std::string text = "untouched";
    {
        ClientTest::LogCapture log;
        EXPECT_FALSE(storage.exists("Local", "", "P"));
        EXPECT_TRUE(storage.list("Local", "", names, false));
        EXPECT_TRUE(names.empty());
        EXPECT_FALSE(storage.load("Local", "", "P", text));
        EXPECT_EQ(text, "untouched");
        EXPECT_FALSE(log.hasError("Preset path outside the device storage ["));
    }
    // A preset of the same name waits in the folder a link would lead to.
    fs::create_directories(folder / "elsewhere" / "G" / "Local");
    TestSupport::WriteFile(folder / "elsewhere" / "G" / "Local" / "P", "theirs");
    fs::create_directories(folder / "elsewhere" / "Local");
    TestSupport::WriteFile(folder / "elsewhere" / "Local" / "P", "theirs");
    GetChange().change(folder, root);

    ClientTest::LogCapture log;
    EXPECT_EQ(storage.exists("Local", "", "P"), false);
    EXPECT_FALSE(storage.load("Local", "", "P", text));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(storage.save("Local", "", "Q", "mine"), GetChange().kept);
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "G" / "Local" / "Q"));
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "Local" / "Q"));
    EXPECT_FALSE(fs::exists(folder / "bare" / "G"));
    if (GetChange().kept) {
        ASSERT_TRUE(storage.load("Local", "", "Q", text));
        EXPECT_EQ(text, "mine");
        EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "Local" / "Q"), "mine");
    } else {
        EXPECT_TRUE(log.hasError("Preset path outside the device storage ["));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PresetStorageBeforeMakingTest,
    ::testing::Combine(::testing::Values(ChangeBeforeMaking{"Nothing", [](const fs::path&, const fs::path&) {}, true},
                                         // The folder above the device's swapped for a link to a copy elsewhere.
                                         ChangeBeforeMaking{"ParentSwappedForALink",
                                                            [](const fs::path& folder, const fs::path&) {
                                                                fs::rename(folder / "storage", folder / "storage.old");
                                                                fs::create_symlink(folder / "elsewhere",
                                                                                   folder / "storage");
                                                            },
                                                            false},
                                         // The same, to a folder without the device's.
                                         ChangeBeforeMaking{"ParentSwappedForALinkToABareFolder",
                                                            [](const fs::path& folder, const fs::path&) {
                                                                fs::create_directories(folder / "bare");
                                                                fs::rename(folder / "storage", folder / "storage.old");
                                                                fs::create_symlink(folder / "bare", folder / "storage");
                                                            },
                                                            false},
                                         // The folder above the device's removed and made again in place.
                                         ChangeBeforeMaking{"ParentMadeAgain",
                                                            [](const fs::path& folder, const fs::path&) {
                                                                fs::remove_all(folder / "storage");
                                                                fs::create_directories(folder / "storage");
                                                            },
                                                            true},
                                         // The device's folder made as a link out of the storage.
                                         ChangeBeforeMaking{"FolderMadeAsALink",
                                                            [](const fs::path& folder, const fs::path& root) {
                                                                fs::create_symlink(folder / "elsewhere", root);
                                                            },
                                                            false}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ChangeBeforeMaking, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "HandedOn" : "");
    });

} // namespace

namespace {

// A device's first start: its saves held while its folder is not made, then written at once.
class PresetFirstStartTest : public PresetStorageTest {
protected:
    void SetUp() override
    {
        PresetStorageTest::SetUp();
        fs::create_directories(folder / "storage");
    }
    fs::path temporary() const { return folder / "storage" / xClientPreset::FirstStartFolderName("G"); }
};

TEST_F(PresetFirstStartTest, HeldFilesAppearTogetherAtTheFoldersName)
{
    ASSERT_TRUE(storage.beginFirstStart());
    ASSERT_TRUE(storage.save("System", "", "Default", "default"));
    ASSERT_TRUE(storage.save("System", "", "Current", "first"));
    ASSERT_TRUE(storage.save("Provisioning", "", "mfg.provisioning", "provisioning"));
    ASSERT_TRUE(storage.save("Scene", "A", "S", "scene"));
    // Saved again while held: the last text is the one written.
    ASSERT_TRUE(storage.save("System", "", "Current", "current"));
    // Nothing on disk yet, but what is held is there for the device.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_TRUE(storage.exists("System", "", "Current"));
    EXPECT_TRUE(storage.exists("System", "", ""));
    EXPECT_TRUE(storage.exists("Scene", "A", ""));
    EXPECT_TRUE(storage.exists("Scene", "A", "S"));
    EXPECT_FALSE(storage.exists("System", "", "Globals"));
    EXPECT_FALSE(storage.exists("Scene", "B", ""));
    EXPECT_FALSE(storage.exists("Local", "", ""));
    EXPECT_TRUE(storage.endFirstStart());

    const std::vector<std::pair<std::string, std::string>> expected{{"System/Default", "default"},
                                                                    {"System/Current", "current"},
                                                                    {"Provisioning/mfg.provisioning", "provisioning"},
                                                                    {"Scene/A/S", "scene"}};
    // Past the first start, still held: read, looked at and listed as the folder would be.
    EXPECT_FALSE(fs::exists(root));
    for (const auto& [path, text] : expected) {
        std::string read;
        const fs::path parts(path);
        const std::string group = parts.parent_path().has_parent_path() ? parts.parent_path().filename().string() : "";
        EXPECT_TRUE(storage.load(parts.begin()->string(), group, parts.filename().string(), read)) << path;
        EXPECT_EQ(read, text) << path;
    }
    {
        ClientTest::LogCapture log;
        std::string read;
        EXPECT_FALSE(storage.load("System", "", "Globals", read));
        EXPECT_TRUE(log.hasError("File Doesn't Exists : ["));
        EXPECT_FALSE(storage.load("System", "", "..", read));
    }
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> listings{
        {"System", "", {"Current", "Default"}}, {"Scene", "", {"A"}}, {"Scene", "A", {"S"}}, {"Local", "", {}}};
    for (const auto& [type, group, names] : listings) {
        std::vector<std::string> listed;
        EXPECT_TRUE(storage.list(type, group, listed, false)) << type << "/" << group;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, names) << type << "/" << group;
    }
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(storage.HoldsUnwritten());
    ASSERT_TRUE(storage.WriteHeld());
    EXPECT_FALSE(storage.HoldsUnwritten());

    for (const auto& [path, text] : expected) {
        EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / path), text) << path;
        std::string read;
        const fs::path parts(path);
        const std::string group = parts.parent_path().has_parent_path() ? parts.parent_path().filename().string() : "";
        EXPECT_TRUE(storage.load(parts.begin()->string(), group, parts.filename().string(), read)) << path;
        EXPECT_EQ(read, text) << path;
    }
    // Nothing beside the files: no temporary file or folder.
    std::vector<std::string> names;
    ASSERT_TRUE(storage.list("System", "", names, false));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Current", "Default"}));
    std::vector<std::string> inRoot;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "storage"))
        inRoot.push_back(entry.path().filename().string());
    EXPECT_EQ(inRoot, std::vector<std::string>{"G"});
    // The folder is there now: later saves go straight to it.
    EXPECT_FALSE(storage.beginFirstStart());
    ASSERT_TRUE(storage.save("Local", "", "P", "later"));
    EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "Local" / "P"), "later");
}

// Any other call than a save or a look writes what is held first, and sees it written.
TEST_F(PresetFirstStartTest, OtherCallsWriteWhatIsHeldFirst)
{
    const std::vector<std::pair<const char*, bool (*)(xClientPreset&)>> calls{
        {"load",
         [](xClientPreset& s) {
             std::string text;
             return s.load("System", "", "Current", text) && text == "held";
         }},
        {"list",
         [](xClientPreset& s) {
             std::vector<std::string> names;
             return s.list("System", "", names, false) && names == std::vector<std::string>{"Current"};
         }},
        {"remove",
         [](xClientPreset& s) { return s.remove("System", "", "Current") && !s.exists("System", "", "Current"); }},
        {"rename", [](xClientPreset& s) { return s.rename("System", "", "Current", "Other"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        fs::remove_all(root);
        storage.SetStoragePath(root);
        ASSERT_TRUE(storage.beginFirstStart());
        ASSERT_TRUE(storage.save("System", "", "Current", "held"));
        EXPECT_TRUE(call(storage));
        EXPECT_TRUE(fs::is_directory(root));
        EXPECT_TRUE(storage.endFirstStart());
        EXPECT_FALSE(fs::exists(temporary()));
    }
    EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "System" / "Other"), "held");
}

TEST_F(PresetFirstStartTest, SavesPastTheHeldLimitAreWrittenAsTheyCome)
{
    ASSERT_TRUE(storage.beginFirstStart());
    for (std::size_t i = 0; i <= xClientPreset::MaxHeldFiles; ++i)
        ASSERT_TRUE(storage.save("Local", "", "P" + std::to_string(i), std::to_string(i)));
    // The limit's first save past it wrote the folder.
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(storage.endFirstStart());
    for (std::size_t i = 0; i <= xClientPreset::MaxHeldFiles; ++i)
        EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "Local" / ("P" + std::to_string(i))), std::to_string(i));
}

// What a first start stopped part way left (a crash before its rename) is no device's presets and
// does not keep the next first start from making the folder.
TEST_F(PresetFirstStartTest, ALeftoverFolderIsNotTakenAndDoesNotBlockTheNextStart)
{
    fs::create_directories(temporary() / "System");
    ASSERT_TRUE(TestSupport::WriteFile(temporary() / "System" / "Current", "half"));
    ASSERT_TRUE(TestSupport::WriteFile(temporary() / "Stray", "x"));
    EXPECT_FALSE(storage.exists("System", "", "Current"));
    std::string text;
    EXPECT_FALSE(storage.load("System", "", "Current", text));

    ASSERT_TRUE(storage.beginFirstStart());
    ASSERT_TRUE(storage.save("System", "", "Current", "whole"));
    EXPECT_TRUE(storage.endFirstStart());
    ASSERT_TRUE(storage.WriteHeld());
    EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "System" / "Current"), "whole");
    EXPECT_FALSE(fs::exists(fs::path(root) / "Stray"));
    EXPECT_FALSE(fs::exists(temporary()));
}

// A folder at the device's name is never replaced: neither one there before the start nor one made
// while the saves were held (not even an empty one); a file there by then stays as it is.
TEST_F(PresetFirstStartTest, AFolderThatIsThereIsNeverReplaced)
{
    fs::create_directories(fs::path(root) / "Local");
    ASSERT_TRUE(TestSupport::WriteFile(fs::path(root) / "Local" / "Mine", "mine"));
    EXPECT_FALSE(storage.beginFirstStart());
    fs::remove_all(root);

    struct Meanwhile {
        const char* name;
        void (*make)(const fs::path& root);
    };
    const Meanwhile cases[] = {
        {"EmptyFolder", [](const fs::path& root) { fs::create_directories(root); }},
        {"FolderWithAPreset",
         [](const fs::path& root) {
             fs::create_directories(root / "System");
             TestSupport::WriteFile(root / "System" / "Current", "theirs");
         }},
    };
    for (const Meanwhile& meanwhile : cases) {
        SCOPED_TRACE(meanwhile.name);
        fs::remove_all(root);
        storage.SetStoragePath(root);
        ASSERT_TRUE(storage.beginFirstStart());
        ASSERT_TRUE(storage.save("System", "", "Current", "mine"));
        ASSERT_TRUE(storage.save("System", "", "Default", "default"));
        meanwhile.make(root);
        struct stat made {};
        ASSERT_EQ(::stat(root.c_str(), &made), 0);
        ClientTest::LogCapture log;
        EXPECT_TRUE(storage.endFirstStart());
        EXPECT_TRUE(storage.WriteHeld());
        struct stat after {};
        ASSERT_EQ(::stat(root.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, made.st_ino);
        const bool theirs = std::string(meanwhile.name) == "FolderWithAPreset";
        EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "System" / "Current"), theirs ? "theirs" : "mine");
        EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "System" / "Default"), "default");
        EXPECT_FALSE(fs::exists(temporary()));
    }
}

// The checks that keep a first start's files under the storage root: the changes of the table
// above made while the saves are held.
TEST_P(PresetStorageBeforeMakingTest, AFirstStartWritesOnlyWhereTheFolderIsStillItsOwn)
{
    fs::create_directories(folder / "storage");
    if (std::get<1>(GetParam()))
        HandOnTheFolder();
    ASSERT_TRUE(storage.beginFirstStart());
    ASSERT_TRUE(storage.save("Local", "", "Q", "mine"));
    fs::create_directories(folder / "elsewhere" / "G" / "Local");
    fs::create_directories(folder / "elsewhere" / "Local");
    GetChange().change(folder, root);

    ClientTest::LogCapture log;
    EXPECT_TRUE(storage.endFirstStart());
    EXPECT_EQ(storage.WriteHeld(), GetChange().kept);
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "G" / "Local" / "Q"));
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "Local" / "Q"));
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / xClientPreset::FirstStartFolderName("G")));
    EXPECT_FALSE(fs::exists(folder / "bare" / "G"));
    EXPECT_FALSE(fs::exists(folder / "bare" / xClientPreset::FirstStartFolderName("G")));
    if (GetChange().kept) {
        std::string text;
        ASSERT_TRUE(storage.load("Local", "", "Q", text));
        EXPECT_EQ(text, "mine");
        EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "Local" / "Q"), "mine");
    } else {
        EXPECT_TRUE(log.hasError("Preset path outside the device storage ["));
    }
}

// What a first start made stays held past it: the first change writes it all, into the new folder
// renamed into place, with that change's text; each kind of change alike.
TEST_F(PresetFirstStartTest, TheFirstChangeWritesWhatIsHeldWithIt)
{
    struct Change {
        const char* name;
        bool (*call)(xClientPreset&);
        std::map<std::string, std::string> files;
    };
    const Change changes[] = {
        {"SaveOfAHeldPreset",
         [](xClientPreset& s) { return s.save("System", "", "Current", "changed"); },
         {{"System/Current", "changed"}, {"System/Default", "default"}}},
        {"SaveOfANewPreset",
         [](xClientPreset& s) { return s.save("Scene", "A", "S", "scene"); },
         {{"System/Current", "current"}, {"System/Default", "default"}, {"Scene/A/S", "scene"}}},
        {"Removal",
         [](xClientPreset& s) { return s.remove("System", "", "Current"); },
         {{"System/Default", "default"}}},
        {"Rename",
         [](xClientPreset& s) { return s.rename("System", "", "Current", "Other"); },
         {{"System/Other", "current"}, {"System/Default", "default"}}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        fs::remove_all(root);
        storage.SetStoragePath(root);
        ASSERT_TRUE(storage.beginFirstStart());
        ASSERT_TRUE(storage.save("System", "", "Default", "default"));
        ASSERT_TRUE(storage.save("System", "", "Current", "current"));
        ASSERT_TRUE(storage.endFirstStart());
        ASSERT_FALSE(fs::exists(root));
        EXPECT_TRUE(change.call(storage));
        EXPECT_FALSE(storage.HoldsUnwritten());
        std::map<std::string, std::string> found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                found[fs::relative(entry.path(), root).string()] = TestSupport::ReadFile(entry.path());
        EXPECT_EQ(found, change.files);
        EXPECT_FALSE(fs::exists(temporary()));
        // Written once: later changes go to the folder as any.
        ASSERT_TRUE(storage.save("System", "", "Default", "later"));
        EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "System" / "Default"), "later");
    }
}

// A folder made at the device's name while its files were held is joined, never replaced: what
// is there stays, what is held but not there goes in, and a change saved then goes over it.
TEST_F(PresetFirstStartTest, AFolderMadeWhileHeldIsJoined)
{
    ASSERT_TRUE(storage.beginFirstStart());
    ASSERT_TRUE(storage.save("System", "", "Default", "default"));
    ASSERT_TRUE(storage.save("System", "", "Current", "mine"));
    ASSERT_TRUE(storage.endFirstStart());
    fs::create_directories(fs::path(root) / "System");
    ASSERT_TRUE(TestSupport::WriteFile(fs::path(root) / "System" / "Current", "theirs"));
    ASSERT_TRUE(TestSupport::WriteFile(fs::path(root) / "System" / "Faults", "faults"));

    std::vector<std::string> names;
    ASSERT_TRUE(storage.list("System", "", names, false));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Current", "Default", "Faults"}));
    std::string text;
    ASSERT_TRUE(storage.load("System", "", "Current", text));
    EXPECT_EQ(text, "theirs");
    EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "System" / "Default"), "default");

    // And a change saved while a folder came meanwhile is written over what is there.
    fs::remove_all(root);
    storage.SetStoragePath(root);
    ASSERT_TRUE(storage.beginFirstStart());
    ASSERT_TRUE(storage.save("System", "", "Current", "held"));
    ASSERT_TRUE(storage.endFirstStart());
    fs::create_directories(fs::path(root) / "System");
    ASSERT_TRUE(TestSupport::WriteFile(fs::path(root) / "System" / "Current", "theirs"));
    // Saved while held, the change goes over what came meanwhile.
    ASSERT_TRUE(storage.save("System", "", "Current", "changed"));
    EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "System" / "Current"), "changed");
    EXPECT_FALSE(fs::exists(temporary()));
}

// A disk that refuses the held files' write is reported by the change that wrote them, and by
// WriteHeld; nothing is made on the way to the folder.
TEST_F(PresetFirstStartTest, AWriteOfHeldFilesThatFailsIsReported)
{
    const std::pair<const char*, bool (*)(xClientPreset&)> writes[] = {
        {"save", [](xClientPreset& s) { return s.save("System", "", "Current", "changed"); }},
        {"WriteHeld", [](xClientPreset& s) { return s.WriteHeld(); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        fs::remove_all(folder / "storage");
        fs::create_directories(folder / "storage");
        storage.SetStoragePath(root);
        ASSERT_TRUE(storage.beginFirstStart());
        ASSERT_TRUE(storage.save("System", "", "Current", "current"));
        ASSERT_TRUE(storage.endFirstStart());
        // The storage root is a file now: no folder can be made below it.
        fs::remove_all(folder / "storage");
        ASSERT_TRUE(TestSupport::WriteFile(folder / "storage", "not a folder"));
        ClientTest::LogCapture log;
        EXPECT_FALSE(write(storage));
        EXPECT_TRUE(log.hasError("Create Directory failed [" + root + "/System]"));
        EXPECT_TRUE(fs::is_regular_file(folder / "storage"));
        EXPECT_FALSE(storage.HoldsUnwritten());
        fs::remove(folder / "storage");
    }
}

// A storage that ends with files held writes them into its new folder while the folder above is
// still the one it was resolved in; once that is gone, nothing is made again on the way to it.
TEST_F(PresetFirstStartTest, TheEndOfAStorageWritesWhatItHoldsOnlyWhereItWas)
{
    for (const bool rootGone : {false, true}) {
        SCOPED_TRACE(rootGone ? "RootGone" : "RootThere");
        fs::remove_all(folder / "storage");
        fs::create_directories(folder / "storage");
        ClientTest::LogCapture log;
        {
            xClientPreset ending;
            ending.SetStoragePath(root);
            ASSERT_TRUE(ending.beginFirstStart());
            ASSERT_TRUE(ending.save("System", "", "Current", "current"));
            ASSERT_TRUE(ending.endFirstStart());
            ASSERT_FALSE(fs::exists(root));
            if (rootGone)
                fs::remove_all(folder / "storage");
        }
        if (rootGone) {
            EXPECT_FALSE(fs::exists(folder / "storage"));
            EXPECT_TRUE(log.hasError("Presets of a first start not written [" + root + "]"));
        } else {
            EXPECT_EQ(TestSupport::ReadFile(fs::path(root) / "System" / "Current"), "current");
            EXPECT_FALSE(fs::exists(temporary()));
        }
    }
    // What was dropped is never written.
    fs::create_directories(folder / "storage");
    {
        xClientPreset dropped;
        dropped.SetStoragePath(root);
        ASSERT_TRUE(dropped.beginFirstStart());
        ASSERT_TRUE(dropped.save("System", "", "Current", "current"));
        ASSERT_TRUE(dropped.endFirstStart());
        dropped.DropHeld();
        EXPECT_FALSE(dropped.HoldsUnwritten());
    }
    EXPECT_FALSE(fs::exists(root));
}

// Names that could leave the folder are refused while held, as at any other time.
TEST_F(PresetFirstStartTest, RefusesNamesThatLeaveTheFolderWhileHeld)
{
    ASSERT_TRUE(storage.beginFirstStart());
    ClientTest::LogCapture log;
    for (const std::string& name : {std::string(".."), std::string("a/b"), std::string("a\0b", 3), std::string("C:")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(storage.save(name, "", "P", "x"));
        EXPECT_FALSE(storage.save("Local", name, "P", "x"));
        EXPECT_FALSE(storage.save("Local", "", name, "x"));
        EXPECT_FALSE(storage.exists("Local", "", name));
    }
    EXPECT_FALSE(storage.save("Local", "", "", "x"));
    EXPECT_TRUE(log.hasError("Invalid preset path element [..]"));
    EXPECT_TRUE(log.hasError("Preset name missing ["));
    EXPECT_TRUE(storage.endFirstStart());
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(folder / "storage" / "P"));
    EXPECT_FALSE(fs::exists(temporary()));
}

} // namespace
