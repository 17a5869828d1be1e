/*
 * Turns the kernel's text about a process into bytes and seconds, and fits a line through samples.
 * Reading the files is kept apart from parsing, which gets its texts and tick rate as arguments. A
 * file that cannot be read comes through as empty text and ends as no result.
 */
#include "figures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace Soak {
namespace {

std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    // /proc's status and stat are a few kilobytes; nothing more is read.
    text.resize(16384);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

} // namespace

std::optional<ProcessUse> ParseProcessUse(const std::string& status, const std::string& stat, long ticksPerSecond)
{
    ProcessUse use;
    // The leading newline ties the match to the start of a line; the 7 skipped below is the length
    // of that newline and the label.
    const std::size_t rss = status.find("\nVmRSS:");
    if (rss == std::string::npos || ticksPerSecond <= 0)
        return std::nullopt;
    std::istringstream rssLine(status.substr(rss + 7, 64));
    std::uint64_t kilobytes = 0;
    std::string unit;
    if (!(rssLine >> kilobytes >> unit) || unit != "kB")
        return std::nullopt;
    use.residentBytes = kilobytes * 1024;
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // After the name: state (3) .. utime (14) and stime (15).
    unsigned long long user = 0, system = 0;
    // Eleven fields, 3 to 13, are read and dropped, which leaves the stream at 14.
    for (int index = 3; index <= 13; ++index)
        if (!(fields >> field))
            return std::nullopt;
    if (!(fields >> user >> system))
        return std::nullopt;
    // With 100 ticks a second, 250 user and 50 system ticks give 3 seconds.
    use.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(ticksPerSecond);
    return use;
}

std::optional<ProcessUse> ReadProcessUse(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    return ParseProcessUse(ReadSmallFile(base + "/status"), ReadSmallFile(base + "/stat"), ::sysconf(_SC_CLK_TCK));
}

double Slope(const std::vector<std::pair<double, double>>& points)
{
    if (points.size() < 2)
        return 0;
    double meanX = 0, meanY = 0;
    for (const auto& [x, y] : points) {
        meanX += x;
        meanY += y;
    }
    meanX /= static_cast<double>(points.size());
    meanY /= static_cast<double>(points.size());
    double spread = 0, together = 0;
    for (const auto& [x, y] : points) {
        spread += (x - meanX) * (x - meanX);
        together += (x - meanX) * (y - meanY);
    }
    // Points (0, 10), (1, 12), (2, 14) give 4 / 2 = 2; equal x leave no spread to divide by.
    return spread > 0 ? together / spread : 0;
}

} // namespace Soak
