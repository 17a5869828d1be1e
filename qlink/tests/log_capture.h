#pragma once

#include "log/quenta_log.h"

#include "testsupport/linecapture.h"

#include <string>
#include <vector>

// Routes the library log into memory for one test. The library keeps one external logger per
// process and another test may have replaced it, so each capture registers its own again.
class LogCapture {
public:
    explicit LogCapture(uint64_t level = Quenta::LogLevel::Debug)
    {
        Quenta::QuentaLog::Instance().RegisterExternalLogger([](std::string& line) { Store().Add(line); });
        Clear();
        previousLevel_ = Quenta::QuentaLog::Instance().GetLevel();
        Quenta::QuentaLog::Instance().SetLevel(level);
    }
    ~LogCapture() { Quenta::QuentaLog::Instance().SetLevel(previousLevel_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static void SetLevel(uint64_t level) { Quenta::QuentaLog::Instance().SetLevel(level); }

    static std::vector<std::string> Lines() { return Store().Lines(); }
    static std::string All() { return Store().All(); }
    static void Clear() { Store().Clear(); }
    static bool Has(const std::string& text) { return Store().Has(text); }

private:
    static TestSupport::LineCapture& Store()
    {
        static TestSupport::LineCapture lines;
        return lines;
    }
    uint64_t previousLevel_ = 3;
};
