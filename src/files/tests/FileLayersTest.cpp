// The Linux layers under the file operations: readability by access(2), file times by statx,
// and the whole-file reads and atomic writes.

#include "testsupport/childprocess.h"

#include "file_access.h"
#include "file_times.h"
#include "safefile.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Runs FileAccess, FileTimesReader and SafeFile against real files in a temporary folder, each
// given known content, rights or times beforehand. Refused reads need a second process when the
// tests run as root, because root may read a file whatever its permissions say. The parent then
// lays out the files, passes paths and expected answers in an environment variable, and judges the
// child by its exit code and its log.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Holds entries split by semicolons, such as /t/open.malv=1;/t/closed.malv=0, where 1 means
// readable. The paths themselves must therefore contain neither ; nor =.
constexpr const char* ProbeVariable = "MALVENT_ACCESS_PROBE";

// Run only in a child: gives up root, then asks the layer about each "path=expected" of the probe.
TEST(FileAccessChild, DISABLED_AnsweredAsAnOrdinaryUser)
{
    const QString probe = qEnvironmentVariable(ProbeVariable);
    if (probe.isEmpty())
        GTEST_SKIP() << "only run by FileAccessLayer";
    // The user id goes last, because changing the groups needs the rights that setuid gives away.
    // None of this can be undone in the process, hence the child.
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(CoreTest::NobodyId), 0);
    ASSERT_EQ(::setuid(CoreTest::NobodyId), 0);
    for (const QString& item : probe.split(';', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split('=');
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(FileAccess::IsReadable(parts.at(0)), parts.at(1) == "1") << parts.at(0).toStdString();
    }
}

class FileAccessLayer : public TestSupport::TempFolderTest {};

