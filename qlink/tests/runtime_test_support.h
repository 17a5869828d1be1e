#pragma once
// Test support for the runtime tests: a recording logger and deadline polling.

#include "log/quenta_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qlinktest {

// Records every line the library writes; registered per test, all levels let through.
class LogRecorder {
public:
    explicit LogRecorder(uint64_t level = 7) : _state(std::make_shared<State>())
    {
        QuentaLoggable base;
        base.SetLogLevel(level);
        auto state = _state;
        base.RegisterExternalLogger([state](std::string& line) {
            std::lock_guard<std::mutex> guard(state->lock);
            state->lines.push_back(line);
        });
    }
    ~LogRecorder()
    {
        QuentaLoggable base;
        base.SetLogLevel(3);
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(_state->lock);
        return _state->lines;
    }
    size_t Count(const std::string& needle) const
    {
        auto lines = Lines();
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
    }
    bool Has(const std::string& needle) const { return Count(needle) > 0; }
    // Index of the first line holding needle, or -1.
    long IndexOf(const std::string& needle) const
    {
        auto lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(needle) != std::string::npos)
                return static_cast<long>(i);
        return -1;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(_state->lock);
        _state->lines.clear();
    }

private:
    struct State {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> _state;
};

// Polls until the condition holds or 5 s pass; the result is the condition's last answer.
inline bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Starts a task `runs` times (`start` gets the run's number) while another thread keeps
// aborting, waiting for and polling it; returns once the last run has ended.
template <class Task, class Start>
void RestartWhileAnotherThreadAborts(Task& task, int runs, Start start)
{
    start(0);
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop.load()) {
            task.Abort();
            task.Wait();
            (void)task.IsFinished();
        }
    });
    for (int i = 1; i < runs; ++i)
        start(i);
    stop = true;
    task.Abort(); // the other thread may be waiting for the last run
    other.join();
    task.Wait();
}

} // namespace qlinktest
