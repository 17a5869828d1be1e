/*
 * Reads a millisecond time-out from the environment entry a setting names and checks it against
 * that setting's own range. Parse does the checking without logging; FromEnvironment bounds the
 * text, calls it and logs the result under the setting's meaning.
 */
#include "bridge/millisecondsetting.h"

#include "clientlog/clientlog.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Veyra {

bool MillisecondSetting::Parse(const std::string& text, unsigned& milliseconds, std::string& error) const
{
    // Written before any check, so each refusal below already leaves the default in place.
    milliseconds = defaultMs;
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return true;
    // A non-blank character is known to exist here, so the search from the end can't fail.
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    const auto range = std::to_string(minMs) + " to " + std::to_string(maxMs);
    // One digit more than the largest value kept already passes it; longer text is never converted.
    if (trimmed.size() > std::to_string(maxMs).size() + 1 ||
        trimmed.find_first_not_of("0123456789") != std::string::npos) {
        error = "not a whole number of milliseconds from " + range;
        return false;
    }
    // Signs and decimal points were refused above. With a largest value of 60000, six characters
    // may be converted, so 100000 is reported as out of range and 1000000 as not a valid number.
    const auto value = static_cast<unsigned>(std::stoul(trimmed));
    if (value < minMs || value > maxMs) {
        error = std::to_string(value) + " ms is outside " + range + " ms";
        return false;
    }
    milliseconds = value;
    return true;
}

unsigned MillisecondSetting::FromEnvironment() const
{
    const char* text = std::getenv(name);
    if (!text)
        return defaultMs;
    // Bounded before it is copied: an environment entry may be of any length.
    const std::string value(text, ::strnlen(text, 64));
    unsigned milliseconds = defaultMs;
    std::string error;
    std::string told = meaning;
    // Capitalised only to open the log line. The cast matters because toupper is undefined for
    // negative char values.
    if (!told.empty())
        told[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(told[0])));
    if (Parse(value, milliseconds, error))
        VCLIENT_INFO(told + ": " + std::to_string(milliseconds) + " ms");
    else
        VCLIENT_ERROR(std::string(name) + " refused (" + error + "): the " + meaning + " stays " +
                      std::to_string(milliseconds) + " ms");
    return milliseconds;
}

} // namespace Veyra
