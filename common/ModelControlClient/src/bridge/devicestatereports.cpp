#include "bridge/devicestatereports.h"
#include "bridge/discoveredrecords.h"
#include "bridge/parametertrees.h"

#include "bridge/matchedmodels.h"
#include "clientlog/clientlog.h"

#include "qlink/device/idevice.h"

#include <cstdio>

namespace Veyra {

namespace {

std::string handleText(const void* handle)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", handle);
    return text;
}

} // namespace

DeviceStateReports::DeviceStateReports(std::mutex& mutex, Tables tables, DeviceReportHost& host)
    : mutex(mutex),
      tables(tables),
      host(host)
{}

void DeviceStateReports::SetAutoConnectClasses(std::set<std::string> classNames)
{
    std::lock_guard<std::mutex> lock(classesMutex);
    autoConnectClasses = std::move(classNames);
}

bool DeviceStateReports::IsAutoConnectClass(const std::string& className) const
{
    std::lock_guard<std::mutex> lock(classesMutex);
    return autoConnectClasses.empty() || autoConnectClasses.count(className) > 0;
}

void DeviceStateReports::pushResponse(std::shared_ptr<QueueMessage> message)
{
    tables.queues.Push(BridgeQueues::Kind::Response, std::move(message));
}

void DeviceStateReports::InstallParameterCallbacks(Quenta::IDevice& device, const std::string& guid)
{
    device.SetSubscribeCallback([this, guid](const Quenta::ObjectParamContainer& tree) {
        if (host.ReportsRunning())
            host.ReportsTree(guid, tree);
    });
    device.SetPublishCallback(
        [this, guid](const Quenta::ObjectParamContainer& tree) { host.ReportsPublished(guid, tree); });
}

void DeviceStateReports::restoreSubscriptions(const std::shared_ptr<Quenta::IDevice>& device, const std::string& guid)
{
    InstallParameterCallbacks(*device, guid);
    ParameterRequests requests = tables.remembered.Of(guid);
    if (requests.empty())
        return;
    VCLIENT_INFO("Reconnected device " + guid + ": subscribing " + std::to_string(requests.size()) +
                 " parameters again");
    // Posted: the state report is still being delivered on the driver thread.
    host.ReportsPost([this, guid, requests = std::move(requests)](Quenta::IQuentaDriver&) {
        const auto connected = host.ReportsDevice(guid);
        if (!connected || !connected->IsConnected())
            return;
        for (const ParameterRequest& request : requests) {
            Quenta::ObjectParamContainer tree = ParameterTrees::RequestTree({request});
            connected->Subscribe(tree);
        }
        // As when they were first made: the polled paths stay out (never an empty list, which
        // would unsubscribe everything).
        const ParameterRequests left = ParameterTrees::PolledLeftOut(requests, host.ReportsPolled(guid), requests);
        if (!left.empty()) {
            Quenta::ObjectParamContainer polled = ParameterTrees::RequestTree(left);
            connected->Unsubscribe(polled);
        }
    });
}

bool DeviceStateReports::openConnection(const std::shared_ptr<Quenta::IDevice>& device, const std::string& guid)
{
    if (!device)
        return false;
    device->Connect(false);
    InstallParameterCallbacks(*device, guid);
    VCLIENT_INFO("::CONNECT:: Quenta connection opened: [Dev:" + handleText(device.get()) + "]");
    return true;
}

