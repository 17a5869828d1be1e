#pragma once
// The process-wide HLogger's console output, captured for every test of this executable that
// looks at log lines: whichever test logs first must not keep the others from capturing.

#include "HLogger.h"
#include "LoggerCore.h"

#include "testsupport/waitfor.h"

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

// What the process-wide HLogger prints; installed before the logger's first use.
class HLoggerOutput {
public:
    static HLoggerOutput& Get()
    {
        // Never destroyed, like the logger's core: its detached writer may still print lines
        // logged last (by destructors, say) while the process tears its statics down.
        static HLoggerOutput* const output = new HLoggerOutput;
        return *output;
    }
    bool Installed() const { return installed_; }
    // Polls (up to 5 s) until the text has appeared `times` times.
    bool WaitFor(const std::string& text, int times = 1) const
    {
        return TestSupport::WaitFor([&] { return Count(text) >= times; });
    }
    int Count(const std::string& text) const
    {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (auto at = text_.find(text); at != std::string::npos; at = text_.find(text, at + 1))
            ++count;
        return count;
    }

private:
    HLoggerOutput()
    {
        TavrinShared::LoggerEnvironment environment;
        environment.standardOutput = [this](std::string_view text) {
            std::lock_guard lock(mutex_);
            text_.append(text);
        };
        installed_ = TavrinShared::HLogger::InstallEnvironment(std::move(environment));
        TavrinShared::HLogger::Start("Malvent", true, false, false, TavrinShared::Severity::Debug, 7, 100);
    }
    mutable std::mutex mutex_;
    std::string text_;
    bool installed_ = false;
};
