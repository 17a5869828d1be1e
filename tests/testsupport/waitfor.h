#pragma once
// Deadline polling for tests: wait for a condition instead of sleeping a fixed time.

#include <chrono>
#include <thread>

namespace TestSupport {

// Polls until the condition holds or the deadline passes; the result is the condition's last
// answer, so a condition that turns true at the last moment still passes.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace TestSupport
