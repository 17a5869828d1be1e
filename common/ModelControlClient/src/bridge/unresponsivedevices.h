#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Veyra {

// The devices the driver reported unresponsive, with when each was first so, for the cull that
// disconnects those unresponsive too long. The bridge owns it.
// Threads: any thread; one leaf lock. The clock is called under it and must not call back in.
class UnresponsiveDevices {
public:
    // Milliseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    // Empty: the steady clock.
    void SetClock(Clock clock);
    // A report: unresponsive as of now, or any other state (no longer unresponsive).
    void Report(const std::string& guid, bool unresponsive);
    // The devices unresponsive for longer than `threshold`, forgotten here as they are handed out.
    std::vector<std::string> TakeExpired(std::int64_t threshold);
    std::size_t Count() const;

private:
    std::int64_t now() const;

    mutable std::mutex mutex;
    Clock clock;
    std::unordered_map<std::string, std::int64_t> since;
};

} // namespace Veyra
