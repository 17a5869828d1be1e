#pragma once

#include "Severity.h"

#include <cstdint>
#include <exception>
#include <string>

namespace TavrinShared {

class LoggerCore;
struct LoggerEnvironment;

// The program's one logger: static calls only, forwarding to one process-wide LoggerCore.
// Every member may be called from any thread; a log call never throws and never blocks on output.
class HLogger {
public:
    // Configuration, in the order start-up uses it.
    static void Start(const std::string& processName, bool consoleOutput, bool debugOutput, bool bufferBeforeFile,
                      Severity threshold, uint32_t retentionDays, uint32_t maxFileSizeMiB);
    static void SetLogBaseFilename(const std::string& baseName);
    static bool SetLogDirectory(const std::string& folder, bool deleteTodaysFiles);
    static bool SetOutputDiskFile(bool on);
    static void SetOutputConsole(bool on);
    static void SetOutputDebugOutput(bool on);
    static void SetColorConsoleOutput(bool on);
    static void SetLogFileMaxSize(uint32_t maxFileSizeMiB);
    static void SetLogSeverityThreshold(Severity threshold);
    static Severity GetLogSeverityThreshold();
    static int GetAsIntLogSeverityThreshold();
    static bool WillLog(Severity severity);

    // Level calls. An empty processName means the default given to Start; null area,
    // callerName or callerFile give empty fields.
    static void Emergency(const std::string& message, const char* area, const std::string& processName,
                          const char* callerName, int callerLine, const char* callerFile);
    static void Alert(const std::string& message, const char* area, const std::string& processName,
                      const char* callerName, int callerLine, const char* callerFile);
    static void Critical(const std::string& message, const char* area, const std::string& processName,
                         const char* callerName, int callerLine, const char* callerFile);
    static void Error(const std::string& message, const char* area, const std::string& processName,
                      const char* callerName, int callerLine, const char* callerFile);
    static void Warning(const std::string& message, const char* area, const std::string& processName,
                        const char* callerName, int callerLine, const char* callerFile);
    static void Notice(const std::string& message, const char* area, const std::string& processName,
                       const char* callerName, int callerLine, const char* callerFile);
    static void Information(const std::string& message, const char* area, const std::string& processName,
                            const char* callerName, int callerLine, const char* callerFile);
    static void Debug(const std::string& message, const char* area, const std::string& processName,
                      const char* callerName, int callerLine, const char* callerFile);
    static void Trace(const std::string& message, const char* area, const std::string& processName,
                      const char* callerName, int callerLine, const char* callerFile);
    static void Metadata(const std::string& message, const char* area, const std::string& processName,
                         const char* callerName, int callerLine, const char* callerFile);
    // Note: the area comes before the message here.
    static void Event(Severity severity, const char* area, const std::string& message, const std::string& processName,
                      const char* callerName, int callerLine, const char* callerFile);
    // Queues an already finished line as it is: no threshold test, no formatting.
    static void QueueFormattedEvent(const std::string& line);

    static void ClearLogFile();
    static void GetStatistics(int& linesWritten, int& queueErrors, int& queueHighWater);
    static void ResetStatistics();
    static std::string FormatException(const std::exception& exception);
    // Ends the pruner and the writer and closes the file; the last call of the process.
    static void Stop();

    // The process-wide core behind the static calls, created on first use.
    static LoggerCore& Core();
    // Replaces the clock, waits and sinks of the process-wide core. Only possible before the
    // core's first use; returns false (and changes nothing) afterwards.
    static bool InstallEnvironment(LoggerEnvironment environment);
};

// The file name of a path, as call sites pass it for the area: the text after the last '/',
// or when there is none after the last '\', or the whole path.
constexpr const char* LogAreaOf(const char* path)
{
    const char* slash = nullptr;
    const char* backslash = nullptr;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/')
            slash = p;
        else if (*p == '\\')
            backslash = p;
    }
    if (slash)
        return slash + 1;
    return backslash ? backslash + 1 : path;
}

} // namespace TavrinShared

// Logs from a call site with the usual conventions: this file's name as area, the default
// process name, this line and file. Level is one of the level calls (Error, Debug, ...).
// The threshold is tested first: below it the message expression is never evaluated, so a
// dropped call does not pay for formatting its text.
//   TAVRIN_LOG(Warning, "VenueDataModel::GetParameter", FormatLogMessage("no path {}", path));
#define TAVRIN_LOG(Level, callerName, message)                                                                         \
    do {                                                                                                               \
        if (::TavrinShared::HLogger::WillLog(::TavrinShared::Severity::Level))                                         \
            ::TavrinShared::HLogger::Level((message), ::TavrinShared::LogAreaOf(__FILE__), std::string(),              \
                                           (callerName), __LINE__, __FILE__);                                          \
    } while (false)
