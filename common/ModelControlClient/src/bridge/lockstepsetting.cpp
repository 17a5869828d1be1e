/*
 * Turns the lock-step environment text into a time-out in milliseconds. FromEnvironment reads a
 * bounded copy, passes it to Parse and logs the outcome, so a bad entry costs a log line and the
 * default stays in force.
 */
#include "bridge/lockstepsetting.h"

#include "clientlog/clientlog.h"

#include <cstdlib>
#include <cstring>

namespace Veyra {

bool LockStepSetting::Parse(const std::string& text, unsigned& milliseconds, std::string& error)
{
    // Set first, so blank or refused text leaves the caller with 10000.
    milliseconds = kDefaultMs;
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return true;
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    const auto range = std::to_string(kMinMs) + " to " + std::to_string(kMaxMs);
    // Six digits already pass the largest value kept; longer text is never converted.
    if (trimmed.size() > 6 || trimmed.find_first_not_of("0123456789") != std::string::npos) {
        error = "not a whole number of milliseconds from " + range;
        return false;
    }
    // Only one to six digits get here, so the conversion can't throw or overflow; "060000" passes
    // as 60000.
    const auto value = static_cast<unsigned>(std::stoul(trimmed));
    // Both ends are allowed: 5000 and 60000 pass, 4999 is refused.
    if (value < kMinMs || value > kMaxMs) {
        error = std::to_string(value) + " ms is outside " + range + " ms";
        return false;
    }
    milliseconds = value;
    return true;
}

unsigned LockStepSetting::FromEnvironment()
{
    // An unset entry returns silently, while one set to empty text goes through Parse and logs the
    // default.
    const char* text = std::getenv(kSetting);
    if (!text)
        return kDefaultMs;
    // Bounded before it is copied: an environment entry may be of any length.
    const std::string value(text, ::strnlen(text, 64));
    unsigned milliseconds = kDefaultMs;
    std::string error;
    if (Parse(value, milliseconds, error))
        VCLIENT_INFO("Lock-step timeout: " + std::to_string(milliseconds) + " ms");
    else
        VCLIENT_ERROR(std::string(kSetting) + " refused (" + error + "): the lock-step timeout stays " +
                      std::to_string(milliseconds) + " ms");
    return milliseconds;
}

} // namespace Veyra
