// The project file store with its recent-files list, without the file system interface around them.

#include "projectfilestore.h"
#include "recentfileslist.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// The store runs here with a real recent-files list on disk, while catalogue events are caught in
// a vector instead of being shown. Only their codes are kept; the replacement texts that come with
// them are ignored.
class ProjectFileStoreTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        fs::create_directories(projects);
        store.setCatalogEventRaiser(
            [this](int code, const std::map<std::string, std::string>&) { events.push_back(code); });
    }
    FileInfo Record(const std::string& name, const std::string& extension = "") const
    {
        FileInfo info;
        info.path = Q(projects);
        info.name = QString::fromStdString(name);
        info.extension = QString::fromStdString(extension);
        return info;
    }
    // The limit of 1000 is far above the 40 projects of the largest test, so the count is that of
    // the whole list.
    std::vector<std::string> Listed()
    {
        std::vector<std::string> names;
        for (const FileInfo& info : recent.first(1000))
            names.push_back(info.name.toStdString());
        return names;
    }

    // recent must be declared before store, which is constructed from it.
    const fs::path projects = folder / "box" / "projects";
    RecentFilesList recent{Q(folder / "recent")};
    ProjectFileStore store{recent};
    std::vector<int> events;
};

TEST_F(ProjectFileStoreTest, NamesThatLeaveTheFolderTouchNothingOutsideIt)
{
    ASSERT_TRUE(TestSupport::WriteFile(folder / "box" / "outside.malv", "outside"));
    ASSERT_TRUE(TestSupport::WriteFile(folder / "box" / "outside", "outside"));
    // The last name is given its length because a plain literal would end at the zero byte: the
    // five characters are n, u, l, zero and x. Without the length the case would test the harmless
    // name "nul".
    const std::vector<std::string> names{"../outside", "..", ".", "sub/x", "back\\slash", std::string("nul\0x", 5)};
    for (const std::string& name : names) {
        FileSystemError error;
        QString content = "kept";
        FileInfo info = Record(name);
        EXPECT_FALSE(store.loadFile(info, content, error, true)) << name;
        EXPECT_EQ(content, "kept") << name;
        // Loading takes the record by a non-const reference and may change it, so saving starts
        // from a fresh one.
        info = Record(name);
        EXPECT_FALSE(store.saveFile(info, "overwritten", error, false, true)) << name;
        EXPECT_FALSE(store.saveTempFile(Record(name), "overwritten", error, true)) << name;
        EXPECT_EQ(error.code, 500u) << name;
        EXPECT_EQ(store.readFile(Record(name), error), QString()) << name;
        EXPECT_FALSE(store.deleteFileIfExists(Record(name))) << name;
        EXPECT_FALSE(store.fileExists(Record(name), error)) << name;
        // For a name it cannot use, the next name is the same text back, with no number added.
        // Refusing it is left to the save.
        EXPECT_EQ(store.getNextName(QString::fromStdString(name), Q(projects)), QString::fromStdString(name)) << name;
    }
    // An extension with a separator is refused the same way.
    FileInfo info = Record("x", "/../../outside.malv");
    FileSystemError error;
    // Joined to the name, this would be projects/x/../../outside.malv, which resolves to
    // box/outside.malv, the file written above.
    EXPECT_FALSE(store.saveFile(info, "overwritten", error, false, true));
    EXPECT_EQ(TestSupport::ReadFile(folder / "box" / "outside.malv"), "outside");
    EXPECT_EQ(TestSupport::ReadFile(folder / "box" / "outside"), "outside");
    // Even the temporary saves left nothing behind, and no "sub" folder was made for "sub/x".
    EXPECT_TRUE(fs::is_empty(projects));
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(events.empty()); // the folder exists: no event
}

