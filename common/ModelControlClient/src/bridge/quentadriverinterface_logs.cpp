// The bridge's side of the device event logs: "sublog"/"unsublog" through the device handle and
// the status events the device loggers follow.

#include "bridge/quentadriverinterface.h"

#include "clientlog/clientlog.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <algorithm>
#include <exception>

namespace Veyra {

std::weak_ptr<Subscription> quentaDriverInterface::OnLog(const std::string& uid, int64_t mark, int priority,
                                                         LogRowCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!running())
        return std::weak_ptr<Subscription>();
    if (!findDevice(uid)) {
        VCLIENT_ERROR("OnLog: Device not found for UID: " + uid);
        return std::weak_ptr<Subscription>();
    }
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

// How deep this thread is in bridge calls.
thread_local int statusDepth = 0;

} // namespace

std::vector<std::pair<quentaDriverInterface*, quentaDriverInterface::PendingStatus>>&
quentaDriverInterface::threadStatus()
{
    thread_local std::vector<std::pair<quentaDriverInterface*, PendingStatus>> pending;
    return pending;
}

quentaDriverInterface::StatusScope::StatusScope(quentaDriverInterface&)
{
    ++statusDepth;
}

quentaDriverInterface::StatusScope::~StatusScope()
{
    if (--statusDepth > 0)
        return;
    // A handler may call the bridge again (a new outermost scope that raises its own changes).
    while (!threadStatus().empty()) {
        std::vector<std::pair<quentaDriverInterface*, PendingStatus>> pending;
        pending.swap(threadStatus());
        for (const auto& [bridge, change] : pending)
            bridge->raiseStatus(change);
    }
}

void quentaDriverInterface::queueStatus(StatusKind kind, const std::string& guid, bool state)
{
    // Every caller holds a StatusScope; without one the change waits for this thread's next call.
    threadStatus().emplace_back(this, PendingStatus{kind, guid, state});
}

void quentaDriverInterface::raiseStatus(const PendingStatus& change)
{
    // Raised at the end of a bridge call, often from a destructor: a handler's exception stops at
    // this one event.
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
