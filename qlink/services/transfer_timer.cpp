#include "services/transfer_timer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <mutex>

namespace Quenta {

// The wait's handler holds this state, not the owner: Stop clears the tick under the lock, so a
// wait that is still queued finds nothing to do, and a tick that is running finishes first.
struct TransferTimer::State {
    explicit State(boost::asio::io_context& io) : timer(io) {}
    boost::asio::steady_timer timer;
    std::mutex lock; // guards tick and period
    std::function<uint64_t()> period;
    std::function<void()> tick;
};

TransferTimer::~TransferTimer()
{
    Stop();
}

void TransferTimer::Start(boost::asio::io_context& io, std::function<uint64_t()> period, std::function<void()> tick)
{
    Stop();
    state = std::make_shared<State>(io);
    state->period = std::move(period);
    state->tick = std::move(tick);
    std::lock_guard<std::mutex> lock(state->lock);
    Arm(state);
}

void TransferTimer::Stop()
{
    if (!state)
        return;
    {
        std::lock_guard<std::mutex> lock(state->lock);
        state->tick = nullptr;
        state->period = nullptr;
    }
    boost::asio::post(state->timer.get_executor(), [state = state] { state->timer.cancel(); });
    state.reset();
}

// Called with the state's lock held.
void TransferTimer::Arm(const std::shared_ptr<State>& state)
{
    state->timer.expires_after(std::chrono::milliseconds(state->period()));
    state->timer.async_wait([state](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted)
            return;
        std::lock_guard<std::mutex> lock(state->lock);
        if (!state->tick)
            return;
        Arm(state);
        state->tick();
    });
}

} // namespace Quenta
