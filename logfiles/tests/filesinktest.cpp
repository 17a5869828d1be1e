/*
 * Exercises the sink and the retention functions on real files, and the state folder lookup with
 * real environment variables. The fixtures build on one another: FileSinkTest gives paths and a
 * checked write, FullFileSinkTest adds a file-size limit, RetentionTest adds files of chosen size
 * and age. The size limit and the environment variables belong to the whole process, so they are
 * put back after use to keep later tests unaffected.
 */
#include "filesink.h"
#include "retention.h"
#include "statefolder.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using LogFiles::FileSink;
using LogFiles::Policy;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

class FileSinkTest : public TestSupport::TempFolderTest {
protected:
    std::string File(const std::string& name) const { return (folder / name).string(); }
    // ASSERT_TRUE needs a void function and, on failure, returns from this helper only; the test
    // that called it goes on.
    void Write(FileSink& sink, const std::string& line)
    {
        std::string error;
        ASSERT_TRUE(sink.WriteLine(line, error)) << error;
    }
};

TEST_F(FileSinkTest, OpensEmptiedOrAppendingWithTheHeaderAndCountsItsBytes)
{
    ASSERT_TRUE(WriteFile(File("log"), "old\n"));
    for (const bool append : {false, true}) {
        Policy policy;
        policy.append = append;
        policy.header = "time,text";
        FileSink sink(policy);
        std::string error;
        ASSERT_TRUE(sink.Open(File("log"), error)) << error;
        EXPECT_EQ(sink.Path(), File("log"));
        Write(sink, "a line");
        // The byte count includes what was there at opening: 4 + 10 + 7 = 21 when appending, 17
        // when emptied.
        const std::string expected = append ? "old\ntime,text\na line\n" : "time,text\na line\n";
        EXPECT_EQ(ReadFile(File("log")), expected) << "read while the file is open: nothing is buffered";
        EXPECT_EQ(sink.Bytes(), expected.size());
        sink.Close();
        EXPECT_FALSE(sink.IsOpen());
        EXPECT_EQ(sink.Path(), "");
        ASSERT_TRUE(WriteFile(File("log"), "old\n"));
    }
}

TEST_F(FileSinkTest, OpeningTwiceOrWhereNoFileCanBeFails)
{
    FileSink sink;
    std::string error;
    ASSERT_TRUE(sink.Open(File("log"), error));
    EXPECT_FALSE(sink.Open(File("other"), error));
    EXPECT_NE(error.find("open already"), std::string::npos) << error;
    EXPECT_EQ(sink.Path(), File("log"));
    sink.Close();
    fs::create_directory(folder / "folder");
    // A folder, a path whose parent does not exist, and an empty name, which Open refuses before
    // any system call.
    for (const std::string& path : {File("folder"), File("missing/log"), std::string()}) {
        EXPECT_FALSE(sink.Open(path, error)) << path;
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(sink.IsOpen());
    }
    std::string written;
    EXPECT_FALSE(sink.WriteLine("nowhere", written));
    EXPECT_EQ(written, "no file is open");
}

TEST_F(FileSinkTest, RotatesOnceTheFileHoldsMoreThanTheLimitOrBeforeALineWouldPassIt)
{
    struct Case {
        bool beforeOverflow;
        std::vector<std::size_t> linesPerFile; // lines of 9 bytes each, with their line ends 10
    };
    // 25 bytes allowed: past it after the third line, or before a third would pass it.
    for (const Case& c : {Case{false, {3, 3, 1}}, Case{true, {2, 2, 2, 1}}}) {
        fs::remove_all(folder / "logs");
        fs::create_directory(folder / "logs");
        int opened = 0;
        Policy policy;
        policy.rotate = true;
        policy.maxBytes = 25;
        policy.beforeOverflow = c.beforeOverflow;
        policy.nextPath = [&] { return (folder / "logs" / std::to_string(++opened)).string(); };
        FileSink sink(policy);
        std::string error;
        // The sink holds a copy of the policy, but both copies of the lambda count in the same
        // opened, so the first file is numbered like those from rotations.
        ASSERT_TRUE(sink.Open(policy.nextPath(), error));
        // Seven lines of 10 bytes: over the limit, a file reaches 30 and the fourth line starts a
        // new one (3, 3, 1); before overflow, 20 + 10 would pass 25, so the third line does (2, 2,
        // 2, 1).
        for (int i = 0; i < 7; ++i)
            Write(sink, "line " + std::to_string(i) + "...");
        // Stops here on a mismatch, since the loop below indexes linesPerFile by file number.
        ASSERT_EQ(opened, static_cast<int>(c.linesPerFile.size()));
        for (int file = 1; file <= opened; ++file)
            EXPECT_EQ(ReadFile(folder / "logs" / std::to_string(file)).size(), c.linesPerFile[file - 1] * 10)
                << "file " << file << (c.beforeOverflow ? " before overflow" : " over the limit");
    }
}

