#include "runtime/concurrenttask.h"
#include "runtime/workerpool.h"
#include "runtime_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Quenta;
using namespace std::chrono_literals;
using qlinktest::WaitFor;

namespace {

bool Ready(const std::future<void>& future)
{
    return future.wait_for(0s) == std::future_status::ready;
}

TEST(WorkerPool, AnIdleWorkerTakesTheNextJobInsteadOfANewThread)
{
    WorkerPool pool(10s);
    std::thread::id first, second;
    pool.Submit([&] { first = std::this_thread::get_id(); }).get();
    ASSERT_TRUE(WaitFor([&] { return pool.IdleWorkers() == 1; }));
    pool.Submit([&] { second = std::this_thread::get_id(); }).get();
    EXPECT_EQ(first, second);
    EXPECT_EQ(pool.Workers(), 1u);
}

// A job that waits for a job submitted after it must not starve: the pool grows instead.
TEST(WorkerPool, JobsWaitingForEachOtherAllRun)
{
    WorkerPool pool(10s);
    constexpr int kChain = 8;
    std::vector<std::promise<void>> released(kChain);
    std::vector<std::future<void>> done;
    for (int i = 0; i < kChain; ++i) {
        std::shared_future<void> mine = released[i].get_future().share();
        done.push_back(pool.Submit([mine] { mine.wait(); }));
    }
    for (int i = kChain - 1; i >= 0; --i)
        released[i].set_value();
    for (auto& future : done)
        EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_GE(pool.Workers(), 2u);
}

TEST(WorkerPool, WhatAJobThrowsReachesItsFutureAndTheWorkerLives)
{
    WorkerPool pool(10s);
    auto failed = pool.Submit([] { throw std::runtime_error("job failed"); });
    EXPECT_THROW(failed.get(), std::runtime_error);
    std::atomic<bool> ran{false};
    pool.Submit([&] { ran = true; }).get();
    EXPECT_TRUE(ran);
}

// The future can be asked without waiting while the job runs, and turns ready when it ends.
TEST(WorkerPool, FutureIsCheckableWithoutWaiting)
{
    WorkerPool pool(10s);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto running = pool.Submit([gate] { gate.wait(); });
    EXPECT_FALSE(Ready(running));
    release.set_value();
    EXPECT_TRUE(WaitFor([&] { return Ready(running); }));
}

TEST(WorkerPool, IdleWorkersEndAfterTheIdleLimit)
{
    WorkerPool pool(20ms);
    std::vector<std::future<void>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(pool.Submit([] { std::this_thread::sleep_for(5ms); }));
    for (auto& run : runs)
        run.get();
    EXPECT_TRUE(WaitFor([&] { return pool.Workers() == 0; }));
    std::atomic<bool> ran{false};
    pool.Submit([&] { ran = true; }).get();
    EXPECT_TRUE(ran) << "a pool whose workers all ended starts a new one";
}

TEST(WorkerPool, DestructionRunsWhatIsQueued)
{
    std::atomic<int> ran{0};
    {
        WorkerPool pool(10s);
        for (int i = 0; i < 50; ++i)
            pool.Submit([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

// Tasks run one after another reuse the shared pool's idle thread instead of starting one per
// run: with a worker idle before a run, the pool has no more workers after it.
TEST(ConcurrentTaskOnThePool, RepeatedRunsUseFewThreads)
{
    WorkerPool& pool = WorkerPool::Shared();
    std::atomic<int> runs{0};
    ConcurrentTask task([&] { ++runs; }, [] {});
    for (int i = 0; i < 20; ++i) {
        // Only what the pool promises: an idle worker (one that finished its job) takes the next.
        if (i > 0) {
            ASSERT_TRUE(WaitFor([&] { return pool.IdleWorkers() >= 1; }));
        }
        const std::size_t before = pool.Workers();
        task.Run();
        task.Wait();
        ASSERT_TRUE(WaitFor([&] { return task.IsFinished(); }));
        if (i > 0) {
            EXPECT_LE(pool.Workers(), before) << "run " << i << " started a thread while one was idle";
        }
    }
    EXPECT_EQ(runs.load(), 20);
}

} // namespace
