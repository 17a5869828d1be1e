#pragma once
// The addresses one device handle may connect to, newest last and at most a few. Owned by the
// handle (DeviceImpl). Threads: any thread may call; one mutex guards the list.

#include "discovery/discovery_device.h"
#include "qlink_export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Quenta {

class QLINK_API EndpointList {
public:
    // A device has a few networks; replies naming ever new endpoints keep only the latest.
    static constexpr std::size_t kMaxEndpoints = 8;

    EndpointList() = default;
    EndpointList(const EndpointList&) = delete;
    EndpointList& operator=(const EndpointList&) = delete;

    // Adds the endpoint unless it is known; past the limit the oldest goes.
    void Add(const Endpoint& endpoint);
    // Visits a copy of each, oldest first, under the list's lock: the visitor must not call back.
    void ForEach(const std::function<void(const Endpoint&)>& visit) const;
    uint64_t Count() const;
    std::vector<Endpoint> Snapshot() const;

private:
    mutable std::mutex lock_; // guards endpoints_
    std::vector<Endpoint> endpoints_;
};

} // namespace Quenta
