/*
 * Checks the text the logger produces, from a log call to the line in a file, on standard output
 * or on the debugger channel, and then what starting, stopping and switching off disk output do to
 * queued lines. The file tests start the core, open a file in a fresh folder, log, and stop the
 * core, which drains the queue before the lines are read. A manual clock fixes the time, so whole
 * lines can be compared. The header and the opening notice come first, so a test's own lines start
 * at index 2.
 */
#include "LogTestSupport.h"
#include "output_debug_string.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace LogTest;
using TavrinShared::Severity;

namespace {

// Base name from StartLogger, the day the fixture's clock starts on, and 1 because the folder is
// fresh.
const std::string kFile = "Malvent_2024-05-01_1.log";

using LogLine = CoreTest;

TEST_F(LogLine, FileStartsWithHeaderThenTheOpeningNotice)
{
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    const auto lines = FinishAndRead(kFile);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kHeader);
    // The notice carries the id of the test thread, which asked for the file. It has no caller, so
    // the last three fields are empty, 0 and empty.
    EXPECT_EQ(lines[1], "2024-05-01 09:15:02.007,N,Malvent,TID:" + std::to_string(::gettid()) +
                            ",FileIO,\"Logfile successfully opened\",,0,");
}

TEST_F(LogLine, MessageQuotingAndLineBreaks)
{
    // A double quote becomes a single one, so the field's own quotes stay its only double quotes.
    // CR and LF are replaced one by one, so a CRLF pair gives two marks. A comma needs no change
    // inside the quotes.
    const std::pair<std::string, std::string> cases[] = {
        {"say \"hi\"", "\"say 'hi'\""},
        {"a\r\nb", "\"a<cr><cr>b\""},
        {"one\ntwo\rthree", "\"one<cr>two<cr>three\""},
        {"", "\"\""},
        {"a,b", "\"a,b\""},
    };
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    for (const auto& [message, unused] : cases)
        core->Log(Severity::Warning, message, "Area", "", "Caller::Name", 3, "/src/x.cpp");
    const auto lines = FinishAndRead(kFile);
    ASSERT_EQ(lines.size(), 2 + std::size(cases));
    const std::string prefix = "2024-05-01 09:15:02.007,W,Malvent,TID:" + std::to_string(::gettid()) + ",Area,";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[2 + i], prefix + cases[i].second + ",Caller::Name,3,x.cpp") << i;
}

// The message is searched for quotes and line breaks eight bytes at a time: each one is found on
// either side of a word's edge, at the very start and end, and with a NUL or bytes above 0x7f
// beside it.
TEST_F(LogLine, QuotesAndLineBreaksAreFoundAtEveryPlace)
{
    std::vector<std::pair<std::string, std::string>> cases;
    // Lengths just below, at and just above one and two words of eight bytes; 31 leaves a tail of
    // seven after three words. They add up to 104 places, so with three special bytes the loops
    // make 312 cases.
    for (std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u}) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& [special, written] :
                 {std::pair<char, std::string>{'"', "'"}, {'\r', "<cr>"}, {'\n', "<cr>"}}) {
                std::string message(length, 'x');
                message[at] = special;
                // A line break grows from one byte to four: length 8 with a line feed at 7 gives
                // seven x and then <cr>, 11 bytes.
                std::string expected = std::string(at, 'x') + written + std::string(length - at - 1, 'x');
                cases.emplace_back(message, expected);
            }
        }
    }
    // Bytes that sit next to a sought value in the word arithmetic, and none of the three at all.
    cases.emplace_back(std::string("ab\0\"\xa2\x8d\x0b!\x21\x23", 10), std::string("ab\0'\xa2\x8d\x0b!\x21\x23", 10));
    // Only 0x22, the quote, may change here. 0x21 and 0x23 are its neighbours, 0x09 and 0x0b
    // surround the line feed, 0x0c and 0x0e the carriage return, and 0xa2, 0x8a and 0x8d are the
    // three sought values with the top bit set. The explicit length keeps the byte count
    // independent of the literal's terminator.
    cases.emplace_back(std::string("\x09\x0b\x0c\x0e\x21\x22\x23\xa2\xaa\x8a\x8d", 11),
                       std::string("\x09\x0b\x0c\x0e\x21'\x23\xa2\xaa\x8a\x8d", 11));
    cases.emplace_back("plain text of twenty-four", "plain text of twenty-four");
    // Ten bytes that all need replacing: a full word of hits and a tail of two.
    cases.emplace_back("\"\r\n\"\r\n\"\r\n\"", "'<cr><cr>'<cr><cr>'<cr><cr>'");
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    for (const auto& [message, unused] : cases)
        core->Log(Severity::Warning, message, "Area", "", "Caller::Name", 3, "/src/x.cpp");
    const auto lines = FinishAndRead(kFile);
    ASSERT_EQ(lines.size(), 2 + cases.size());
    const std::string prefix = "2024-05-01 09:15:02.007,W,Malvent,TID:" + std::to_string(::gettid()) + ",Area,";
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[2 + i], prefix + "\"" + cases[i].second + "\",Caller::Name,3,x.cpp") << i;
}

