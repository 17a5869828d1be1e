/*
 * Checks how severities map to letters and console colours, how exceptions and source paths turn
 * into log text, and how the core filters by severity. The first tests call plain functions; the
 * Threshold tests drive a core from the fixture, where a smaller severity number is more important
 * and a line passes when its number is not above the threshold. Those that read output wait for it
 * or stop the core first, since a separate writer delivers the lines.
 */
#include "Severity.h"
#include "HLogger.h"
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace LogTest;
using TavrinShared::Severity;
using TavrinShared::SeverityHelper;

namespace {

TEST(SeverityHelper, LettersAndColoursOfEverySeverity)
{
    struct Row {
        Severity severity;
        char letter;
        const char* colour;
    };
    const Row rows[] = {
        {Severity::Metadata, 'M', "\x1b[37m"}, {Severity::Emergency, 'X', "\x1b[31m"},
        {Severity::Alert, 'A', "\x1b[31m"},    {Severity::Critical, 'C', "\x1b[31m"},
        {Severity::Error, 'E', "\x1b[31m"},    {Severity::Warning, 'W', "\x1b[33m"},
        {Severity::Notice, 'N', "\x1b[32m"},   {Severity::Information, 'I', "\x1b[32m"},
        {Severity::Debug, 'D', "\x1b[37m"},    {Severity::Trace, 'T', "\x1b[37m"},
    };
    for (const Row& row : rows) {
        // Letter and severity must map both ways, and the colour is looked up by letter, which is
        // what a finished line carries.
        EXPECT_EQ(SeverityHelper::SeverityToChar(row.severity), row.letter);
        EXPECT_EQ(SeverityHelper::CharToSeverity(row.letter), row.severity);
        EXPECT_EQ(SeverityHelper::ConsoleColorSequence(row.letter), row.colour) << row.letter;
    }
    // Numbers without a named severity give '?', but the way back does not restore them: '?' and
    // the lowercase 'd' both read as Information. The colour for '?' is its own, not
    // Information's.
    EXPECT_EQ(SeverityHelper::SeverityToChar(static_cast<Severity>(9)), '?');
    EXPECT_EQ(SeverityHelper::SeverityToChar(static_cast<Severity>(-2)), '?');
    EXPECT_EQ(SeverityHelper::CharToSeverity('d'), Severity::Information);
    EXPECT_EQ(SeverityHelper::CharToSeverity('?'), Severity::Information);
    EXPECT_EQ(SeverityHelper::ConsoleColorSequence('?'), "\x1b[36m");
}

TEST(HLoggerFormatException, KeepsTheDerivedMessageOrSaysUnknown)
{
    // Derives without a text of its own, as std::exception itself carries none.
    struct Silent : std::exception {};
    const std::runtime_error disk("disk gone");
    const std::runtime_error empty("");
    const std::exception plain;
    const Silent silent;
    const std::bad_alloc noMemory;
    // Pointers to the base keep the derived objects whole, so the virtual what() still answers;
    // copies held as std::exception would lose their text. The text of bad_alloc depends on the
    // library, so it is compared with its own what().
    const std::pair<const std::exception*, std::string> cases[] = {
        {&disk, "disk gone"},           {&empty, "Unknown exception"}, {&plain, "Unknown exception"},
        {&silent, "Unknown exception"}, {&noMemory, noMemory.what()},
    };
    for (const auto& [exception, message] : cases)
        EXPECT_EQ(TavrinShared::HLogger::FormatException(*exception), "Exception - Message: " + message) << message;
}

TEST(LogAreaOf, TakesTheFileNameAfterTheLastSlashElseBackslash)
{
    EXPECT_STREQ(TavrinShared::LogAreaOf("/a/b/c.cpp"), "c.cpp");
    EXPECT_STREQ(TavrinShared::LogAreaOf("C:\\a\\b.cpp"), "b.cpp");
    EXPECT_STREQ(TavrinShared::LogAreaOf("plain.cpp"), "plain.cpp");
    // Evaluated by the compiler, so the function has to stay constexpr.
    static_assert(TavrinShared::LogAreaOf("x/y.cpp")[0] == 'y');
}

using Threshold = CoreTest;

TEST_F(Threshold, WillLogComparesWithTheThreshold)
{
    // Before any Start the threshold is already Debug.
    EXPECT_TRUE(core->WillLog(Severity::Debug));
    EXPECT_FALSE(core->WillLog(Severity::Trace));
    for (int threshold = -1; threshold <= 8; ++threshold) {
        // Start is repeated on one core, and each call must still apply its threshold. At 8 the
        // last check asks about 9, which has no name, so the comparison is purely numeric.
        core->Start("Malvent", false, false, false, static_cast<Severity>(threshold), 7, 100);
        EXPECT_TRUE(core->WillLog(Severity::Metadata)) << threshold;
        EXPECT_TRUE(core->WillLog(static_cast<Severity>(threshold)));
        EXPECT_FALSE(core->WillLog(static_cast<Severity>(threshold + 1)));
    }
}

TEST_F(Threshold, CallsAboveTheThresholdProduceNoLine)
{
    core->Start("Malvent", true, false, false, Severity::Warning, 7, 100);
    core->Log(Severity::Information, "dropped info", "A", "", nullptr, 0, nullptr);
    core->Log(Severity::Debug, "dropped debug", "A", "", nullptr, 0, nullptr);
    core->Log(Severity::Warning, "kept warning", "A", "", nullptr, 0, nullptr);
    // There is no lower limit: -2 is below Warning and passes.
    core->Log(static_cast<Severity>(-2), "below metadata", "A", "", nullptr, 0, nullptr);
    // Draining first gives the search for dropped text a meaning; a line still queued would look
    // like a filtered one.
    core->Stop();
    const std::string text = out.Text();
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find(",W,Malvent,"), std::string::npos);
    EXPECT_NE(text.find(",?,Malvent,"), std::string::npos) << "severity -2 passes and prints '?'";
    EXPECT_EQ(LinesWritten(), 2);
}