TEST_F(FileSinkTest, AFullFileIsKeptRenamedOrShiftedBack)
{
    std::string retireErrors;
    Policy policy;
    policy.rotate = true;
    // With a limit of 0 a file that holds anything is full, so each line after the first rotates;
    // the first finds 0 bytes, which is not more than 0.
    policy.maxBytes = 0;
    policy.rotated = [&](const std::string& error) { retireErrors += error; };

    // Renamed aside; the next file takes the current name again.
    policy.retire = Policy::Retire::Rename;
    int aside = 0;
    policy.retiredPath = [&](const std::string& full) { return full + ".aside" + std::to_string(++aside); };
    policy.nextPath = [&] { return File("renamed"); };
    {
        // The sink gets its own copy of the policy when built, so each part changes the policy
        // first and then makes a new sink.
        FileSink sink(policy);
        std::string error;
        ASSERT_TRUE(sink.Open(File("renamed"), error));
        Write(sink, "one");
        Write(sink, "two");
        Write(sink, "three");
    }
    EXPECT_EQ(ReadFile(File("renamed.aside1")), "one\n");
    EXPECT_EQ(ReadFile(File("renamed.aside2")), "two\n");
    EXPECT_EQ(ReadFile(File("renamed")), "three\n");

    // Shifted through numbered copies, the oldest dropped, no ".1".
    policy.retire = Policy::Retire::Shift;
    policy.shiftCount = 3;
    policy.nextPath = [&] { return File("shifted"); };
    {
        FileSink sink(policy);
        std::string error;
        ASSERT_TRUE(sink.Open(File("shifted"), error));
        // b moves a to .2; c moves a to .3 and b to .2; d removes a, then moves b to .3 and c to
        // .2.
        for (const char* line : {"a", "b", "c", "d"})
            Write(sink, line);
    }
    EXPECT_EQ(ReadFile(File("shifted")), "d\n");
    EXPECT_EQ(ReadFile(File("shifted.2")), "c\n");
    EXPECT_EQ(ReadFile(File("shifted.3")), "b\n");
    EXPECT_FALSE(fs::exists(File("shifted.1")));
    EXPECT_FALSE(fs::exists(File("shifted.4")));
    EXPECT_EQ(retireErrors, "");

    // A file that cannot be set aside: the next file is still opened and the log is told why.
    policy.retire = Policy::Retire::Rename;
    policy.retiredPath = [&](const std::string&) { return File("no-such-folder/aside"); };
    policy.nextPath = [&] { return File("stuck"); };
    FileSink sink(policy);
    std::string error;
    ASSERT_TRUE(sink.Open(File("stuck"), error));
    Write(sink, "first");
    Write(sink, "second");
    EXPECT_NE(retireErrors.find("rename"), std::string::npos) << retireErrors;
    EXPECT_TRUE(sink.IsOpen());
}

TEST_F(FileSinkTest, ClearEmptiesTheOpenFileInPlace)
{
    FileSink sink;
    std::string error;
    ASSERT_TRUE(sink.Open(File("log"), error));
    Write(sink, "before");
    ASSERT_TRUE(sink.Clear(error)) << error;
    // This write must start at offset 0; at the old offset of 7 the file would begin with seven
    // zero bytes.
    Write(sink, "after");
    EXPECT_EQ(ReadFile(File("log")), "after\n");
    EXPECT_EQ(sink.Bytes(), 6u);
}

