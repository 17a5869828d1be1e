// The bridge's driver runner: work runs on the run's thread under the owner's mutex and only
// within the run it was posted in; a stop joins the thread without the lock and destroys the
// driver once, whether its thread ran the context or not.

#include "bridge/driverrunner.h"
#include "bridge_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using BridgeTest::MockDriver;
using ::testing::NiceMock;

namespace {

class DriverRunnerTest : public ::testing::Test {
protected:
    DriverRunnerTest()
    {
        Veyra::DriverLibrary library;
        library.create = [this](boost::asio::io_context&) -> Quenta::IQuentaDriver* {
            ++created;
            ON_CALL(driver, Run()).WillByDefault([this] {
                runThread = std::this_thread::get_id();
                // A driver with nothing to run returns at once, leaving the context unrun.
                if (!runsContext.load())
                    return;
                auto guard = boost::asio::make_work_guard(io);
                io.run();
            });
            return &driver;
        };
        library.destroy = [this] {
            ++destroyCount;
            io.stop();
        };
        library.release = [this] { ++releaseCount; };
        runner = std::make_unique<Veyra::DriverRunner>(std::move(library), io, mutex);
    }
    ~DriverRunnerTest() override
    {
        if (runner->Running())
            stop();
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(runner->Create(), &driver);
        runner->Launch();
    }
    void stop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        Quenta::IQuentaDriver* stopped = runner->BeginStop();
        ASSERT_EQ(stopped, &driver);
        runner->FinishStop(lock, stopped);
    }
    // Posts work and waits for it to have run (or been dropped); whether it ran, and where.
    bool postAndWait(std::thread::id* where = nullptr, bool* locked = nullptr)
    {
        auto ran = std::make_shared<std::promise<bool>>();
        auto result = ran->get_future();
        const bool posted = runner->Post([&, ran](Quenta::IQuentaDriver& given) {
            EXPECT_EQ(&given, &driver);
            if (where)
                *where = std::this_thread::get_id();
            if (locked)
                *locked = !std::async(std::launch::async, [this] {
                               const bool free = mutex.try_lock();
                               if (free)
                                   mutex.unlock();
                               return free;
                           }).get();
            ran->set_value(true);
        });
        if (!posted)
            return false;
        // A dropped piece of work never sets its promise: a marker posted after it tells that
        // the thread is past it.
        auto past = std::make_shared<std::promise<void>>();
        boost::asio::post(io, [past] { past->set_value(); });
        past->get_future().wait_for(std::chrono::seconds(10));
        return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready && result.get();
    }

    boost::asio::io_context io;
    std::mutex mutex;
    NiceMock<MockDriver> driver;
    std::atomic<bool> runsContext{true};
    std::atomic<int> created{0};
    std::atomic<int> destroyCount{0};
    std::atomic<int> releaseCount{0};
    std::thread::id runThread;
    std::unique_ptr<Veyra::DriverRunner> runner;
};

TEST_F(DriverRunnerTest, WorkRunsOnTheRunsThreadWithoutTheMutexAndNotOnceStopped)
{
    EXPECT_FALSE(runner->Post([](Quenta::IQuentaDriver&) { ADD_FAILURE() << "ran without a run"; }));
    start();
    EXPECT_TRUE(runner->Running());
    std::thread::id where;
    bool locked = true;
    ASSERT_TRUE(postAndWait(&where, &locked));
    EXPECT_EQ(where, runThread);
    EXPECT_NE(where, std::this_thread::get_id());
    // A device may answer the work at once, into code that takes the owner's mutex.
    EXPECT_FALSE(locked) << "the work ran under the owner's mutex";

    stop();
    EXPECT_FALSE(runner->Running());
    EXPECT_EQ(runner->Driver(), nullptr);
    EXPECT_FALSE(runner->Post([](Quenta::IQuentaDriver&) { ADD_FAILURE() << "ran after the stop"; }));
}

// Work that a run left in the context unrun is dropped by the next run, which runs its own.
TEST_F(DriverRunnerTest, WorkLeftByAnEndedRunDoesNotReachTheNext)
{
    runsContext = false;
    start();
    std::atomic<bool> stale{false};
    std::atomic<bool> staleStep{false};
    // The thread may still be on its way to Run: the work is left in the context either way.
    ASSERT_TRUE(runner->Post([&](Quenta::IQuentaDriver&) { stale = true; }));
    runner->PostStep([&] { staleStep = true; });
    stop();

    runsContext = true;
    start();
    EXPECT_TRUE(postAndWait());
    EXPECT_FALSE(stale.load());
    EXPECT_FALSE(staleStep.load());

    std::promise<bool> step;
    runner->PostStep([&] { step.set_value(true); });
    auto stepped = step.get_future();
    ASSERT_EQ(stepped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(stepped.get());
}

// A stop destroys and releases the driver once, whether its thread ran the context or not, and
// joins the thread while the lock is let go: work under way that waits for the owner's mutex (as
// code a device answers into may) runs to its end meanwhile instead of holding the stop forever.
TEST_F(DriverRunnerTest, AStopDestroysOnceAndJoinsWithoutTheLock)
{
    for (const bool runs : {true, false}) {
        SCOPED_TRACE(runs ? "thread runs the context" : "thread returns at once");
        runsContext = runs;
        const int destroyedBefore = destroyCount.load();
        const int releasedBefore = releaseCount.load();
        start();
        std::atomic<bool> begun{false};
        std::atomic<bool> stopping{false};
        std::atomic<bool> ran{false};
        const auto waitFor = [](const std::atomic<bool>& flag) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!flag.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return flag.load();
        };
        ASSERT_TRUE(runner->Post([&](Quenta::IQuentaDriver&) {
            begun = true;
            waitFor(stopping);
            std::lock_guard<std::mutex> held(mutex);
            ran = true;
        }));
        // Under way before the stop begins (the run's thread takes the lock once to start).
        if (runs) {
            ASSERT_TRUE(waitFor(begun));
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            stopping = true;
            Quenta::IQuentaDriver* stopped = runner->BeginStop();
            ASSERT_EQ(stopped, &driver);
            runner->FinishStop(lock, stopped);
            EXPECT_TRUE(lock.owns_lock());
        }
        // A thread that returned at once ran nothing of the context.
        EXPECT_EQ(ran.load(), runs);
        EXPECT_EQ(destroyCount.load() - destroyedBefore, 1);
        EXPECT_EQ(releaseCount.load() - releasedBefore, 1);
        EXPECT_EQ(runner->Driver(), nullptr);
    }
    EXPECT_EQ(created.load(), 2);
}

TEST_F(DriverRunnerTest, ARunningRunnerMakesNoSecondDriver)
{
    start();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(runner->Create(), nullptr);
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(runner->Driver(), &driver);
}

} // namespace
