// The bridge's side of the device event logs: "sublog"/"unsublog" through the device handle and
// the status events the device loggers follow.

#include "bridge/quentadriverinterface.h"

#include "clientlog/clientlog.h"

#include "device/idevice.h"
#include "driver/iquenta_driver.h"

#include <algorithm>
#include <exception>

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

void quentaDriverInterface::dropLogFollowing(std::unordered_map<std::string, LogSubscription>& released)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    released.swap(_logSubscriptions);
    for (const auto& [guid, record] : _discovermap)
        if (record && record->connected) {
            record->connected = false;
            queueStatus(StatusKind::Connection, guid, false);
        }
}

// ---------------------------------------------------------------- status events

namespace {

// The bridge calls running on this thread, outermost first, and the bridges they queued events on.
thread_local int statusDepth = 0;
thread_local std::vector<quentaDriverInterface*> statusBridges;

} // namespace

quentaDriverInterface::StatusScope::StatusScope(quentaDriverInterface& bridge)
{
    ++statusDepth;
    if (std::find(statusBridges.begin(), statusBridges.end(), &bridge) == statusBridges.end())
        statusBridges.push_back(&bridge);
}

quentaDriverInterface::StatusScope::~StatusScope()
{
    if (--statusDepth > 0)
        return;
    // A handler may call the bridge again (a new outermost scope): take the list first.
    std::vector<quentaDriverInterface*> bridges;
    bridges.swap(statusBridges);
    for (quentaDriverInterface* bridge : bridges)
        bridge->raisePendingStatus();
}

void quentaDriverInterface::queueStatus(StatusKind kind, const std::string& guid, bool state)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _pendingStatus.push_back(PendingStatus{kind, guid, state});
}

void quentaDriverInterface::raisePendingStatus()
{
    for (;;) {
        std::vector<PendingStatus> pending;
        {
            std::lock_guard<std::recursive_mutex> lock(_mutex);
            pending.swap(_pendingStatus);
        }
        if (pending.empty())
            return;
        for (const auto& change : pending) {
            // Raised at the end of a bridge call, often from a destructor: a handler's exception
            // stops at this one event.
            try {
                switch (change.kind) {
                case StatusKind::Connection:
                    connectionEvent->Raise(this, ConnectionStatusChangedEventArgs{change.guid, change.state});
                    break;
                case StatusKind::Match:
                    matchEvent->Raise(this, MatchStatusChangedEventArgs{change.guid, change.state});
                    break;
                case StatusKind::Online:
                    onlineEvent->Raise(this, OnlineStatusChangedEventArgs{change.guid, change.state});
                    break;
                }
            } catch (const std::exception& error) {
                VCLIENT_ERROR("Status event of " + change.guid + " failed: " + error.what());
            }
        }
    }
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
