#pragma once

#include "bridge/bridgequeues.h"
#include "bridge/bridgestatusevents.h"
#include "bridge/devicerecordregistry.h"
#include "bridge/matchtable.h"
#include "bridge/queuemessages.h"
#include "bridge/rememberedsubscriptions.h"
#include "bridge/unresponsivedevices.h"

#include "modelcontract/interfaces/deviceinfo.h"

#include "qlink/messages/object_param_container.h"
#include "qlink/transport/devicenetstate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Quenta {
class IDevice;
class IQuentaDriver;
} // namespace Quenta

namespace Veyra {

// What the device-state reports ask of the bridge that owns them. Each call has the meaning of the
// bridge operation it stands for; those of Update and Cull are made with the bridge's mutex held,
// the device callbacks' (ReportsTree, ReportsPublished) without it.
class DeviceReportHost {
public:
    virtual ~DeviceReportHost() = default;
    // Whether the driver runs and exists (its callbacks deliver only then).
    virtual bool ReportsRunning() = 0;
    // Posts work for this run of the driver; false when none goes.
    virtual bool ReportsPost(std::function<void(Quenta::IQuentaDriver&)> work) = 0;
    virtual std::shared_ptr<Quenta::IDevice> ReportsDevice(const std::string& guid) = 0;
    // A tree the device sent (subscription update), and values it pushed unasked.
    virtual void ReportsTree(const std::string& guid, const Quenta::ObjectParamContainer& tree) = 0;
    virtual void ReportsPublished(const std::string& guid, const Quenta::ObjectParamContainer& tree) = 0;
    // The reconnection check of a matched device that is online.
    virtual bool ReportsAutoConnectSend(const CNetDeviceInfo& reported) = 0;
    virtual void ReportsRestorePolls(const std::string& guid) = 0;
    // The paths the device's poll groups poll.
    virtual std::vector<std::string> ReportsPolled(const std::string& guid) = 0;
    // A matched device's connection ended: its pairing hears it, its polls stop while the driver
    // runs and its meters show their defaults.
    virtual void ReportsMatchedDeviceLost(const std::string& guid) = 0;
    // The device's link ended (disconnected or lost): whatever waited for its answers hears it.
    virtual void ReportsLinkEnded(const std::string& guid) = 0;
};

// The driver's reports of device states as the bridge files them: records made and refreshed,
// connections opened for the auto-connect classes, parameter callbacks and remembered
// subscriptions given to a device that connects again, the responses the processing thread
// hears, connection status changes, and the cull of devices unresponsive for too long.
// Owned by the bridge; borrows its tables and its mutex. Threads: Update comes on the driver
// thread, the others from any thread; Update, QueueDiscovery and Cull take the bridge's mutex
// (plain: nothing called under it takes it again) and the tables' own leaf locks are taken under
// it. The auto-connect classes have a leaf lock of their own.
class DeviceStateReports {
public:
    struct Tables {
        DeviceRecordRegistry& records;
        MatchTable& matches;
        RememberedSubscriptions& remembered;
        BridgeQueues& queues;
        BridgeStatusEvents& status;
    };
    using Clock = UnresponsiveDevices::Clock;

    DeviceStateReports(std::mutex& mutex, Tables tables, DeviceReportHost& host);
    DeviceStateReports(const DeviceStateReports&) = delete;
    DeviceStateReports& operator=(const DeviceStateReports&) = delete;

    // The classes a new device is connected for (all when empty); set at each start.
    void SetAutoConnectClasses(std::set<std::string> classNames);
    bool IsAutoConnectClass(const std::string& className) const;

    // Driver thread: one report of a device's state.
    void Update(const std::shared_ptr<Quenta::IDevice>& device, Quenta::DeviceNetState state);
    // The device's subscription and publish callbacks, to this bridge.
    void InstallParameterCallbacks(Quenta::IDevice& device, const std::string& guid);
    // Queues the record's discovery line for the processing thread.
    void QueueDiscovery(const std::string& guid);
    // The same, with the bridge's mutex already held.
    void QueueDiscoveryLocked(const std::string& guid);

    // Disconnects the devices unresponsive for longer than the threshold (milliseconds).
    void Cull(std::int64_t threshold);
    void SetClock(Clock clock);

private:
    bool openConnection(const std::shared_ptr<Quenta::IDevice>& device, const std::string& guid);
    // A device connected again: its callbacks and its remembered subscriptions go to it anew.
    void restoreSubscriptions(const std::shared_ptr<Quenta::IDevice>& device, const std::string& guid);
    void pushResponse(std::shared_ptr<QueueMessage> message);

    std::mutex& mutex;
    Tables tables;
    DeviceReportHost& host;
    UnresponsiveDevices unresponsive;
    mutable std::mutex classesMutex;
    std::set<std::string> autoConnectClasses; // under classesMutex
};

} // namespace Veyra
