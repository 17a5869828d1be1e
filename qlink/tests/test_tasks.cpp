/*
 * These tests run work on other threads, through a single ConcurrentTask or through a TaskHandler
 * that starts tasks and finds them again by identifier. A task runs its work function and then its
 * completion, and Wait returns when the run is over. The handler takes identifiers from a clock,
 * refuses one that is still in use, and has a maintainer thread that removes ended tasks. Timing
 * is steered by atomic flags, and by WaitFor where a result may come a little later. The log shows
 * which way a race went.
 */
#include "runtime/concurrenttask.h"
#include "runtime/taskclock.h"
#include "runtime/taskhandler.h"
#include "runtime_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Quenta;
using qlinktest::LogRecorder;
using qlinktest::WaitFor;

namespace {
// A gate a work function blocks on until the test opens it.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    // Sets entered before it starts to wait, so a test that sees the flag knows the work is
    // running and held here. The gate has to be opened before anything waits for the task on the
    // same thread, or both would wait forever.
    void Pass()
    {
        entered = true;
        while (!open.load())
            std::this_thread::yield();
    }
};
} // namespace

TEST(ConcurrentTask, RunsWorkThenCompletionAndWaitReturnsAfterBoth)
{
    std::atomic<int> order{0};
    // Each function draws the next number from order, so the work must get 0 and the completion 1;
    // a -1 left over means the function never ran.
    int workAt = -1, doneAt = -1;
    ConcurrentTask task([&] { workAt = order++; }, [&] { doneAt = order++; });
    EXPECT_NE(task.Identifier(), ConcurrentTask::InvalidId);
    task.Run();
    task.Wait();
    EXPECT_EQ(workAt, 0);
    EXPECT_EQ(doneAt, 1);
    // Polled rather than checked once, so the test does not demand that the task already counts as
    // finished the moment Wait returns.
    EXPECT_TRUE(WaitFor([&] { return task.IsFinished(); }));
}

TEST(ConcurrentTask, NeverRunTaskHasNoState)
{
    LogRecorder log;
    ConcurrentTask task([] {}, [] {});
    // Before the first Run there is no result to ask about, and IsFinished throws. Wait and Abort
    // accept the same state: they return at once and still write their log lines.
    EXPECT_THROW(task.IsFinished(), std::future_error);
    task.Wait();
    task.Abort();
    const std::string id = std::to_string(task.Identifier());
    EXPECT_TRUE(log.Has("Task Waiting for finishing concurrent task(" + id + ")"));
    EXPECT_TRUE(log.Has("Task Aborting concurrent task(" + id + ")"));
}

TEST(ConcurrentTask, SecondRunExecutesTheWorkAgain)
{
    std::atomic<int> runs{0}, completions{0};
    ConcurrentTask task([&] { ++runs; }, [&] { ++completions; });
    task.Run();
    task.Wait();
    task.Abort(); // a stale abort after the end must not reach the next run
    task.Run();
    task.Wait();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(completions.load(), 2);
}

TEST(ConcurrentTask, AbortWhileWorkingLetsTheWorkFinish)
{
    LogRecorder log;
    Gate gate;
    std::atomic<bool> workDone{false}, completed{false};
    ConcurrentTask task(
        [&] {
            gate.Pass();
            workDone = true;
        },
        [&] { completed = true; });
    task.Run();
    // The abort must come after the work has begun. An earlier one could make the task skip its
    // work, and workDone would stay false.
    ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
    // Returns while the gate is still closed, so Abort itself does not wait, and it does not
    // interrupt work that has started.
    task.Abort();
    gate.open = true;
    task.Wait();
    EXPECT_TRUE(workDone.load());
    EXPECT_TRUE(completed.load());
    const std::string id = std::to_string(task.Identifier());
    EXPECT_TRUE(log.Has("Task Concurrent task(" + id + ") fired"));
    EXPECT_TRUE(log.Has("Task Concurrent task(" + id + ") finished"));
}

