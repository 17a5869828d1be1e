// Device folders taken out of the way at once and removed off the caller's thread, on real
// folders: gone from their path on return, their files gone once the reaper is drained or
// destroyed, an earlier run's leftovers removed, and a folder that cannot be moved removed at once.
#include "impl/folderreaper.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using Veyra::FolderReaper;

class FolderReaperTest : public TestSupport::TempFolderTest {
protected:
    // A device folder of a few files, some in a subfolder, as a device's presets leave it.
    fs::path makeDevice(const std::string& name)
    {
        const fs::path device = root / name;
        fs::create_directories(device / "presets");
        for (const char* file : {"a.json", "b.json", "presets/c.json"})
            std::ofstream(device / file) << "{}";
        return device;
    }
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(root))
            found.insert(entry.path().filename().string());
        return found;
    }

    fs::path root = folder / "storage";
};

TEST_F(FolderReaperTest, AFolderIsGoneAtOnceAndItsFilesOnceDrained)
{
    const fs::path one = makeDevice("G-1");
    const fs::path two = makeDevice("G-2");
    makeDevice("G-KEEP");
    FolderReaper reaper;
    std::error_code error;
    ASSERT_TRUE(reaper.discard(one, error)) << error.message();
    ASSERT_TRUE(reaper.discard(two, error)) << error.message();
    EXPECT_FALSE(fs::exists(one));
    EXPECT_FALSE(fs::exists(two));
    // A device of the same GUID may be made again at once: its folder is its own.
    makeDevice("G-1");
    reaper.drain();
    EXPECT_EQ(names(), (std::set<std::string>{"G-1", "G-KEEP"}));
    EXPECT_TRUE(fs::exists(root / "G-1" / "presets" / "c.json"));
}

TEST_F(FolderReaperTest, AMissingFolderIsNoError)
{
    fs::create_directories(root);
    FolderReaper reaper;
    std::error_code error;
    EXPECT_TRUE(reaper.discard(root / "G-NONE", error));
    EXPECT_FALSE(error);
    reaper.drain();
    EXPECT_TRUE(names().empty());
}

TEST_F(FolderReaperTest, TheDestructorFinishesWhatWasHandedOver)
{
    {
        FolderReaper reaper;
        for (int i = 0; i < 50; ++i) {
            std::error_code error;
            ASSERT_TRUE(reaper.discard(makeDevice("G-" + std::to_string(i)), error)) << error.message();
        }
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(FolderReaperTest, AnEarlierRunsLeftoversAreRemoved)
{
    // What a run stopped mid-way left: folders in the trash, one of them with our own next name.
    const fs::path trash = root / FolderReaper::TrashName;
    fs::create_directories(trash / "1234-0-G-OLD" / "presets");
    std::ofstream(trash / "1234-0-G-OLD" / "presets" / "x.json") << "{}";
    fs::create_directories(trash / "leftover");

    {
        FolderReaper reaper;
        reaper.sweep(root);
        reaper.drain();
        EXPECT_TRUE(names().empty());
    }
    // Through a discard as well, without a sweep first.
    fs::create_directories(trash / "leftover");
    const fs::path device = makeDevice("G-1");
    FolderReaper reaper;
    std::error_code error;
    ASSERT_TRUE(reaper.discard(device, error));
    reaper.drain();
    EXPECT_TRUE(names().empty());
}

TEST_F(FolderReaperTest, AFolderThatCannotBeMovedIsRemovedAtOnce)
{
    const fs::path device = makeDevice("G-1");
    // A file where the trash folder would go: nothing can be moved into it.
    std::ofstream(root / FolderReaper::TrashName) << "not a folder";
    FolderReaper reaper;
    std::error_code error;
    ASSERT_TRUE(reaper.discard(device, error)) << error.message();
    EXPECT_FALSE(fs::exists(device));
    reaper.drain();
    EXPECT_EQ(names(), (std::set<std::string>{FolderReaper::TrashName}));
}

} // namespace
