#pragma once
// The process-wide HLogger's console output, captured for every test of this executable that
// looks at log lines: whichever test logs first must not keep the others from capturing.

#include "logging/HLogger.h"
#include "logging/LoggerCore.h"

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
        // Never destroyed: the logger's writer thread outlives the statics and may still print
        // while the process ends.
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

    // Lines holding the text that were logged at the severity (its letter: 'C', 'E', 'W', 'D', ...).
    int CountLines(const std::string& text, char severity) const
    {
        const std::string mark = std::string(",") + severity + ",";
        std::lock_guard lock(mutex_);
        int count = 0;
        std::size_t start = 0;
        while (start < text_.size()) {
            std::size_t end = text_.find('\n', start);
            if (end == std::string::npos)
                end = text_.size();
            const std::string_view line(text_.data() + start, end - start);
            const std::size_t at = line.find(text);
            // The severity is the second field, well before the message.
            if (at != std::string_view::npos && line.substr(0, at).find(mark) != std::string_view::npos)
                ++count;
            start = end + 1;
        }
        return count;
    }

    // Bytes printed so far.
    std::size_t Size() const
    {
        std::lock_guard lock(mutex_);
        return text_.size();
    }

    // Where the text first appears in the output, or npos.
    std::size_t Find(const std::string& text) const
    {
        std::lock_guard lock(mutex_);
        return text_.find(text);
    }
    // Where it first appears at or after `from` (a Size() taken before), or npos.
    std::size_t Find(const std::string& text, std::size_t from) const
    {
        std::lock_guard lock(mutex_);
        return text_.find(text, from);
    }
    // The first whole line holding the text, without its line end; empty when there is none.
    std::string LineWith(const std::string& text) const
    {
        std::lock_guard lock(mutex_);
        const auto at = text_.find(text);
        if (at == std::string::npos)
            return std::string();
        const auto begin = text_.rfind('\n', at);
        const auto start = begin == std::string::npos ? 0 : begin + 1;
        const auto end = text_.find('\n', at);
        return text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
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
