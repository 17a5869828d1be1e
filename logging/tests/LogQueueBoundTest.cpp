#include "LogTestSupport.h"
#include "detail/LogQueue.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

using namespace LogTest;
using TavrinShared::Severity;
using TavrinShared::detail::LogQueue;

namespace {

// Lines of one size, so that a bound holds a known number of them.
constexpr std::size_t kTextBytes = 100;
std::string Line(char kind, int n)
{
    std::string line = std::string(1, kind) + std::to_string(n);
    line.resize(kTextBytes, '.');
    return line;
}

std::size_t CostOf(const std::string& line)
{
    return line.capacity() + LogQueue::LineOverheadBytes;
}

std::vector<std::string> TakeAll(LogQueue& queue, LogQueue::Batch& batch)
{
    queue.WaitAndPopAll(batch, std::chrono::milliseconds(0));
    return batch.lines;
}

TEST(LogQueueBound, OldestDebugLinesGoFirstAndTheRestKeepTheirOrder)
{
    const std::size_t cost = CostOf(Line('D', 0));
    LogQueue queue(10 * cost); // ten lines
    // Four important lines among twelve debug lines: six debug lines must go, the oldest ones.
    std::vector<std::string> expected;
    int d = 0;
    for (int i = 0; i < 16; ++i) {
        if (i % 4 == 1) {
            queue.Push(Line('W', i), false);
            expected.push_back(Line('W', i));
        } else {
            queue.Push(Line('D', d++), true);
        }
        EXPECT_LE(queue.Bytes(), queue.MaxBytes()) << i;
    }
    LogQueue::Batch batch;
    const std::vector<std::string> taken = TakeAll(queue, batch);
    EXPECT_EQ(batch.dropped, 6u);
    EXPECT_EQ(batch.droppedDebug, 6u);
    // The survivors: every W line and the six newest debug lines, in the order they came.
    std::vector<std::string> want;
    d = 0;
    for (int i = 0; i < 16; ++i) {
        if (i % 4 == 1)
            want.push_back(Line('W', i));
        else if (d++ >= 6)
            want.push_back(Line('D', d - 1));
    }
    EXPECT_EQ(taken, want);
    EXPECT_EQ(queue.Bytes(), 0u);

    // The count is reported once: the next take starts from nothing.
    queue.Push(Line('I', 99), false);
    EXPECT_EQ(TakeAll(queue, batch), std::vector<std::string>{Line('I', 99)});
    EXPECT_EQ(batch.dropped, 0u);
}

TEST(LogQueueBound, WithoutDebugLinesTheOldestGoAndADebugLineNeverPushesOneOut)
{
    const std::size_t cost = CostOf(Line('I', 0));
    struct Case {
        const char* name;
        std::vector<std::pair<char, bool>> pushes; // kind, debug
        std::vector<std::string> kept;
        std::size_t dropped, droppedDebug;
    };
    const Case cases[] = {
        {"important lines only: the oldest go",
         {{'I', false}, {'I', false}, {'I', false}, {'I', false}, {'I', false}},
         {Line('I', 2), Line('I', 3), Line('I', 4)},
         2,
         0},
        {"a debug line into a queue full of important ones goes itself",
         {{'I', false}, {'I', false}, {'I', false}, {'D', true}},
         {Line('I', 0), Line('I', 1), Line('I', 2)},
         1,
         1},
        {"the debug lines go before an important one, then the oldest important",
         {{'D', true}, {'I', false}, {'D', true}, {'I', false}, {'I', false}, {'I', false}},
         {Line('I', 3), Line('I', 4), Line('I', 5)},
         3,
         2},
    };
    for (const Case& c : cases) {
        LogQueue queue(3 * cost);
        int n = 0;
        for (const auto& [kind, debug] : c.pushes)
            queue.Push(Line(kind, n++), debug);
        LogQueue::Batch batch;
        EXPECT_EQ(TakeAll(queue, batch), c.kept) << c.name;
        EXPECT_EQ(batch.dropped, c.dropped) << c.name;
        EXPECT_EQ(batch.droppedDebug, c.droppedDebug) << c.name;
    }
}

TEST(LogQueueBound, ALineLongerThanTheWholeBoundGoesAlone)
{
    LogQueue queue(4096);
    queue.Push(Line('D', 1), true);
    queue.Push(std::string(8192, 'x'), false);
    LogQueue::Batch batch;
    EXPECT_EQ(TakeAll(queue, batch), std::vector<std::string>{Line('D', 1)});
    EXPECT_EQ(batch.dropped, 1u);
    EXPECT_EQ(batch.droppedDebug, 0u);
}

// Lines logged before the writer runs (or while the disk does not take them) stay within the
// bound, in the queue's count and in what the process holds; once the writer runs, it writes one
// line saying how many went before the lines that stayed, and every line that matters is there.
class LogQueueFlood : public CoreTest {
protected:
    static constexpr std::size_t kBound = 1024 * 1024;
    void SetUp() override
    {
        TavrinShared::LoggerEnvironment environment;
        environment.now = [this] { return clock.Now(); };
        environment.standardOutput = [this](std::string_view text) { out.Append(text); };
        environment.timings = QuietTimings();
        environment.queueMaxBytes = kBound;
        core = std::make_unique<TavrinShared::LoggerCore>(std::move(environment));
    }
};

TEST_F(LogQueueFlood, WithoutAWriterMemoryStaysWithinTheBound)
{
    constexpr int kLines = 200000; // about 40 MB of lines, forty times the bound
    constexpr int kWarningEvery = 1000;
    const std::string text(120, 'm');
    EXPECT_EQ(core->QueueMaxBytes(), kBound);

    const std::size_t heapBefore = mallinfo2().uordblks;
    std::size_t heapPeak = heapBefore;
    for (int i = 0; i < kLines; ++i) {
        if (i % kWarningEvery == 0)
            core->Log(Severity::Warning, "kept " + std::to_string(i), "Flood.cpp", "", "Flood::Run", 1, "Flood.cpp");
        else
            core->Log(Severity::Debug, text, "Flood.cpp", "", "Flood::Run", 1, "Flood.cpp");
        if (i % 10000 == 0) {
            ASSERT_LE(core->QueuedBytes(), kBound) << i;
            heapPeak = std::max<std::size_t>(heapPeak, mallinfo2().uordblks);
        }
    }
    EXPECT_LE(core->QueuedBytes(), kBound);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The allocator's own count of what is in use (the sanitizers keep their own heap): the bound,
    // plus the queue's blocks, within a margin.
    EXPECT_LT(heapPeak - heapBefore, 2 * kBound);
#endif

    // Buffered until the file opens, whenever the writer takes them.
    StartLogger(false, true);
    ASSERT_TRUE(OpenLogFile());
    const auto lines = FinishAndRead("Malvent_2024-05-01_1.log");
    ASSERT_GE(lines.size(), 3u);
    // Header, the drop notice (the writer's first take), then what stayed, then the opening notice.
    EXPECT_EQ(lines[0], kHeader);
    const std::string notice = MessageOf(lines[1]);
    ASSERT_EQ(notice.rfind("Log queue full: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(23, 3), ",W,");
    const std::size_t dropped = std::stoul(notice.substr(16));
    EXPECT_EQ(notice, "Log queue full: " + std::to_string(dropped) + " lines dropped (" + std::to_string(dropped) +
                          " of them debug)");

    std::size_t warnings = 0, debugLines = 0;
    int nextWarning = 0;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string message = MessageOf(lines[i]);
        if (message.rfind("kept ", 0) == 0) {
            EXPECT_EQ(message, "kept " + std::to_string(nextWarning)) << "in order, none missing";
            nextWarning += kWarningEvery;
            ++warnings;
        } else if (message == text) {
            ++debugLines;
        }
    }
    EXPECT_EQ(warnings, std::size_t{kLines / kWarningEvery});
    EXPECT_GT(debugLines, 0u);
    EXPECT_EQ(dropped + debugLines + warnings, std::size_t{kLines});
}

} // namespace