void DeviceStateReports::Update(const std::shared_ptr<Quenta::IDevice>& device, Quenta::DeviceNetState state)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!device) {
        VCLIENT_ERROR("onDeviceDiscovered: Invalid dev pointer");
        return;
    }
    const Quenta::DeviceValues reply = device->GetDeviceValues();
    const std::string guid = reply.guid;
    const auto before = tables.records.Find(guid);
    const bool wasConnected = before && before->connected;
    // Connected from the report that the link is complete until a report ends it: a link still
    // being set up (a device that took the connection and has not answered on it) is not.
    const bool settingUp = state == Quenta::NetStateNew || state == Quenta::NetStateConnecting;
    const bool linkComplete =
        device->IsConnected() && (state == Quenta::NetStateConnected || (wasConnected && !settingUp));
    const auto record = tables.records.Refresh(device->GetDeviceValues(), linkComplete);
    record->netState = DiscoveredRecords::NetStateOf(state);

    unresponsive.Report(guid, state == Quenta::NetStateUnresponsive);

    switch (state) {
    case Quenta::NetStateNew:
        if (IsAutoConnectClass(record->className)) {
            openConnection(device, guid);
            if (tables.matches.Contains(guid))
                record->matched = true;
        }
        break;
    case Quenta::NetStateConnected: {
        tables.records.SetConnected(record, true);
        record->deviceState = "Running";
        if (!wasConnected)
            restoreSubscriptions(device, guid);
        xLocateInfo locate;
        locate.timeout = reply.locating ? "3600" : "0";
        locate.guid = reply.guid;
        locate.mac = reply.mac;
        locate.name = reply.name;
        locate.ip = reply.ip;
        locate.port = reply.port;
        VCLIENT_INFO(reply.locating ? "onDeviceDiscovered: Connected, locating is enabled"
                                    : "onDeviceDiscovered: Connected, locating is disabled");
        pushResponse(std::make_shared<LocateResponseMessage>(locate, false));
        if (DeviceMatchInfo match; tables.matches.Get(guid, match)) {
            record->matched = true;
            record->matchedGuid = match.simulatedGuid;
            if (match.online) {
                VCLIENT_INFO(" Reconnected device is matched and online, check if fingeprint,name and container "
                             "matched");
                const CNetDeviceInfo reported = *record;
                const bool autoSend = host.ReportsAutoConnectSend(reported);
                pushResponse(std::make_shared<GoOnlineMessage>(guid, autoSend));
                host.ReportsRestorePolls(guid);
                if (autoSend && match.owner)
                    match.owner->StartAppConnectionStatusTimer(match.simulatedGuid, true, true);
                VCLIENT_INFO("===== Notify app that connect and send completed ===");
                pushResponse(std::make_shared<ConnectSendResponseMessage>(CNetDeviceInfo(*record)));
            }
        }
        break;
    }
    case Quenta::NetStateDisconnected:
    case Quenta::NetStateLost:
    case Quenta::NetStateUnresponsive:
        tables.records.SetConnected(record, false);
        record->deviceState = "Not Running";
        // The library fails the requests of an ended link without their identifiers.
        if (state != Quenta::NetStateUnresponsive)
            host.ReportsLinkEnded(guid);
        if (tables.matches.Contains(guid)) {
            record->matched = true;
            host.ReportsMatchedDeviceLost(guid);
        }
        break;
    default:
        // A device that came back with a new address is connected again (not one whose link is up,
        // complete or not).
        if (!device->IsConnected() && record->ip != record->previousIp && state == Quenta::NetStateDiscoUpdate &&
            IsAutoConnectClass(record->className))
            openConnection(device, guid);
        break;
    }

    // "Running" is this side's word for a device it holds a complete link to: one that says so of
    // itself in its disco reply while its link is not complete is not running for the program.
    if (!record->connected && record->deviceState == "Running")
        record->deviceState = "Not Running";
    QueueDiscoveryLocked(guid);
    if (state == Quenta::NetStateLost)
        tables.records.Erase(guid);
    if (record->connected != wasConnected)
        tables.status.Queue(BridgeStatusEvents::Kind::Connection, guid, record->connected);
}

void DeviceStateReports::QueueDiscovery(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(mutex);
    QueueDiscoveryLocked(guid);
}

void DeviceStateReports::QueueDiscoveryLocked(const std::string& guid)
{
    VCLIENT_SCOPE("enqueueDiscoveryCallback");
    const auto found = tables.records.Find(guid);
    if (!found)
        return;
    const CDiscoveredDevice& device = *found;
    if (device.netState != 5)
        VCLIENT_INFO(DiscoveredRecords::DiscoLine(device, guid));
    pushResponse(std::make_shared<DiscoQueueMessage>(static_cast<const CNetDeviceInfo&>(device), device.connected));
}

void DeviceStateReports::SetClock(Clock clock)
{
    unresponsive.SetClock(std::move(clock));
}

void DeviceStateReports::Cull(std::int64_t threshold)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& guid : unresponsive.TakeExpired(threshold)) {
        const auto device = host.ReportsDevice(guid);
        VCLIENT_INFO("Culling Long Unresponsive " + guid);
        if (device)
            device->Disconnect(false);
    }
}

} // namespace Veyra
