/*
 * Takes one reading of the system clock and splits it into UTC calendar fields and milliseconds,
 * so that both belong to the same instant.
 */
#include "util/systemtime.h"

#include <chrono>
#include <ctime>

namespace Quenta {

void GetSystemTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    // Writes into the caller's record, not a shared static one, so concurrent calls do not
    // collide.
    gmtime_r(&seconds, &utc);
    // The C record counts years from 1900 and months from 0.
    time->wYear = static_cast<uint16_t>(utc.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    time->wDay = static_cast<uint16_t>(utc.tm_mday);
    time->wHour = static_cast<uint16_t>(utc.tm_hour);
    time->wMinute = static_cast<uint16_t>(utc.tm_min);
    time->wSecond = static_cast<uint16_t>(utc.tm_sec);
    time->wMilliseconds = static_cast<uint16_t>(ms % 1000);
}

} // namespace Quenta