TEST(ConcurrentTask, AbortRightAfterRunEitherSkipsOrFiresButAlwaysCompletes)
{
    // Whether the abort or the start of the work comes first is open in each round, so the test
    // repeats and accepts both outcomes as long as log and counters agree.
    for (int i = 0; i < 50; ++i) {
        LogRecorder log;
        std::atomic<int> runs{0}, completions{0};
        auto task = std::make_unique<ConcurrentTask>([&] { ++runs; }, [&] { ++completions; });
        const std::string id = std::to_string(task->Identifier());
        task->Run();
        task->Abort().Wait();
        EXPECT_EQ(completions.load(), 1);
        // The word has to match the logged text letter for letter, or a skipped run would be seen
        // as neither skipped nor fired.
        const bool skipped = log.Has("Concurrent task(" + id + ") skiped");
        const bool fired = log.Has("Concurrent task(" + id + ") fired");
        // Exactly one of the two lines must be present; the next check ties it to the work, which
        // ran once if fired and not at all if skipped.
        EXPECT_NE(skipped, fired);
        EXPECT_EQ(runs.load(), fired ? 1 : 0);
        EXPECT_TRUE(log.Has("Concurrent task(" + id + ") finished"));
    }
}

// Another thread may abort, wait for and poll a task while its owner starts it again; every run
// still completes. (ThreadSanitizer reported the run result read while Run replaced it.)
TEST(ConcurrentTask, OtherThreadsMayAbortAndWaitWhileTheOwnerRestarts)
{
    constexpr int kRuns = 200;
    std::atomic<int> completions{0};
    ConcurrentTask task([] {}, [&] { ++completions; });
    // This thread is the only one that calls Run; the other one aborts. An abort may skip the
    // work, which is empty here, but never the completion, so all 200 must be counted.
    qlinktest::RestartWhileAnotherThreadAborts(task, kRuns, [&](int) { task.Run(); });
    EXPECT_EQ(completions.load(), kRuns);
}

TEST(ConcurrentTask, ThrowingWorkSkipsCompletionButWaitReturns)
{
    // Declared outside the block because the task refers to it, and checked after the block, when
    // the destructor has already returned.
    std::atomic<bool> completed{false};
    {
        ConcurrentTask task([] { throw std::runtime_error("boom"); }, [&] { completed = true; });
        task.Run();
        task.Wait();
        EXPECT_TRUE(WaitFor([&] { return task.IsFinished(); }));
    } // the destructor must return too
    EXPECT_FALSE(completed.load());
}

TEST(ConcurrentTask, DestructorWaitsForTheRunningWork)
{
    Gate gate;
    std::atomic<bool> workDone{false};
    std::atomic<bool> destroyed{false};
    // Held by pointer so that another thread can destroy it while this one watches and opens the
    // gate.
    auto task = std::make_unique<ConcurrentTask>(
        [&] {
            gate.Pass();
            workDone = true;
        },
        [] {});
    task->Run();
    ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
    std::thread destroyer([&] {
        task.reset();
        destroyed = true;
    });
    // Gives the destroyer time to reach the destructor. If it is slower than that, the next check
    // passes anyway, so a busy machine cannot make the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed.load());
    gate.open = true;
    destroyer.join();
    EXPECT_TRUE(workDone.load());
}

TEST(TaskHandler, RunAsyncRunsTheWorkAndWaitById)
{
    TaskHandler handler;
    std::atomic<int> done{0};
    const int64_t id = handler.RunAsync([&] { ++done; });
    ASSERT_NE(id, ConcurrentTask::InvalidId);
    handler.Wait(id);
    EXPECT_EQ(done.load(), 1);
    // Both calls get an identifier that was never handed out, and must return instead of waiting.
    handler.Abort(id + 1).Wait(id + 1); // unknown identifiers do nothing
}

TEST(TaskHandler, ConcurrentCallersGetDistinctIdsOrARefusal)
{
    TaskHandler handler;
    std::atomic<int> ran{0};
    std::mutex idsLock;
    std::vector<int64_t> ids;
    std::vector<std::thread> callers;
    // Eight threads with 25 calls each make 200 calls, close enough together for several to fall
    // on the same clock tick and be refused.
    for (int t = 0; t < 8; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                int64_t id = handler.RunAsync([&] { ++ran; });
                std::lock_guard<std::mutex> g(idsLock);
                ids.push_back(id);
            }
        });
    for (auto& c : callers)
        c.join();
    std::set<int64_t> accepted;
    for (auto id : ids)
        if (id != ConcurrentTask::InvalidId) {
            EXPECT_TRUE(accepted.insert(id).second) << "identifier handed out twice";
        }
    for (auto id : accepted)
        handler.Wait(id);
    // A refused call (same clock tick) never runs its work.
    EXPECT_TRUE(WaitFor([&] { return ran.load() == static_cast<int>(accepted.size()); }));
    EXPECT_EQ(ran.load(), static_cast<int>(accepted.size()));
}

