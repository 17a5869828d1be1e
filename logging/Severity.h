#pragma once

#include <string_view>

namespace TavrinShared {

// How severe a log event is; lower values are more severe. Metadata (-1) passes every
// threshold. Values outside the list are allowed and print as '?'.
enum class Severity : int {
    Metadata = -1,
    Emergency = 0,
    Alert = 1,
    Critical = 2,
    Error = 3,
    Warning = 4,
    Notice = 5,
    Information = 6,
    Debug = 7,
    Trace = 8,
};

// Conversions between severities, their one-letter codes and console colours.
// Stateless; any thread may call any member.
class SeverityHelper {
public:
    static char SeverityToChar(Severity severity);
    // Upper-case letters only; anything else gives Information.
    static Severity CharToSeverity(char letter);
    // The ANSI sequence written before a console line whose severity letter is given.
    static std::string_view ConsoleColorSequence(char letter);
    // Writes ConsoleColorSequence(letter) to the process logger's standard output.
    static void SetConsoleColor(char letter);
};

} // namespace TavrinShared
