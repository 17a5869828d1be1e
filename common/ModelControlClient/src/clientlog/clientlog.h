#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Veyra::ClientLog {

// The model control client's own log: verbosity levels (errors -2, warnings -1, info 0, traces
// 1, operation scopes 2, everything 9), a console sink on standard error and file sinks and
// callback sinks registered under names. Every function may be called from any thread; sinks
// are written one line at a time under one lock, so lines never interleave.
namespace Verbosity {
inline constexpr int Error = -2;
inline constexpr int Warning = -1;
inline constexpr int Info = 0;
inline constexpr int Trace = 1;
inline constexpr int Scope = 2;
inline constexpr int Max = 9;
} // namespace Verbosity

// The verbosity a level name stands for: "OFF" -9, "FATAL" -3, "ERROR" -2, "WARNING" -1, "INFO" 0
// (any letter case), or a whole number in text; Info for anything else.
int VerbosityFromName(const std::string& name);

// Lines at or below the verbosity reach standard error; Info at first. Below Error turns it off.
void SetStderrVerbosity(int verbosity);
int GetStderrVerbosity();

// A message longer than this is cut there (at a character boundary) and ends with the number of
// bytes left out, so that one peer's text cannot make a line of any size.
inline constexpr std::size_t MaxMessageBytes = 8192;
// What a file grows to before it is rotated, unless SetMaxFileBytes says otherwise.
inline constexpr std::uint64_t DefaultMaxFileBytes = 20u * 1024u * 1024u;

// Opens the file (appending, or emptied first) and registers it under its path; a sink already
// registered under that path is replaced. False, with nothing registered, when the file cannot
// be opened. The sink writes a header line explaining the columns when it opens the file (without
// the thread and file columns, which only the lines carry).
// A file that reaches the size limit while lines are written is rotated as RotateLogFiles does,
// keeping `keepCount` files (with 1 or less it is emptied and starts again). A rotation that
// cannot move the older files empties the current one and says so in its first line.
bool AddFile(const std::string& path, bool truncate, int verbosity, int keepCount = 1);
// The size limit of every file sink, in bytes (at least 4096); DefaultMaxFileBytes at first.
void SetMaxFileBytes(std::uint64_t bytes);
std::uint64_t GetMaxFileBytes();
// False when no sink had that name.
bool RemoveSink(const std::string& name);

// A sink of its own, for whoever wants the lines (tests, a console); called under the log's lock
// with (verbosity, message), so it must not log itself.
using Callback = std::function<void(int verbosity, const std::string& message)>;
void AddCallback(const std::string& name, Callback callback, int verbosity);

// One line: the preamble (time, uptime, thread, file:line, level) and the message.
void Write(int verbosity, const char* file, int line, const std::string& message);
// Whether any sink takes lines of that verbosity (so callers can skip building the text).
bool Wants(int verbosity);

// Values arriving from devices (meters, sensors, echoes) are traced one line each only when this
// is on: at ten values a second per meter the trace would cost more than the values. Off unless
// the setting MALVENT_TRACE_DEVICE_VALUES is "1" at start.
void SetDeviceValueTracing(bool on);
bool TracesDeviceValues();

// A named operation: writes "{ name" on entry and "} elapsed" on exit, at verbosity 2.
class Scope {
public:
    Scope(const char* file, int line, std::string name);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const char* file;
    int line;
    std::string name;
    std::chrono::steady_clock::time_point start;
};

} // namespace Veyra::ClientLog

#define VCLIENT_LOG(verbosity, message)                                                                                \
    do {                                                                                                               \
        if (::Veyra::ClientLog::Wants(verbosity))                                                                      \
            ::Veyra::ClientLog::Write(verbosity, __FILE__, __LINE__, (message));                                       \
    } while (false)
#define VCLIENT_ERROR(message) VCLIENT_LOG(::Veyra::ClientLog::Verbosity::Error, message)
#define VCLIENT_WARNING(message) VCLIENT_LOG(::Veyra::ClientLog::Verbosity::Warning, message)
#define VCLIENT_INFO(message) VCLIENT_LOG(::Veyra::ClientLog::Verbosity::Info, message)
#define VCLIENT_TRACE(message) VCLIENT_LOG(::Veyra::ClientLog::Verbosity::Trace, message)
#define VCLIENT_TRACE_DEVICE_VALUE(message)                                                                            \
    do {                                                                                                               \
        if (::Veyra::ClientLog::TracesDeviceValues())                                                                  \
            VCLIENT_TRACE(message);                                                                                    \
    } while (false)
#define VCLIENT_CONCAT_INNER(a, b) a##b
#define VCLIENT_CONCAT(a, b) VCLIENT_CONCAT_INNER(a, b)
#define VCLIENT_SCOPE(name) ::Veyra::ClientLog::Scope VCLIENT_CONCAT(clientLogScope, __LINE__)(__FILE__, __LINE__, name)