// A message (a request's text, say) is cut at a fixed length with a marker that says how much
// went, never inside a character; a message at the length is whole.
TEST_F(LogLine, AHugeMessageIsCutWithAMarker)
{
    const std::string atLimit(16 * 1024, 'a');
    // The two-byte character takes up bytes 16383 and 16384, so a cut at 16384 would split it. The
    // cut has to step back to 16383.
    const std::string huge = std::string(16 * 1024 - 1, 'b') + "\xc3\xa9" + std::string(10 * 1024 * 1024, 'c');
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    core->Log(Severity::Warning, atLimit, "Area", "", "Caller::Name", 3, "/src/x.cpp");
    core->Log(Severity::Warning, huge, "Area", "", "Caller::Name", 3, "/src/x.cpp");
    const auto lines = FinishAndRead(kFile);
    ASSERT_EQ(lines.size(), 4u);
    const std::string prefix = "2024-05-01 09:15:02.007,W,Malvent,TID:" + std::to_string(::gettid()) + ",Area,";
    EXPECT_EQ(lines[2], prefix + "\"" + atLimit + "\",Caller::Name,3,x.cpp");
    // The count covers the whole character that straddled the limit: 2 + 10485760 = 10485762
    // bytes. The marker stands inside the quotes, so the line keeps its fields.
    EXPECT_EQ(lines[3], prefix + "\"" + std::string(16 * 1024 - 1, 'b') + " [... " +
                            std::to_string(huge.size() - (16 * 1024 - 1)) + " bytes cut]\",Caller::Name,3,x.cpp");
}

TEST_F(LogLine, MillisecondsAreAlwaysThreeDigits)
{
    const std::pair<int, std::string> cases[] = {{0, "000"}, {5, "005"}, {45, "045"}, {999, "999"}};
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    for (const auto& [millis, unused] : cases) {
        // The clock moves on straight after each call, so a line must carry the time of its call
        // and not the time the writer took it. The day stays the one in kFile.
        clock.Set(Utc(2024, 5, 1, 23, 59, 59, millis));
        Info("tick");
    }
    const auto lines = FinishAndRead(kFile);
    ASSERT_EQ(lines.size(), 2 + std::size(cases));
    // 20 characters up to the dot, three digits and the comma make 24; the comma shows that no
    // fourth digit follows.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[2 + i].substr(0, 24), "2024-05-01 23:59:59." + cases[i].second + ",") << i;
}

TEST_F(LogLine, CallerFieldsEmptyOrReducedToTheFileName)
{
    struct Case {
        const char* area;
        // Empty means the name given to Start. It must not be null, as the check below
        // dereferences it.
        const char* processName;
        const char* callerName;
        int line;
        const char* file;
        std::string tail; // everything after the thread id
    };
    // A null area, caller or file gives an empty field, and a line number is written as it is,
    // even 0 or -5. The path is cut after whichever separator comes last, so mixed/dir\last.cpp
    // leaves last.cpp.
    const Case cases[] = {
        {nullptr, "", nullptr, 0, nullptr, ",,\"m\",,0,"},
        {"A", "", "F", -5, "", ",A,\"m\",F,-5,"},
        {"A", "Other", "F", 7, "C:\\work\\src\\win.cpp", ",A,\"m\",F,7,win.cpp"},
        {"A", "", "F", 7, "/home/dev/src/unix.cpp", ",A,\"m\",F,7,unix.cpp"},
        {"A", "", "F", 7, "mixed/dir\\last.cpp", ",A,\"m\",F,7,last.cpp"},
        {"A", "", "F", 7, "bare.cpp", ",A,\"m\",F,7,bare.cpp"},
    };
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    for (const Case& c : cases)
        core->Log(Severity::Error, "m", c.area, c.processName, c.callerName, c.line, c.file);
    const auto lines = FinishAndRead(kFile);
    ASSERT_EQ(lines.size(), 2 + std::size(cases));
    const std::string tid = "TID:" + std::to_string(::gettid());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = *cases[i].processName ? cases[i].processName : "Malvent";
        EXPECT_EQ(lines[2 + i], "2024-05-01 09:15:02.007,E," + name + "," + tid + cases[i].tail) << i;
    }
}

TEST_F(LogLine, ThreadIdIsTheCallingThreadsLinuxId)
{
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    pid_t other = 0;
    std::thread([&] {
        // Written by the other thread and read only after join, which orders the two accesses.
        other = ::gettid();
        Info("from another thread");
    }).join();
    const auto lines = FinishAndRead(kFile);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(other, ::gettid());
    EXPECT_NE(lines[2].find(",TID:" + std::to_string(other) + ","), std::string::npos) << lines[2];
}

