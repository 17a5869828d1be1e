#pragma once

#include "log/quenta_log.h"

#include <mutex>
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
        Quenta::QuentaLog::Instance().SetLevel(7);
    }
    ~LogCapture() { Quenta::QuentaLog::Instance().SetLevel(previousLevel_); }

    static std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(Mutex());
        return Store();
    }
    static std::string All()
    {
        std::string all;
        for (const auto& line : Lines())
            all += line + "\n";
        return all;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(Mutex());
        Store().clear();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Store()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Install()
    {
        static const bool installed = [] {
            Quenta::QuentaLog::Instance().RegisterExternalLogger([](std::string& line) {
                std::lock_guard<std::mutex> guard(Mutex());
                Store().push_back(line);
            });
            return true;
        }();
        (void)installed;
    }

    uint64_t previousLevel_ = 3;
};
