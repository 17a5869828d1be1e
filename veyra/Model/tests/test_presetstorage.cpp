// Preset storage: files under the presets folder, the read-only speaker folder beside it, and
// the refusal of names that would leave their folder.

#include "presets/presetstorage.h"
#include "runtime_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Veyra;
namespace fs = std::filesystem;

// Runs the preset storages against real files: save, load, list, exists, rename and remove are
// called, and the outcome is read back through the same storage or straight from disk below the
// fixture's folder. Each fixture test makes a storage of its own, so a preset it expects has to be
// stored or written earlier in that same test. PresetStorageFile is tried alone, PresetStorage
// together with its read-only folder, and PresetStorageUbootEnv for accepting a save it does not
// keep. The last test needs no files, as it checks only how a preset's parts are joined into one
// name.
class PresetStorageTest : public TestSupport::WorkingFolderTest {};

TEST_F(PresetStorageTest, FreshStorageMakesTheFoldersUnderTheWorkingFolder)
{
    // The constructor alone has to make the folders, since nothing is saved before the checks.
    PresetStorage storage("", "");
    EXPECT_TRUE(fs::is_directory(folder / "storage/Presets/Local"));
    EXPECT_TRUE(fs::is_directory(folder / "storage/Presets/System"));
    EXPECT_TRUE(fs::is_directory(folder / "storage/Presets/Speaker"));
    EXPECT_TRUE(fs::is_directory(folder / "storage/ReadOnly/Presets"));
}

TEST_F(PresetStorageTest, ScenePresetsLiveOneFolderDeeperPerGroup)
{
    // The first argument is the base folder, so P1 lands in base/Presets/Scene/G/P1 and not below
    // storage.
    PresetStorage storage((folder / "base").string(), "");
    ASSERT_TRUE(storage.save("Scene", "G", "P1", "{\"a\":1}"));
    EXPECT_TRUE(fs::is_regular_file(folder / "base/Presets/Scene/G/P1"));
    // The old element shows that list replaces the vector's contents; if it appended, the result
    // would be "stale" and "G".
    std::vector<std::string> names{"stale"};
    // With true the call gives the group folder G; with false, asked about that group, it gives
    // the preset P1.
    ASSERT_TRUE(storage.list("Scene", "", names, true));
    EXPECT_EQ(names, std::vector<std::string>{"G"});
    ASSERT_TRUE(storage.list("Scene", "G", names, false));
    EXPECT_EQ(names, std::vector<std::string>{"P1"});
    std::string text;
    ASSERT_TRUE(storage.load("Scene", "G", "P1", text));
    EXPECT_EQ(text, "{\"a\":1}");
    // A type never written has no folder to list.
    EXPECT_FALSE(storage.list("Device", "", names, false));
}

TEST_F(PresetStorageTest, LoadOfAMissingOrEmptyPresetFailsAndLeavesTheTextAlone)
{
    PresetStorageFile storage("");
    // One check at the end covers both failed loads: a caller may keep a default in the text and
    // ignore a failure.
    std::string text = "unchanged";
    EXPECT_FALSE(storage.load("Local", "", "never", text));
    ASSERT_TRUE(storage.save("Local", "", "empty", ""));
    EXPECT_FALSE(storage.load("Local", "", "empty", text));
    EXPECT_EQ(text, "unchanged");
}

TEST_F(PresetStorageTest, TextIsCutAtItsFirstZeroByte)
{
    PresetStorageFile storage("");
    // The length 5 is needed because a string built from the literal alone would end at the zero,
    // and the storage would get just "ab". The test does not tell whether saving or loading makes
    // the cut.
    ASSERT_TRUE(storage.save("Local", "", "P", std::string("ab\0cd", 5)));
    std::string text;
    ASSERT_TRUE(storage.load("Local", "", "P", text));
    EXPECT_EQ(text, "ab");
}

TEST_F(PresetStorageTest, RemoveRenameAndExistsActOnStoredPresetsOnly)
{
    PresetStorageFile storage("");
    // With nothing stored under the name yet, both calls report failure instead of passing over
    // the missing preset.
    EXPECT_FALSE(storage.remove("Local", "", "P"));
    EXPECT_FALSE(storage.rename("Local", "", "P", "Q"));
    ASSERT_TRUE(storage.save("Local", "", "P", "p"));
    ASSERT_TRUE(storage.rename("Local", "", "P", "Q"));
    EXPECT_FALSE(storage.exists("Local", "", "P"));
    EXPECT_TRUE(storage.exists("Local", "", "Q"));
    EXPECT_TRUE(storage.remove("Local", "", "Q"));
    EXPECT_FALSE(storage.exists("Local", "", "Q"));
}

// A rename never replaces another preset: the one under the new name survives.
TEST_F(PresetStorageTest, RenameOntoAnExistingNameFails)
{
    PresetStorageFile storage("");
    ASSERT_TRUE(storage.save("Local", "", "A", "a"));
    ASSERT_TRUE(storage.save("Local", "", "B", "b"));
    EXPECT_FALSE(storage.rename("Local", "", "A", "B"));
    std::string text;
    ASSERT_TRUE(storage.load("Local", "", "B", text));
    EXPECT_EQ(text, "b");
    // The refused rename must leave its source too, so A is still found under its old name with
    // its own text.
    ASSERT_TRUE(storage.load("Local", "", "A", text));
    EXPECT_EQ(text, "a");
}

