// The web log bridge: the page's console errors, as the shell hands them over, become Warning
// lines; the poll ticks call what the owner installed.

#include "testsupport/hloggeroutput.h"
#include "testsupport/qttestapp.h"

#include "weblogbridge.h"

#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace {

class WebLogBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        HLoggerOutput::Get();
    }

    // Tests in this process share one log output, so a running number ("second #3") keeps a search
    // from finding a line that another test wrote.
    static std::string Unique(const std::string& what)
    {
        static int counter = 0;
        return what + " #" + std::to_string(++counter);
    }
    // Lines queued before this call have been written once it returns.
    static void Drain(WebLogBridge& bridge)
    {
        // The sentinel takes the same route through the bridge as the lines under test, so it is
        // queued behind them and its arrival shows they have been written.
        const std::string sentinel = Unique("bridge sentinel");
        bridge.processErrorLogs(QString::fromStdString(R"([{"timestamp":"s","message":")" + sentinel + "\"}]"));
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its
        // own checks.
        ASSERT_TRUE(HLoggerOutput::Get().WaitFor(sentinel));
    }
    static int Count(const std::string& text) { return HLoggerOutput::Get().Count(text); }
};

TEST_F(WebLogBridgeTest, EmptyFormsInvalidJsonAndNonArraysWriteNothing)
{
    WebLogBridge bridge;
    const std::string marker = Unique("not an array");
    // The first three inputs are the empty forms, the third being a JSON text that holds "[]". The
    // others carry the marker: an object without an array around it, an array whose closing
    // bracket is missing, and plain text.
    const std::string inputs[] = {
        "",
        "[]",
        "\"[]\"",
        R"({"timestamp":"t","message":")" + marker + "\"}",
        R"([{"timestamp":"t","message":")" + marker + "\"}",
        "not json " + marker,
    };
    // Taken as a baseline because lines from earlier tests may already be in the shared output.
    const int before = Count("WebView Error [");
    for (const std::string& input : inputs)
        bridge.processErrorLogs(QString::fromStdString(input));
    Drain(bridge);
    EXPECT_EQ(Count(marker), 0);
    EXPECT_EQ(Count("WebView Error ["), before + 1); // the sentinel alone
}

TEST_F(WebLogBridgeTest, EachEntryIsOneWarningInArrayOrder)
{
    WebLogBridge bridge;
    const std::string first = Unique("TypeError: x is undefined");
    const std::string second = Unique("second");
    // The second entry names its message before its timestamp, which shows that members are found
    // by name and not by position. The call enters through the QML-facing method, while the log
    // line must still name processErrorLogs as its caller.
    bridge.processErrorLogsFromQml(QString::fromStdString(R"([{"timestamp":"2024-05-01T10:00:00.000Z","message":")" +
                                                          first + R"("},{"message":")" + second +
                                                          R"(","timestamp":"2024-05-01T10:00:01.500Z"}])"));
    const std::string firstLine = "WebView Error [2024-05-01T10:00:00.000Z]: " + first;
    const std::string secondLine = "WebView Error [2024-05-01T10:00:01.500Z]: " + second;
    ASSERT_TRUE(HLoggerOutput::Get().WaitFor(secondLine));
    ASSERT_TRUE(HLoggerOutput::Get().WaitFor(firstLine));
    const std::string line = HLoggerOutput::Get().LineWith(firstLine);
    EXPECT_NE(line.find(",W,Malvent,TID:"), std::string::npos) << line;
    EXPECT_NE(line.find(",weblogbridge.cpp,\""), std::string::npos) << line;
    EXPECT_NE(line.find("\",WebLogBridge::processErrorLogs,"), std::string::npos) << line;
    // In array order: the first entry's line comes before the second's.
    EXPECT_LT(HLoggerOutput::Get().Find(firstLine), HLoggerOutput::Get().Find(secondLine));
    EXPECT_EQ(Count(firstLine), 1);
}

