// The bridge's side of the device event logs: "sublog"/"unsublog" through the device handle and
// the status events the device loggers follow.

#include "bridge/quentadriverinterface.h"

#include "clientlog/clientlog.h"

#include "device/idevice.h"
#include "driver/iquenta_driver.h"

#include <algorithm>

namespace Veyra {

std::weak_ptr<Subscription> quentaDriverInterface::OnLog(const std::string& uid, int64_t mark, int priority,
                                                         LogRowCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running() || !findDevice(uid))
        return std::weak_ptr<Subscription>();
    // One subscription per device: the one before is ended first, so its "unsublog" goes out
    // before the new "sublog".
    if (const auto current = _logSubscriptions.find(uid); current != _logSubscriptions.end()) {
        const auto held = current->second.subscription;
        held->Unsubscribe();
    }
    const auto level = static_cast<std::uint32_t>(std::max(priority, 0));
    Quenta::DeviceLogCallback rows = std::move(callback);
    PostedCall([this, uid, mark, level, rows = std::move(rows)](Quenta::IQuentaDriver&) {
        const auto device = findDevice(uid);
        if (!device)
            return;
        device->SetLogCallback(rows);
        device->SetSubLogCallback([uid](const std::string& error) {
            if (!error.empty())
                VCLIENT_ERROR("sublog " + uid + " failed: " + error);
        });
        device->SubLog(mark, level);
    });
    const std::uint64_t id = ++_nextLogSubscription;
    auto subscription = std::make_shared<Subscription>([this, uid, id] {
        LogSubscription ended;
        std::lock_guard<std::recursive_mutex> held(_mutex);
        const auto found = _logSubscriptions.find(uid);
        if (found == _logSubscriptions.end() || found->second.id != id)
            return; // replaced or dropped at stop
        ended = std::move(found->second);
        _logSubscriptions.erase(found);
        PostedCall([this, uid](Quenta::IQuentaDriver&) {
            if (const auto device = findDevice(uid))
                device->UnsubLog();
        });
    });
    _logSubscriptions[uid] = LogSubscription{id, subscription};
    return subscription;
}

std::vector<quentaDriverInterface::StatusChange>
quentaDriverInterface::dropLogFollowing(std::unordered_map<std::string, LogSubscription>& released)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    released.swap(_logSubscriptions);
    std::vector<StatusChange> changes;
    for (const auto& guid : _matchedForLogs) {
        StatusChange change;
        change.guid = guid;
        change.connectionChanged = true;
        change.matchChanged = true;
        changes.push_back(change);
    }
    _matchedForLogs.clear();
    return changes;
}

Event<quentaDriverEvents, OnlineStatusChangedEventArgs>& quentaDriverInterface::GetOnlineStatusEvent()
{
    return *onlineEvent;
}

Event<quentaDriverEvents, ConnectionStatusChangedEventArgs>& quentaDriverInterface::GetConnectionStatusEvent()
{
    return *connectionEvent;
}

Event<quentaDriverEvents, MatchStatusChangedEventArgs>& quentaDriverInterface::GetMatchStatusEvent()
{
    return *matchEvent;
}

} // namespace Veyra