TEST_F(ProjectFileStoreTest, LoadingAndSavingKeepTheRecentFilesInStep)
{
    FileSystemError error;
    FileInfo show = Record("Show");
    // The fourth argument chooses between saving in place (false) and taking a free name (true);
    // the fifth decides whether the recent files are updated.
    ASSERT_TRUE(store.saveFile(show, "{\"v\":1}", error, false, true));
    EXPECT_EQ(Listed(), std::vector<std::string>{"Show"});

    // A taken name gets the next number, listed or not: the listed project stays as it was.
    FileInfo again = Record("Show");
    ASSERT_TRUE(store.saveFile(again, "{\"v\":2}", error, true, true));
    // The new name is written back into the caller's record, which is how the caller learns where
    // the content went.
    EXPECT_EQ(again.name, "Show (1)");
    EXPECT_EQ(TestSupport::ReadFile(projects / "Show.malv"), "{\"v\":1}");
    ASSERT_TRUE(TestSupport::WriteFile(projects / "Copied.malv", "{}"));
    FileInfo copied = Record("Copied");
    ASSERT_TRUE(store.saveFile(copied, "{\"v\":3}", error, true, true));
    EXPECT_EQ(copied.name, "Copied (1)");
    EXPECT_EQ(TestSupport::ReadFile(projects / "Copied.malv"), "{}");
    // Three entries: "Show", "Show (1)" and "Copied (1)". "Copied" was written straight to the
    // disk, so the list does not know it yet.
    EXPECT_EQ(Listed().size(), 3u);

    // Loading records the opening only when asked; a file gone from the disk leaves the list.
    FileInfo plain = Record("Copied");
    QString content;
    ASSERT_TRUE(store.loadFile(plain, content, error, false));
    EXPECT_EQ(Listed().size(), 3u);
    ASSERT_TRUE(store.loadFile(plain, content, error, true));
    EXPECT_TRUE(recent.contains(Record("Copied")));
    // Opening "Copied" with recording on adds the fourth entry.
    EXPECT_EQ(Listed().size(), 4u);
    fs::remove(projects / "Show.malv");
    FileInfo gone = Record("Show");
    EXPECT_FALSE(store.loadFile(gone, content, error, true));
    EXPECT_EQ(error.code, 404u);
    EXPECT_FALSE(recent.contains(Record("Show")));
}

TEST_F(ProjectFileStoreTest, TheSeamsDecideTheCodeOfAFileThatWillNotOpen)
{
    fs::create_directories(projects / "Folder.malv"); // exists, but does not open as a file
    struct Case {
        std::function<bool(const QString&)> check; // empty: the default is kept
        std::uint32_t code;
    };
    // The order matters. The empty check comes after the one that returns true, so keeping the
    // previous check gives 500; placed straight after the first case it would give 403.
    const std::vector<Case> cases{
        {[](const QString&) { return false; }, 403u},
        {[](const QString&) { return true; }, 500u},
        {nullptr, 500u}, // an empty seam keeps the previous check
    };
    for (const Case& c : cases) {
        store.setReadabilityCheck(c.check);
        FileInfo info = Record("Folder");
        QString content;
        FileSystemError error;
        EXPECT_FALSE(store.loadFile(info, content, error, true));
        EXPECT_EQ(error.code, c.code);
    }

    // A temporary file's folder that cannot be made raises the catalogue event when asked.
    ASSERT_TRUE(TestSupport::WriteFile(folder / "box" / "plain", "a file"));
    // "plain" is a regular file, so no folder can be made beneath it, whatever the permissions.
    FileInfo temp{Q(folder / "box" / "plain" / "autosave"), "x.tmp", "", {}, {}, {}, {}};
    FileSystemError error;
    EXPECT_FALSE(store.saveTempFile(temp, "{}", error, false));
    EXPECT_TRUE(events.empty());
    // Both calls fail alike; only the last argument differs, so the single event comes from this
    // one.
    EXPECT_FALSE(store.saveTempFile(temp, "{}", error, true));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ProjectFileStoreTest, SavesFromSeveralThreadsAreAllListedAndWhole)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 10;
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value because the loop changes it while the threads are running; the
        // rest is shared by reference and outlives them, since they are joined below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Names run from "P0-0" to "P3-9", 40 in all and no two alike, so no save has to
                // add a number and the counts below are exact.
                FileInfo info = Record("P" + std::to_string(t) + "-" + std::to_string(i));
                FileSystemError error;
                if (!store.saveFile(info, "{\"n\":" + QString::number(i) + "}", error, true, true))
                    ++failed;
                QString content;
                // Reading back at once, while other threads save, shows that each file holds its
                // own content and not a part or another's.
                if (!store.loadFile(info, content, error, true) || content != "{\"n\":" + QString::number(i) + "}")
                    ++failed;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // Workers only count failures; the checks run here, after the join. A save and the load after
    // it can both count, so the number may exceed the number of files.
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(Listed().size(), static_cast<std::size_t>(Threads * PerThread));
    std::vector<FileInfo> files;
    FileSystemError error;
    // The folder is counted apart from the list: 40 entries could still hide a file that was lost.
    ASSERT_TRUE(store.getFileList(Q(projects), "*.malv", files, error));
    EXPECT_EQ(files.size(), static_cast<std::size_t>(Threads * PerThread));
}

} // namespace
