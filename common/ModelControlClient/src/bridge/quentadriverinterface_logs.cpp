// The bridge's side of the device event logs: "sublog"/"unsublog" through the device handle and
// the status events the device loggers follow.

#include "bridge/quentadriverinterface.h"

#include "clientlog/clientlog.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <algorithm>

namespace Veyra {

std::weak_ptr<Subscription> quentaDriverInterface::OnLog(const std::string& uid, int64_t mark, int priority,
                                                         LogRowCallback callback)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!running())
        return std::weak_ptr<Subscription>();
    if (!findDevice(uid)) {
        VCLIENT_ERROR("OnLog: Device not found for UID: " + uid);
        return std::weak_ptr<Subscription>();
    }
    // One subscription per device: the one before is ended first, so its "unsublog" goes out
    // before the new "sublog".
    if (const auto held = logSubscriptions.Current(uid))
        held->Unsubscribe();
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
    const std::uint64_t id = logSubscriptions.NextId();
    auto subscription = std::make_shared<Subscription>([this, uid, id] {
        // Null when replaced or dropped at stop.
        if (!logSubscriptions.End(uid, id).subscription)
            return;
        PostedCall([this, uid](Quenta::IQuentaDriver&) {
            if (const auto device = findDevice(uid))
                device->UnsubLog();
        });
    });
    logSubscriptions.Put(uid, LogSubscriptions::Entry{id, subscription});
    return subscription;
}

void quentaDriverInterface::dropLogFollowing(LogSubscriptions::Entries& released)
{
    std::lock_guard<std::mutex> lock(_mutex);
    released = logSubscriptions.TakeAll();
    for (const auto& record : records.All())
        if (record->connected) {
            records.SetConnected(record, false);
            status.Queue(StatusKind::Connection, record->guid, false);
        }
}

} // namespace Veyra