// A file-size limit on this process makes a write fail part-way, as a full disk does.
class FullFileSinkTest : public FileSinkTest {
protected:
    // Restores the limit when a failed assertion ended the test between Limit and Lift.
    void TearDown() override
    {
        if (saved)
            setrlimit(RLIMIT_FSIZE, &*saved);
    }
    void Limit(rlim_t bytes)
    {
        // By default this signal ends the process; ignored, the write returns an error that the
        // sink can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit current{};
        getrlimit(RLIMIT_FSIZE, &current);
        saved = current;
        // Only the soft limit drops. The hard limit stays, so Lift may raise the soft one again
        // without privileges.
        current.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &current), 0);
    }
    void Lift()
    {
        // Needs an earlier Limit, since saved is dereferenced; the reset leaves TearDown nothing
        // to do.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &*saved), 0);
        saved.reset();
    }
    std::optional<rlimit> saved;
};

TEST_F(FullFileSinkTest, AFailedWriteLeavesNoHalfLineAndTheNextOneGoesOn)
{
    for (const bool append : {false, true}) {
        Policy policy;
        policy.append = append;
        FileSink sink(policy);
        std::string error;
        // The first round's file would otherwise be appended to in the second.
        fs::remove(File("log"));
        ASSERT_TRUE(sink.Open(File("log"), error));
        Write(sink, "whole");
        Limit(10); // room for four bytes more
        // The line and its end are 27 bytes: the system takes 4, refuses the rest, and the sink
        // cuts the file from 10 back to 6.
        EXPECT_FALSE(sink.WriteLine("too long for the room left", error));
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(File("log")), "whole\n");
        Lift();
        Write(sink, "next");
        // Without appending, this also shows that the write position went back to 6; left at 10 it
        // would make a gap of zero bytes.
        EXPECT_EQ(ReadFile(File("log")), "whole\nnext\n") << (append ? "appending" : "emptied");
        EXPECT_EQ(sink.Bytes(), 11u);
    }
}

TEST_F(FileSinkTest, ShiftNumberedMovesEachCopyOnePlaceBack)
{
    ASSERT_TRUE(WriteFile(File("log"), "0"));
    ASSERT_TRUE(WriteFile(File("log.2"), "2"));
    ASSERT_TRUE(WriteFile(File("log.3"), "3"));
    std::string error;
    ASSERT_TRUE(FileSink::ShiftNumbered(File("log"), 3, error)) << error;
    EXPECT_FALSE(fs::exists(File("log")));
    EXPECT_EQ(ReadFile(File("log.2")), "0");
    EXPECT_EQ(ReadFile(File("log.3")), "2");
    // One or fewer: nothing moves.
    ASSERT_TRUE(WriteFile(File("log"), "new"));
    ASSERT_TRUE(FileSink::ShiftNumbered(File("log"), 1, error));
    EXPECT_EQ(ReadFile(File("log")), "new");
}

