#pragma once

#include "log/quenta_log.h"

#include "testsupport/linecapture.h"

#include <string>
#include <vector>

// Routes the library log into memory for the tests of one process. Once installed the external
// logger stays (the library never unregisters one), so file-writing tests skip after it.
class LogCapture {
public:
    LogCapture()
    {
        Install();
        Clear();
        previousLevel_ = Quenta::QuentaLog::Instance().GetLevel();
        Quenta::QuentaLog::Instance().SetLevel(Quenta::LogLevel::Debug);
    }
    ~LogCapture() { Quenta::QuentaLog::Instance().SetLevel(previousLevel_); }

    static std::vector<std::string> Lines() { return Store().Lines(); }
    static std::string All() { return Store().All(); }
    static void Clear() { Store().Clear(); }

private:
    static TestSupport::LineCapture& Store()
    {
        static TestSupport::LineCapture lines;
        return lines;
    }
    // Registered again by every capture: other tests install loggers of their own.
    static void Install()
    {
        Quenta::QuentaLog::Instance().RegisterExternalLogger([](std::string& line) { Store().Add(line); });
    }

    uint64_t previousLevel_ = 3;
};
