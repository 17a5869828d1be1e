#pragma once

#include "bridge/bridgerecords.h"

#include <map>
#include <mutex>
#include <string>

namespace Veyra {

// The pairings of network devices with simulated devices, by the network device's GUID. Owned by
// the bridge; what it hands out are copies.
// Threads: any thread. The lock is a leaf: nothing is called under it, so the owning implementation
// a pairing names is only ever called on a copy, with the lock released.
class MatchTable {
public:
    bool Contains(const std::string& guid) const;
    // A copy of the pairing; false when the GUID is not matched.
    bool Get(const std::string& guid, DeviceMatchInfo& info) const;
    // Pairs the GUID, in place of any pairing it had.
    void Put(const std::string& guid, const DeviceMatchInfo& info);
    bool Erase(const std::string& guid);
    // Matched and online.
    bool IsOnline(const std::string& guid) const;
    // Each changes a matched GUID's pairing; false (nothing changed) when it is not matched.
    bool SetOnline(const std::string& guid, bool online);
    bool SetInSync(const std::string& guid, bool inSync);
    bool SetOptions(const std::string& guid, int presetKinds, bool alwaysPoll);

private:
    mutable std::mutex mutex;
    std::map<std::string, DeviceMatchInfo> matches;
};

} // namespace Veyra
