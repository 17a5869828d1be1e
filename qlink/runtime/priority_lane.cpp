#include "runtime/priority_lane.h"

#include <boost/asio/post.hpp>

#include <utility>

namespace Quenta {

boost::asio::execution_context::id PriorityLane::id;
thread_local const boost::asio::io_context* PriorityLane::runningFor = nullptr;

PriorityLane::PriorityLane(boost::asio::execution_context& owner) : boost::asio::execution_context::service(owner) {}

bool PriorityLane::InContext(boost::asio::io_context& context)
{
    return runningFor == &context || context.get_executor().running_in_this_thread();
}

PriorityLane& PriorityLane::Of(boost::asio::io_context& context)
{
    auto& lane = boost::asio::use_service<PriorityLane>(static_cast<boost::asio::execution_context&>(context));
    lane.context.store(&context, std::memory_order_release); // the context the lane belongs to
    return lane;
}

void PriorityLane::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(work));
        pending.store(true, std::memory_order_release);
    }
    // Wakes a context that waits, and runs the work where the loop does not look at the lane.
    if (boost::asio::io_context* owner = context.load(std::memory_order_acquire))
        boost::asio::post(*owner, [this] { RunPending(); });
}

void PriorityLane::RunPending()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (draining)
        return;
    draining = true;
    // Let go of the lane even when a piece of work throws (the run loop logs it and goes on): what
    // waits behind that piece stays queued, in order.
    struct Release {
        PriorityLane& lane;
        std::unique_lock<std::mutex>& lock;
        const boost::asio::io_context* outer;
        ~Release()
        {
            runningFor = outer;
            if (!lock.owns_lock())
                lock.lock();
            lane.draining = false;
            lane.pending.store(!lane.queue.empty(), std::memory_order_release);
        }
    } release{*this, lock, runningFor};
    runningFor = context.load(std::memory_order_acquire);
    while (!queue.empty()) {
        std::function<void()> work = std::move(queue.front());
        queue.pop_front();
        pending.store(!queue.empty(), std::memory_order_release);
        lock.unlock();
        work();
        work = nullptr; // its captures go without the lock: they may post again
        lock.lock();
    }
}

void PriorityLane::shutdown()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(queue);
        pending.store(false, std::memory_order_release);
    }
}

} // namespace Quenta
