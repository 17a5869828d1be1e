#pragma once

#include <string>

namespace Veyra {

// A time-out the program's environment may set: its name, its default and the whole milliseconds
// it may take. A value type; the bridge's time-out settings are constants of it.
// Threads: any thread.
struct MillisecondSetting {
    const char* name;    // the environment entry
    const char* meaning; // what it sets, for the log ("lock-step timeout")
    unsigned defaultMs;
    unsigned minMs;
    unsigned maxMs;

    // The text as a time-out: whole milliseconds within the range; empty text gives the default.
    // False with the reason when the text is refused (`milliseconds` is then the default).
    bool Parse(const std::string& text, unsigned& milliseconds, std::string& error) const;
    // The time-out the environment asks for, or the default; a refusal is logged.
    unsigned FromEnvironment() const;
};

} // namespace Veyra
