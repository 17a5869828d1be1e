#pragma once
// Per-GUID times for the registry's time-out sweeps.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace Quenta {

// The latest time per GUID plus an index of (time, GUID) pairs, oldest first. Recording keeps
// the older pairs of a GUID; whoever walks the index removes what it has handled. A plain value:
// its owner (the device registry) guards it with its own lock.
class GuidTimes {
public:
    void Record(const std::string& guid, int64_t time)
    {
        _latest[guid] = time;
        _index.emplace(time, guid);
    }
    // Drops the GUID's latest time; its pairs stay for the walker.
    void Forget(const std::string& guid) { _latest.erase(guid); }
    bool Latest(const std::string& guid, int64_t& time) const
    {
        const auto found = _latest.find(guid);
        if (found == _latest.end())
            return false;
        time = found->second;
        return true;
    }
    // Replaces the GUID's latest time without adding a pair.
    void SetLatest(const std::string& guid, int64_t time) { _latest[guid] = time; }
    const std::set<std::pair<int64_t, std::string>>& Index() const { return _index; }
    std::set<std::pair<int64_t, std::string>>& Index() { return _index; }
    std::size_t Size() const { return _latest.size(); }

private:
    std::unordered_map<std::string, int64_t> _latest;
    std::set<std::pair<int64_t, std::string>> _index;
};

} // namespace Quenta
