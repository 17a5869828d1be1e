/*
 * Drives the log writer with whole records and compares what reaches the console stream and the
 * log folder. A record starts at GetInstance, takes its pieces through the stream operator and
 * ends at the piece "endabsl"; several tests depend on the lock being held for just that span.
 * Time comes from a clock kept in the fixture. The same clock names the log files, so a test moves
 * it to get a new file name and leaves it still to make two names clash. File tests hand their
 * settings over through InitFiles, then log, then list the folder.
 */
#include "gateway_fixture.h"

#include "testsupport/tempfolder.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

using GatewayTest::GatewayFixture;
using ::testing::ElementsAre;

namespace {

// 2026-12-18 03:25:07.045 UTC, and a clock the test moves by hand.
std::chrono::system_clock::time_point Base()
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(1797564307)) + std::chrono::milliseconds(45);
}

// Tells whether the work ends within five seconds on a thread of its own. A second thread is
// needed because the question is whether a lock was given back, which the thread that took it may
// not be able to tell. With launch::async the task cannot be deferred; a deferred task would make
// wait_for report neither ready nor timeout.
bool RunsWithin(std::function<void()> work)
{
    auto done = std::async(std::launch::async, std::move(work));
    return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// getline drops the line end, and a final newline adds no empty entry, so the size of the result
// equals the number of lines written to the log file.
std::vector<std::string> FileLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(TestSupport::ReadFile(path));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Names starting with "Gateway." in ascending order. Directory iteration has no fixed order, and
// the names carry year, month, day and time from left to right, so the sort puts the oldest file
// first and the newest last. The iterator throws when the folder does not exist.
std::vector<std::string> GatewayFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("Gateway.", 0) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class AbsLogTest : public GatewayFixture {
protected:
    void SetUp() override
    {
        GatewayFixture::SetUp();
        // The lambda reads the member at the time of each call, so adding a second to it changes
        // the time of the next record without setting the clock again.
        Writer().SetClock([this] { return now; });
    }

    // Settings for a file log in the test's folder.
    bool InitFiles(const std::string& files, const std::string& size, const std::string& syslog = "false")
    {
        // The tree holds text, so the numbers travel as strings and zero, negative or malformed
        // values can be tried. The level "all" lets DEBUG and everything tested here through, so
        // file contents do not depend on filtering.
        UseTree({{"/gateway/log/enablesyslog", syslog},
                 {"/gateway/log/loglevel", "all"},
                 {"/gateway/log/maxlogfiles", files},
                 {"/gateway/log/maxlogfilesize", size},
                 {"/gateway/datapath", (folder / "logs").string()}});
        return Writer().Init();
    }

    std::chrono::system_clock::time_point now = Base();
};

TEST_F(AbsLogTest, LineHasUtcTimeMillisecondsAndARightAlignedLevelWord)
{
    // The level word is padded to eight characters: CRITICAL fills them and SILENT gets two blanks
    // in front. A bool is written as 1, and the third record shows that an empty message still
    // makes a line, ending in the blank after the level.
    ABSLoggable::GetInstance(CRITICAL) << "value " << 42 << " ok " << true << " " << 2.5 << "endabsl";
    ABSLoggable::GetInstance(static_cast<AbsLogLevel>(0)) << "silent"
                                                          << "endabsl";
    ABSLoggable::GetInstance(INFO) << "endabsl";
    EXPECT_EQ(console.str(), "2026-12-18 03:25:07:045 CRITICAL value 42 ok 1 2.5\n"
                             "2026-12-18 03:25:07:045   SILENT silent\n"
                             "2026-12-18 03:25:07:045     INFO \n");
}

TEST_F(AbsLogTest, LevelFiltering)
{
    struct Row {
        AbsLogLevel record;
        AbsLogLevel writer;
        bool written;
    };
    // CRITICAL is written when the writer stands at CRITICAL, INFO or DEBUG but not at WARNING.
    // The order of the levels is therefore not the order of severity that the words suggest, and
    // renumbering them would change which records pass.
    const Row rows[] = {{DEBUG, INFO, false},    {CRITICAL, CRITICAL, true}, {CRITICAL, INFO, true},
                        {CRITICAL, DEBUG, true}, {CRITICAL, WARNING, false}, {ERROR, ERROR, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.record) + " at " + std::to_string(row.writer));
        console.str("");
        Writer().SetLevel(row.writer);
        ABSLoggable::GetInstance(row.record) << "message"
                                             << "endabsl";
        // Counted before the second record is sent, since that one may also be written and would
        // spoil the count.
        EXPECT_EQ(Records().size(), row.written ? 1u : 0u);
        // A dropped record still gives the lock back at its terminator.
        EXPECT_TRUE(RunsWithin([] {
            ABSLoggable::GetInstance(ERROR) << "next"
                                            << "endabsl";
        }));
    }
}

