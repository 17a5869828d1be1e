// The project archive on its own: what it zips it unzips, and names from outside stay in their folder.

#include "projectarchive.h"
#include "testsupport/tempfolder.h"
#include "testsupport/ziparchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Without a third argument the record's extension stays empty, which is how both tests name the
// archives and destinations that they expect to work.
FileInfo Record(const fs::path& folder, const std::string& name, const std::string& extension = {})
{
    FileInfo info;
    info.path = QString::fromStdString(folder.string());
    info.name = QString::fromStdString(name);
    info.extension = QString::fromStdString(extension);
    return info;
}

// The two folders lie side by side one level below the temporary folder, so a name with one "../"
// in it still lands inside the temporary folder, where a test can look for it. Both paths are
// built from the base's folder before SetUp creates them on disk.
class ProjectArchiveTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        fs::create_directories(source);
        fs::create_directories(target);
    }
    const fs::path source = folder / "a" / "source";
    const fs::path target = folder / "a" / "target";
    const ProjectArchive archive{};
};

TEST_F(ProjectArchiveTest, WhatIsZippedUnzipsUnderAnotherRecord)
{
    // Empty content, text beyond ASCII, a long run and a NUL byte each have to come back byte for
    // byte. The last string is given its length, 3 + 1 + 6 = 10, because a plain literal would end
    // at the NUL.
    const std::vector<std::string> contents{"", "{\"venue\":\"Bühne\"}", std::string(200000, 'x'),
                                            std::string("nul\0inside", 10)};
    for (const std::string& content : contents) {
        // Each pass zips over the copy.zip and unzips over the restored.malv of the pass before,
        // so replacing existing files is covered too.
        ASSERT_TRUE(archive.zipFile(Record(source, "copy"), QByteArray::fromStdString(content)));
        EXPECT_EQ(TestSupport::ReadArchive(source / "copy.zip"), (TestSupport::ArchiveEntries{{"copy.malv", content}}));
        ASSERT_TRUE(archive.unzipFile(Record(source, "copy"), Record(target, "restored")));
        EXPECT_EQ(TestSupport::ReadFile(target / "restored.malv"), content);
    }
    // The destination's extension is always the project's.
    ASSERT_TRUE(archive.unzipFile(Record(source, "copy"), Record(target, "again", ".json")));
    EXPECT_TRUE(fs::exists(target / "again.malv"));
}

TEST_F(ProjectArchiveTest, NamesThatLeaveTheirFolderAreRefused)
{
    ASSERT_TRUE(archive.zipFile(Record(source, "copy"), "{}"));
    // The length 5 keeps the NUL and the x behind it; without it the name would be just "nul".
    const std::vector<std::string> names{"../escape", "in/side", "..", ".", std::string("nul\0x", 5), "back\\slash"};
    for (const std::string& name : names) {
        EXPECT_FALSE(archive.zipFile(Record(source, name), "{}")) << name;
        // A bad name is tried on the archive's side and then on the destination's, with the other
        // record good, so each side has to check its own.
        EXPECT_FALSE(archive.unzipFile(Record(source, name), Record(target, "restored"))) << name;
        EXPECT_FALSE(archive.unzipFile(Record(source, "copy"), Record(target, name))) << name;
    }
    // The extension is part of the file's name as well, so a path hidden there must be refused
    // although the name is good.
    EXPECT_FALSE(archive.zipFile(Record(source, "copy", "/../../x"), "{}"));
    // From source, "../escape" would give a/escape.zip, and from target a/escape.malv.
    EXPECT_FALSE(fs::exists(folder / "a" / "escape.zip"));
    EXPECT_FALSE(fs::exists(folder / "a" / "escape.malv"));
    EXPECT_TRUE(fs::is_empty(target));
    // The archive that was there stays as it was.
    EXPECT_EQ(TestSupport::ReadArchive(source / "copy.zip"), (TestSupport::ArchiveEntries{{"copy.malv", "{}"}}));
}

} // namespace