class RetentionTest : public FileSinkTest {
protected:
    void Make(const std::string& name, std::size_t size, int hoursAgo)
    {
        ASSERT_TRUE(WriteFile(File(name), std::string(size, 'x')));
        // Set after writing, which stamps the file with the present time. A larger hoursAgo makes
        // an older file.
        fs::last_write_time(File(name), fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
    }
    std::vector<std::string> Names(const std::vector<LogFiles::FamilyFile>& files)
    {
        std::vector<std::string> names;
        for (const auto& file : files)
            names.push_back(file.name);
        return names;
    }
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    static bool Ours(std::string_view name) { return name.rfind("app_", 0) == 0 || name.rfind(".app_", 0) == 0; }
};

TEST_F(RetentionTest, ListsTheFamilyOldestFirstByNameOrByWriting)
{
    Make("app_2", 1, 3);
    Make("app_1", 1, 1);
    Make("app_3", 1, 2);
    Make(".app_0", 1, 9); // hidden files belong too
    Make("other", 1, 50);
    // The names of this folder and of the link below match Ours, so only the file type checks can
    // leave them out.
    fs::create_directory(folder / "app_folder");
    fs::create_symlink(File("app_1"), File("app_link"));
    std::vector<LogFiles::FamilyFile> files;
    std::string error;
    ASSERT_TRUE(LogFiles::ListFamily(folder.string(), Ours, LogFiles::Oldest::ByName, files, error)) << error;
    EXPECT_EQ(Names(files), (std::vector<std::string>{".app_0", "app_1", "app_2", "app_3"}));
    ASSERT_TRUE(LogFiles::ListFamily(folder.string(), Ours, LogFiles::Oldest::ByWrite, files, error));
    EXPECT_EQ(Names(files), (std::vector<std::string>{".app_0", "app_2", "app_3", "app_1"}));
    EXPECT_FALSE(LogFiles::ListFamily(File("missing"), Ours, LogFiles::Oldest::ByName, files, error));
    EXPECT_NE(error.find("cannot list"), std::string::npos);
}

TEST_F(RetentionTest, PrunesTheOldestByCountAndSizeAndNeverTheKeptFile)
{
    // Each case starts from four files of 10 bytes, app_1 the oldest. A limit of 25 bytes removes
    // two (40, 30, 20), one of 35 removes one; with both limits, pruning goes on until both hold.
    const struct {
        std::optional<std::size_t> keepFiles;
        std::optional<std::uint64_t> keepBytes;
        std::vector<std::string> left;
    } cases[] = {
        {2, std::nullopt, {"app_3", "app_4"}},
        {std::nullopt, 25, {"app_3", "app_4"}},
        {std::nullopt, 35, {"app_2", "app_3", "app_4"}},
        {3, 25, {"app_3", "app_4"}},
        {std::nullopt, std::nullopt, {"app_1", "app_2", "app_3", "app_4"}},
        {1, std::nullopt, {"app_1"}}, // app_1 is the file in use: it counts, and stays
        {0, std::nullopt, {}},
        {std::nullopt, 0, {}},
        {std::nullopt, 0, {"app_1"}}, // nothing but the file in use, whatever its size
    };
    for (const auto& c : cases) {
        for (int i = 1; i <= 4; ++i)
            Make("app_" + std::to_string(i), 10, 10 - i);
        std::vector<LogFiles::FamilyFile> files;
        std::string error;
        ASSERT_TRUE(LogFiles::ListFamily(folder.string(), Ours, LogFiles::Oldest::ByWrite, files, error));
        // app_1 is the oldest and goes first unless kept, so a case that expects it to stay names
        // it as the file in use. In the case without limits this changes nothing.
        const std::string keep = !c.left.empty() && c.left.front() == "app_1" ? File("app_1") : std::string();
        const LogFiles::Pruned pruned = LogFiles::PruneOldest(files, c.keepFiles, c.keepBytes, keep);
        EXPECT_TRUE(pruned.failures.empty());
        ASSERT_TRUE(LogFiles::ListFamily(folder.string(), Ours, LogFiles::Oldest::ByName, files, error));
        EXPECT_EQ(Names(files), c.left) << c.keepFiles.value_or(9999) << " files, " << c.keepBytes.value_or(9999)
                                        << " bytes (9999: no limit)";
        EXPECT_EQ(pruned.removed, static_cast<int>(4 - c.left.size()));
    }
}

// The environment variable for one test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name(name)
    {
        // Copied before the change, as setenv may invalidate what getenv returned. An empty saved
        // means the variable was not set.
        if (const char* old = std::getenv(name))
            saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Not copied: the text must outlive this object, as the literals passed here do.
    const char* name;
    std::optional<std::string> saved;
};

TEST(StateFolder, IsTheSettingOrTheHomesLocalStateFolder)
{
    ScopedVariable home("HOME", "/home/user");
    {
        ScopedVariable state("XDG_STATE_HOME", "/var/state/user");
        EXPECT_EQ(LogFiles::StateFolder(), "/var/state/user/malvent");
        EXPECT_EQ(LogFiles::StateFolder("devicesim"), "/var/state/user/devicesim");
    }
    // The cast gives the three values one type, const char*, which the braced list needs; the null
    // unsets the variable.
    for (const char* ignored : {"relative/state", "", static_cast<const char*>(nullptr)}) {
        ScopedVariable state("XDG_STATE_HOME", ignored);
        EXPECT_EQ(LogFiles::StateFolder(), "/home/user/.local/state/malvent") << (ignored ? ignored : "unset");
    }
}

} // namespace
