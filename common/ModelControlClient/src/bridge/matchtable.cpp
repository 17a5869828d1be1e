/*
 * A mutex-guarded map from GUID to pairing, where each method is one complete step under the lock.
 * Separate calls don't add up to one step: a pairing may be erased or replaced between Get and a
 * later setter, which is why the setters report whether the GUID was still there.
 */
#include "bridge/matchtable.h"

namespace Veyra {

bool MatchTable::Contains(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return matches.count(guid) > 0;
}

bool MatchTable::Get(const std::string& guid, DeviceMatchInfo& info) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = matches.find(guid);
    // On a miss the caller's record keeps whatever it held before.
    if (found == matches.end())
        return false;
    info = found->second;
    return true;
}

void MatchTable::Put(const std::string& guid, const DeviceMatchInfo& info)
{
    std::lock_guard<std::mutex> lock(mutex);
    matches[guid] = info;
}

bool MatchTable::Erase(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(mutex);
    return matches.erase(guid) > 0;
}

bool MatchTable::IsOnline(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = matches.find(guid);
    // Lookup and flag are read in one hold, so an erase can't come between them; an unmatched GUID
    // counts as offline.
    return found != matches.end() && found->second.online;
}

bool MatchTable::SetOnline(const std::string& guid, bool online)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Looked up with find because operator[] would create a pairing for an unmatched GUID.
    const auto found = matches.find(guid);
    if (found == matches.end())
        return false;
    found->second.online = online;
    return true;
}

bool MatchTable::SetInSync(const std::string& guid, bool inSync)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = matches.find(guid);
    if (found == matches.end())
        return false;
    found->second.inSync = inSync;
    return true;
}

bool MatchTable::SetOptions(const std::string& guid, int presetKinds, bool alwaysPoll)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = matches.find(guid);
    if (found == matches.end())
        return false;
    // Both options change in one hold, so a copy from Get never mixes an old one with a new one.
    found->second.presetKinds = presetKinds;
    found->second.alwaysPoll = alwaysPoll;
    return true;
}

} // namespace Veyra
