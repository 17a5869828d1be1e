/*
 * Maps severities to one-letter codes and back, and picks a console colour from the letter alone.
 * Only SetConsoleColor reaches outside, through the process-wide logger core.
 */
#include "Severity.h"

#include "HLogger.h"
#include "LoggerCore.h"

namespace TavrinShared {

// With no default label, compilers that check enum switches can report an enumerator left without
// a letter.
char SeverityHelper::SeverityToChar(Severity severity)
{
    switch (severity) {
    case Severity::Metadata:
        return 'M';
    case Severity::Emergency:
        return 'X';
    case Severity::Alert:
        return 'A';
    case Severity::Critical:
        return 'C';
    case Severity::Error:
        return 'E';
    case Severity::Warning:
        return 'W';
    case Severity::Notice:
        return 'N';
    case Severity::Information:
        return 'I';
    case Severity::Debug:
        return 'D';
    case Severity::Trace:
        return 'T';
    }
    return '?';
}

// Not a full inverse: a severity of 9 becomes '?', which comes back as Information.
Severity SeverityHelper::CharToSeverity(char letter)
{
    switch (letter) {
    case 'X':
        return Severity::Emergency;
    case 'A':
        return Severity::Alert;
    case 'C':
        return Severity::Critical;
    case 'E':
        return Severity::Error;
    case 'W':
        return Severity::Warning;
    case 'N':
        return Severity::Notice;
    case 'I':
        return Severity::Information;
    case 'D':
        return Severity::Debug;
    case 'T':
        return Severity::Trace;
    case 'M':
        return Severity::Metadata;
    default:
        return Severity::Information;
    }
}

std::string_view SeverityHelper::ConsoleColorSequence(char letter)
{
    switch (letter) {
    case 'A':
    case 'C':
    case 'E':
    case 'X':
        return "\x1b[31m";
    case 'D':
    case 'M':
    case 'T':
        return "\x1b[37m";
    case 'I':
    case 'N':
        return "\x1b[32m";
    case 'W':
        return "\x1b[33m";
    // Unlisted letters, '?' among them, get cyan, a colour no known severity uses.
    default:
        return "\x1b[36m";
    }
}

// Sends only the colour sequence and no reset, so the colour stays until another sequence changes
// it.
void SeverityHelper::SetConsoleColor(char letter)
{
    HLogger::Core().WriteStandardOutput(ConsoleColorSequence(letter));
}

} // namespace TavrinShared
