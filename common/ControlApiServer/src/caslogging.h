#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace CASLogging {

// A fixed underlying type, so that a level outside these five is still a value the hook can
// receive (and drop).
enum LogLevel : int { Debug = 0, Information = 1, Warning = 2, Error = 3, Critical = 4 };

// The hook every part of the control API logs through: (level, message, function, line, file).
using LogCallback = std::function<void(LogLevel level, const std::string& message, const std::string& function,
                                       int line, const std::string& file)>;

// Installs the process-wide hook; an empty one drops the control API's log lines. Any thread.
void SetCasLogCallback(LogCallback callback);

// Writes one line through the hook when one is installed. Any thread; never throws.
void Log(LogLevel level, std::string_view message, const char* function, int line, const char* file);

} // namespace CASLogging

// The hook the application installs: writes the line through the shared logger under the area
// "CAS", at Debug, Information, Warning, Error or Critical for the levels 0 to 4, with the caller's
// function, line and file and the logger's default source name; any other level writes nothing.
void casLogToHLogger(int level, const std::string& message, const std::string& function, int line,
                     const std::string& file);

// The current hook (empty until the application installs one); a copy, safe on any thread.
CASLogging::LogCallback GetCasLogCallback();

// Logs from a call site of the control API with this line and file.
#define CAS_LOG(level, function, message)                                                                              \
    ::CASLogging::Log(::CASLogging::level, (message), (function), __LINE__, __FILE__)