TEST_F(AbsLogTest, TerminatorIsRecognisedOnlyAsAWholePiece)
{
    // The piece " b" and the word after it are separate, so the record ends there. The same word
    // inside "not endabsl" is plain text. Both a literal and a std::string are recognised.
    ABSLoggable::GetInstance(INFO) << "a "
                                   << "not endabsl"
                                   << " b" << std::string("endabsl");
    ABSLoggable::GetInstance(INFO) << "after"
                                   << "endabsl";
    EXPECT_THAT(Records(), ElementsAre("INFO a not endabsl b", "INFO after"));
}

TEST_F(AbsLogTest, PiecesTakeTheirStreamForms)
{
    Json::Value object;
    object["k"] = 1;
    // A path comes out in quotes, with an ampersand before each inner quote instead of the
    // backslash that std::quoted uses by default. The large number is 2^64 - 1, which a conversion
    // to a signed type would turn into -1.
    ABSLoggable::GetInstance(INFO) << std::filesystem::path("dir \"q\"") << " " << static_cast<unsigned short>(7) << " "
                                   << 18446744073709551615ull << " " << 0.5f << "endabsl";
    ABSLoggable::GetInstance(INFO) << object << "endabsl";
    const auto records = Records();
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0], "INFO \"dir &\"q&\"\" 7 18446744073709551615 0.5");
    // A JSON value is printed over several lines, so a fragment is looked for instead of one whole
    // record.
    EXPECT_TRUE(Mentions("\"k\" : 1"));
}

TEST_F(AbsLogTest, TwoThreadsNeverMixALine)
{
    Writer().SetClock(nullptr);
    const auto writeMany = [](const std::string& letter) {
        for (int i = 0; i < 300; ++i) {
            // The record object is kept across the inner loop, so twenty separate stream calls
            // belong to one record. If the lock covered just a single piece, the letters of the
            // two threads could mix within a line.
            auto record = ABSLoggable::GetInstance(INFO);
            for (int piece = 0; piece < 20; ++piece)
                record << letter;
            record << "endabsl";
        }
    };
    std::thread a(writeMany, "A");
    std::thread b(writeMany, "B");
    a.join();
    b.join();
    const auto records = Records();
    // Two threads of 300 records each. The count would show a lost or split line, and the loop
    // below a mixed one. The console is read after both joins, when nothing writes to it any more.
    ASSERT_EQ(records.size(), 600u);
    for (const auto& record : records)
        ASSERT_TRUE(record == "INFO " + std::string(20, 'A') || record == "INFO " + std::string(20, 'B')) << record;
}

TEST_F(AbsLogTest, RecordBrokenByAnExceptionIsDroppedAndTheNextOneIsWhole)
{
    const auto fail = []() -> std::string { throw std::runtime_error("part-way"); };
    // The left operand of a stream operator is evaluated before the right one, so "broken " has
    // already been taken in when fail() throws. The terminator never arrives, and unwinding has to
    // discard the text and free the lock.
    EXPECT_THROW(ABSLoggable::GetInstance(INFO) << "broken " << fail() << "endabsl", std::runtime_error);
    // Another thread would wait for ever on a lock left held.
    EXPECT_TRUE(RunsWithin([] {
        ABSLoggable::GetInstance(INFO) << "whole"
                                       << "endabsl";
    }));
    ABSLoggable::GetInstance(INFO) << "again"
                                   << "endabsl";
    EXPECT_THAT(Records(), ElementsAre("INFO whole", "INFO again"));
}

TEST_F(AbsLogTest, LongRecordIsCapped)
{
    ABSLoggable::GetInstance(INFO) << std::string(40000, 'x') << std::string(40000, 'y') << "endabsl";
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    // The first piece alone is 40000 bytes, so an expected text without a single y holds while the
    // cap is at most 40000. The cap counts the message and not the time and level in front of it.
    EXPECT_EQ(records[0], "INFO " + std::string(ABSLoggable::kMaxRecordBytes, 'x'));
}

