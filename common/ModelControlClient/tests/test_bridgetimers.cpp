// The bridge's timer list on its own: timers run on the I/O thread, a running one keeps its
// period, and a stop of the run ends and forgets every timer.

#include "bridge/bridgetimers.h"

#include "testsupport/waitfor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Veyra::BridgeTimers;

// An I/O context run by a thread of its own, as the driver thread runs it.
class IoThread {
public:
    IoThread() : thread([this] { io.run(); }) {}
    ~IoThread()
    {
        work.reset();
        io.stop();
        thread.join();
    }
    boost::asio::io_context io;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
};

TEST(BridgeTimers, ATimerCallsBackOnTheIoThreadAndARunningOneKeepsItsCallback)
{
    IoThread loop;
    BridgeTimers timers(loop.io);
    const auto timer = timers.Create("{dev}_meters");
    EXPECT_EQ(timers.Count(), 1u);
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    std::atomic<bool> onIoThread{true};
    const auto caller = std::this_thread::get_id();
    timers.Start(timer, 1, [&] {
        onIoThread = onIoThread && std::this_thread::get_id() != caller;
        ++first;
    });
    timers.Start(timer, 1, [&] { ++second; }); // running: ignored
    EXPECT_TRUE(TestSupport::WaitFor([&] { return first.load() >= 3; }));
    EXPECT_EQ(second.load(), 0);
    EXPECT_TRUE(onIoThread.load());
    timers.Stop(timer);
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_EQ(timers.Count(), 1u); // stopped, still known
    timers.Remove(timer);
    EXPECT_EQ(timers.Count(), 0u);
}

TEST(BridgeTimers, StopAllEndsAndForgetsEveryTimer)
{
    IoThread loop;
    BridgeTimers timers(loop.io);
    const auto a = timers.Create("a");
    const auto b = timers.Create("b");
    std::atomic<int> ticks{0};
    timers.Start(a, 1, [&] { ++ticks; });
    timers.Start(b, 1, [&] { ++ticks; });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return ticks.load() > 0; }));
    timers.StopAll();
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_FALSE(a->IsRunning());
    EXPECT_FALSE(b->IsRunning());
    timers.Remove(a); // already forgotten: nothing to do
    timers.Remove(nullptr);
    timers.Start(nullptr, 1, [] {});
    EXPECT_EQ(timers.Count(), 0u);
}

// A callback may use the list (a poll tick that starts or removes timers) without a deadlock.
TEST(BridgeTimers, ACallbackMayCallBackIn)
{
    IoThread loop;
    BridgeTimers timers(loop.io);
    const auto timer = timers.Create("self");
    std::atomic<bool> done{false};
    timers.Start(timer, 1, [&] {
        const auto other = timers.Create("made in a tick");
        timers.Remove(other);
        timers.Remove(timer);
        done = true;
    });
    EXPECT_TRUE(TestSupport::WaitFor([&] { return done.load(); }));
    EXPECT_EQ(timers.Count(), 0u);
}

} // namespace
