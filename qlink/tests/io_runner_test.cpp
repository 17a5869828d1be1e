// The driver's I/O loop: the start hook on the running thread, hand-overs to it, a throwing
// handler that does not end the loop, and the end once the shut-down flag is set.

#include "driver/io_runner.h"
#include "log_capture.h"

#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using Quenta::IoRunner;
using TestSupport::WaitFor;

TEST(IoRunner, RunsTheContextUntilTheFlagIsSetAndHandsWorkToItsThread)
{
    LogCapture capture(Quenta::LogLevel::Error);
    boost::asio::io_context io;
    std::atomic<bool> finalized{false};
    IoRunner runner(io, finalized);
    EXPECT_FALSE(runner.RunsElsewhere());

    std::atomic<bool> started{false};
    std::thread::id startThread, runThread;
    std::thread thread([&] {
        runThread = std::this_thread::get_id();
        runner.Run([&] {
            startThread = std::this_thread::get_id();
            started = true;
        });
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    EXPECT_TRUE(runner.RunsElsewhere());

    // Work handed over runs on the running thread, which is not "elsewhere" to itself.
    std::thread::id workThread;
    bool elsewhereThere = true;
    EXPECT_TRUE(runner.HandOver(
        [&] {
            workThread = std::this_thread::get_id();
            elsewhereThere = runner.RunsElsewhere();
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(workThread, thread.get_id());
    EXPECT_FALSE(elsewhereThere);

    // A handler that throws is logged; the loop goes on.
    boost::asio::post(io, [] { throw std::runtime_error("handler failure"); });
    EXPECT_TRUE(WaitFor([] { return LogCapture::Has("QN7863E Driver error"); }));
    std::atomic<bool> after{false};
    EXPECT_TRUE(runner.HandOver([&] { after = true; }, std::chrono::seconds(5)));
    EXPECT_TRUE(after.load());

    // A stop alone restarts the loop; the flag and a stop end it.
    io.stop();
    EXPECT_TRUE(runner.HandOver([] {}, std::chrono::seconds(5)));
    finalized = true;
    io.stop();
    thread.join();
    EXPECT_EQ(startThread, runThread);
    EXPECT_FALSE(runner.RunsElsewhere());
}

TEST(IoRunner, AHandOverThatNobodyRunsIsNotTakenOver)
{
    boost::asio::io_context io;
    std::atomic<bool> finalized{false};
    IoRunner runner(io, finalized);
    bool ran = false;
    EXPECT_FALSE(runner.HandOver([&] { ran = true; }, std::chrono::milliseconds(20)));
    EXPECT_FALSE(ran);
    // The posted work stays queued and runs when the context runs.
    io.poll();
    EXPECT_TRUE(ran);
}