TEST_F(AbsLogTest, LevelWordsAndLimits)
{
    // Columns are the word, the level before and the level after. For a valid word the two levels
    // differ; for a refused one they are equal, which is what the last check in the loop uses to
    // expect the complaint. Words are case-sensitive: "INFO" is refused and the level stays.
    const std::vector<std::tuple<std::string, AbsLogLevel, AbsLogLevel>> rows = {
        {"default", DEBUG, INFO},   {"all", ERROR, DEBUG},  {"debug", ERROR, DEBUG},    {"critical", INFO, CRITICAL},
        {"warning", INFO, WARNING}, {"error", INFO, ERROR}, {"INFO", WARNING, WARNING}, {"silent", WARNING, WARNING},
    };
    for (auto [word, before, after] : rows) {
        SCOPED_TRACE(word);
        console.str("");
        Writer().SetLevel(before);
        Writer().MapLogLevel(word);
        EXPECT_EQ(Writer().GetLevel(), after);
        EXPECT_EQ(Mentions("Invalid log level"), before == after);
    }
    // A level above the range is held at DEBUG by the setter, while the mapping below answers 3
    // for a level it does not know.
    Writer().SetLevel(static_cast<AbsLogLevel>(9));
    EXPECT_EQ(Writer().GetLevel(), DEBUG);
    EXPECT_EQ(Writer().MapQlinkLogLevel(CRITICAL), 1u);
    EXPECT_EQ(Writer().MapQlinkLogLevel(DEBUG), 7u);
    EXPECT_EQ(Writer().MapQlinkLogLevel(static_cast<AbsLogLevel>(8)), 3u);
}

TEST_F(AbsLogTest, ElevenHundredByteLinesFillAThousandByteFile)
{
    ASSERT_TRUE(InitFiles("3", "1000"));
    const auto first = GatewayFiles(folder / "logs");
    ASSERT_THAT(first, ElementsAre("Gateway.2026-12-18_03-25-07.log"));
    // 33 characters of time and level, 66 of text and the line end: 100 bytes.
    const std::string text(66, 't');
    // Ten lines make exactly 1000 bytes, which is not yet past the limit, so the eleventh still
    // goes into the same file and brings it to 1100. The twelfth finds the limit passed and opens
    // a new file.
    for (int i = 0; i < 11; ++i)
        ABSLoggable::GetInstance(INFO) << text << "endabsl";
    now += std::chrono::seconds(1);
    ABSLoggable::GetInstance(INFO) << text << "endabsl";
    EXPECT_THAT(GatewayFiles(folder / "logs"),
                ElementsAre("Gateway.2026-12-18_03-25-07.log", "Gateway.2026-12-18_03-25-08.log"));
    EXPECT_EQ(FileLines(folder / "logs" / first[0]).size(), 11u);
    EXPECT_EQ(std::filesystem::file_size(folder / "logs" / first[0]), 1100u);
    EXPECT_EQ(FileLines(folder / "logs" / "Gateway.2026-12-18_03-25-08.log").size(), 1u);
}

TEST_F(AbsLogTest, RotationKeepsTheConfiguredCount)
{
    struct Row {
        std::string files;
        std::string size;
        std::size_t kept;
    };
    // A size of 0 or below starts a file per line; a count of 0 or below still keeps one.
    const Row rows[] = {{"3", "0", 3}, {"3", "-5", 3}, {"0", "0", 1}, {"-2", "10", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.files + " files of " + row.size);
        std::filesystem::remove_all(folder / "logs");
        // A fresh writer for each row. The stream and the clock are set again before InitFiles,
        // because Init already opens a file and names it by the clock.
        Writer().Reset();
        Writer().SetConsoleStream(&console);
        Writer().SetClock([this] { return now; });
        ASSERT_TRUE(InitFiles(row.files, row.size));
        for (int i = 0; i < 6; ++i) {
            now += std::chrono::seconds(1);
            // Each line is 33 + 6 + 1 = 40 bytes, so in the last row one line is enough to pass
            // the limit of 10 and the next line rotates.
            ABSLoggable::GetInstance(INFO) << "line " << i << "endabsl";
        }
        const auto files = GatewayFiles(folder / "logs");
        ASSERT_EQ(files.size(), row.kept);
        // The newest survive: the last file holds the last line.
        EXPECT_THAT(FileLines(folder / "logs" / files.back()).back(), ::testing::EndsWith("INFO line 5"));
        EXPECT_EQ(Writer().Files().size(), row.kept);
    }
}