TEST_F(LogLine, QueuedFormattedLinesAreWrittenAsGiven)
{
    // The flags after the name are standard output, the debugger channel and holding lines back
    // until a file opens.
    core->Start("Malvent", true, false, false, Severity::Emergency, 7, 100);
    core->QueueFormattedEvent("already, formatted \"line\""); // no threshold, no formatting
    core->Stop();
    EXPECT_EQ(out.Text(), "already, formatted \"line\"\n");
}

TEST_F(LogLine, ColourSequenceBeforeLongConsoleLinesOnly)
{
    core->Start("Malvent", true, false, false, Severity::Debug, 7, 100);
    core->SetColorConsoleOutput(true);
    core->Log(Severity::Warning, "careful", "A", "", nullptr, 0, nullptr);
    // A formatted line has its severity letter at index 24, after 23 characters of time and a
    // comma. This text ends just before that place, so it has no letter to choose a colour by.
    core->QueueFormattedEvent("exactly twenty-four char");
    // Both lines must be out while colour is still on; otherwise the switch below could overtake
    // them.
    ASSERT_TRUE(WaitFor([&] { return out.Count("\n") == 2; }));
    core->SetColorConsoleOutput(false);
    core->Stop();
    const std::string text = out.Text();
    EXPECT_EQ(text.rfind("\x1b[33m2024-05-01 09:15:02.007,W,", 0), 0u) << text;
    EXPECT_NE(text.find("\nexactly twenty-four char\n\x1b[0m"), std::string::npos) << text;
    // One colour for the warning and one reset at the end; the short line adds none.
    EXPECT_EQ(out.Count("\x1b["), 2u);
}

TEST_F(LogLine, DebuggerChannelGetsEachLineWidenedByteByByte)
{
    core->Start("Malvent", false, true, false, Severity::Debug, 7, 100);
    // Each byte becomes one UTF-16 unit, so C3 BC arrives as two units. Decoding it as UTF-8 would
    // give the single unit FC, and the fixture, which narrows each unit to a byte, would then show
    // a different text.
    core->QueueFormattedEvent("gr\xC3\xBC\xC3\x9F");
    core->Stop();
    EXPECT_EQ(debugger.Text(), "gr\xC3\xBC\xC3\x9F\n");
    EXPECT_EQ(out.Text(), "");
}

TEST(DebuggerChannel, DefaultSinkIsReplaceableAndQuietByDefault)
{
    TavrinShared::OutputDebugString(u"nobody listens"); // must not crash or print
    std::u16string seen;
    TavrinShared::SetOutputDebugStringSink([&](std::u16string_view text) { seen.append(text); });
    {
        TavrinShared::LoggerCore core; // uses the process-wide channel
        core.Start("Malvent", false, true, false, Severity::Debug, 7, 100);
        core.QueueFormattedEvent("to the debugger");
        core.Stop();
    }
    // The sink is process-wide and refers to the local string, so it has to go before the test
    // returns.
    TavrinShared::SetOutputDebugStringSink({});
    EXPECT_EQ(seen, u"to the debugger\n");
}

} // namespace

namespace {

using Lifecycle = CoreTest;

TEST_F(Lifecycle, LinesBeforeStartWaitAndLinesAfterStopStayQueued)
{
    Info("queued before start");
    EXPECT_EQ(LinesWritten(), 0);
    StartLogger(true);
    ASSERT_TRUE(WaitFor([&] { return out.Count("queued before start") == 1; }));

    // The core runs its writer once: Start after Stop takes the call but launches nothing, so both
    // later lines stay in the queue and the count stays at 1.
    core->Stop();
    Info("after stop");
    core->Start("Malvent", true, false, false, Severity::Debug, 7, 100); // no second writer
    Info("after restart");
    EXPECT_EQ(LinesWritten(), 1);
    EXPECT_EQ(out.Count("after"), 0u);
}

TEST_F(Lifecycle, DiskOutputOffKeepsTheFileButWritesNothingMore)
{
    StartLogger();
    ASSERT_TRUE(OpenLogFile());
    Info("to the file");
    const std::string path = dir.File("Malvent_2024-05-01_1.log");
    // The line must reach the file before disk output goes off, or the writer could still have it
    // queued at the switch.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(path).find("to the file") != std::string::npos; }));
    EXPECT_TRUE(core->SetOutputDiskFile(false));
    Info("nowhere");
    const auto lines = FinishAndRead("Malvent_2024-05-01_1.log");
    // Header, opening notice and the one message: neither the later line nor a closing notice is
    // added.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(MessageOf(lines[2]), "to the file");
}

} // namespace
