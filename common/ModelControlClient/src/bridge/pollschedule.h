#pragma once

#include "bridge/bridgetimers.h"
#include "bridge/xtimer.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Veyra {

// The ticks of the poll groups that poll: one timer a period on the driver's I/O context, whose
// expiry polls every group filed under that period in turn. A timer of each group's own woke the
// I/O thread once per group and poll; a thousand devices' groups now wake it once a period.
// BridgePollGroups owns it. Threads: any thread; the ticks run on the I/O thread. Its lock guards
// the periods and is never held while a tick polls: a group filed or taken out during a tick
// counts from the next one.
class PollSchedule {
public:
    using Poll = std::function<void(const std::string& guid, const std::string& key)>;

    PollSchedule(BridgeTimers& timers, Poll poll);
    ~PollSchedule();
    PollSchedule(const PollSchedule&) = delete;
    PollSchedule& operator=(const PollSchedule&) = delete;

    // Files the group under the period, first polled at the period's next tick (a period without
    // groups so far gets its timer, first ticking one period on); false when the key is filed
    // already, under any period.
    bool Add(const std::string& key, const std::string& guid, int period);
    // Takes the group out; the period's timer goes with its last group. False when not filed.
    bool Remove(const std::string& key);
    bool Contains(const std::string& key) const;
    // Takes every group out and removes every period's timer.
    void Clear();
    // The periods with groups (each has one timer).
    std::size_t Periods() const;

private:
    struct Entry {
        std::string guid;
        std::string key;
    };
    using Entries = std::vector<Entry>;
    struct Period {
        std::shared_ptr<XTimer> timer;
        // Replaced whole, never changed in place: a tick walks the list it took without the lock.
        std::shared_ptr<const Entries> entries;
    };

    // On the I/O thread.
    void tick(int period);

    BridgeTimers& timers;
    const Poll poll;
    mutable std::mutex mutex;
    std::map<int, Period> periods;
    std::unordered_map<std::string, int> periodOf; // the period each filed key is polled at
};

} // namespace Veyra
