#include "driver/io_runner.h"
#include "runtime/priority_lane.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <future>
#include <memory>

namespace Quenta {

IoRunner::IoRunner(boost::asio::io_context& context, const std::atomic<bool>& finalizedFlag)
    : ioContext(context),
      finalized(finalizedFlag)
{
    SetLogModuleName("QDRV");
}

void IoRunner::Run(const std::function<void()>& start)
{
    runThread.store(std::this_thread::get_id());
    running.store(true);
    if (start)
        start();
    // The guard keeps run() waiting for work instead of returning (and being restarted in a
    // loop) whenever the I/O context runs dry; only the shut-down ends it.
    auto guard = boost::asio::make_work_guard(ioContext);
    PriorityLane& lane = PriorityLane::Of(ioContext);
    for (;;) {
        try {
            // One handler at a time, so that what the program posts on the lane waits for the
            // handler that runs, not for every one queued before it.
            while (ioContext.run_one())
                if (lane.Pending())
                    lane.RunPending();
        } catch (const std::exception& error) {
            LogAtLevelWithText(LogLevel::Error, "QN7863E Driver error", boost::diagnostic_information(error));
        }
        if (finalized.load())
            break;
        if (ioContext.stopped())
            ioContext.restart();
        // The shut-down sets the flag before it stops the context: seen here, or its stop ends
        // the next run().
        if (finalized.load())
            break;
    }
    running.store(false);
    runThread.store(std::thread::id());
}

bool IoRunner::RunsElsewhere() const
{
    return running.load() && runThread.load() != std::this_thread::get_id();
}

bool IoRunner::HandOver(std::function<void()> work, std::chrono::milliseconds limit)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    boost::asio::post(ioContext, [work = std::move(work), done] {
        work();
        done->set_value();
    });
    return finished.wait_for(limit) == std::future_status::ready;
}

} // namespace Quenta
