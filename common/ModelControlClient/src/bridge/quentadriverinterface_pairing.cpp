// The bridge's pairings: network devices matched with simulated devices, their online state,
// connect-and-send and the fingerprint check on reconnection.

#include "bridge/quentadriverinterface.h"

#include "clientlog/clientlog.h"
#include "impl/veyrainterfaceimpl.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <json/reader.h>
#include <json/value.h>

namespace Veyra {

namespace {

constexpr const char* FingerprintPath = "/configuration/device/fingerprint";

const char* bit(bool flag)
{
    return flag ? "1" : "0";
}

} // namespace

void quentaDriverInterface::SetAppFingerprint(const std::string& fingerprint)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    appFingerprint = fingerprint;
}

std::string quentaDriverInterface::GetAppFingerprint() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return appFingerprint;
}

bool quentaDriverInterface::MatchDiscoveredDevice(const std::string& guid, const std::string& simulatedGuid,
                                                  veyraInterfaceImpl* owner)
{
    StatusScope events;
    VCLIENT_SCOPE("MatchDiscoveredDevice");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!runner.Running())
        return false;
    if (runner.Driver() && matches.Contains(guid))
        return false;
    const auto found = records.Find(guid);
    if (!found || !found->connected)
        return false;
    CDiscoveredDevice& record = *found;
    record.matchedGuid = simulatedGuid;
    record.matched = true;
    DeviceMatchInfo entry;
    entry.simulatedGuid = simulatedGuid;
    entry.owner = owner;
    entry.matchFingerprint = appFingerprint;
    matches.Put(guid, entry);
    VCLIENT_INFO("::MATCH:: Quenta Device Matched: [Net:" + guid + " = Sim:" + simulatedGuid + "]" +
                 "fingerprint: " + appFingerprint);
    if (const auto device = findDevice(guid))
        InstallParameterCallbacks(*device, guid);
    status.Queue(StatusKind::Match, guid, true);
    return true;
}

bool quentaDriverInterface::UnMatchDiscoveredDevice(const std::string& guid)
{
    StatusScope events;
    VCLIENT_SCOPE("UnMatchDiscoveredDevice");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!runner.Running())
        return false;
    if (const auto found = records.Find(guid)) {
        if (ContainsMatch(guid))
            GoOffline(guid);
        matches.Erase(guid);
        found->matched = false;
        found->matchedGuid.clear();
        VCLIENT_INFO("::UN-MATCH:: Quenta Device UnMatched: [Net:" + guid + "]");
        status.Queue(StatusKind::Match, guid, false);
        return true;
    }
    VCLIENT_INFO("UnMatchDiscoveredDevice invoked for [Net:" + guid + "]" + " not found in _discovermap");
    if (matches.Erase(guid))
        VCLIENT_INFO("GoOffline: " + guid + " but found in matchInfo: then remove entry from matchInfo ");
    return false;
}

bool quentaDriverInterface::ContainsDevice(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return running() && matches.Contains(guid);
}

bool quentaDriverInterface::ContainsMatch(const std::string& guid)
{
    return matches.IsOnline(guid);
}

bool quentaDriverInterface::GetMatchInfo(const std::string& guid, DeviceMatchInfo& info) const
{
    return matches.Get(guid, info);
}

bool quentaDriverInterface::SetConnectionStatus(const std::string& guid, bool connected)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (DeviceMatchInfo match; matches.Get(guid, match) && match.owner)
        match.owner->WithSimInfo(match.simulatedGuid,
                                 [connected](CSimDeviceInfo& info) { info.connected = connected; });
    return false;
}

bool quentaDriverInterface::SetOnlineStatus(const std::string& guid, bool online)
{
    StatusScope events;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (matches.SetOnline(guid, online))
        status.Queue(StatusKind::Online, guid, online);
    return false;
}

