/*
 * Reads the cap from the environment afresh for each question and weighs a wanted add against it;
 * a setting that is unset, malformed or out of range yields DefaultLimit.
 */
#include "interfaces/simulateddevicecap.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace SimulatedDeviceCap {

std::size_t Limit()
{
    const char* text = std::getenv(Setting);
    if (!text || *text == '\0')
        return DefaultLimit;
    char* end = nullptr;
    // strtoll reports overflow through errno, which it does not reset on success.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0 || value > std::numeric_limits<int>::max())
        return DefaultLimit;
    return static_cast<std::size_t>(value);
}

bool Fits(std::size_t existing, std::size_t adding)
{
    const std::size_t limit = Limit();
    // Subtracting from the limit avoids a wrapping sum: at 2048, 2040 existing and 8 adding fit
    // (2040 <= 2040), 9 adding do not.
    return adding <= limit && existing <= limit - adding;
}

std::string RefusalText(std::size_t existing, std::size_t adding)
{
    return std::to_string(adding) + " more simulated devices beside the " + std::to_string(existing) +
           " there are would pass the cap of " + std::to_string(Limit()) + " simulated devices";
}

} // namespace SimulatedDeviceCap
