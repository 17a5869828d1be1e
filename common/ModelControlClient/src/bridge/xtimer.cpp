#include "bridge/xtimer.h"

#include <boost/asio/post.hpp>

#include <chrono>

namespace Veyra {

XTimer::XTimer(boost::asio::io_context& ioContext, std::string name)
    : ioContext(ioContext),
      timer(ioContext),
      name(std::move(name))
{}

XTimer::~XTimer()
{
    // No wait is pending here (a pending wait holds a handle), so nothing can call back.
    running.store(false);
}

void XTimer::Start(std::uint32_t periodMs, std::function<void()> newCallback)
{
    if (running.load())
        Stop();
    period.store(periodMs);
    const std::uint64_t armed = ++generation;
    running.store(true);
    boost::asio::post(ioContext, [self = shared_from_this(), armed, cb = std::move(newCallback)]() mutable {
        if (self->generation.load() != armed)
            return;
        self->callback = std::move(cb);
        self->due = Clock::now();
        self->arm(armed);
    });
}

void XTimer::Stop()
{
    if (!running.exchange(false))
        return;
    ++generation;
    boost::asio::post(ioContext, [self = shared_from_this()] {
        self->timer.cancel();
        if (!self->running.load())
            self->callback = nullptr;
    });
}

void XTimer::arm(std::uint64_t armedGeneration)
{
    if (!running.load() || generation.load() != armedGeneration)
        return;
    // A period of up to 2^32 ms is far from the clock's limits, so this cannot overflow.
    due += std::chrono::milliseconds(period.load());
    if (const auto now = Clock::now(); due < now)
        due = now;
    timer.expires_at(due);
    timer.async_wait([self = shared_from_this(), armedGeneration](const boost::system::error_code& error) {
        if (error)
            return;
        self->expired(armedGeneration);
    });
}

void XTimer::expired(std::uint64_t armedGeneration)
{
    if (!running.load() || generation.load() != armedGeneration)
        return;
    // Re-armed first, so a slow callback does not stretch the period.
    arm(armedGeneration);
    // Stop and Start only post, so nothing replaces the callback while it runs.
    if (callback)
        callback();
}

} // namespace Veyra
