#pragma once
// The maintenance pass: request time-outs, interface refresh, wanted connections, static routes,
// wanted descriptors, keep-alives, proxy routes, the disco broadcast and the removal of devices
// silent on UDP; and the timer that runs it 1.5 seconds after the end of each pass.

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class StorageModel;

namespace Quenta {

class DeviceRegistry;
class DiscoExchange;
class DiscoverySettings;
class IDiscoveryDriver;

// Owned by the discovery service. Start and Stop from any thread; the passes run on the I/O
// thread (or on whoever calls RunPass), one at a time under the pass mutex, which also guards
// the due times of the timed steps. The timer mutex guards the timer and is never held while a
// pass runs. Each step walks the registry's tables through the registry (under its lock) and
// drives the devices with no lock of the registry held: a device's Connect and Disconnect call
// back into the registry. The pass mutex is the outermost lock: nothing a pass calls takes it.
class QLINK_API DiscoveryMaintenance : public QuentaLoggable {
public:
    DiscoveryMaintenance(IDiscoveryDriver* driver, std::shared_ptr<::StorageModel> storage,
                         const DiscoverySettings& settings, DeviceRegistry& registry, DiscoExchange& exchange);

    // Runs a pass now and then every 1.5 seconds after the end of the last, while `owner`
    // (whoever owns this object) is alive.
    void Start(std::weak_ptr<void> owner);
    void Stop();
    // A pass now and the timer armed again, unless stopped or never started.
    void Schedule();
    void RunPass();

private:
    IDiscoveryDriver* const _driver;
    const std::shared_ptr<::StorageModel> _storage;
    const DiscoverySettings& _settings;
    DeviceRegistry& _registry;
    DiscoExchange& _exchange;

    std::mutex _timerLock; // guards the timer and the owner
    std::unique_ptr<boost::asio::steady_timer> _timer;
    std::weak_ptr<void> _owner;
    std::atomic<bool> _stopped{true};

    std::mutex _passLock; // one pass at a time; guards the due times (whole seconds)
    int64_t nextInterfaceRefresh = 0;
    int64_t nextWantsConnectionCheck = 0;
    int64_t nextStaticRoutes = 0;
    int64_t nextWantsDescriptorCheck = 0;
    int64_t nextProxyCheck = 0;
    int64_t nextDiscoBroadcast = 0;
};

} // namespace Quenta
