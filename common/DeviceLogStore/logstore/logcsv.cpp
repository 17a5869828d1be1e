/*
 * Turns stored log values into the columns of a CSV line: times as local text, and free text
 * quoted or marked where a separator, a quote or a leading formula character would change how the
 * line is read.
 */
#include "logstore/logcsv.h"

#include <chrono>
#include <ctime>

namespace Veyra {

int64_t NowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string FormatLogTime(int64_t milliseconds)
{
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return std::string();
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%F %H:%M:%S", &local);
    return std::string(text, length);
}

bool LooksLikeFormula(std::string_view text)
{
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string QuoteCsvField(std::string_view text)
{
    std::string quoted;
    // Room for two quotes and an apostrophe; doubled quotes may make it grow.
    quoted.reserve(text.size() + 3);
    quoted += '"';
    if (LooksLikeFormula(text))
        quoted += '\'';
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvTextField(std::string_view text)
{
    // The text -5 becomes '-5, while -5,a goes on to QuoteCsvField and becomes "'-5,a".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return LooksLikeFormula(text) ? "'" + std::string(text) : std::string(text);
    return QuoteCsvField(text);
}

} // namespace Veyra
