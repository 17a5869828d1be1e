#pragma once

#include <cstdint>

namespace Quenta {

// Broken-down UTC time in the layout of the platform's system-time record.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// Fills the current UTC time, as the platform's call of the same name does; null does nothing.
void GetSystemTime(SYSTEMTIME* time);

} // namespace Quenta