TEST_F(PresetStorageTest, NamesThatWouldLeaveTheirFolderAreRefused)
{
    PresetStorage storage("", "");
    // Taken as a type, "../outside" would lead from storage/Presets to this very file. The check
    // at the end shows that its text stayed the same.
    ASSERT_TRUE(TestSupport::WriteFile(folder / "storage/outside", "secret"));
    // The zero byte needs the explicit length 3; without it the name would be a plain "a", which
    // is no bad name at all. The backslash is refused on every platform, although POSIX allows it
    // in a file name.
    const std::vector<std::string> bad = {"..", ".", "a/b", "a\\b", std::string("a\0b", 3), "../outside"};
    for (const std::string& name : bad) {
        SCOPED_TRACE(name);
        std::string text;
        // Each bad name is tried in all three places that become part of the path: as the preset,
        // as the group and as the type. A check on one of them would not cover the others.
        EXPECT_FALSE(storage.save("Local", "", name, "x"));
        EXPECT_FALSE(storage.load("Local", "", name, text));
        EXPECT_FALSE(storage.exists("Local", "", name));
        EXPECT_FALSE(storage.remove("Local", "", name));
        EXPECT_FALSE(storage.save("Scene", name, "P", "x"));
        EXPECT_FALSE(storage.save(name, "", "P", "x"));
        std::vector<std::string> names;
        EXPECT_FALSE(storage.list(name, "", names, false));
    }
    ASSERT_TRUE(storage.save("Local", "", "ok", "x"));
    // Rename has to check the new name as well as the old one, and a refusal leaves the preset
    // where it was.
    EXPECT_FALSE(storage.rename("Local", "", "ok", "../moved"));
    EXPECT_TRUE(storage.exists("Local", "", "ok"));
    EXPECT_EQ(TestSupport::ReadFile(folder / "storage/outside"), "secret");
}

TEST_F(PresetStorageTest, ReadOnlySpeakerPresetsAreReadUntilAWritableCopyReplacesThem)
{
    PresetStorage storage("", "");
    fs::create_directories(folder / "storage/ReadOnly/Presets/Speaker");
    fs::create_directories(folder / "storage/ReadOnly/Presets/Local");
    // Factory is only in the read-only folder at this point, so exists and load can have found it
    // nowhere else.
    ASSERT_TRUE(TestSupport::WriteFile(folder / "storage/ReadOnly/Presets/Speaker/Factory", "old"));
    EXPECT_TRUE(storage.exists("Speaker", "", "Factory"));
    std::string text;
    ASSERT_TRUE(storage.load("Speaker", "", "Factory", text));
    EXPECT_EQ(text, "old");
    // A preset that exists reports can still refuse to be removed or renamed, as long as it has no
    // writable copy.
    EXPECT_FALSE(storage.remove("Speaker", "", "Factory"));
    EXPECT_FALSE(storage.rename("Speaker", "", "Factory", "Other"));

    // Saving makes a writable copy that load prefers from now on, while the read-only file keeps
    // "old".
    ASSERT_TRUE(storage.save("Speaker", "", "Factory", "new"));
    ASSERT_TRUE(storage.load("Speaker", "", "Factory", text));
    EXPECT_EQ(text, "new");
    EXPECT_EQ(TestSupport::ReadFile(folder / "storage/ReadOnly/Presets/Speaker/Factory"), "old");
    // Both folders hold a Factory now, and the list must name it once.
    std::vector<std::string> names;
    ASSERT_TRUE(storage.list("Speaker", "", names, false));
    EXPECT_EQ(names, std::vector<std::string>{"Factory"});
    // Other types never look into the read-only folder.
    ASSERT_TRUE(TestSupport::WriteFile(folder / "storage/ReadOnly/Presets/Local/RO", "x"));
    EXPECT_FALSE(storage.exists("Local", "", "RO"));
}

TEST_F(PresetStorageTest, TheEnvironmentStorageKeepsNothing)
{
    PresetStorageUbootEnv storage;
    std::string text = "kept";
    // Success here does not mean that anything was stored: the load that follows fails and leaves
    // the text as it was.
    EXPECT_TRUE(storage.save("", "", "LastVersionRun", "1.0"));
    EXPECT_FALSE(storage.load("", "", "LastVersionRun", text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(storage.exists("", "", "LastVersionRun"));
    std::vector<std::string> names{"x"};
    // Listing succeeds and clears the vector, unlike the file storage, which fails for a type that
    // has no folder.
    EXPECT_TRUE(storage.list("", "", names, false));
    EXPECT_TRUE(names.empty());
}

TEST(PresetBlockName, JoinsTypeGroupAndName)
{
    EXPECT_EQ(presetBlockName("Local", "", "P1"), "Local/P1");
    // The parts come in the same order as the folders on disk, where this preset is Scene/G/P1
    // below Presets.
    EXPECT_EQ(presetBlockName("Scene", "G", "P1"), "Scene/G/P1");
    EXPECT_EQ(presetBlockName("Scene", "", ""), "Scene");
}

} // namespace
