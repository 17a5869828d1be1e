#include "runtime/atomicspinlock.h"
#include "runtime/execution.h"
#include "runtime_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Quenta;
using qlinktest::LogRecorder;
using qlinktest::WaitFor;

TEST(AtomicSpinLock, TryLockTakesAFreeLockOnce)
{
    AtomicSpinLock lock;
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(AtomicSpinLock, SerialisesManyThreads)
{
    AtomicSpinLock lock;
    long counter = 0; // deliberately plain: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<AtomicSpinLock> guard(lock);
                ++counter;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(Execution, DefaultsToTrueAndSetNeedsTheWriteSide)
{
    Execution execution;
    EXPECT_TRUE(static_cast<bool>(execution));
    EXPECT_FALSE(execution.set(false));
    EXPECT_TRUE(static_cast<bool>(execution));
    {
        ExecutionLock writer(Execution::write, execution);
        EXPECT_TRUE(execution.set(false));
        EXPECT_FALSE(static_cast<bool>(execution));
    }
    EXPECT_FALSE(execution.set(true));
    EXPECT_FALSE(static_cast<bool>(execution));
}

TEST(Execution, ReadersShareAndReportTheirCount)
{
    LogRecorder log;
    Execution execution(false);
    {
        ExecutionLock first(Execution::read, execution);
        ExecutionLock second(Execution::read, execution);
        EXPECT_FALSE(execution.set(true)) << "a reader is not the write side";
    }
    auto lines = log.Lines();
    std::vector<std::string> expected = {
        "Execution Read-only lock applied. Number of readers: 1",
        "Execution Read-only lock applied. Number of readers: 2",
        "Execution Read-only lock released. Number of readers: 1",
        "Execution Read-only lock released. Number of readers: 0",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Execution, WriterWaitsForReadersToLeave)
{
    Execution execution;
    auto reader1 = std::make_unique<ExecutionLock>(Execution::read, execution);
    auto reader2 = std::make_unique<ExecutionLock>(Execution::read, execution);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        ExecutionLock lock(Execution::write, execution);
        written = true;
        EXPECT_TRUE(execution.set(false));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(written.load()) << "writer entered while readers held the gate";
    reader1.reset();
    EXPECT_FALSE(written.load());
    reader2.reset();
    EXPECT_TRUE(WaitFor([&] { return written.load(); }));
    writer.join();
    EXPECT_FALSE(static_cast<bool>(execution));
}

TEST(Execution, UnlockAndLockAgainAndBadAccessHoldsNothing)
{
    Execution execution;
    ExecutionLock lock(Execution::write, execution);
    lock.Unlock();
    lock.Unlock(); // second release is a no-op
    EXPECT_FALSE(execution.set(false));
    lock.Lock();
    EXPECT_TRUE(execution.set(false));
    lock.Unlock();

    ExecutionLock none(static_cast<Execution::access>(7), execution);
    EXPECT_FALSE(execution.set(true)) << "an unknown access kind must take nothing";
    none.Unlock();
}

TEST(Execution, DestructorWaitsForTheLastReader)
{
    auto execution = std::make_unique<Execution>();
    auto reader = std::make_unique<ExecutionLock>(Execution::read, *execution);
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        execution.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(destroyed.load());
    reader->Unlock();
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
    destroyer.join();
    reader.reset();
}

TEST(Execution, StressReadersAndWritersNeverOverlap)
{
    Execution execution;
    std::atomic<int> readersInside{0};
    std::atomic<int> writersInside{0};
    std::atomic<int> violations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((t + i) % 5 == 0) {
                    ExecutionLock lock(Execution::write, execution);
                    if (++writersInside != 1 || readersInside.load() != 0)
                        ++violations;
                    execution.set(i % 2 == 0);
                    --writersInside;
                } else {
                    ExecutionLock lock(Execution::read, execution);
                    ++readersInside;
                    if (writersInside.load() != 0)
                        ++violations;
                    --readersInside;
                }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(violations.load(), 0);
}
