/*
 * Keeps one process-wide log callback and passes each log line to it. Log takes a shared pointer
 * to the callback under the lock and calls it after the lock is released, so a callback may itself
 * log or install another, and a replaced one lives until the calls using it have returned.
 * casLogToHLogger is a function of the callback's shape that sorts lines by level into HLogger.
 */
#include "caslogging.h"

#include "logging/HLogger.h"

#include <memory>
#include <mutex>

namespace {

// Guarded so a test or the application may install the hook while the server's threads log.
std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const CASLogging::LogCallback>& Hook()
{
    // Created on first use, so logging also works while other files' static objects are still
    // being constructed.
    static std::shared_ptr<const CASLogging::LogCallback> hook;
    return hook;
}

std::shared_ptr<const CASLogging::LogCallback> CurrentHook()
{
    std::lock_guard<std::mutex> guard(HookLock());
    return Hook();
}

} // namespace

CASLogging::LogCallback GetCasLogCallback()
{
    auto hook = CurrentHook();
    return hook ? *hook : CASLogging::LogCallback();
}

namespace CASLogging {

void SetCasLogCallback(LogCallback callback)
{
    // An empty callback is stored as a null pointer, which Log takes as nothing to do.
    auto hook = callback ? std::make_shared<const LogCallback>(std::move(callback)) : nullptr;
    std::lock_guard<std::mutex> guard(HookLock());
    Hook() = std::move(hook);
}

void Log(LogLevel level, std::string_view message, const char* function, int line, const char* file)
{
    const auto hook = CurrentHook();
    if (!hook || !*hook)
        return;
    // Building the strings is inside the try as well, since allocating them can throw. Null names
    // become empty texts, because a std::string must not be built from a null pointer.
    try {
        (*hook)(level, std::string(message), function ? function : "", line, file ? file : "");
    } catch (...) {
        // A failing hook must not take a network or processing thread down with it.
    }
}

} // namespace CASLogging

void casLogToHLogger(int level, const std::string& message, const std::string& function, int line,
                     const std::string& file)
{
    using TavrinShared::HLogger;
    const char* area = "CAS";
    switch (level) {
    case CASLogging::Debug:
        HLogger::Debug(message, area, std::string(), function.c_str(), line, file.c_str());
        break;
    case CASLogging::Information:
        HLogger::Information(message, area, std::string(), function.c_str(), line, file.c_str());
        break;
    case CASLogging::Warning:
        HLogger::Warning(message, area, std::string(), function.c_str(), line, file.c_str());
        break;
    case CASLogging::Error:
        HLogger::Error(message, area, std::string(), function.c_str(), line, file.c_str());
        break;
    case CASLogging::Critical:
        HLogger::Critical(message, area, std::string(), function.c_str(), line, file.c_str());
        break;
    default:
        break;
    }
}
