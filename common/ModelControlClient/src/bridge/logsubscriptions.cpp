/*
 * Keeps one numbered subscription per device uid in a map under a single mutex. A caller draws a
 * number from NextId, stores the entry with Put and later passes the same number to End, which
 * ignores it if a newer entry has taken the place.
 */
#include "bridge/logsubscriptions.h"

namespace Veyra {

std::shared_ptr<Subscription> LogSubscriptions::Current(const std::string& uid) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = entries.find(uid);
    return found == entries.end() ? nullptr : found->second.subscription;
}

std::uint64_t LogSubscriptions::NextId()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The first number is 1, so 0 stays the mark of an empty Entry.
    return ++lastId;
}

void LogSubscriptions::Put(const std::string& uid, Entry entry)
{
    // Declared before the lock, so it is destroyed after the unlock and the old subscription is
    // released outside the mutex.
    Entry replaced;
    std::lock_guard<std::mutex> lock(mutex);
    replaced = std::move(entries[uid]);
    entries[uid] = std::move(entry);
}

LogSubscriptions::Entry LogSubscriptions::End(const std::string& uid, std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = entries.find(uid);
    if (found == entries.end() || found->second.id != id)
        return {};
    Entry ended = std::move(found->second);
    entries.erase(found);
    return ended;
}

LogSubscriptions::Entries LogSubscriptions::TakeAll()
{
    Entries taken;
    std::lock_guard<std::mutex> lock(mutex);
    taken.swap(entries);
    return taken;
}

std::size_t LogSubscriptions::Count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

} // namespace Veyra