bool quentaDriverInterface::GoOnline(const std::string& guid, bool connectSend)
{
    StatusScope events;
    bool result = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        if (!runner.Driver())
            return false;
        const auto device = findDevice(guid);
        VCLIENT_INFO(std::string(" quentaDriverInterface::GoOnline ConnectSend: ") + bit(connectSend));
        if (!device || !device->IsConnected()) {
            VCLIENT_INFO("\n network device is not connected guid: " + guid);
        } else {
            VCLIENT_INFO("\n::GO-ONLINE:: [Net:" + guid + "]");
            SetConnectionStatus(guid, true);
            if (connectSend)
                PrepareConnectSend(guid);
            else
                VCLIENT_INFO("no use case for prepareConnectSend ");
            InstallParameterCallbacks(*device, guid);
            if (DeviceMatchInfo match; matches.Get(guid, match) && match.inSync) {
                VCLIENT_INFO(" fingerprint matched use case, so SetOnline and subscribe to /");
                SetOnlineStatus(guid, true);
                result = SubscribeParameter(guid, "/", "variant");
            } else {
                VCLIENT_INFO(" User will do connect & send");
            }
        }
    }
    VCLIENT_INFO(" .... Done");
    return result;
}

bool quentaDriverInterface::GoOffline(const std::string& guid)
{
    StatusScope events;
    VCLIENT_SCOPE("GoOffline");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    VCLIENT_INFO("GoOffline: " + guid + " Running: " + bit(runner.Running()));
    if (!runner.Running())
        return false;
    if (records.Contains(guid)) {
        VCLIENT_INFO("::GO-OFFLINE:: [Net:" + guid + "]");
        SetOnlineStatus(guid, false);
        PostedCall([this, guid](Quenta::IQuentaDriver&) {
            const auto device = findDevice(guid);
            if (!device || !device->IsConnected())
                return;
            Quenta::ObjectParamContainer tree = BuildParameterRequestTree({{"variant", std::string(), "/"}});
            device->Unsubscribe(tree);
        });
        VCLIENT_INFO(" .... Done");
        return true;
    }
    VCLIENT_INFO("GoOffline: " + guid + " not found in _discovermap: ");
    if (matches.Contains(guid))
        VCLIENT_INFO("GoOffline: " + guid + " but found in matchInfo");
    return false;
}

bool quentaDriverInterface::PrepareConnectSend(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    VCLIENT_INFO("PrepareConnectSend for NetGUID: " + guid);
    const std::string fingerprint = appFingerprint;
    DeviceMatchInfo entry;
    if (!matches.Get(guid, entry)) {
        VCLIENT_INFO(" PrepareConnectSend: simulated matched device not found for netGuid " + guid);
        return false;
    }
    VCLIENT_INFO(" PrepareConnectSend: Sim guid: " + entry.simulatedGuid + " net guid: " + guid);
    if (!entry.owner)
        return false;
    ParameterRequests values;
    entry.owner->ForEachParameterValue(
        entry.simulatedGuid, [&](const std::string& path, const std::string& value, const std::string& formatName) {
            values.push_back({formatName, path == FingerprintPath ? fingerprint : value, path});
        });
    std::string target;
    entry.owner->WithSimInfo(entry.simulatedGuid, [&](CSimDeviceInfo& info) { target = info.matchedGuid; });
    if (!values.empty() && !target.empty())
        SetValue(target, values);
    return false;
}

