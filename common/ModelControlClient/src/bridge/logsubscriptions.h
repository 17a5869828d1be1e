#pragma once

#include "devicelogstore/logstore/event.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Veyra {

// The bridge's device log subscriptions: one per device, each with the number it was made under,
// so that ending a subscription that was replaced (or dropped at a stop) ends nothing. The bridge
// owns it.
// Threads: any thread; one leaf lock. Subscriptions are handed out and dropped outside it, so
// their end callbacks may call back in.
class LogSubscriptions {
public:
    struct Entry {
        std::uint64_t id = 0;
        std::shared_ptr<Subscription> subscription;
    };
    using Entries = std::unordered_map<std::string, Entry>;

    // The device's current subscription; null when it has none.
    std::shared_ptr<Subscription> Current(const std::string& uid) const;
    // A number no subscription had before.
    std::uint64_t NextId();
    // Keeps the subscription as the device's one, in place of any before.
    void Put(const std::string& uid, Entry entry);
    // Takes the device's entry out when it is still the one made under that number; its
    // subscription is null otherwise.
    Entry End(const std::string& uid, std::uint64_t id);
    // Takes every entry out (the driver stops).
    Entries TakeAll();
    std::size_t Count() const;

private:
    mutable std::mutex mutex;
    Entries entries;
    std::uint64_t lastId = 0;
};

} // namespace Veyra
