// The I/O context's priority lane: what is posted on it runs ahead of the handlers queued before
// it, in its own order, as the context's own work; it runs on a context that a plain run() drives
// too, and a piece that throws leaves the pieces behind it queued.

#include "driver/io_runner.h"
#include "log_capture.h"
#include "runtime/priority_lane.h"

#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Quenta::IoRunner;
using Quenta::PriorityLane;
using TestSupport::WaitFor;

namespace {

// What ran, in order, from any thread.
struct Trail {
    std::mutex mutex;
    std::vector<std::string> steps;
    void Add(std::string step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(std::move(step));
    }
    std::vector<std::string> Steps()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
};

// The driver's loop on a thread of its own, ended by the flag and a stop.
struct RunningLoop {
    boost::asio::io_context io;
    std::atomic<bool> finalized{false};
    IoRunner runner{io, finalized};
    std::thread thread;
    RunningLoop()
    {
        std::promise<void> started;
        thread = std::thread([&] { runner.Run([&] { started.set_value(); }); });
        started.get_future().wait();
    }
    ~RunningLoop()
    {
        finalized = true;
        io.stop();
        thread.join();
    }
};

} // namespace

TEST(PriorityLane, WorkOnTheLaneOvertakesTheHandlersQueuedBeforeItAndKeepsItsOwnOrder)
{
    RunningLoop loop;
    Trail trail;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    // The loop is held inside one handler while a backlog and the lane's work are queued.
    boost::asio::post(loop.io, [&] {
        holding = true;
        released.wait();
        trail.Add("held");
    });
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    for (int i = 0; i < 50; ++i)
        boost::asio::post(loop.io, [&trail, i] { trail.Add("queued " + std::to_string(i)); });
    PriorityLane& lane = PriorityLane::Of(loop.io);
    for (int i = 0; i < 3; ++i)
        lane.Post([&trail, i] { trail.Add("lane " + std::to_string(i)); });
    EXPECT_TRUE(lane.Pending());
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return trail.Steps().size() == 54; }));

    const std::vector<std::string> steps = trail.Steps();
    EXPECT_EQ(steps[0], "held");
    EXPECT_EQ(steps[1], "lane 0");
    EXPECT_EQ(steps[2], "lane 1");
    EXPECT_EQ(steps[3], "lane 2");
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(steps[4 + static_cast<std::size_t>(i)], "queued " + std::to_string(i));
    EXPECT_FALSE(lane.Pending());
}

TEST(PriorityLane, LaneWorkRunsAsTheContextsOwnOnItsThreadAndNowhereElse)
{
    RunningLoop loop;
    PriorityLane& lane = PriorityLane::Of(loop.io);
    EXPECT_EQ(&lane, &PriorityLane::Of(loop.io)); // one per context
    EXPECT_FALSE(PriorityLane::InContext(loop.io));

    std::promise<std::pair<std::thread::id, bool>> seen;
    boost::asio::io_context other;
    bool inOther = true;
    lane.Post([&] {
        inOther = PriorityLane::InContext(other);
        seen.set_value({std::this_thread::get_id(), PriorityLane::InContext(loop.io)});
    });
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [thread, inContext] = future.get();
    EXPECT_EQ(thread, loop.thread.get_id());
    EXPECT_TRUE(inContext);
    EXPECT_FALSE(inOther);
    EXPECT_FALSE(PriorityLane::InContext(loop.io));
}

TEST(PriorityLane, AContextRunByAPlainRunRunsTheLaneToo)
{
    boost::asio::io_context io;
    Trail trail;
    boost::asio::post(io, [&] { trail.Add("queued"); });
    PriorityLane::Of(io).Post([&] { trail.Add("lane"); });
    io.run();
    EXPECT_EQ(trail.Steps(), (std::vector<std::string>{"queued", "lane"}));
    EXPECT_FALSE(PriorityLane::Of(io).Pending());
}

TEST(PriorityLane, APieceThatThrowsIsLoggedAndThePiecesBehindItStillRunInOrder)
{
    LogCapture capture(Quenta::LogLevel::Error);
    RunningLoop loop;
    Trail trail;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    boost::asio::post(loop.io, [&] {
        holding = true;
        released.wait();
    });
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    PriorityLane& lane = PriorityLane::Of(loop.io);
    lane.Post([&] { trail.Add("before"); });
    lane.Post([] { throw std::runtime_error("lane failure"); });
    lane.Post([&] { trail.Add("after 1"); });
    lane.Post([&] { trail.Add("after 2"); });
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return trail.Steps().size() == 3; }));
    EXPECT_EQ(trail.Steps(), (std::vector<std::string>{"before", "after 1", "after 2"}));
    EXPECT_TRUE(LogCapture::Has("QN7863E Driver error"));
    EXPECT_FALSE(lane.Pending());
}