TEST(TaskHandler, DestructionAbortsWaitsAndDumpsEveryTask)
{
    LogRecorder log;
    Gate gate;
    std::atomic<bool> workDone{false};
    std::atomic<int64_t> id{0};
    // The opener releases the work only once the destructor has begun aborting.
    std::thread opener([&] {
        // The handler's destructor blocks the main thread, so another thread has to open the gate.
        // It waits for the log line to show that the abort came while the work was still held.
        WaitFor([&] { return log.Has("is aborting and wait to finishing."); });
        gate.open = true;
    });
    {
        TaskHandler handler;
        id = handler.RunAsync([&] {
            gate.Pass();
            workDone = true;
        });
        ASSERT_NE(id.load(), ConcurrentTask::InvalidId);
        // Without this the abort could arrive before the work starts and skip it.
        ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
    }
    opener.join();
    EXPECT_TRUE(workDone.load());
    const long aborting =
        log.IndexOf("TaskHandler Task(" + std::to_string(id.load()) + ") is aborting and wait to finishing.");
    const long dumped = log.IndexOf("TaskHandler All concurrent task is dumped.");
    // A line that is missing gives a negative index, which would pass the "comes before" check
    // below, so both are first required to exist.
    ASSERT_GE(aborting, 0);
    ASSERT_GE(dumped, 0);
    EXPECT_LT(aborting, dumped);
}

TEST(TaskHandler, IdleRegistryWakesOnceAtDestruction)
{
    LogRecorder log;
    {
        TaskHandler handler;
    }
    // With no task to look after, the maintainer must not wake until the handler is destroyed, and
    // then just once.
    EXPECT_EQ(log.Count("TaskHandler Maintainer thread is fired."), 1u);
    EXPECT_EQ(log.Count("All concurrent task is dumped."), 1u);
}

namespace {
int64_t FrozenClock()
{
    return 424242;
}

// Freezes the identifier clock for one test.
struct FrozenIdentifiers {
    // Installs the fixed clock and keeps the one it replaces. The destructor puts that back even
    // when a failed ASSERT leaves the test early, so later tests get distinct identifiers again.
    TaskClockSource previous = SetTaskClockSource(&FrozenClock);
    ~FrozenIdentifiers() { SetTaskClockSource(previous); }
};
} // namespace

TEST(TaskHandler, DuplicateIdentifierIsRefusedAndItsWorkNeverRuns)
{
    LogRecorder log;
    TaskHandler handler;
    std::atomic<bool> firstOpen{false};
    std::atomic<int> secondRan{0};
    int64_t first = 0, second = 0;
    {
        // The clock is fixed only for these two calls. The first task is kept running, so 424242
        // is still registered when the second call draws the same number.
        FrozenIdentifiers frozen;
        first = handler.RunAsync([&] {
            while (!firstOpen.load())
                std::this_thread::yield();
        });
        second = handler.RunAsync([&] { ++secondRan; });
    }
    EXPECT_EQ(first, 424242);
    EXPECT_EQ(second, ConcurrentTask::InvalidId);
    EXPECT_TRUE(log.Has("TaskHandler Task identifier is not unique. Concurrent task is not created."));
    firstOpen = true;
    handler.Wait(first);
    EXPECT_EQ(secondRan.load(), 0);
    // Once the first is gone from the registry the identifier may be used again.
    // Removal happens on a maintainer wake-up after the run has fully ended; each finished
    // task wakes it again.
    ASSERT_TRUE(WaitFor([&] {
        // Each poll starts and awaits an empty task, because its end is what wakes the maintainer.
        // This needs the normal clock, as the fixed one would keep giving the number in question.
        handler.Wait(handler.RunAsync([] {}));
        return log.Has("Task(424242) is removed.");
    }));
    // Fixes the clock again so that the next call draws 424242 once more, now that the log has
    // shown it removed.
    FrozenIdentifiers frozen;
    const int64_t again = handler.RunAsync([&] { ++secondRan; });
    EXPECT_EQ(again, 424242);
    handler.Wait(again);
    EXPECT_EQ(secondRan.load(), 1);
}
