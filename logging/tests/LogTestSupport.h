#pragma once

#include "LoggerCore.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace LogTest {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// A UTC wall-clock reading.
inline TimePoint Utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0, int millis = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(millis);
}

// A wall clock the test sets by hand; read from the logger's threads.
class ManualClock {
public:
    explicit ManualClock(TimePoint start) : ticks_(start.time_since_epoch().count()) {}
    TimePoint Now() const { return TimePoint(TimePoint::duration(ticks_.load())); }
    void Set(TimePoint time) { ticks_ = time.time_since_epoch().count(); }

private:
    std::atomic<TimePoint::duration::rep> ticks_;
};

// Collects text written to a sink from any thread.
class Capture {
public:
    void Append(std::string_view text)
    {
        std::lock_guard lock(mutex_);
        text_.append(text);
    }
    std::string Text() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::size_t Count(std::string_view needle) const
    {
        const std::string text = Text();
        std::size_t count = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
            ++count;
        return count;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

using TestSupport::WaitFor;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Touch(const std::string& name, const std::string& content = "x\n") const
    {
        std::ofstream(File(name)) << content;
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(File(name)); }

private:
    TestSupport::TempFolder folder_{"tavrin-log"};
    std::string path_ = folder_.Path().string();
};

inline std::string ReadAll(const std::string& path)
{
    return TestSupport::ReadFile(path);
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

constexpr const char* kHeader =
    "DateTime,Severity,ProcessName,THREAD_ID,AREA,MESSAGE,CALLER_NAME,CALLER_LINE_NUMBER,CALLER_FILENAME";

// A logger core of its own, driven by a manual clock, with standard output and the debugger
// channel captured. Pruning runs only when a test asks for it.
class CoreTest : public ::testing::Test {
protected:
    ManualClock clock{Utc(2024, 5, 1, 9, 15, 2, 7)};
    Capture out;
    Capture debugger;
    TempDir dir;
    std::unique_ptr<TavrinShared::LoggerCore> core = MakeCore();

    std::unique_ptr<TavrinShared::LoggerCore> MakeCore(TavrinShared::LoggerTimings timings = QuietTimings())
    {
        TavrinShared::LoggerEnvironment environment;
        environment.now = [this] { return clock.Now(); };
        environment.standardOutput = [this](std::string_view text) { out.Append(text); };
        environment.debuggerOutput = [this](std::u16string_view text) {
            std::string bytes;
            for (const char16_t c : text)
                bytes.push_back(static_cast<char>(c));
            debugger.Append(bytes);
        };
        environment.timings = timings;
        return std::make_unique<TavrinShared::LoggerCore>(std::move(environment));
    }

    static TavrinShared::LoggerTimings QuietTimings()
    {
        TavrinShared::LoggerTimings timings;
        timings.stopGrace = 5s;
        timings.prunerFirstPass = std::chrono::hours(1);
        return timings;
    }

    // Start-up as the program does it, with the given console and buffering choices.
    void StartLogger(bool console = false, bool bufferBeforeFile = false)
    {
        core->Start("Malvent", console, false, bufferBeforeFile, TavrinShared::Severity::Debug, 7, 100);
        core->SetLogBaseFilename("Malvent");
    }

    bool OpenLogFile()
    {
        core->SetLogDirectory(dir.Path(), false);
        return core->SetOutputDiskFile(true);
    }

    void Info(const std::string& message)
    {
        core->Log(TavrinShared::Severity::Information, message, "Test.cpp", "", "Test::Run", 1, "Test.cpp");
    }

    // Stops the writer (it drains the queue first) and returns the file's lines.
    std::vector<std::string> FinishAndRead(const std::string& name)
    {
        core->Stop();
        return ReadLines(dir.File(name));
    }

    int LinesWritten() const
    {
        int written = 0, errors = 0, highWater = 0;
        core->GetStatistics(written, errors, highWater);
        return written;
    }
};

// The MESSAGE field of a line built by the logger, quotes removed.
inline std::string MessageOf(const std::string& line)
{
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open == std::string::npos || close == open)
        return {};
    return line.substr(open + 1, close - open - 1);
}

} // namespace LogTest
