#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Veyra {

// A named repeating timer on the driver's I/O context; its callback runs on the thread that runs
// that context. Always owned through shared handles: a pending wait keeps it alive.
// Threads: Start, Stop and the getters may be called from any thread. The asio timer itself is
// only touched on the I/O thread (Start and Stop post their work there), and every wait carries
// the generation it was armed for, so a timer stopped before its expiry runs never calls back.
// Expiries keep their schedule from the start: an I/O thread that is late to run one (a thousand
// devices' traffic ahead of it) does not stretch the period by its lateness; a tick already due
// runs at once, and the ticks missed meanwhile do not follow in a burst.
class XTimer : public std::enable_shared_from_this<XTimer> {
public:
    XTimer(boost::asio::io_context& ioContext, std::string name);
    ~XTimer();
    XTimer(const XTimer&) = delete;
    XTimer& operator=(const XTimer&) = delete;

    // Restarts a running timer with the new period and callback.
    void Start(std::uint32_t periodMs, std::function<void()> callback);
    void Stop();

    bool IsRunning() const { return running.load(); }
    std::uint32_t Period() const { return period.load(); }
    const std::string& Name() const { return name; }

private:
    using Clock = boost::asio::steady_timer::clock_type;

    // On the I/O thread.
    void arm(std::uint64_t armedGeneration);
    void expired(std::uint64_t armedGeneration);

    boost::asio::io_context& ioContext;
    boost::asio::steady_timer timer;
    const std::string name;
    std::atomic<bool> running{false};
    std::atomic<std::uint32_t> period{0};
    // Bumped by every Start and Stop; waits of an older generation are stale.
    std::atomic<std::uint64_t> generation{0};
    std::function<void()> callback; // I/O thread only
    Clock::time_point due{};        // I/O thread only: the next expiry on the schedule
};

} // namespace Veyra
