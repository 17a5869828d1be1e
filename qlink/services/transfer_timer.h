#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace Quenta {

// The repeating tick of the file transfer service on the I/O context it is given; owned by the
// service. Start and Stop from the owner's thread (never from inside the tick); the tick runs on
// the I/O thread. Once Stop returns, no tick is running and none will start.
class TransferTimer {
public:
    TransferTimer() = default;
    ~TransferTimer();
    TransferTimer(const TransferTimer&) = delete;
    TransferTimer& operator=(const TransferTimer&) = delete;

    // `period` is read before each wait (milliseconds), so a changed period takes effect at once.
    void Start(boost::asio::io_context& io, std::function<uint64_t()> period, std::function<void()> tick);
    void Stop();
    bool Running() const { return state != nullptr; }

private:
    struct State;
    static void Arm(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state;
};

} // namespace Quenta
