#pragma once
// Runs the driver's I/O context on the thread that calls Run, until the owner's shut-down flag
// is set and the context stopped, and knows which thread that is. Owned by value by
// QuentaDriver. Run is called by one thread; the other calls come from any thread (the state
// is atomic; HandOver waits without holding any lock).

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace Quenta {

class QLINK_API IoRunner : public QuentaLoggable {
public:
    IoRunner(boost::asio::io_context& ioContext, const std::atomic<bool>& finalized);

    // Marks this thread as the running one, calls start, then runs the context (restarting it
    // when it runs dry or a handler throws) until the flag is set; the context's priority lane
    // runs between its handlers.
    void Run(const std::function<void()>& start);
    // True while Run runs on a thread other than the caller's.
    bool RunsElsewhere() const;
    // Posts the work to the running thread and waits for it up to the limit; true when it ran.
    bool HandOver(std::function<void()> work, std::chrono::milliseconds limit);

private:
    boost::asio::io_context& ioContext;
    const std::atomic<bool>& finalized;
    std::atomic<std::thread::id> runThread{};
    std::atomic<bool> running{false};
};

} // namespace Quenta
