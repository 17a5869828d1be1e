#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Veyra {

class Subscription;

// One log row as a device sends it: sequence number, time (seconds since 1970 UTC), priority,
// category, event. Called on the protocol driver's thread.
using LogRowCallback =
    std::function<void(const uint64_t&, const int64_t&, const uint32_t&, const std::string&, const std::string&)>;

// The protocol bridge's log subscriptions. A device has one at a time: a new OnLog for a UID
// replaces the one before it, whose holder keeps only an expired handle.
class quentaLogger {
public:
    virtual ~quentaLogger() = default;
    // Asks the device for its log from the mark (0: new rows only; n > 0: stored rows from sequence
    // number n on; -n: its last n rows), rows at or above the priority only, delivered to callback.
    // Releasing the returned subscription ends it ("unsublog"). A UID the driver does not know, or
    // a driver that is not running, gives an expired handle.
    virtual std::weak_ptr<Subscription> OnLog(const std::string& uid, int64_t mark, int priority,
                                              LogRowCallback callback) = 0;
};

} // namespace Veyra
