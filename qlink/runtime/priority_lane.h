#pragma once
// Work that goes ahead of what already waits in an I/O context: what the program asks of the
// driver (a set, a get) runs before the socket events queued before it, in the order it was
// posted, instead of behind a round of every device's traffic. One per I/O context (an asio
// service); the driver's run loop (IoRunner) runs it between handlers, and each post also wakes
// the context with a plain handler that runs it, so that a context run by other means runs it too.
// Threads: Post from any thread; RunPending on a thread that runs the context (one at a time:
// a second caller while one runs returns at once, the first runs what is posted meanwhile).

#include "qlink_export.h"

#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace Quenta {

class QLINK_API PriorityLane : public boost::asio::execution_context::service {
public:
    static boost::asio::execution_context::id id;

    explicit PriorityLane(boost::asio::execution_context& context);
    // The context's lane, made on first use.
    static PriorityLane& Of(boost::asio::io_context& context);

    void Post(std::function<void()> work);
    // Runs what waits, oldest first, and what that work posts meanwhile.
    void RunPending();
    bool Pending() const { return pending.load(std::memory_order_acquire); }
    // Whether this thread runs a handler of the context or the context's lane now: work may
    // then touch what belongs to the context's thread at once.
    static bool InContext(boost::asio::io_context& context);

private:
    void shutdown() override;

    static thread_local const boost::asio::io_context* runningFor; // the lane this thread runs
    std::atomic<boost::asio::io_context*> context{nullptr};        // set by Of
    std::mutex mutex;
    std::deque<std::function<void()>> queue; // under mutex
    bool draining = false;                   // under mutex
    std::atomic<bool> pending{false};
};

} // namespace Quenta
