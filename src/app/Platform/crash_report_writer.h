#pragma once
// Linux layer for the process's unhandled-exception filter: a handler for the fault signals
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on an alternate stack, which hands the crashing
// thread's signal and context to the installed filter and then lets the process end by the same
// signal. Install once, from the main thread; the filter runs on the crashing thread and may do
// only async-signal-safe work. Everything it needs is resolved at install (CrashReportSettings).

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <ucontext.h>

// Local date and time of a crash, read once when the signal arrives.
struct CrashLocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// What happened: the signal, its code and fault address, and the thread it hit.
struct ExceptionRecord {
    int signalNumber = 0;
    int code = 0;
    std::uintptr_t address = 0;
    pid_t thread = 0;
};

// The crashing thread's machine context, and when the crash happened.
struct ContextRecord {
    const ucontext_t* machine = nullptr;
    CrashLocalTime time;
};

struct ExceptionPointers {
    ExceptionRecord* exceptionRecord = nullptr;
    ContextRecord* contextRecord = nullptr;
};

// The filter's answers. Either way the process then ends by its signal; with the first a debugger
// sees the signal come again.
constexpr long ExceptionContinueSearch = 0;
constexpr long ExceptionExecuteHandler = 1;

using TopLevelExceptionFilter = long (*)(ExceptionPointers* pointers);

// What a crash report needs from the process, resolved when the filter is installed.
struct CrashReportSettings {
    std::string workingFolder; // absolute: the current working directory at install
    std::string symbolizer;    // the program that names the frames; empty when there is none
    int symbolizerTimeLimitMs = 15000;
    std::string logFolder;   // the program's log folder; empty when it has none
    std::string logBaseName; // the log files' base name
    std::string processName; // the process name of the log lines
};

// Installs filter for the fault signals, with settings read from the process (working folder,
// logger, the symboliser beside the executable). Returns the previous filter. In a sanitizer
// build the sanitizer keeps the fault signals: nothing is installed and null is returned.
TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter);

namespace CrashReportWriter {

// True in builds whose sanitizer runtime owns the fault signals.
bool SanitizerOwnsFaultSignals();

// Gives the calling thread an alternate signal stack (freed when the thread ends), so that a
// stack overflow on it can still be reported. The installing thread gets one at install.
void PrepareCurrentThread();

// The settings of the installed filter.
const CrashReportSettings& Settings();
// Replaces the settings; call after install and before any crash, from one thread.
void Configure(const CrashReportSettings& settings);

// The local time now, from the clock and the UTC offset captured at install (the handler cannot
// read the time zone safely). Async-signal-safe.
CrashLocalTime LocalTimeNow();

} // namespace CrashReportWriter
