// The pairings of network devices with simulated devices: their online state, connect-and-send
// and the fingerprint check on reconnection.

#include "bridge/bridgepairing.h"

#include "bridge/bridgehandlers.h"
#include "bridge/bridgestatusevents.h"
#include "bridge/devicerecordregistry.h"
#include "bridge/matchedmodels.h"
#include "bridge/matchtable.h"
#include "bridge/parametertrees.h"
#include "bridge/queuemessages.h"
#include "clientlog/clientlog.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

namespace Veyra {

namespace {

constexpr const char* FingerprintPath = "/configuration/device/fingerprint";

const char* bit(bool flag)
{
    return flag ? "1" : "0";
}

} // namespace

BridgePairing::BridgePairing(PairingHost& host, std::mutex& mutex, DeviceRecordRegistry& records, MatchTable& matches,
                             BridgeStatusEvents& status, const BridgeHandlers& handlers)
    : host(host),
      mutex(mutex),
      records(records),
      matches(matches),
      status(status),
      handlers(handlers)
{}

void BridgePairing::SetAppFingerprint(const std::string& fingerprint)
{
    std::lock_guard<std::mutex> lock(fingerprintMutex);
    appFingerprint = fingerprint;
}

std::string BridgePairing::GetAppFingerprint() const
{
    std::lock_guard<std::mutex> lock(fingerprintMutex);
    return appFingerprint;
}

bool BridgePairing::MatchDiscoveredDevice(const std::string& guid, const std::string& simulatedGuid,
                                          IMatchedModels* owner)
{
    BridgeStatusEvents::Scope events;
    VCLIENT_SCOPE("MatchDiscoveredDevice");
    const std::string fingerprint = GetAppFingerprint();
    std::lock_guard<std::mutex> lock(mutex);
    if (!host.PairingRunning())
        return false;
    if (host.PairingHasDriver() && matches.Contains(guid))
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
    entry.matchFingerprint = fingerprint;
    matches.Put(guid, entry);
    VCLIENT_INFO("::MATCH:: Quenta Device Matched: [Net:" + guid + " = Sim:" + simulatedGuid + "]" +
                 "fingerprint: " + fingerprint);
    if (const auto device = host.PairingDevice(guid))
        host.PairingInstallCallbacks(*device, guid);
    status.Queue(BridgeStatusEvents::Kind::Match, guid, true);
    return true;
}

bool BridgePairing::UnMatchDiscoveredDevice(const std::string& guid)
{
    BridgeStatusEvents::Scope events;
    VCLIENT_SCOPE("UnMatchDiscoveredDevice");
    std::lock_guard<std::mutex> lock(mutex);
    if (!host.PairingRunning())
        return false;
    if (const auto found = records.Find(guid)) {
        if (ContainsMatch(guid))
            GoOffline(guid);
        matches.Erase(guid);
        found->matched = false;
        found->matchedGuid.clear();
        VCLIENT_INFO("::UN-MATCH:: Quenta Device UnMatched: [Net:" + guid + "]");
        status.Queue(BridgeStatusEvents::Kind::Match, guid, false);
        return true;
    }
    VCLIENT_INFO("UnMatchDiscoveredDevice invoked for [Net:" + guid + "]" + " not found in _discovermap");
    if (matches.Erase(guid))
        VCLIENT_INFO("GoOffline: " + guid + " but found in matchInfo: then remove entry from matchInfo ");
    return false;
}

bool BridgePairing::ContainsDevice(const std::string& guid)
{
    return running() && matches.Contains(guid);
}

bool BridgePairing::ContainsMatch(const std::string& guid)
{
    return matches.IsOnline(guid);
}

bool BridgePairing::GetMatchInfo(const std::string& guid, DeviceMatchInfo& info) const
{
    return matches.Get(guid, info);
}

bool BridgePairing::SetConnectionStatus(const std::string& guid, bool connected)
{
    if (DeviceMatchInfo match; matches.Get(guid, match) && match.owner)
        match.owner->WithSimInfo(match.simulatedGuid,
                                 [connected](CSimDeviceInfo& info) { info.connected = connected; });
    return false;
}

bool BridgePairing::SetOnlineStatus(const std::string& guid, bool online)
{
    BridgeStatusEvents::Scope events;
    if (matches.SetOnline(guid, online))
        status.Queue(BridgeStatusEvents::Kind::Online, guid, online);
    return false;
}

bool BridgePairing::GoOnline(const std::string& guid, bool connectSend)
{
    BridgeStatusEvents::Scope events;
    bool result = false;
    if (!host.PairingHasDriver())
        return false;
    const auto device = host.PairingDevice(guid);
    VCLIENT_INFO(std::string(" BridgePairing::GoOnline ConnectSend: ") + bit(connectSend));
    if (!device || !device->IsConnected()) {
        VCLIENT_INFO("\n network device is not connected guid: " + guid);
    } else {
        VCLIENT_INFO("\n::GO-ONLINE:: [Net:" + guid + "]");
        SetConnectionStatus(guid, true);
        if (connectSend)
            PrepareConnectSend(guid);
        else
            VCLIENT_INFO("no use case for prepareConnectSend ");
        host.PairingInstallCallbacks(*device, guid);
        if (DeviceMatchInfo match; matches.Get(guid, match) && match.inSync) {
            VCLIENT_INFO(" fingerprint matched use case, so SetOnline and subscribe to /");
            SetOnlineStatus(guid, true);
            result = host.PairingSubscribe(guid, "/", "variant");
        } else {
            VCLIENT_INFO(" User will do connect & send");
        }
    }
    VCLIENT_INFO(" .... Done");
    return result;
}

bool BridgePairing::GoOffline(const std::string& guid)
{
    BridgeStatusEvents::Scope events;
    VCLIENT_SCOPE("GoOffline");
    VCLIENT_INFO("GoOffline: " + guid + " Running: " + bit(host.PairingRunning()));
    if (!host.PairingRunning())
        return false;
    if (records.Contains(guid)) {
        VCLIENT_INFO("::GO-OFFLINE:: [Net:" + guid + "]");
        SetOnlineStatus(guid, false);
        host.PairingPost([this, guid](Quenta::IQuentaDriver&) {
            const auto device = host.PairingDevice(guid);
            if (!device || !device->IsConnected())
                return;
            Quenta::ObjectParamContainer tree = ParameterTrees::RequestTree({{"variant", std::string(), "/"}});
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

bool BridgePairing::PrepareConnectSend(const std::string& guid)
{
    VCLIENT_INFO("PrepareConnectSend for NetGUID: " + guid);
    const std::string fingerprint = GetAppFingerprint();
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
        host.PairingSetValue(target, values);
    return false;
}

bool BridgePairing::isAutoConnectSend(const CNetDeviceInfo& reported)
{
    // A mismatch takes the pair offline: that change is raised once the mutex is let go.
    BridgeStatusEvents::Scope events;
    std::lock_guard<std::mutex> lock(mutex);
    return isAutoConnectSendLocked(reported);
}

bool BridgePairing::isAutoConnectSendLocked(const CNetDeviceInfo& reported)
{
    const std::string appFingerprint = GetAppFingerprint();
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
    OnFingerprintMismatchedLocked(reported.guid, fingerprintChanged, nameChanged, containerChanged);
    return false;
}

bool BridgePairing::OnFingerprintMismatched(const std::string& guid, bool fingerprintChanged, bool nameChanged,
                                            bool containerChanged)
{
    BridgeStatusEvents::Scope events;
    std::lock_guard<std::mutex> lock(mutex);
    return OnFingerprintMismatchedLocked(guid, fingerprintChanged, nameChanged, containerChanged);
}

bool BridgePairing::OnFingerprintMismatchedLocked(const std::string& guid, bool fingerprintChanged, bool nameChanged,
                                                  bool containerChanged)
{
    BridgeStatusEvents::Scope events;
    VCLIENT_INFO("OnFingerprintMismatched");
    GoOffline(guid);
    if (DeviceMatchInfo match; matches.Get(guid, match) && match.owner)
        match.owner->WithSimInfo(match.simulatedGuid, [](CSimDeviceInfo& info) { info.online = false; });
    host.PairingRemoveGroup(guid, IMatchedModels::MeterGroup);
    host.PairingRemoveGroup(guid, IMatchedModels::SensorGroup);
    matches.SetInSync(guid, false);
    CNetDeviceInfo info(guid);
    if (const auto record = records.Find(guid))
        info = *record;
    host.PairingRespond(
        std::make_shared<FingerprintResponseMessage>(info, fingerprintChanged, nameChanged, containerChanged));
    return true;
}

void BridgePairing::OnPresetSyncComplete(const std::string& guid)
{
    BridgeStatusEvents::Scope events;
    std::lock_guard<std::mutex> lock(mutex);
    OnPresetSyncCompleteLocked(guid);
}

void BridgePairing::OnPresetSyncCompleteLocked(const std::string& guid)
{
    BridgeStatusEvents::Scope events;
    const auto record = records.Find(guid);
    if (!record || !record->goOnlinePending)
        return;
    VCLIENT_INFO("OnPresetSyncComplete Device GUID = " + guid);
    record->goOnlinePending = false;
    const bool matched = matches.SetInSync(guid, true);
    host.PairingGetValues(guid, {{"variant", std::string(), "/Presets/Local/Last recalled"},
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
        host.PairingStartPoll(guid, IMatchedModels::MeterGroup, record->meterPollInterval);
        host.PairingStartPoll(guid, IMatchedModels::SensorGroup, record->sensorPollInterval);
    }
    if (handlers.HasConnectSend()) {
        VCLIENT_INFO("===== Notify app that connect and send completed ===");
        host.PairingRespond(std::make_shared<ConnectSendResponseMessage>(CNetDeviceInfo(*record)));
    }
}

void BridgePairing::OnPresetSyncFailedLocked(const std::string& guid)
{
    const auto record = records.Find(guid);
    if (!record || !record->goOnlinePending)
        return;
    record->goOnlinePending = false;
    VCLIENT_WARNING("GoOnline [Net:" + guid +
                    "] failed: the presets were not brought into line; the device stays offline");
}

bool BridgePairing::SetGoOnlinePending(const std::string& guid, bool pending)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = records.Find(guid);
    if (!found)
        return false;
    found->goOnlinePending = pending;
    return true;
}

bool BridgePairing::SetOnlineOptions(const std::string& guid, int presetKinds, int meterInterval, int sensorInterval,
                                     bool alwaysPoll, bool receive)
{
    std::lock_guard<std::mutex> lock(mutex);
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