TEST_F(WebLogBridgeTest, MissingOrNonTextMembersGiveEmptyParts)
{
    WebLogBridge bridge;
    const std::string marker = Unique("after the odd ones");
    // The quote after the colon and space closes the message field, so this pattern matches only
    // lines whose message is empty; the marker's own line is not counted.
    const int emptyBefore = Count("WebView Error []: \"");
    // The marker is the last entry, so once its line is there the three odd ones before it have
    // been written too.
    bridge.processErrorLogs(QString::fromStdString(
        R"([42, {"timestamp": 7, "message": {"nested": true}}, "text", {"message":")" + marker + "\"}]"));
    ASSERT_TRUE(HLoggerOutput::Get().WaitFor("WebView Error []: " + marker));
    // A number, an object with non-text members and a text: three lines with both parts empty.
    EXPECT_EQ(Count("WebView Error []: \""), emptyBefore + 3);
}

TEST_F(WebLogBridgeTest, BracesInTheMessageStayAsTheyAre)
{
    WebLogBridge bridge;
    const std::string message = Unique("value {} of {0}");
    // Both values contain placeholders of the log format. They must go in as arguments and not
    // become part of the format text, or the braces would be replaced or rejected.
    bridge.processErrorLogs(QString::fromStdString(R"([{"timestamp":"{}","message":")" + message + "\"}]"));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("WebView Error [{}]: " + message));
}

TEST_F(WebLogBridgeTest, AListBeyondTheLimitsIsCut)
{
    WebLogBridge bridge;
    const std::string tag = Unique("flood");
    std::string list = "[";
    // Entries run from 0 to 149, so 0 to 99 are written and 150 - 100 = 50 are reported as
    // dropped. The "!" ends each number, so that a search for entry 10 could not match entry 100.
    for (int i = 0; i < 150; ++i)
        list += std::string(i ? "," : "") + R"({"timestamp":"t","message":")" + tag + " entry " + std::to_string(i) +
                "!\"}";
    list += "]";
    bridge.processErrorLogs(QString::fromStdString(list));
    ASSERT_TRUE(HLoggerOutput::Get().WaitFor("WebView Error list: 50 further entries dropped"));
    // Entry 100 would be absent merely for being late if the count were taken before the queue is
    // drained.
    Drain(bridge);
    EXPECT_EQ(Count(tag + " entry 99!"), 1);
    EXPECT_EQ(Count(tag + " entry 100!"), 0);

    const std::string huge = Unique("huge");
    QString oversized = QString::fromStdString(R"([{"timestamp":"t","message":")" + huge);
    // The padding alone is as long as the limit, so the text around it takes the whole over it.
    // The JSON is well formed, which leaves its length as the only reason to drop it.
    oversized += QString(WebLogBridge::MaxLogTextLength, QLatin1Char('x')) + QStringLiteral("\"}]");
    bridge.processErrorLogs(oversized);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("WebView Error list of"));
    Drain(bridge);
    EXPECT_EQ(Count(huge), 0);
}

TEST_F(WebLogBridgeTest, TicksCallTheInstalledCallbackOnlyOnceStarted)
{
    WebLogBridge bridge;
    int first = 0;
    int second = 0;
    bridge.setPollCallback([&] { ++first; });
    // Not started: the timer does not run.
    for (int i = 0; i < 5; ++i)
        CoreTest::Pump();
    EXPECT_EQ(first, 0);

    // Waiting for two ticks, not one, shows that the timer repeats.
    bridge.start(5);
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        CoreTest::Pump();
        return first >= 2;
    }));
    // A later install replaces the earlier callback.
    bridge.setPollCallback([&] { ++second; });
    // Events are handled only inside Pump on this thread, so no tick can fall between the
    // replacement and this reading.
    const int firstSoFar = first;
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        CoreTest::Pump();
        return second >= 2;
    }));
    EXPECT_EQ(first, firstSoFar);
}

} // namespace
