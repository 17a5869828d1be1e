// Preset groups: the current preset through recall, update, new, delete and rename, within one
// kind and group name.

#include "presets/presetgroup.h"
#include "presets/presetstorage.h"
#include "presets_test_support.h"

namespace {

using namespace PresetTest;

// SetUp runs the base set-up and then build(), so that device is ready when a test body passes
// device.get() to its own PresetGroup. Groups are locals of the test bodies and therefore go away
// before the device and the storage they point to.
class PresetGroupTest : public PresetDeviceTest {
protected:
    void SetUp() override
    {
        PresetDeviceTest::SetUp();
        build();
    }
    // This initialiser runs while the fixture is constructed, which is before SetUp, so folder
    // must already have its value when the base class constructor ends.
    PresetStorage storage{(folder / "group").string(), (folder / "group-ro").string()};
    // Serves as the output argument of the commands. The tests here pass the same string again and
    // again, so a command that wrote to it would be seen by a later check.
    std::string version;
};

// The lookup does not fold case: "Local" is a kind, "local" gives PresetKindNone. "Faults" is also
// refused, because it is the name of a preset of type System and not a type.
TEST(PresetKindNames, AreExactAndCaseSensitive)
{
    EXPECT_EQ(presetKindFromName("Local"), PresetKindLocal);
    EXPECT_EQ(presetKindFromName("Scene"), PresetKindScene);
    EXPECT_EQ(presetKindFromName("Provisioning"), PresetKindProvisioning);
    EXPECT_EQ(presetKindFromName("local"), PresetKindNone);
    EXPECT_EQ(presetKindFromName("Faults"), PresetKindNone);
}

// A class with only the five required commands answers the collection commands with success.
TEST(PresetCommandDefaults, CollectionCommandsSucceedWithoutEffect)
{
    // The five overrides return false on purpose. A true from the two calls below can then come
    // only from the bodies that IPresetCommands itself supplies. If a further command became pure
    // virtual, this struct would no longer compile.
    struct Minimal : IPresetCommands {
        bool recallPreset(const std::string&, const std::string&, const std::string&, const GlobalAddress&) override
        {
            return false;
        }
        bool storePreset(const std::string&, const std::string&, const std::string&, std::string&,
                         const GlobalAddress&) override
        {
            return false;
        }
        bool addPreset(const std::string&, const std::string&, const std::string&, std::string&,
                       const GlobalAddress&) override
        {
            return false;
        }
        bool deletePreset(const std::string&, const std::string&, const std::string&, std::string&,
                          const GlobalAddress&) override
        {
            return false;
        }
        bool renamePreset(const std::string&, const std::string&, const std::string&, const std::string&, std::string&,
                          const GlobalAddress&) override
        {
            return false;
        }
    } minimal;
    // Starts with a text, so that a default which cleared or filled its output would be noticed.
    std::string out = "kept";
    EXPECT_TRUE(minimal.sendPresets("{}", "", out, internalCaller));
    EXPECT_TRUE(minimal.receivePresets("{}", "", out, internalCaller));
    EXPECT_EQ(out, "kept");
}

// A store updates the current preset and nothing else: it never creates one, and the name must
// match the current name exactly.
TEST_F(PresetGroupTest, StoreNeedsTheCurrentPresetOfExactlyThatName)
{
    PresetGroup group(device.get(), &storage, "", PresetKindLocal);
    // The group has no current preset yet, so there is nothing to update and the store fails.
    EXPECT_FALSE(group.storePreset("Local", "", "P1", version, internalCaller));
    ASSERT_TRUE(group.addPreset("Local", "", "P1", version, internalCaller));
    EXPECT_EQ(group.currentPresetName(), "P1");
    // Differs from the current name in case alone, which is enough to refuse it.
    EXPECT_FALSE(group.storePreset("Local", "", "p1", version, internalCaller));
    set("/Level", -7);
    ASSERT_TRUE(group.storePreset("Local", "", "P1", version, internalCaller));
    // Looks in the file itself, not in the group's memory. Numbers are written as hexadecimal
    // floating point text: -7 is -1.75 times 4, and .75 is the hex digit c, which gives
    // -0x1.c00000p+2.
    EXPECT_NE(stored("../../group/Presets/Local/P1").find(R"({"path":"/Level","value":"-0x1.c00000p+2"})"),
              std::string::npos);
    // Still empty after a successful add and a successful store: the group hands out no version
    // for these commands.
    EXPECT_TRUE(version.empty());
}

TEST_F(PresetGroupTest, AddingAnExistingNameFailsAndKeepsTheCurrentPreset)
{
    PresetGroup group(device.get(), &storage, "", PresetKindLocal);
    ASSERT_TRUE(group.addPreset("Local", "", "P1", version, internalCaller));
    ASSERT_TRUE(group.addPreset("Local", "", "P2", version, internalCaller));
    // The pointer is kept as well as the name, because a group that rebuilt its preset and gave it
    // the same name would pass a check of the name alone.
    Preset* current = group.currentPreset();
    EXPECT_FALSE(group.addPreset("Local", "", "P1", version, internalCaller));
    EXPECT_EQ(group.currentPreset(), current);
    EXPECT_EQ(group.currentPresetName(), "P2");
}

TEST_F(PresetGroupTest, RecallAppliesTheStoredValuesAndAFailedRecallClearsTheCurrentPreset)
{
    PresetGroup group(device.get(), &storage, "", PresetKindLocal);
    set("/Level", -5);
    // Adding takes the values from the model at this moment, so P1 holds -5. The change to 3 that
    // follows stays in the model until the recall puts -5 back.
    ASSERT_TRUE(group.addPreset("Local", "", "P1", version, internalCaller));
    set("/Level", 3);
    ASSERT_TRUE(group.recallPreset("Local", "", "P1", internalCaller));
    EXPECT_EQ(number("/Level"), -5);
    EXPECT_EQ(group.currentPresetName(), "P1");
    // Saved through the storage directly, past the group, to get a preset that exists but cannot
    // be parsed.
    ASSERT_TRUE(storage.save("Local", "", "Broken", "{not json"));
    EXPECT_FALSE(group.recallPreset("Local", "", "Broken", internalCaller));
    // A failed recall does not fall back to P1. With no current preset left, a later store is
    // refused instead of writing into a preset that the user has already left.
    EXPECT_EQ(group.currentPreset(), nullptr);
    EXPECT_FALSE(group.recallPreset("Local", "", "Missing", internalCaller));
}

TEST_F(PresetGroupTest, NewSceneCopiesTheCurrentOrFirstStoredScene)
{
    PresetGroup group(device.get(), &storage, "G", PresetKindScene);
    // A new scene needs another scene as its pattern. Group G has neither a current nor a stored
    // one, so the add fails.
    EXPECT_FALSE(group.addPreset("Scene", "G", "S2", version, internalCaller));
    ASSERT_TRUE(storage.save("Scene", "G", "S1", R"({"devices":["a"],"parameters":[{"path":"/Level","value":-1}]})"));
    set("/Level", -2);
    // S1 supplies the device list and the choice of parameters, while the values come from the
    // model. S1 holds -1 for /Level, but the model is at -2 now, so S2 gets -2.
    ASSERT_TRUE(group.addPreset("Scene", "G", "S2", version, internalCaller));
    EXPECT_EQ(group.currentPresetName(), "S2");
    std::string text;
    ASSERT_TRUE(storage.load("Scene", "G", "S2", text));
    // Compares the whole text, so a parameter that S1 does not list would show up here. The value
    // -2 is -1.0 times 2 to the power 1, hence -0x1.000000p+1.
    EXPECT_EQ(text, R"({"devices":["a"],"parameters":[{"path":"/Level","value":"-0x1.000000p+1"}]})");
}

// A storage whose rename replaces an existing file, as a plain file system rename does.
class ReplacingStorage : public IPresetStorage {
public:
    // Holds a reference and owns nothing, so the wrapped storage must outlive this object. In
    // files(files) the inner name is the parameter, which hides the member.
    explicit ReplacingStorage(IPresetStorage& files) : files(files) {}
    bool load(const std::string& t, const std::string& g, const std::string& n, std::string& text) override
    {
        return files.load(t, g, n, text);
    }
    bool save(const std::string& t, const std::string& g, const std::string& n, const std::string& text) override
    {
        return files.save(t, g, n, text);
    }
    bool remove(const std::string& t, const std::string& g, const std::string& n) override
    {
        return files.remove(t, g, n);
    }
    bool rename(const std::string& t, const std::string& g, const std::string& from, const std::string& to) override
    {
        // Clears the target first and ignores the result, since a missing target is fine. The
        // storage below then finds the new name free, so it gives no protection against
        // overwriting, and a refusal must come from the group.
        files.remove(t, g, to);
        return files.rename(t, g, from, to);
    }
    bool exists(const std::string& t, const std::string& g, const std::string& n) override
    {
        return files.exists(t, g, n);
    }
    bool list(const std::string& t, const std::string& g, std::vector<std::string>& names, bool folders) override
    {
        return files.list(t, g, names, folders);
    }

private:
    IPresetStorage& files;
};

// A storage whose saves fail, as on a full or read-only disk.
class FailingSaves : public ReplacingStorage {
public:
    using ReplacingStorage::ReplacingStorage;
    bool save(const std::string& t, const std::string& g, const std::string& n, const std::string& text) override
    {
        // While failing is set, the && stops before the real save, so the file keeps its earlier
        // content.
        return !failing && ReplacingStorage::save(t, g, n, text);
    }
    // Public, so that a test can let the first saves through and switch the failure on and off
    // between commands.
    bool failing = false;
};

// A store that did not reach the disk leaves the current preset modified, so that it is kept later.
TEST_F(PresetGroupTest, AStoreThatFailsToSaveLeavesTheCurrentPresetModified)
{
    FailingSaves saves(storage);
    PresetGroup group(device.get(), &saves, "", PresetKindLocal);
    ASSERT_TRUE(group.addPreset("Local", "", "P1", version, internalCaller));
    // Adding has written the preset, so the model and the stored text agree until /Level changes.
    EXPECT_FALSE(group.isCurrentModified());
    set("/Level", -7);
    saves.failing = true;
    EXPECT_FALSE(group.storePreset("Local", "", "P1", version, internalCaller));
    EXPECT_TRUE(group.isCurrentModified());
    // The argument is the time passed since the last call, and the group adds it up. One
    // millisecond short of the pause is not yet due, and the next call supplies the missing
    // millisecond.
    EXPECT_FALSE(group.saveRetryDue(PresetGroup::RetryPauseMs - 1));
    EXPECT_TRUE(group.saveRetryDue(1));

    saves.failing = false;
    ASSERT_TRUE(group.storePreset("Local", "", "P1", version, internalCaller));
    EXPECT_FALSE(group.isCurrentModified());
    // The successful store has ended the pause, so a save is due at once, with no time passed at
    // all.
    EXPECT_TRUE(group.saveRetryDue(0));
    EXPECT_NE(stored("../../group/Presets/Local/P1").find(R"({"path":"/Level","value":"-0x1.c00000p+2"})"),
              std::string::npos);
}

TEST_F(PresetGroupTest, RenamingNeverReplacesAPresetWhateverTheStorageDoes)
{
    ReplacingStorage replacing(storage);
    PresetGroup group(device.get(), &replacing, "", PresetKindLocal);
    // Kept is stored before /Level changes to -2 and Moved after it. Their texts therefore differ,
    // and an overwrite of Kept would show in the comparison below.
    ASSERT_TRUE(group.addPreset("Local", "", "Kept", version, internalCaller));
    set("/Level", -2);
    ASSERT_TRUE(group.addPreset("Local", "", "Moved", version, internalCaller));
    std::string before;
    ASSERT_TRUE(storage.load("Local", "", "Kept", before));
    EXPECT_FALSE(group.renamePreset("Local", "", "Moved", "Kept", version, internalCaller));
    // An empty new name is refused just as a taken one is.
    EXPECT_FALSE(group.renamePreset("Local", "", "Moved", "", version, internalCaller));
    std::string after;
    ASSERT_TRUE(storage.load("Local", "", "Kept", after));
    EXPECT_EQ(after, before);
    // A refused rename must leave the source in place too, and the group still on it under its old
    // name.
    EXPECT_TRUE(storage.exists("Local", "", "Moved"));
    EXPECT_EQ(group.currentPresetName(), "Moved");
}

TEST_F(PresetGroupTest, DeleteAndRenameFollowTheCurrentPreset)
{
    PresetGroup group(device.get(), &storage, "", PresetKindLocal);
    ASSERT_TRUE(group.addPreset("Local", "", "Other", version, internalCaller));
    ASSERT_TRUE(group.addPreset("Local", "", "P1", version, internalCaller));
    // Deleting a preset that is not the current one leaves the current one alone.
    ASSERT_TRUE(group.deletePreset("Local", "", "Other", version, internalCaller));
    EXPECT_EQ(group.currentPresetName(), "P1");

    // The current preset takes the new name along with its file. The old name is then no longer
    // accepted for a store, although nothing was recalled in between.
    ASSERT_TRUE(group.renamePreset("Local", "", "P1", "Renamed", version, internalCaller));
    EXPECT_EQ(group.currentPresetName(), "Renamed");
    EXPECT_FALSE(group.storePreset("Local", "", "P1", version, internalCaller));
    EXPECT_TRUE(group.storePreset("Local", "", "Renamed", version, internalCaller));
    EXPECT_FALSE(group.renamePreset("Local", "", "Missing", "X", version, internalCaller));

    // Deleting the current preset also clears it. Otherwise the store that follows could bring the
    // deleted file back.
    ASSERT_TRUE(group.deletePreset("Local", "", "Renamed", version, internalCaller));
    EXPECT_EQ(group.currentPreset(), nullptr);
    EXPECT_FALSE(group.storePreset("Local", "", "Renamed", version, internalCaller));
    EXPECT_FALSE(storage.exists("Local", "", "Renamed"));
    // The second delete finds no such preset and reports failure, not a silent success.
    EXPECT_FALSE(group.deletePreset("Local", "", "Renamed", version, internalCaller));

    std::string answer = "kept";
    // "x" is no valid request, yet both calls succeed and leave the answer as it was: a group acts
    // like the interface defaults here, and does not handle collections.
    EXPECT_TRUE(group.sendPresets("x", "", answer, internalCaller));
    EXPECT_TRUE(group.receivePresets("x", "", answer, internalCaller));
    EXPECT_EQ(answer, "kept");
}

TEST_F(PresetGroupTest, AKindWithoutAClassMakesNothing)
{
    PresetGroup group(device.get(), &storage, "", PresetKindNone);
    std::unique_ptr<Preset> holder;
    // On failure the holder stays null, so a caller must look at the result before using it.
    EXPECT_FALSE(group.createPreset("X", holder));
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(group.addPreset("Nothing", "", "X", version, internalCaller));
}

} // namespace
