// The transfer timer on a real I/O context: it ticks on the I/O thread until stopped, and once
// Stop has returned no tick of it runs again.

#include "services/transfer_timer.h"

#include "testsupport/waitfor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace Quenta;

class TransferTimerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        work.reset();
        io.stop();
        thread.join();
    }
    // Waits until everything posted before has run on the I/O thread.
    void Drain()
    {
        std::promise<void> done;
        boost::asio::post(io, [&] { done.set_value(); });
        done.get_future().wait();
    }

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
};

TEST_F(TransferTimerTest, TicksOnTheIoThreadUntilStopped)
{
    std::atomic<int> ticks{0};
    std::atomic<bool> offThread{false};
    TransferTimer timer;
    timer.Start(
        io, [] { return uint64_t(1); },
        [&] {
            if (!io.get_executor().running_in_this_thread())
                offThread = true;
            ++ticks;
        });
    EXPECT_TRUE(timer.Running());
    EXPECT_TRUE(TestSupport::WaitFor([&] { return ticks.load() >= 3; }));
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    const int stopped = ticks.load();
    // A second timer on the same context shows the context still runs waits; the first stays still.
    std::atomic<int> other{0};
    TransferTimer second;
    second.Start(
        io, [] { return uint64_t(1); }, [&] { ++other; });
    EXPECT_TRUE(TestSupport::WaitFor([&] { return other.load() >= 5; }));
    Drain();
    EXPECT_EQ(ticks.load(), stopped);
    EXPECT_FALSE(offThread.load());
}

TEST_F(TransferTimerTest, DestroyingTheTimerStopsIt)
{
    auto ticks = std::make_shared<std::atomic<int>>(0);
    {
        TransferTimer timer;
        timer.Start(
            io, [] { return uint64_t(1); }, [ticks] { ++*ticks; });
        EXPECT_TRUE(TestSupport::WaitFor([&] { return ticks->load() >= 1; }));
    }
    const int stopped = ticks->load();
    std::atomic<int> other{0};
    TransferTimer second;
    second.Start(
        io, [] { return uint64_t(1); }, [&] { ++other; });
    EXPECT_TRUE(TestSupport::WaitFor([&] { return other.load() >= 5; }));
    EXPECT_EQ(ticks->load(), stopped);
}

TEST_F(TransferTimerTest, RestartingReplacesTheTick)
{
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    TransferTimer timer;
    timer.Start(
        io, [] { return uint64_t(1); }, [&] { ++first; });
    EXPECT_TRUE(TestSupport::WaitFor([&] { return first.load() >= 1; }));
    timer.Start(
        io, [] { return uint64_t(1); }, [&] { ++second; });
    const int stopped = first.load();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return second.load() >= 5; }));
    EXPECT_EQ(first.load(), stopped);
}

// The period is read before every wait, so a changed setting applies from the next tick on.
TEST_F(TransferTimerTest, ThePeriodIsReadBeforeEveryWait)
{
    std::atomic<int> reads{0};
    std::atomic<int> ticks{0};
    TransferTimer timer;
    timer.Start(
        io,
        [&] {
            ++reads;
            return uint64_t(1);
        },
        [&] { ++ticks; });
    EXPECT_TRUE(TestSupport::WaitFor([&] { return ticks.load() >= 4; }));
    timer.Stop();
    Drain();
    EXPECT_GE(reads.load(), ticks.load());
}

} // namespace