bool quentaDriverInterface::isAutoConnectSend(const CNetDeviceInfo& reported)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    VCLIENT_INFO(" isAutoConnectSend NetGuid: " + reported.guid);
    std::string name, container;
    if (DeviceMatchInfo match; matches.Get(reported.guid, match) && match.owner)
        match.owner->WithSimInfo(match.simulatedGuid, [&](CSimDeviceInfo& info) {
            name = info.name;
            container = info.container;
        });
    VCLIENT_INFO(" Simulated device name:container " + name + ":" + container);
    VCLIENT_INFO(" Physical device name:container " + reported.name + ":" + reported.container);
    const bool fingerprintChanged = appFingerprint != reported.fingerprint;
    const bool nameChanged = name != reported.name;
    const bool containerChanged = container != reported.container;
    if (!fingerprintChanged && !nameChanged && !containerChanged)
        return true;
    VCLIENT_INFO("Mismatched found has changed APP-FP::DEVICE-FP " + appFingerprint + ":" + reported.fingerprint);
    OnFingerprintMismatched(reported.guid, fingerprintChanged, nameChanged, containerChanged);
    return false;
}

bool quentaDriverInterface::OnFingerprintMismatched(const std::string& guid, bool fingerprintChanged, bool nameChanged,
                                                    bool containerChanged)
{
    StatusScope events;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    VCLIENT_INFO("OnFingerprintMismatched");
    GoOffline(guid);
    if (DeviceMatchInfo match; matches.Get(guid, match) && match.owner)
        match.owner->WithSimInfo(match.simulatedGuid, [](CSimDeviceInfo& info) { info.online = false; });
    RemoveMeterGroup(guid, veyraInterfaceImpl::MeterGroup);
    RemoveMeterGroup(guid, veyraInterfaceImpl::SensorGroup);
    matches.SetInSync(guid, false);
    CNetDeviceInfo info(guid);
    if (const auto record = records.Find(guid))
        info = *record;
    PushResponse(std::make_shared<FingerprintResponseMessage>(info, fingerprintChanged, nameChanged, containerChanged));
    return true;
}

void quentaDriverInterface::OnPresetSyncComplete(const std::string& guid)
{
    StatusScope events;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto record = records.Find(guid);
    if (!record || !record->goOnlinePending)
        return;
    VCLIENT_INFO("OnPresetSyncComplete Device GUID = " + guid);
    record->goOnlinePending = false;
    const bool matched = matches.SetInSync(guid, true);
    GetParameterValue(guid, {{"variant", std::string(), "/Presets/Local/Last recalled"},
                             {"variant", std::string(), "/Presets/Speaker/Last recalled"}});
    DeviceMatchInfo entry;
    if (!GoOnline(guid, record->connectSendWanted) || !matched || !matches.Get(guid, entry))
        return;
    bool meters = entry.alwaysPoll;
    if (entry.owner) {
        entry.owner->WithSimInfo(entry.simulatedGuid, [](CSimDeviceInfo& info) { info.online = true; });
        meters = meters || entry.owner->HasMeterSubscriptions(entry.simulatedGuid);
    }
    if (meters) {
        StartGroupPoll(guid, veyraInterfaceImpl::MeterGroup, record->meterPollInterval);
        StartGroupPoll(guid, veyraInterfaceImpl::SensorGroup, record->sensorPollInterval);
    }
    if (handlers.HasConnectSend()) {
        VCLIENT_INFO("===== Notify app that connect and send completed ===");
        PushResponse(std::make_shared<ConnectSendResponseMessage>(CNetDeviceInfo(*record)));
    }
}

bool quentaDriverInterface::SetGoOnlinePending(const std::string& guid, bool pending)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = records.Find(guid);
    if (!found)
        return false;
    found->goOnlinePending = pending;
    return true;
}

bool quentaDriverInterface::SetOnlineOptions(const std::string& guid, int presetKinds, int meterInterval,
                                             int sensorInterval, bool alwaysPoll, bool receive)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!matches.SetOptions(guid, presetKinds, alwaysPoll))
        return false;
    const auto found = records.Find(guid);
    if (!found)
        return false;
    CDiscoveredDevice& record = *found;
    record.meterPollInterval = meterInterval;
    record.sensorPollInterval = sensorInterval;
    record.fetchPresetsPending = receive;
    record.pushPresetsPending = !receive;
    record.connectSendWanted = !receive;
    return true;
}

} // namespace Veyra
