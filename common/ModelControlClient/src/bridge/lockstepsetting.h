#pragma once

#include "bridge/millisecondsetting.h"

#include <string>

namespace Veyra {

// The lock-step time-out the program's setting asks for: how long (milliseconds) a device may
// leave a request unanswered before its connection is ended and its waiting requests fail. No
// state.
// Threads: any thread.
class LockStepSetting {
public:
    static constexpr unsigned kDefaultMs = 10000;
    static constexpr const char* kSetting = "MALVENT_LOCK_STEP_TIMEOUT_MS";
    static constexpr unsigned kMinMs = 5000;
    static constexpr unsigned kMaxMs = 60000;
    static constexpr MillisecondSetting kTimeOut{kSetting, "lock-step timeout", kDefaultMs, kMinMs, kMaxMs};

    // The setting's text as a time-out: whole milliseconds within the range the driver keeps;
    // empty text gives the default. False with the reason when the text is refused
    // (`milliseconds` is then the default).
    static bool Parse(const std::string& text, unsigned& milliseconds, std::string& error)
    {
        return kTimeOut.Parse(text, milliseconds, error);
    }
    // The time-out the setting asks for, or the default; a refusal is logged.
    static unsigned FromEnvironment() { return kTimeOut.FromEnvironment(); }
};

} // namespace Veyra
