#pragma once
// What the soak records of the program: its resident memory and processor time from /proc, and
// the straight line through memory samples that says how fast it grows.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Soak {

struct ProcessUse {
    std::uint64_t residentBytes = 0;
    double cpuSeconds = 0; // user and system time since it started
};

// The process's use now; nothing once it has gone.
std::optional<ProcessUse> ReadProcessUse(pid_t pid);
// The same read from the texts of /proc/<pid>/status and /proc/<pid>/stat.
std::optional<ProcessUse> ParseProcessUse(const std::string& status, const std::string& stat, long ticksPerSecond);

// The least-squares slope of y over x (y per unit of x); 0 with fewer than two distinct x.
double Slope(const std::vector<std::pair<double, double>>& points);

} // namespace Soak
