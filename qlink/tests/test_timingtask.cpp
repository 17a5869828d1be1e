#include "runtime/timinghandler.h"
#include "runtime/timingtask.h"
#include "runtime_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iterator>
#include <limits>
#include <thread>

using namespace Quenta;
using namespace std::chrono_literals;
using qlinktest::LogRecorder;
using qlinktest::WaitFor;

// The longest delays must wait as long as the clock can count, not wrap around into the past
// (milliseconds::max() in nanoseconds wrapped to minus one millisecond and fired at once).
TEST(TimingTask, DelaysBeyondTheNanosecondRangeSaturate)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        int64_t got;
        int64_t want;
    };
    const Case cases[] = {
        {DelayNanoseconds(5ms), 5000000},
        {DelayNanoseconds(-5ms), -5000000},
        {DelayNanoseconds(std::chrono::duration<double>(1.5)), 1500000000},
        {DelayNanoseconds(std::chrono::nanoseconds::max()), kMax},
        {DelayNanoseconds(std::chrono::milliseconds::max()), kMax},
        {DelayNanoseconds(std::chrono::hours::max()), kMax},
        {DelayNanoseconds(std::chrono::milliseconds::min()), kMin},
        {DelayNanoseconds(std::chrono::duration<double>(1e300)), kMax},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;

    std::atomic<int> fired{0}, completed{0};
    {
        TimingTask task([&] { ++fired; }, [&] { ++completed; });
        task.RunOnce(std::chrono::milliseconds::max());
    } // the destructor aborts the pending run
    EXPECT_EQ(fired.load(), 0);
    EXPECT_EQ(completed.load(), 1);
}

TEST(TimingTask, ZeroAndNegativeDelaysFireAtOnce)
{
    for (auto delay : {0ms, -5ms}) {
        std::atomic<int> fired{0}, completed{0};
        TimingTask task([&] { ++fired; }, [&] { ++completed; });
        task.RunOnce(delay);
        EXPECT_TRUE(WaitFor([&] { return completed.load() == 1; }));
        EXPECT_EQ(fired.load(), 1);
    }
}

TEST(TimingTask, ShortDelayFiresOnce)
{
    std::atomic<int> fired{0};
    TimingTask task([&] { ++fired; }, [] {});
    task.RunOnce(20ms);
    EXPECT_TRUE(WaitFor([&] { return fired.load() == 1; }));
    task.Wait();
    EXPECT_EQ(fired.load(), 1);
}

TEST(TimingTask, StartLineNamesTheDelayInTheCallersUnit)
{
    LogRecorder log;
    TimingTask task([] {}, [] {});
    task.RunOnce(250ms);
    task.Abort().Wait();
    EXPECT_TRUE(log.Has("TASK QN7100I Timing task(" + std::to_string(task.Identifier()) +
                        ") started as one shot will do task after 250"));
}

TEST(TimingTask, AbortDuringTheDelaySkipsTheWorkButCompletes)
{
    LogRecorder log;
    std::atomic<int> fired{0}, completed{0};
    TimingTask task([&] { ++fired; }, [&] { ++completed; });
    task.RunOnce(1h);
    task.Abort().Wait(); // returns only because the abort cuts the hour short
    EXPECT_EQ(fired.load(), 0);
    EXPECT_EQ(completed.load(), 1);
    const std::string id = std::to_string(task.Identifier());
    EXPECT_TRUE(log.Has("TASK QN7102I Timing task(" + id + ") finished"));
    EXPECT_FALSE(log.Has("QN7101I"));
    EXPECT_TRUE(WaitFor([&] { return task.IsFinished(); }));
}

TEST(TimingTask, AbortAfterFiringLetsTheWorkEnd)
{
    std::atomic<bool> entered{false}, open{false}, done{false}, completed{false};
    TimingTask task(
        [&] {
            entered = true;
            while (!open.load())
                std::this_thread::yield();
            done = true;
        },
        [&] { completed = true; });
    task.RunOnce(0ms);
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    task.Abort();
    open = true;
    task.Wait();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(completed.load());
}

TEST(TimingTask, RestartCutsTheWaitingRunShort)
{
    std::atomic<int> fired{0}, completed{0};
    TimingTask task([&] { ++fired; }, [&] { ++completed; });
    task.RunOnce(1h);
    task.RunOnce(0ms);
    EXPECT_TRUE(WaitFor([&] { return completed.load() == 2; }));
    task.Wait();
    EXPECT_EQ(fired.load(), 1) << "only the second run may fire";
}

TEST(TimingTask, NeverStartedTaskDoesNothing)
{
    LogRecorder log;
    TimingTask task([] {}, [] {});
    task.Abort().Wait();
    EXPECT_THROW(task.IsFinished(), std::future_error);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(TimingTask, DestroyingAPendingTaskEndsItAndRunsCompletion)
{
    std::atomic<int> fired{0}, completed{0};
    {
        TimingTask task([&] { ++fired; }, [&] { ++completed; });
        task.RunOnce(1h);
    }
    EXPECT_EQ(fired.load(), 0);
    EXPECT_EQ(completed.load(), 1);
}

// Another thread may abort, wait for and poll a timed task while its owner starts it again;
// every run still completes. (ThreadSanitizer reported the run result read while RunOnce
// replaced it.)
TEST(TimingTask, OtherThreadsMayAbortAndWaitWhileTheOwnerRestarts)
{
    constexpr int kRuns = 200;
    std::atomic<int> completions{0};
    TimingTask task([] {}, [&] { ++completions; });
    // Every other run waits an hour, so the next start or the other thread has to cut it short.
    qlinktest::RestartWhileAnotherThreadAborts(task, kRuns, [&](int i) { task.RunOnce(i % 2 ? 1h : 0ms); });
    EXPECT_EQ(completions.load(), kRuns);
}

TEST(TimingTask, EmptyCompletionDoesNotHangWaiters)
{
    std::atomic<int> fired{0};
    {
        TimingTask task([&] { ++fired; }, std::function<void()>());
        task.RunOnce(0ms);
        task.Wait();
        EXPECT_TRUE(WaitFor([&] { return task.IsFinished(); }));
    }
    EXPECT_EQ(fired.load(), 1);
}

TEST(TimingHandler, EmptyRegistryDumpsOnceAtDestruction)
{
    LogRecorder log;
    {
        TimingHandler handler;
        handler.Abort(12345);
    }
    EXPECT_EQ(log.Count("TIME QN7009I All timer is dumped."), 1u);
    EXPECT_EQ(log.Lines().size(), 1u);
}
