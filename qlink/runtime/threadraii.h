#pragma once

#include <thread>

namespace Quenta {

// Owns one thread and joins it on destruction; held by the task registry for its maintainer.
// Construct and destroy on the owner's thread only (never from the owned thread itself).
class ThreadRAII {
public:
    explicit ThreadRAII(std::thread&& thread) : _thread(std::move(thread)) {}
    ThreadRAII(ThreadRAII&& other) noexcept = default;
    ThreadRAII& operator=(ThreadRAII&&) = delete;
    ThreadRAII(const ThreadRAII&) = delete;
    ThreadRAII& operator=(const ThreadRAII&) = delete;
    ~ThreadRAII()
    {
        if (_thread.joinable())
            _thread.join();
    }

private:
    std::thread _thread;
};

} // namespace Quenta
