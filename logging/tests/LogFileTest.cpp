/*
 * Drives a logger core against a temporary folder and a settable clock, and checks the files it
 * leaves: buffering before the first file, numbering per UTC date, rotation, clearing, pruning and
 * failed disk output. A typical test starts the core, opens the file, logs, finishes logging and
 * only then reads the lines back, because a writer works through them in the background. Where a
 * result is needed while the core still runs, the test polls with WaitFor. Failures of the disk
 * output are looked for in the captured standard output.
 */
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

using namespace LogTest;
using TavrinShared::Severity;
namespace fs = std::filesystem;

namespace {

using LogFiles = CoreTest;

// Keeps one entry per line, the header included, so positions in the result match positions in the
// file.
std::vector<std::string> MessagesOf(const std::vector<std::string>& lines)
{
    std::vector<std::string> messages;
    for (const std::string& line : lines)
        messages.push_back(MessageOf(line));
    return messages;
}

// ---- pre-file buffer ----

TEST_F(LogFiles, BufferedLinesPrecedeTheNoticeUpToTheLimit)
{
    core->Start("Malvent", false, true, true, Severity::Debug, 7, 100);
    core->SetLogBaseFilename("Malvent");
    constexpr int kLimit = 24000;
    // Logs one line more than the limit: "early 24001" is the one that must be missing from the
    // file.
    for (int i = 1; i <= kLimit + 1; ++i)
        Info("early " + std::to_string(i));
    // The debugger channel is written after the buffer step, so once it has every line the
    // writer has buffered or dropped them all.
    ASSERT_TRUE(WaitFor([&] { return debugger.Count("\n") == kLimit + 1; }));
    ASSERT_TRUE(OpenLogFile());
    EXPECT_FALSE(core->BufferBeforeFile());
    Info("after opening");

    const auto lines = FinishAndRead("Malvent_2024-05-01_1.log");
    // The header, 24000 buffered lines, the notice and the later line make 24003.
    ASSERT_EQ(lines.size(), 1u + kLimit + 2);
    EXPECT_EQ(lines[0], kHeader);
    for (int i = 1; i <= kLimit; ++i)
        ASSERT_EQ(MessageOf(lines[i]), "early " + std::to_string(i));
    EXPECT_EQ(MessageOf(lines[kLimit + 1]), "Logfile successfully opened");
    EXPECT_EQ(MessageOf(lines[kLimit + 2]), "after opening");
}

TEST_F(LogFiles, WithoutBufferingEarlyLinesGoNowhere)
{
    StartLogger(false, false);
    Info("lost");
    // Waits until the writer has dealt with the line; if the file were opened sooner, the line
    // might still reach it.
    ASSERT_TRUE(WaitFor([&] { return LinesWritten() == 1; }));
    ASSERT_TRUE(OpenLogFile());
    const auto messages = MessagesOf(FinishAndRead("Malvent_2024-05-01_1.log"));
    // The empty first entry is the header, which has no message part.
    EXPECT_EQ(messages, (std::vector<std::string>{"", "Logfile successfully opened"}));
}

// ---- names ----

TEST_F(LogFiles, FileNumbersContinuePerUtcDate)
{
    struct Case {
        std::vector<std::string> existing;
        TimePoint now;
        std::string expected;
    };
    // Only names made up of base name, date, number and ".log" count: "_x", a missing number,
    // "_4.log.bak" and "OtherMalvent" all leave the next number at 1. The highest is found by
    // value, not by text: with 9 and 10 present the next is 11, although "9" sorts after "10".
    const Case cases[] = {
        {{}, Utc(2024, 5, 1), "Malvent_2024-05-01_1.log"},
        {{"Malvent_2024-05-01_1.log", "Malvent_2024-05-01_2.log"}, Utc(2024, 5, 1), "Malvent_2024-05-01_3.log"},
        {{"Malvent_2024-05-01_1.log", "Malvent_2024-05-01_2.log"}, Utc(2024, 5, 2), "Malvent_2024-05-02_1.log"},
        {{"Malvent_2024-05-01_9.log", "Malvent_2024-05-01_10.log"}, Utc(2024, 5, 1), "Malvent_2024-05-01_11.log"},
        {{"Malvent_2024-05-01_x.log", "Malvent_2024-05-01_.log", "Malvent_2024-05-01.log"},
         Utc(2024, 5, 1),
         "Malvent_2024-05-01_1.log"},
        {{"Malvent_2024-05-01_4.log.bak", "Malvent_2024-05-01_5.txt", "OtherMalvent_2024-05-01_7.log"},
         Utc(2024, 5, 1),
         "Malvent_2024-05-01_1.log"},
        {{"Malvent_2024-05-01_3.log"}, Utc(2024, 5, 1, 23, 59, 59, 999), "Malvent_2024-05-01_4.log"},
        {{"Malvent_2024-05-01_3.log"}, Utc(2024, 5, 2, 0, 0, 0, 0), "Malvent_2024-05-02_1.log"},
        // Numbers past 32 bits go on counting; past 64 bits a name is no number at all.
        {{"Malvent_2024-05-01_2147483647.log"}, Utc(2024, 5, 1), "Malvent_2024-05-01_2147483648.log"},
        {{"Malvent_2024-05-01_4294967295.log", "Malvent_2024-05-01_7.log"},
         Utc(2024, 5, 1),
         "Malvent_2024-05-01_4294967296.log"},
        {{"Malvent_2024-05-01_18446744073709551616.log", "Malvent_2024-05-01_-5.log"},
         Utc(2024, 5, 1),
         "Malvent_2024-05-01_1.log"},
        // No number above the highest: the lowest free one, never a name in use.
        {{"Malvent_2024-05-01_18446744073709551615.log", "Malvent_2024-05-01_1.log", "Malvent_2024-05-01_2.log",
          "Malvent_2024-05-01_4.log"},
         Utc(2024, 5, 1),
         "Malvent_2024-05-01_3.log"},
    };
    for (const Case& c : cases) {
        TempDir folder;
        for (const std::string& name : c.existing)
            folder.Touch(name);
        // Each case needs a core of its own, because a core keeps the first folder it is given.
        auto probe = MakeCore();
        probe->SetLogBaseFilename("Malvent");
        probe->SetLogDirectory(folder.Path(), false);
        EXPECT_EQ(probe->MakeLogFileName(c.now, false), c.expected);
        EXPECT_EQ(probe->MakeLogFileName(c.now, true), folder.Path() + "/" + c.expected);
    }
}

TEST_F(LogFiles, EveryStartOpensANewFileAndNeverAppends)
{
    // A file of the same date moves this run on to number 2; the unchanged text checked below
    // shows that the old file was neither truncated nor appended to.
    dir.Touch("Malvent_2024-05-01_1.log", "from an earlier run\n");
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    EXPECT_EQ(core->CurrentFilePath(), dir.File("Malvent_2024-05-01_2.log"));
    core->Stop();
    EXPECT_EQ(ReadAll(dir.File("Malvent_2024-05-01_1.log")), "from an earlier run\n");
    EXPECT_EQ(ReadLines(dir.File("Malvent_2024-05-01_2.log")).at(0), kHeader);
}

TEST_F(LogFiles, AFileAtTheLargestNumberNeverLeadsToTruncatingAnother)
{
    // After "_2147483647.log" the next number wrapped to "_-2147483648.log", a name that may
    // exist, and opening it truncated it.
    dir.Touch("Malvent_2024-05-01_2147483647.log", "kept\n");
    dir.Touch("Malvent_2024-05-01_-2147483648.log", "kept too\n");
    // This is the largest 64-bit number, so there is none above it and the lowest free one is
    // taken instead: 1 is in use, which leaves 2.
    dir.Touch("Malvent_2024-05-01_18446744073709551615.log", "and this\n");
    dir.Touch("Malvent_2024-05-01_1.log", "first\n");
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    EXPECT_EQ(core->CurrentFilePath(), dir.File("Malvent_2024-05-01_2.log"));
    core->Stop();
    EXPECT_EQ(ReadAll(dir.File("Malvent_2024-05-01_2147483647.log")), "kept\n");
    EXPECT_EQ(ReadAll(dir.File("Malvent_2024-05-01_-2147483648.log")), "kept too\n");
    EXPECT_EQ(ReadAll(dir.File("Malvent_2024-05-01_18446744073709551615.log")), "and this\n");
    EXPECT_EQ(ReadAll(dir.File("Malvent_2024-05-01_1.log")), "first\n");
}

// ---- rotation ----

TEST_F(LogFiles, TooBigMeansMoreThanTheMaximumInBytes)
{
    core->SetLogFileMaxSize(1);
    // The maximum is given in MiB, and a file of exactly that size still passes: 1048576 is not
    // too big, 1048577 is.
    const std::pair<std::uintmax_t, bool> cases[] = {
        {0, false}, {1048575, false}, {1048576, false}, {1048577, true}, {2097152, true}};
    for (const auto& [size, tooBig] : cases) {
        dir.Touch("f.log", "");
        // Only the length matters, so the file is stretched to it and not filled with data.
        fs::resize_file(dir.File("f.log"), size);
        EXPECT_EQ(core->IsFileTooBig(dir.File("f.log")), tooBig) << size;
    }
    // A file that is not there counts as not too big, not as an error.
    EXPECT_FALSE(core->IsFileTooBig(dir.File("missing.log")));
}

TEST_F(LogFiles, RotatesJustAfterTheFilePassesTheMaximum)
{
    StartLogger();
    core->SetLogFileMaxSize(1);
    ASSERT_TRUE(OpenLogFile());
    // 1100 lines of more than 1000 bytes pass 1048576 once. What is left over is far too little to
    // fill a second file, so number 3 must not appear.
    const std::string padding(1000, 'p');
    constexpr int kLines = 1100; // a little over 1 MiB
    for (int i = 0; i < kLines; ++i)
        Info(std::to_string(i) + " " + padding);
    core->Stop();

    const std::string first = dir.File("Malvent_2024-05-01_1.log");
    const std::string second = dir.File("Malvent_2024-05-01_2.log");
    ASSERT_TRUE(fs::exists(second));
    EXPECT_FALSE(dir.Has("Malvent_2024-05-01_3.log"));
    const auto firstLines = ReadLines(first);
    const auto secondLines = ReadLines(second);
    // The first file passed 1 MiB with its last line and not before.
    const auto firstSize = fs::file_size(first);
    EXPECT_GT(firstSize, 1048576u);
    // Takes the last line off again, with 1 for its newline: without it the file was still within
    // the maximum.
    EXPECT_LE(firstSize - (firstLines.back().size() + 1), 1048576u);
    EXPECT_EQ(secondLines.at(0), kHeader);

    // Every line exactly once, in order, across the two files.
    std::vector<std::string> numbered;
    for (const auto* lines : {&firstLines, &secondLines})
        for (const std::string& line : *lines) {
            // Only the numbered lines have a message longer than the padding, so the length test
            // leaves out the header and the opening notice.
            const std::string message = MessageOf(line);
            if (message.size() > padding.size())
                numbered.push_back(message.substr(0, message.find(' ')));
        }
    ASSERT_EQ(numbered.size(), std::size_t{kLines});
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(numbered[i], std::to_string(i));
    // The line that found the file too big opens the new one, right after its header.
    EXPECT_GT(MessageOf(secondLines.at(1)).size(), padding.size());
}

TEST_F(LogFiles, RotationAfterMidnightStartsTheNewDateAtOne)
{
    StartLogger();
    core->SetLogFileMaxSize(1);
    ASSERT_TRUE(OpenLogFile());
    clock.Set(Utc(2024, 5, 2, 0, 0, 1));
    // 300 messages of 4096 bytes make 1228800, which passes 1 MiB once. That single rotation falls
    // on the new date, where counting begins again at 1.
    const std::string padding(4096, 'p');
    for (int i = 0; i < 300; ++i)
        Info(padding);
    core->Stop();
    EXPECT_TRUE(dir.Has("Malvent_2024-05-01_1.log")); // keeps its date past midnight
    EXPECT_TRUE(dir.Has("Malvent_2024-05-02_1.log"));
    EXPECT_FALSE(dir.Has("Malvent_2024-05-01_2.log"));
}

// ---- clearing ----

TEST_F(LogFiles, ClearLogFileTruncatesAndReplacesTheNextLine)
{
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    Info("before clearing");
    const std::string path = dir.File("Malvent_2024-05-01_1.log");
    // The first line must be on disk before the clear. If it were still queued, it could be the
    // line that the clear replaces, and the two lines below would no longer show what they should.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(path).find("before clearing") != std::string::npos; }));
    core->ClearLogFile();
    Info("swallowed by the clear");
    Info("after clearing");
    const auto lines = FinishAndRead("Malvent_2024-05-01_1.log");
    // The header goes with the old content and is not written again, so the notice and one line
    // are all that is left.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Log file cleared by user command");
    EXPECT_EQ(MessageOf(lines[1]), "after clearing");
}

// ---- deleting today's files and pruning ----

TEST_F(LogFiles, SetLogDirectoryDeletesOnlyTodaysFilesWhenAsked)
{
    // Only the first two names carry both this base name and the date on the test's clock.
    for (const char* name : {"Malvent_2024-05-01_1.log", "Malvent_2024-05-01_2.log", "Malvent_2024-04-30_1.log",
                             "OtherMalvent_2024-05-01_1.log", "notes.txt"})
        dir.Touch(name);
    StartLogger();
    EXPECT_TRUE(core->SetLogDirectory(dir.Path(), true));
    EXPECT_FALSE(dir.Has("Malvent_2024-05-01_1.log"));
    EXPECT_FALSE(dir.Has("Malvent_2024-05-01_2.log"));
    EXPECT_TRUE(dir.Has("Malvent_2024-04-30_1.log"));
    EXPECT_TRUE(dir.Has("OtherMalvent_2024-05-01_1.log"));
    EXPECT_TRUE(dir.Has("notes.txt"));

    TempDir other;
    EXPECT_FALSE(core->SetLogDirectory(other.Path(), false)); // the first folder stays
    EXPECT_EQ(core->LogDirectory(), dir.Path());
}

TEST_F(LogFiles, PruningDeletesOnlyFilesOlderThanTheRetention)
{
    StartLogger(true);
    ASSERT_TRUE(OpenLogFile()); // Malvent_2024-05-01_1.log is the open file
    // The clock moves on by nineteen days. With a retention of 7 days, the file of the 9th is
    // eleven days old and goes, while that of the 15th is five days old and stays.
    clock.Set(Utc(2024, 5, 20, 6));
    const std::vector<std::string> old = {"Malvent_2024-05-05_1.log", "Malvent_2024-05-09_3.log"};
    const std::vector<std::string> kept = {
        "Malvent_2024-05-01_1.log",      // open for writing, whatever its date
        "Malvent_2024-05-20_1.log",      // today
        "Malvent_2024-05-15_2.log",      // five days old
        "Malvent_2030-01-01_1.log",      // dated after today
        "Malvent_20YY-MM-DD_1.log",      // unreadable date, reported
        "OtherMalvent_2020-01-01_1.log", // not one of ours
        "Malvent_2020-01-01_1.txt",      // not a log file
    };
    for (const auto& name : old)
        dir.Touch(name);
    // The file opened above already exists and is skipped here, so that the test does not write to
    // it while the core has it open.
    for (const auto& name : kept)
        if (!dir.Has(name))
            dir.Touch(name);

    EXPECT_EQ(core->PruneOldFiles(7, 99999), 2);
    for (const auto& name : old)
        EXPECT_FALSE(dir.Has(name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(dir.Has(name)) << name;
    // The report on the unreadable date is a log line like others, so it is looked for only after
    // the stop, when the writer is done.
    core->Stop();
    EXPECT_EQ(out.Count("Encountered an error parsing date from a filename: "), 1u);
    EXPECT_NE(out.Text().find(",E,Malvent,"), std::string::npos);
    EXPECT_NE(out.Text().find(",Pruner,\"Encountered an error parsing date"), std::string::npos);
}

// The folder is bounded by size as well as age: the oldest files go first until the rest fit,
// and the file in use is never deleted.
TEST_F(LogFiles, PruningToASizeDeletesTheOldestFilesFirst)
{
    StartLogger();
    core->SetLogDirectory(dir.Path(), false);
    ASSERT_TRUE(OpenLogFile());
    const std::string kb(1024, 'x');
    const char* names[] = {"Malvent_2024-05-01_2.log", "Malvent_2024-05-01_3.log", "Malvent_2024-05-01_4.log"};
    // The files are dated ten, nine and eight hours back, so write time and file number agree on
    // which is the oldest.
    const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(10);
    for (int i = 0; i < 3; ++i) {
        dir.Touch(names[i], std::string(10, ' ') + kb + kb + kb + kb + kb + kb + kb + kb + kb + kb); // ~10 KB
        std::filesystem::last_write_time(dir.Path() + "/" + names[i], base + std::chrono::hours(i));
    }
    dir.Touch("Other_2024-05-01_1.log", std::string(100 * 1024, 'o')); // not one of ours: not counted
    const std::string inUse = "Malvent_2024-05-01_1.log";
    ASSERT_TRUE(dir.Has(inUse));

    EXPECT_EQ(core->PruneToTotalSize(1024 * 1024), 0);
    // Three files of 10250 bytes make 30750, more than the 25600 allowed; once the oldest is gone,
    // 20500 remain and nothing else has to go.
    EXPECT_EQ(core->PruneToTotalSize(25 * 1024), 1);
    EXPECT_FALSE(dir.Has(names[0]));
    EXPECT_TRUE(dir.Has(names[1]));
    // A limit of 0 takes both remaining files. The file in use stays, even though the total then
    // remains above the limit.
    EXPECT_EQ(core->PruneToTotalSize(0), 2);
    EXPECT_FALSE(dir.Has(names[2]));
    EXPECT_TRUE(dir.Has(inUse));
    EXPECT_TRUE(dir.Has("Other_2024-05-01_1.log"));
}

TEST_F(LogFiles, PruningStopsAtTheMaximumDeletions)
{
    StartLogger();
    core->SetLogDirectory(dir.Path(), false);
    clock.Set(Utc(2024, 5, 20));
    for (const char* name : {"Malvent_2024-01-01_1.log", "Malvent_2024-01-02_1.log", "Malvent_2024-01-03_1.log"})
        dir.Touch(name);
    // A maximum of 0 means no deletions, not an unlimited number. At two per call, the three old
    // files take two calls, returning 2 and 1, and the next finds nothing.
    EXPECT_EQ(core->PruneOldFiles(7, 0), 0);
    EXPECT_EQ(core->PruneOldFiles(7, 2), 2);
    EXPECT_EQ(core->PruneOldFiles(7, 2), 1);
    EXPECT_EQ(core->PruneOldFiles(7, 2), 0);
}

TEST_F(LogFiles, PrunerThreadPassesAfterDiskOutputStarts)
{
    TavrinShared::LoggerTimings timings = QuietTimings();
    timings.prunerFirstPass = std::chrono::milliseconds(1);
    // Timings are handed over when a core is made, so the fixture's core is replaced, and this has
    // to happen before the logger is started.
    core = MakeCore(timings);
    // By the test's clock this file is thirty days old, so the first pass has something to delete.
    dir.Touch("Malvent_2024-04-01_1.log");
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    EXPECT_TRUE(WaitFor([&] { return !dir.Has("Malvent_2024-04-01_1.log"); }));
    EXPECT_FALSE(core->StartPruner()); // once per core
    core->Stop();                      // wakes and ends the pruner
    EXPECT_TRUE(dir.Has("Malvent_2024-05-01_1.log"));
}

// ---- failures reported on standard output ----

TEST_F(LogFiles, DiskOutputNeedsFolderAndBaseName)
{
    core->Start("Malvent", false, false, false, Severity::Debug, 7, 100);
    // The folder is checked before the base name, and a failed call reports only the first thing
    // it misses. The captured text therefore grows by one line with each of the two calls.
    EXPECT_FALSE(core->SetOutputDiskFile(true));
    EXPECT_EQ(out.Text(), "Must set log file path before calling SetOutputDiskFile()\n");
    core->SetLogDirectory(dir.Path(), false);
    EXPECT_FALSE(core->SetOutputDiskFile(true));
    EXPECT_EQ(out.Text(), "Must set log file path before calling SetOutputDiskFile()\n"
                          "Must set base filename before calling SetOutputDiskFile()\n");
    EXPECT_FALSE(core->OutputDiskFile());
    // Switching disk output off succeeds although the base name is still missing.
    EXPECT_TRUE(core->SetOutputDiskFile(false));
}

TEST_F(LogFiles, MissingFolderKeepsBuffering)
{
    core->Start("Malvent", false, false, true, Severity::Debug, 7, 100);
    core->SetLogBaseFilename("Malvent");
    const std::string missing = dir.File("not-there");
    core->SetLogDirectory(missing, false);
    EXPECT_FALSE(core->SetOutputDiskFile(true));
    EXPECT_EQ(out.Text(), "The Log File path does not exist: " + missing + "\n");
    EXPECT_FALSE(core->OutputDiskFile());
    // The failed call must leave buffering on, since there is still no file for the early lines to
    // go to.
    EXPECT_TRUE(core->BufferBeforeFile());
}

TEST_F(LogFiles, OpeningASecondTimeFailsAndKeepsTheOpenFileKnown)
{
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    const std::string open = core->CurrentFilePath();
    EXPECT_FALSE(core->SetOutputDiskFile(true));
    // Searching backwards from position 0 can match only at the very start of the text. The reason
    // after "Ex: " is not compared, only printed if the check fails.
    EXPECT_EQ(out.Text().rfind("Exception while opening log file.  path: " + dir.Path() + ", Ex: ", 0), 0u)
        << out.Text();
    // Disk output is reported as off after the failed call, while the path still names the file
    // that was opened first.
    EXPECT_FALSE(core->OutputDiskFile());
    EXPECT_EQ(core->CurrentFilePath(), open);
}

// Failed writes, made real with a file-size limit on this process.
class LogFilesFull : public LogFiles {
protected:
    // Puts the limit back even when a failed assertion has ended the test early; it holds for the
    // whole process and would reach later tests too. The flag keeps saved_ from being applied
    // before it has been read.
    void TearDown() override
    {
        if (limited_)
            setrlimit(RLIMIT_FSIZE, &saved_);
    }
    void LiftFileSizeLimit()
    {
        // If this fails, the function returns with limited_ still true, so TearDown() tries once
        // more.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved_), 0);
        limited_ = false;
    }
    void LimitFileSize(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN); // failed writes then return an error instead of killing us
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Lowers only the soft limit. The hard limit stays as it was, which is what allows a
        // process without privileges to raise the soft one again afterwards.
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        limited_ = true;
    }

private:
    // Holds the limits found by LimitFileSize() and means nothing before that call.
    rlimit saved_{};
    bool limited_ = false;
};

TEST_F(LogFilesFull, EachFailedWriteIsReportedAndLoggingGoesOn)
{
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    const std::string path = dir.File("Malvent_2024-05-01_1.log");
    // The limit below is worked out from the size on disk, so the header and the notice must have
    // been written by then; otherwise they would run into the limit themselves.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(path).find("successfully") != std::string::npos; }));
    // Leaves room for 10 bytes, while each line has more than 100, so none of the three fits.
    LimitFileSize(fs::file_size(path) + 10);
    for (int i = 0; i < 3; ++i)
        Info(std::string(100, 'x'));
    // A line whose write failed is counted as well: the notice and the three lines make 4.
    ASSERT_TRUE(WaitFor([&] { return LinesWritten() == 4; }));
    core->Stop();
    EXPECT_EQ(out.Count("Exception while writing log output.  path: " + dir.Path() + ", Ex: "), 3u) << out.Text();
}

TEST_F(LogFilesFull, LinesAreWrittenAgainOnceTheDiskHasRoom)
{
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    const std::string path = dir.File("Malvent_2024-05-01_1.log");
    ASSERT_TRUE(WaitFor([&] { return ReadAll(path).find("successfully") != std::string::npos; }));
    // Leaves no room at all, so the next write fails from its first byte.
    LimitFileSize(fs::file_size(path));
    Info("while full");
    // The line must have failed before the limit is lifted, or it might be written after all and
    // no error would be reported.
    ASSERT_TRUE(WaitFor([&] { return LinesWritten() == 2; }));
    LiftFileSizeLimit();
    Info("room again");
    const auto lines = FinishAndRead("Malvent_2024-05-01_1.log");
    ASSERT_FALSE(lines.empty());
    // Finding the later line at the end shows that the failed write did not put the file out of
    // use; the single report belongs to the line logged while it was full.
    EXPECT_EQ(MessageOf(lines.back()), "room again");
    EXPECT_EQ(out.Count("Exception while writing log output.  path: "), 1u) << out.Text();
}

} // namespace
