#pragma once

#include "records/parameterrequest.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Veyra {

// Every parameter subscription asked of a network device, by GUID, then path, with its format: a
// device keeps none across its connections, so each new connection is sent them again. Survives
// a device's loss and the driver's restarts. The bridge owns it.
// Threads: any thread; one leaf lock.
class RememberedSubscriptions {
public:
    static constexpr std::size_t kMaxPerDevice = 20000;

    // A path already kept takes the new format; past the limit a new path is not kept.
    void Remember(const std::string& guid, const std::string& path, const std::string& formatName);
    // The device's subscriptions in path order, as requests without values.
    ParameterRequests Of(const std::string& guid) const;
    std::size_t CountOf(const std::string& guid) const;

private:
    mutable std::mutex mutex;
    std::unordered_map<std::string, std::map<std::string, std::string>> byDevice;
};

} // namespace Veyra