TEST_F(FileAccessLayer, ReadabilityFollowsTheRightsOfTheUser)
{
    const fs::path open = folder / "open.malv";
    const fs::path closed = folder / "closed.malv";
    const fs::path locked = folder / "locked" / "inside.malv";
    ASSERT_TRUE(TestSupport::WriteFile(open, "{}"));
    ASSERT_TRUE(TestSupport::WriteFile(closed, "{}"));
    fs::create_directories(locked.parent_path());
    ASSERT_TRUE(TestSupport::WriteFile(locked, "{}"));
    // Others need the execute right here to reach anything inside; without it the child would be
    // refused open.malv as well.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(open, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::permissions(closed, fs::perms::none);
    // The file inside keeps its usual rights, so the refusal expected for it comes from the
    // folder, which others cannot enter.
    fs::permissions(locked.parent_path(), fs::perms::owner_all);

    EXPECT_TRUE(FileAccess::IsReadable(Q(open)));
    EXPECT_FALSE(FileAccess::IsReadable(Q(folder / "missing.malv")));
    // An ordinary user sees the refusal directly. The locked folder is not tried, since its owner
    // may enter it.
    if (::geteuid() != 0) {
        EXPECT_FALSE(FileAccess::IsReadable(Q(closed)));
        return;
    }
    // Root reads everything: the refusals show in a child that has given up root.
    EXPECT_TRUE(FileAccess::IsReadable(Q(closed)));
    if (!CoreTest::CanBecomeAnOrdinaryUser())
        GTEST_SKIP() << "root here cannot become an ordinary user (a user namespace that maps only root)";
    const std::string probe = open.string() + "=1;" + closed.string() + "=0;" + locked.string() + "=0;" +
                              (folder / "missing.malv").string() + "=0";
    const pid_t child =
        CoreTest::SpawnSelf("FileAccessChild.DISABLED_AnsweredAsAnOrdinaryUser",
                            {std::string(ProbeVariable) + "=" + probe}, (folder / "child.log").string());
    ASSERT_GT(child, 0);
    const int exitCode = CoreTest::WaitExit(child);
    const std::string output = TestSupport::ReadFile(folder / "child.log");
    EXPECT_EQ(exitCode, 0) << output;
    // A skipped test also exits with 0, so the log has to show that one test really passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

class FileTimesLayer : public TestSupport::TempFolderTest {};

TEST_F(FileTimesLayer, SizeAndTimesInWholeSeconds)
{
    const fs::path file = folder / "times.malv";
    ASSERT_TRUE(TestSupport::WriteFile(file, "12345"));
    // utimensat takes the access time first and the modification time second; the values differ so
    // that a swap would show.
    struct timespec times[2] = {{1000, 0}, {2000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    const FileTimes read = FileTimesReader::Read(Q(file));
    ASSERT_TRUE(read.valid);
    EXPECT_EQ(read.size, 5);
    EXPECT_EQ(read.accessed, 1000);
    EXPECT_EQ(read.modified, 2000);
    // The birth time, or the status-change time: both lie between the test's start and now.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // utimensat can set neither of these times, so a range is checked, with an hour's margin at
    // the lower end.
    EXPECT_GT(read.created, now - 3600);
    EXPECT_LE(read.created, now);

    EXPECT_FALSE(FileTimesReader::Read(Q(folder / "missing")).valid);
}

TEST_F(FileTimesLayer, TouchingSetsTheAccessTimeAndKeepsTheModificationTime)
{
    const fs::path file = folder / "touch.malv";
    ASSERT_TRUE(TestSupport::WriteFile(file, "x"));
    struct timespec times[2] = {{1000, 0}, {2000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_TRUE(FileTimesReader::TouchAccessTime(Q(file)));
    const FileTimes read = FileTimesReader::Read(Q(file));
    EXPECT_GT(read.accessed, 2000); // touched: no longer the 1000 it was given
    // If touching moved this time too, a file that was only read would look edited.
    EXPECT_EQ(read.modified, 2000);
    EXPECT_FALSE(FileTimesReader::TouchAccessTime(Q(folder / "missing")));
}

class SafeFileLayer : public TestSupport::TempFolderTest {};

TEST_F(SafeFileLayer, ReadsAreRefusedPastTheirCeiling)
{
    ASSERT_TRUE(TestSupport::WriteFile(folder / "ten", "0123456789"));
    // Filled beforehand to show that a refused read leaves the caller's bytes as they were.
    QByteArray bytes = "kept";
    EXPECT_EQ(SafeFile::ReadAll(Q(folder / "ten"), 9, bytes), SafeFile::ReadStatus::TooLarge);
    EXPECT_EQ(bytes, "kept");
    // The ceiling itself is allowed: ten bytes pass at 10 and are refused at 9.
    EXPECT_EQ(SafeFile::ReadAll(Q(folder / "ten"), 10, bytes), SafeFile::ReadStatus::Read);
    EXPECT_EQ(bytes, "0123456789");
    EXPECT_EQ(SafeFile::ReadAll(Q(folder / "missing"), 10, bytes), SafeFile::ReadStatus::OpenFailed);
    EXPECT_EQ(SafeFile::ReadAll(Q(folder), 10, bytes), SafeFile::ReadStatus::OpenFailed);
}

TEST_F(SafeFileLayer, AWriteReplacesTheTargetWholeAndLeavesNothingElse)
{
    const fs::path target = folder / "target.json";
    ASSERT_TRUE(TestSupport::WriteFile(target, "old"));
    // Not the usual 0644 of a new file, so rights carried over from the old target can be told
    // from default ones.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(SafeFile::WriteAtomically(Q(target), "new content"), SafeFile::WriteStatus::Written);
    EXPECT_EQ(TestSupport::ReadFile(target), "new content");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    // A second entry would be a working file left behind by the write.
    EXPECT_EQ(entries, 1u);

    fs::create_directories(folder / "dir.json");
    // Comes after the count, which the new folder would upset. The two failures are told apart: a
    // folder in the target's place gives OpenFailedOther, a missing parent gives OpenError and is
    // not created.
    EXPECT_EQ(SafeFile::WriteAtomically(Q(folder / "dir.json"), "x"), SafeFile::WriteStatus::OpenFailedOther);
    EXPECT_EQ(SafeFile::WriteAtomically(Q(folder / "missing" / "x.json"), "x"), SafeFile::WriteStatus::OpenError);
}

} // namespace