TEST_F(Threshold, ChangingTheThresholdIsAnnouncedUnderTheOldOne)
{
    core->Start("Malvent", true, false, false, Severity::Warning, 7, 100);
    // The notice has severity Notice and is judged before the new value applies. Going from
    // Warning to Trace hides it, while going from Debug to Warning shows it, although Warning
    // itself would filter it.
    core->SetLogSeverityThreshold(Severity::Trace); // notice filtered by Warning
    EXPECT_EQ(core->GetLogSeverityThreshold(), Severity::Trace);
    core->Start("Malvent", true, false, false, Severity::Debug, 7, 100);
    core->SetLogSeverityThreshold(Severity::Warning);
    EXPECT_EQ(core->GetLogSeverityThreshold(), Severity::Warning);
    core->Stop();
    // One notice in all, so the second Start changed the threshold without announcing it.
    EXPECT_EQ(out.Count("Logger severity threshold set to "), 1u);
    EXPECT_NE(out.Text().find(",N,Malvent,TID:"), std::string::npos);
    EXPECT_NE(out.Text().find(",API,\"Logger severity threshold set to W\",,0,\n"), std::string::npos);
}

TEST_F(Threshold, StartKeepsRetentionAndSizeUnlessUsable)
{
    // One day and a size of 0 are refused, and the core's own 7 and 100 stay; 2 and 5 below are
    // taken. The size setter ignores 0 in the same way.
    core->Start("Malvent", false, false, false, Severity::Debug, 1, 0);
    EXPECT_EQ(core->RetentionDays(), 7u);
    EXPECT_EQ(core->MaxFileSizeMiB(), 100u);
    core->Start("Malvent", false, false, false, Severity::Debug, 2, 5);
    EXPECT_EQ(core->RetentionDays(), 2u);
    EXPECT_EQ(core->MaxFileSizeMiB(), 5u);
    core->SetLogFileMaxSize(0);
    EXPECT_EQ(core->MaxFileSizeMiB(), 5u);
}

TEST_F(Threshold, StatisticsCountLinesAndReset)
{
    StartLogger(true);
    for (int i = 0; i < 5; ++i)
        Info("line " + std::to_string(i));
    ASSERT_TRUE(WaitFor([&] { return out.Count("\"line ") == 5; }));
    // Starting errors at -1 shows that the 0 checked below was really stored by the call.
    int written = 0, errors = -1, highWater = 0;
    core->GetStatistics(written, errors, highWater);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(errors, 0);
    // The peak depends on how fast the writer keeps up: 1 if it takes each line at once, 5 if all
    // wait together.
    EXPECT_GE(highWater, 1);
    EXPECT_LE(highWater, 5);
    core->ResetStatistics();
    core->GetStatistics(written, errors, highWater);
    EXPECT_EQ(written + errors + highWater, 0);
}

} // namespace
