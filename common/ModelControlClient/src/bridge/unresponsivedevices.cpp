/*
 * Keeps a map from device GUID to a clock reading and hands out the devices whose entry is older
 * than a threshold. Report adds or drops an entry, and TakeExpired removes what it returns, so a
 * device is handed out once per entry. Both read the time through now() with the mutex already
 * held.
 */
#include "bridge/unresponsivedevices.h"

#include <chrono>

namespace Veyra {

std::int64_t UnresponsiveDevices::now() const
{
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void UnresponsiveDevices::SetClock(Clock given)
{
    std::lock_guard<std::mutex> lock(mutex);
    clock = std::move(given);
}

void UnresponsiveDevices::Report(const std::string& guid, bool unresponsive)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (unresponsive)
        since[guid] = now();
    else
        since.erase(guid);
}

std::vector<std::string> UnresponsiveDevices::TakeExpired(std::int64_t threshold)
{
    std::vector<std::string> expired;
    std::lock_guard<std::mutex> lock(mutex);
    if (since.empty())
        return expired;
    const std::int64_t at = now();
    for (auto entry = since.begin(); entry != since.end();) {
        // An entry exactly at the threshold stays: with 5000, an age of 5000 is kept and 5001 is
        // taken.
        if (at - entry->second <= threshold) {
            ++entry;
            continue;
        }
        expired.push_back(entry->first);
        entry = since.erase(entry);
    }
    return expired;
}

std::size_t UnresponsiveDevices::Count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return since.size();
}

} // namespace Veyra
