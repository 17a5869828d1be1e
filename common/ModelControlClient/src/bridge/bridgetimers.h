#pragma once

#include "bridge/xtimer.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Veyra {

// The bridge's timers on the driver I/O context: every timer made and not yet removed, so that a
// stop of the driver ends them all. The bridge owns it.
// Threads: any thread. One leaf lock guards the list; a timer's callback runs on the I/O thread
// and may call back in (XTimer only posts, it never waits for a callback).
class BridgeTimers {
public:
    explicit BridgeTimers(boost::asio::io_context& ioContext) : ioContext(ioContext) {}
    BridgeTimers(const BridgeTimers&) = delete;
    BridgeTimers& operator=(const BridgeTimers&) = delete;

    std::shared_ptr<XTimer> Create(const std::string& name);
    // A timer that runs already keeps its period and callback.
    void Start(const std::shared_ptr<XTimer>& timer, int periodMs, std::function<void()> callback);
    void Stop(const std::shared_ptr<XTimer>& timer);
    // Stops the timer and forgets it.
    void Remove(const std::shared_ptr<XTimer>& timer);
    // Stops and forgets every timer: none may fire into the next run of the driver.
    void StopAll();
    std::size_t Count() const;

private:
    boost::asio::io_context& ioContext;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<XTimer>> timers;
};

} // namespace Veyra
