// Deleting and renaming project files with their recent-files list, without the file system
// interface around them.

#include "projectfileactions.h"
#include "recentfileslist.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// The folder under test sits one level below "box", inside the temporary folder, so a name such as
// "../Out" would land in box/Out.malv, where a test can look for it. Each test sets up files and
// list entries separately, so a file can exist unlisted and an entry can exist without a file.
class ProjectFileActionsTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override { fs::create_directories(projects); }
    // The extension stays empty, so the code under test has to find "Show.malv" from the name
    // "Show" alone.
    FileInfo Record(const std::string& name) const
    {
        FileInfo info;
        info.path = Q(projects);
        info.name = QString::fromStdString(name);
        return info;
    }
    // A project file, listed when asked.
    void Project(const std::string& name, bool listed)
    {
        const fs::path path = projects / (name + ".malv");
        // A failed ASSERT only leaves this helper; the calling test carries on.
        ASSERT_TRUE(TestSupport::WriteFile(path, "{}"));
        if (listed)
            recent.add(Record(name), Q(path));
    }

    // Members are built in the order they are declared: recent needs folder from the base class,
    // and actions needs recent, so keep this order.
    const fs::path projects = folder / "box" / "projects";
    RecentFilesList recent{Q(folder / "recent")};
    ProjectFileActions actions{recent};
};

TEST_F(ProjectFileActionsTest, ARenameIsRefusedUnlessTheNewNameIsFreeAndPlain)
{
    Project("Show", true);
    Project("Taken", false);
    // A link to nowhere looks absent to fs::exists, which follows it, yet the name is taken. The
    // "Dangling" case expects it to count as taken.
    fs::create_symlink(projects / "nowhere", projects / "Dangling.malv");
    struct Case {
        std::string from;
        std::string to;
        std::uint32_t code;
    };
    // The codes tell two refusals apart: "Missing" is a plain name with no file, so it gives 404,
    // while "../Show" is refused as a name with 500.
    const std::vector<Case> cases{
        {"Show", "Taken", 500u}, {"Show", "Dangling", 500u}, {"Show", "", 500u},         {"Show", "../Out", 500u},
        {"Show", "..", 500u},    {"../Show", "Other", 500u}, {"Missing", "Other", 404u},
    };
    for (const Case& c : cases) {
        FileInfo info = Record(c.from);
        FileSystemError error;
        EXPECT_FALSE(actions.renameFile(info, QString::fromStdString(c.to), error)) << c.from << " -> " << c.to;
        EXPECT_EQ(error.code, c.code) << c.from << " -> " << c.to;
    }
    EXPECT_TRUE(fs::exists(projects / "Show.malv"));
    EXPECT_EQ(TestSupport::ReadFile(projects / "Taken.malv"), "{}");
    EXPECT_FALSE(fs::exists(folder / "box" / "Out.malv"));
    EXPECT_TRUE(recent.contains(Record("Show")));
}

TEST_F(ProjectFileActionsTest, ARenameFollowsInTheListOnlyForAListedFile)
{
    Project("Listed", true);
    Project("Unlisted", false);
    FileInfo listed = Record("Listed");
    FileSystemError error;
    ASSERT_TRUE(actions.renameFile(listed, "Renamed", error));
    EXPECT_EQ(listed.name, "Renamed");
    EXPECT_EQ(listed.extension, ".malv");
    EXPECT_TRUE(recent.contains(Record("Renamed")));
    EXPECT_FALSE(recent.contains(Record("Listed")));

    FileInfo unlisted = Record("Unlisted");
    ASSERT_TRUE(actions.renameFile(unlisted, "Moved", error));
    // The file itself has moved to "Moved.malv", so a caller holding an unlisted record must not
    // expect it to lead to the file any more.
    EXPECT_EQ(unlisted.name, "Unlisted"); // the record keeps its name
    EXPECT_TRUE(fs::exists(projects / "Moved.malv"));
    EXPECT_FALSE(recent.contains(Record("Moved")));
}

TEST_F(ProjectFileActionsTest, DeletingRemovesReadOnlyCopiesAndTheirEntryWhenAsked)
{
    Project("ReadOnly", true);
    fs::permissions(projects / "ReadOnly.malv", fs::perms::owner_read);
    Project("Kept", true);
    FileSystemError error;
    ASSERT_TRUE(actions.deleteFile(Record("ReadOnly"), error, true));
    EXPECT_FALSE(fs::exists(projects / "ReadOnly.malv"));
    EXPECT_FALSE(recent.contains(Record("ReadOnly")));
    ASSERT_TRUE(actions.deleteFile(Record("Kept"), error, false));
    EXPECT_TRUE(recent.contains(Record("Kept"))); // not asked to

    // The previous call removed the file but left its entry, so this one finds no file and reports
    // 404.
    EXPECT_FALSE(actions.deleteFile(Record("Kept"), error, true));
    EXPECT_EQ(error.code, 404u);
    ASSERT_TRUE(TestSupport::WriteFile(folder / "box" / "Out.malv", "{}"));
    // Out.malv exists at the place this name leads to, so 500 shows that the name was refused, not
    // that the file was missing.
    EXPECT_FALSE(actions.deleteFile(Record("../Out"), error, true));
    EXPECT_EQ(error.code, 500u);
    EXPECT_TRUE(fs::exists(folder / "box" / "Out.malv"));
}

TEST_F(ProjectFileActionsTest, DeletingAllStopsWithTheDeleteFailure)
{
    Project("A", true);
    recent.add(Record("Stuck"), QString());
    // A folder with something in it stands where the project file should be, so a plain remove
    // fails.
    fs::create_directories(projects / "Stuck.malv" / "inside");
    FileSystemError error;
    EXPECT_FALSE(actions.deleteAllFiles(error));
    EXPECT_EQ(error.code, 500u);
    EXPECT_EQ(error.message, "Failed to delete the file. An internal error occurred while trying to delete.");
    fs::remove_all(projects / "Stuck.malv");
    // Clears the first run's 500, so the code read below belongs to the second run.
    error = {};
    EXPECT_TRUE(actions.deleteAllFiles(error));
    EXPECT_EQ(error.code, 200u);
    EXPECT_TRUE(recent.first(10).empty());
}

} // namespace
