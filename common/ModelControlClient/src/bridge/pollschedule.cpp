/*
 * Runs keyed polls at fixed periods, with one timer shared by all keys of the same period. Add
 * files a key under its period and starts the timer for the first one, Remove ends the timer with
 * the last, and tick calls the poll function for each entry. One mutex guards both maps, while
 * entry lists are replaced and never altered, so tick can walk one without the lock.
 */
#include "bridge/pollschedule.h"

#include <algorithm>

namespace Veyra {

PollSchedule::PollSchedule(BridgeTimers& timers, Poll poll) : timers(timers), poll(std::move(poll)) {}

PollSchedule::~PollSchedule()
{
    Clear();
}

bool PollSchedule::Add(const std::string& key, const std::string& guid, int period)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A key already filed is refused and keeps its first period; changing the period takes a
    // Remove first.
    if (!periodOf.emplace(key, period).second)
        return false;
    Period& filed = periods[period];
    // A new list is built instead of adding to the old one, which a running tick may still be
    // reading.
    auto entries = filed.entries ? std::make_shared<Entries>(*filed.entries) : std::make_shared<Entries>();
    entries->push_back({guid, key});
    filed.entries = std::move(entries);
    if (!filed.timer) {
        filed.timer = timers.Create("polls every " + std::to_string(period) + " ms");
        // The callback captures the period, not the entry, so a tick that comes after the period
        // was dropped finds nothing and returns.
        timers.Start(filed.timer, period, [this, period] { tick(period); });
    }
    return true;
}

bool PollSchedule::Remove(const std::string& key)
{
    // Declared outside the locked block so that the timer is removed with the mutex free, since
    // tick takes that mutex too. It stays null while other keys share the period.
    std::shared_ptr<XTimer> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = periodOf.find(key);
        if (found == periodOf.end())
            return false;
        const auto period = periods.find(found->second);
        periodOf.erase(found);
        if (period == periods.end())
            return true;
        auto entries = std::make_shared<Entries>();
        if (period->second.entries) {
            entries->reserve(period->second.entries->size());
            std::copy_if(period->second.entries->begin(), period->second.entries->end(), std::back_inserter(*entries),
                         [&key](const Entry& entry) { return entry.key != key; });
        }
        if (entries->empty()) {
            ended = std::move(period->second.timer);
            periods.erase(period);
        } else {
            period->second.entries = std::move(entries);
        }
    }
    timers.Remove(ended);
    return true;
}

bool PollSchedule::Contains(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return periodOf.count(key) != 0;
}

void PollSchedule::Clear()
{
    std::map<int, Period> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Both maps are emptied under the lock, and the timers are then removed without it, as in
        // Remove.
        ended.swap(periods);
        periodOf.clear();
    }
    for (auto& [period, filed] : ended)
        timers.Remove(filed.timer);
}

std::size_t PollSchedule::Periods() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return periods.size();
}

void PollSchedule::tick(int period)
{
    std::shared_ptr<const Entries> entries;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = periods.find(period);
        if (found == periods.end())
            return;
        // Holding the list by shared pointer keeps it alive while poll runs unlocked. A key
        // removed meanwhile may still be polled in this round, but not in the next.
        entries = found->second.entries;
    }
    if (!entries)
        return;
    for (const Entry& entry : *entries)
        poll(entry.guid, entry.key);
}

} // namespace Veyra