TEST_F(AbsLogTest, FolderOfFiveStaysFive)
{
    std::filesystem::create_directories(folder / "logs");
    // Five files are more than the configured three. Rotation removes one file for each one it
    // opens and does not trim the surplus, so the folder stays at five.
    for (int day = 1; day <= 5; ++day)
        TestSupport::WriteFile(folder / "logs" / ("Gateway.2026-12-0" + std::to_string(day) + "_00-00-00.log"),
                               "old\n");
    TestSupport::WriteFile(folder / "logs" / "other.log", "not ours\n");
    ASSERT_TRUE(InitFiles("3", "0"));
    // Opening the first file replaced the oldest one.
    EXPECT_EQ(GatewayFiles(folder / "logs").size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(folder / "logs" / "Gateway.2026-12-01_00-00-00.log"));
    for (int i = 0; i < 2; ++i) {
        ABSLoggable::GetInstance(INFO) << "line"
                                       << "endabsl";
        now += std::chrono::seconds(1);
    }
    ABSLoggable::GetInstance(INFO) << "line"
                                   << "endabsl";
    const auto files = GatewayFiles(folder / "logs");
    EXPECT_EQ(files.size(), 5u);
    // Files were opened at seconds 07, 08 and 09, and each took the place of the oldest: days 1, 2
    // and 3 are gone, days 4 and 5 remain.
    EXPECT_EQ(files.front(), "Gateway.2026-12-04_00-00-00.log");
    EXPECT_TRUE(std::filesystem::exists(folder / "logs" / "other.log"));
}

TEST_F(AbsLogTest, SyslogModeCreatesNoFile)
{
    ASSERT_TRUE(InitFiles("3", "1000", "true"));
    ABSLoggable::GetInstance(INFO) << "to standard output"
                                   << "endabsl";
    EXPECT_TRUE(Logged("INFO to standard output"));
    // The existence check must come first, as listing an absent folder throws.
    EXPECT_FALSE(std::filesystem::exists(folder / "logs") && !GatewayFiles(folder / "logs").empty());
    EXPECT_TRUE(Writer().Files().empty());
}

TEST_F(AbsLogTest, InitWithoutSettingsFailsAndLogsToStandardOutputOnly)
{
    UseTree({{"/gateway/log/loglevel", "default"}});
    EXPECT_FALSE(Writer().Init());
    EXPECT_TRUE(Mentions("Log config is not present"));
    ABSLoggable::GetInstance(INFO) << "still written"
                                   << "endabsl";
    EXPECT_TRUE(Logged("INFO still written"));
    EXPECT_TRUE(GatewayFiles(folder).empty());
}

TEST_F(AbsLogTest, ReleasedFileIsReportedAndReplacedOncePastItsSize)
{
    ASSERT_TRUE(InitFiles("3", "50"));
    // 33 + 55 + 1 = 89 bytes, already past the limit of 50, so the next record has to rotate even
    // though the file has been released in between.
    ABSLoggable::GetInstance(INFO) << "first line of the file, long enough to pass fifty bytes"
                                   << "endabsl";
    Writer().Release();
    Writer().Release();
    EXPECT_TRUE(Mentions("Close::Unable to open file"));
    now += std::chrono::seconds(1);
    ABSLoggable::GetInstance(INFO) << "second"
                                   << "endabsl";
    EXPECT_TRUE(Mentions("File :" + (folder / "logs" / "Gateway.2026-12-18_03-25-07.log").string() + "Size:: "));
    EXPECT_EQ(GatewayFiles(folder / "logs").size(), 2u);
}

TEST_F(AbsLogTest, RotationWithinOneSecondKeepsTheCurrentFile)
{
    // The new file would have the current file's name: the file is reopened, never deleted as
    // the oldest of the set.
    ASSERT_TRUE(InitFiles("1", "10"));
    // This line takes 39 bytes, past the limit of 10, so the second record asks for a rotation
    // while the clock stands still.
    ABSLoggable::GetInstance(INFO) << "first"
                                   << "endabsl";
    ABSLoggable::GetInstance(INFO) << "second"
                                   << "endabsl";
    const auto files = GatewayFiles(folder / "logs");
    ASSERT_EQ(files.size(), 1u);
    // Both lines are there, so reopening appended to the file and did not empty it.
    EXPECT_EQ(FileLines(folder / "logs" / files[0]).size(), 2u);
    EXPECT_EQ(Writer().Files().size(), 1u);
}
