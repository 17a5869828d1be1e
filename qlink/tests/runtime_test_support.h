#pragma once
// Test support for the runtime tests: a recording logger and deadline polling.

#include "log/quenta_log.h"

#include "testsupport/linecapture.h"
#include "testsupport/waitfor.h"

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
    explicit LogRecorder(uint64_t level = 7) : _lines(std::make_shared<TestSupport::LineCapture>())
    {
        QuentaLoggable base;
        _previousLevel = base.LogLevel();
        base.SetLogLevel(level);
        auto lines = _lines;
        base.RegisterExternalLogger([lines](std::string& line) { lines->Add(line); });
    }
    ~LogRecorder()
    {
        QuentaLoggable base;
        base.SetLogLevel(_previousLevel);
    }

    std::vector<std::string> Lines() const { return _lines->Lines(); }
    size_t Count(const std::string& needle) const { return _lines->Count(needle); }
    bool Has(const std::string& needle) const { return _lines->Has(needle); }
    // Index of the first line holding needle, or -1.
    long IndexOf(const std::string& needle) const { return _lines->IndexOf(needle); }
    void Clear() { _lines->Clear(); }

private:
    std::shared_ptr<TestSupport::LineCapture> _lines;
    uint64_t _previousLevel = Quenta::LogLevel::Info;
};

using TestSupport::WaitFor;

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
