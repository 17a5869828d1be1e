#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace TavrinShared::detail {

// The unbounded first-in first-out queue of finished lines between log callers and the writer.
// Owned by LoggerCore; any thread pushes, the writer thread alone takes.
class LogQueue {
public:
    // Appends at the back and wakes the writer. May throw std::system_error (lock failure).
    void Push(std::string&& line);
    // Moves every queued line into `out` (cleared first), waiting up to `wait` while the queue
    // is empty. Returns the number of lines taken, 0 when the wait ended with nothing queued.
    std::size_t WaitAndPopAll(std::deque<std::string>& out, std::chrono::milliseconds wait);
    std::size_t Length() const;
    // Wakes a waiting writer without a line (stop request).
    void Wake();

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<std::string> lines_;
    bool woken_ = false;
};

} // namespace TavrinShared::detail
