/*
 * Forwards static logging calls to one process-wide LoggerCore, made by the first call that needs
 * it. An environment can be installed only before that moment, and even a query such as WillLog
 * creates the core and so ends the chance. The forwarding calls keep nothing themselves: arguments
 * and results pass straight between caller and core. FormatException stands apart and does not
 * touch the core.
 */
#include "HLogger.h"

#include "LoggerCore.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace TavrinShared {

namespace {

// Links InstallEnvironment and Core: created tells the former that its environment would come too
// late. The mutex guards both other fields.
struct ProcessCoreState {
    std::mutex mutex;
    std::optional<LoggerEnvironment> environment;
    bool created = false;
};

ProcessCoreState& State()
{
    // Built at first use, so it is ready even for calls made while other static objects are being
    // initialised.
    static ProcessCoreState state;
    return state;
}

} // namespace

LoggerCore& HLogger::Core()
{
    // Never destroyed: the writer thread and late log calls from other static objects may
    // still use it while the process tears its statics down.
    static LoggerCore* const core = [] {
        // The static's initialiser runs once, even with several threads arriving together. The
        // lock is held until the core is built, so a concurrent InstallEnvironment either gets in
        // first and is used, or waits and returns false.
        ProcessCoreState& state = State();
        std::lock_guard lock(state.mutex);
        state.created = true;
        return new LoggerCore(state.environment.value_or(LoggerEnvironment{}), LoggerCore::DetachedThreads{});
    }();
    return *core;
}

bool HLogger::InstallEnvironment(LoggerEnvironment environment)
{
    ProcessCoreState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.created)
        return false;
    // A second call before the core exists replaces the first environment.
    state.environment = std::move(environment);
    return true;
}

void HLogger::Start(const std::string& processName, bool consoleOutput, bool debugOutput, bool bufferBeforeFile,
                    Severity threshold, uint32_t retentionDays, uint32_t maxFileSizeMiB)
{
    Core().Start(processName, consoleOutput, debugOutput, bufferBeforeFile, threshold, retentionDays, maxFileSizeMiB);
}

void HLogger::SetLogBaseFilename(const std::string& baseName)
{
    Core().SetLogBaseFilename(baseName);
}
bool HLogger::SetLogDirectory(const std::string& folder, bool deleteTodaysFiles)
{
    return Core().SetLogDirectory(folder, deleteTodaysFiles);
}
bool HLogger::SetOutputDiskFile(bool on)
{
    return Core().SetOutputDiskFile(on);
}
void HLogger::SetOutputConsole(bool on)
{
    Core().SetOutputConsole(on);
}
void HLogger::SetOutputDebugOutput(bool on)
{
    Core().SetOutputDebugOutput(on);
}
void HLogger::SetColorConsoleOutput(bool on)
{
    Core().SetColorConsoleOutput(on);
}
void HLogger::SetLogFileMaxSize(uint32_t maxFileSizeMiB)
{
    Core().SetLogFileMaxSize(maxFileSizeMiB);
}
void HLogger::SetLogSeverityThreshold(Severity threshold)
{
    Core().SetLogSeverityThreshold(threshold);
}
Severity HLogger::GetLogSeverityThreshold()
{
    return Core().GetLogSeverityThreshold();
}
int HLogger::GetAsIntLogSeverityThreshold()
{
    return static_cast<int>(Core().GetLogSeverityThreshold());
}
bool HLogger::WillLog(Severity severity)
{
    return Core().WillLog(severity);
}

// Level serves as both the method's name and the Severity enumerator, so TAVRIN_LEVEL_CALL(Alert)
// defines HLogger::Alert, which logs with Severity::Alert. A new level needs the enumerator, the
// declaration in the class and a line below.
#define TAVRIN_LEVEL_CALL(Level)                                                                                       \
    void HLogger::Level(const std::string& message, const char* area, const std::string& processName,                  \
                        const char* callerName, int callerLine, const char* callerFile)                                \
    {                                                                                                                  \
        Core().Log(Severity::Level, message, area, processName, callerName, callerLine, callerFile);                   \
    }

TAVRIN_LEVEL_CALL(Emergency)
TAVRIN_LEVEL_CALL(Alert)
TAVRIN_LEVEL_CALL(Critical)
TAVRIN_LEVEL_CALL(Error)
TAVRIN_LEVEL_CALL(Warning)
TAVRIN_LEVEL_CALL(Notice)
TAVRIN_LEVEL_CALL(Information)
TAVRIN_LEVEL_CALL(Debug)
TAVRIN_LEVEL_CALL(Trace)
TAVRIN_LEVEL_CALL(Metadata)

#undef TAVRIN_LEVEL_CALL

void HLogger::Event(Severity severity, const char* area, const std::string& message, const std::string& processName,
                    const char* callerName, int callerLine, const char* callerFile)
{
    // Event takes area before message; Log takes them the other way round.
    Core().Log(severity, message, area, processName, callerName, callerLine, callerFile);
}

void HLogger::QueueFormattedEvent(const std::string& line)
{
    Core().QueueFormattedEvent(line);
}
void HLogger::ClearLogFile()
{
    Core().ClearLogFile();
}
void HLogger::GetStatistics(int& linesWritten, int& queueErrors, int& queueHighWater)
{
    Core().GetStatistics(linesWritten, queueErrors, queueHighWater);
}
void HLogger::ResetStatistics()
{
    Core().ResetStatistics();
}
void HLogger::Stop()
{
    Core().Stop();
}

std::string HLogger::FormatException(const std::exception& exception)
{
    // The library's own text for an exception without a message ("std::exception" here) is no message.
    const char* text = exception.what();
    // The null test must come first, as the other two read the text. Asking a fresh std::exception
    // avoids fixing the library's wording here. A std::runtime_error("disk full") gives "Exception
    // - Message: disk full"; an empty text gives "Unknown exception" after the same prefix.
    const bool none = text == nullptr || *text == '\0' || std::strcmp(text, std::exception().what()) == 0;
    return std::string("Exception - Message: ") + (none ? "Unknown exception" : text);
}

} // namespace TavrinShared
