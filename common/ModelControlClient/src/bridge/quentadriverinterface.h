#pragma once

#include "bridge/bridgefilerequests.h"
#include "bridge/bridgehandlers.h"
#include "bridge/bridgeinterfaces.h"
#include "bridge/bridgepairing.h"
#include "bridge/bridgepollgroups.h"
#include "bridge/bridgepresets.h"
#include "bridge/bridgequeues.h"
#include "bridge/bridgerecords.h"
#include "bridge/bridgestatusevents.h"
#include "bridge/bridgetimers.h"
#include "bridge/bridgevaluepath.h"
#include "bridge/devicerecordregistry.h"
#include "bridge/devicestatereports.h"
#include "bridge/discoveryrequests.h"
#include "bridge/driverlibrary.h"
#include "bridge/driverrunner.h"
#include "bridge/fwupgradeconfiguration.h"
#include "bridge/lockstepsetting.h"
#include "bridge/logsubscriptions.h"
#include "bridge/matchtable.h"
#include "bridge/modelbridge.h"
#include "bridge/parametermirror.h"
#include "bridge/parametertrees.h"
#include "bridge/queuemessages.h"
#include "bridge/rememberedsubscriptions.h"
#include "bridge/statenames.h"
#include "bridge/subscriptionenginelink.h"
#include "bridge/unresponsivedevices.h"
#include "bridge/xtimer.h"

#include "devicelogs/quentadriverevents.h"
#include "devicelogs/quentalogger.h"
#include "modelcontract/formats/valueformats.h"

#include "modelcontract/interfaces/deviceinfo.h"
#include "modelcontract/interfaces/interfaceconfiguration.h"
#include "records/presetinfo.h"
#include "veyra/presets/presetcollection.h"

#include "devicelogstore/logstore/devicerecordlookup.h"
#include "qlink/services/idevice_state.h"

#include <boost/asio/io_context.hpp>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Veyra {

class GWMemoryModel;
class veyraClientSubscriptionEngine;
class IMatchedModels;

// The one bridge between the model client and the protocol library: it owns the driver and the
// thread that runs it on the driver I/O context, and turns driver events into queue messages that
// the processing thread drains. The host interfaces, timers, poll groups, queue handlers, status
// events, file requests and the small tables live in owned collaborators, each with its own lock.
// Threads: operations come from any thread. `_mutex` (a plain mutex) guards the driver's life
// cycle and the fields of the device records (the registry and the match table have leaf locks of
// their own for their maps); a collaborator's lock is taken under it, never the other way round,
// and no collaborator calls back into the bridge while it holds its own. Nothing called under
// `_mutex` takes it again: the collaborators' ...Locked forms are for callers that hold it, and
// the requests the model makes (values, polls, subscriptions) take only leaf locks. Device
// traffic is posted to the driver thread and runs there without `_mutex` (a device may answer at
// once), only while the same run of the driver goes.
// A member that hands on to a collaborator is described in that collaborator's header, named in
// the section's heading; a comment here says only what the bridge adds.
class quentaDriverInterface : public Quenta::IDeviceState,
                              public IModelBridge,
                              public quentaDiscoveredDeviceRepository,
                              public quentaLogger,
                              public quentaDriverEvents,
                              private PresetHost,
                              private MirrorHost,
                              private DeviceReportHost,
                              private ValuePathHost,
                              private PairingHost {
public:
    using FileCallback = BridgeFileRequests::FileCallback;
    using FilePairs = BridgeFileRequests::FilePairs;
    // Milliseconds of a steady clock; the cull's time source.
    using Clock = UnresponsiveDevices::Clock;
    static constexpr std::int64_t cullThreshold = 5000;
    static constexpr std::uint64_t FileBlockSize = BridgeFileRequests::kBlockSize;
    using DiscoveryCallback = BridgeHandlers::DiscoveryCallback;
    using FingerprintCallback = BridgeHandlers::FingerprintCallback;
    using ConnectSendCallback = BridgeHandlers::ConnectSendCallback;
    using ExecResultCallback = BridgeHandlers::ExecResultCallback;
    using SetIpCallback = BridgeHandlers::SetIpCallback;
    using IdentifyCallback = BridgeHandlers::IdentifyCallback;
    using ListenerChange = std::function<void(const std::string&, std::uint16_t, bool)>;
    using ParamChangeHandling = BridgeHandlers::ParamChangeHandling;
    using GoOnlineHandling = BridgeHandlers::GoOnlineHandling;

    // The process's bridge, on the process's driver I/O context and gateway storage.
    static quentaDriverInterface& GetInstance();

    quentaDriverInterface(DriverLibrary library, std::shared_ptr<IFirmwareGateway> gateway,
                          boost::asio::io_context& ioContext, std::shared_ptr<GWMemoryModel> storage);
    // Does not stop the driver: stop it first.
    ~quentaDriverInterface() override;
    quentaDriverInterface(const quentaDriverInterface&) = delete;
    quentaDriverInterface& operator=(const quentaDriverInterface&) = delete;

    // ---- driver life cycle
    void Start(const InterfaceConfiguration& configuration);
    void StopDriver();
    bool IsRunning() const { return runner.Running(); }
    bool SetFwUpgradeConfiguration(const FwUpgradeConfiguration* configuration);
    bool FwUpgrade(std::vector<std::string> devices, const std::string& url, IFirmwareGateway::Progress progress);
    // Takes the firmware gateway that the next Start hands the driver's context to. False, and the
    // gateway kept, for null or while the driver runs.
    bool SetFirmwareGateway(std::shared_ptr<IFirmwareGateway> firmwareGateway);
    void SetStorageRoot(std::string path);
    void SetDriverLogPath(const std::string& path, int level);
    // The engine of the first facade, with the mutex its callers serialise on (may be null);
    // later calls keep the first.
    void SetSubscriptionEngine(veyraClientSubscriptionEngine* engine, std::recursive_mutex* engineMutex = nullptr)
    {
        engineLink.Set(engine, engineMutex);
    }
    void ClearSubscriptionEngine(const veyraClientSubscriptionEngine* engine) { engineLink.Clear(engine); }
    veyraClientSubscriptionEngine* GetSubscriptionEngine() const { return engineLink.Get(); }

    // ---- Quenta::IDeviceState: the answers of the node the program presents
    std::string GetDeviceState() override { return "devicestate"; }
    std::string GetPresetPath() override;
    // Never changes the host's network settings.
    bool SetNetworkSettings(std::string& ip, std::string& subnetmask, std::string& gateway, std::string& mac,
                            bool& dhcp) override;
    bool FirmwareUpdate(std::string& error, std::string arguments) override;

    // ---- network interfaces and listener end-points
    void AddAllInterfaces(int port);
    bool AddInterface(const std::string& address, int port);
    bool AddInterfacebyMac(const std::string& mac, int port);
    void RemoveAllInterfaces();
    bool RemoveInterface(const std::string& address, int port);
    bool RemoveInterfacebyMac(const std::string& mac);
    bool ListInterfaces(std::vector<InterfaceAdapterInfo>& list, std::string& hostName);
    void SetOnAddRemoveListener(ListenerChange callback);
    std::vector<std::uint32_t> RegisteredPorts() const { return interfaces.Ports(); }
    std::vector<RegisteredInterface> RegisteredInterfaces() const { return interfaces.Interfaces(); }

    // ---- timers
    std::shared_ptr<XTimer> CreateTimer(const std::string& name) { return timers.Create(name); }
    void StartTimer(const std::shared_ptr<XTimer>& timer, int periodMs, std::function<void()> callback);
    void StopTimer(const std::shared_ptr<XTimer>& timer) { timers.Stop(timer); }
    void RemoveTimer(const std::shared_ptr<XTimer>& timer) { timers.Remove(timer); }
    std::size_t TimerCount() const { return timers.Count(); }

    // ---- queues
    void PushResponse(const std::shared_ptr<QueueMessage>& message);
    std::shared_ptr<QueueMessage> PopResponse() { return queues.Pop(BridgeQueues::Kind::Response); }
    // A device's poll results that wait for the pump are merged into one (newest per path).
    void PushMeter(const std::shared_ptr<QueueMessage>& message)
    {
        if (auto meter = std::dynamic_pointer_cast<MeterQueueMessage>(message))
            queues.PushMeter(std::move(meter));
        else
            queues.Push(BridgeQueues::Kind::Meter, message);
    }
    // Each hands over at most the batch limit of messages per call (what arrives during a drain
    // counts too), so that a flood from the devices cannot hold the pump; the rest waits for the
    // next tick, in order. The responses go first, then the devices' publications (each device's
    // merged into one while it waits: see BridgeQueues).
    void ProcessResponseQueue();
    void ProcessMeterQueue();
    static constexpr std::size_t kDefaultQueueBatchLimit = BridgeQueues::kDefaultBatchLimit;
    // How many messages wait in that queue now.
    std::size_t QueueDepth(BridgeQueues::Kind kind) const { return queues.Depth(kind); }
    void SetQueueBatchLimit(std::size_t limit) { queues.SetBatchLimit(limit); }
    void ProcessQueueMessage(const std::shared_ptr<QueueMessage>& message);
    void SetSubscribeDiscovery(DiscoveryCallback callback);
    void SetSubOnFingerPrintChange(FingerprintCallback callback);
    void SetSubscribeConnectSend(ConnectSendCallback callback);
    void SetOnIdentify(IdentifyCallback callback);
    // What parameter-change, go-online and meter messages are handed to.
    void SetParamChangeHandling(ParamChangeHandling handling) { handlers.SetParamChange(std::move(handling)); }
    void SetGoOnlineHandling(GoOnlineHandling handling) { handlers.SetGoOnline(std::move(handling)); }
    void SetMeterHandling(std::function<void(const MeterQueueMessage&)> handling)
    {
        handlers.SetMeter(std::move(handling));
    }

    // ---- discovered devices
    // Files a record as discovery would (tests and the console).
    void SetDiscoveredDevice(const std::shared_ptr<CDiscoveredDevice>& device) { records.Put(device); }
    std::size_t DiscoveredDeviceCount() const { return records.Size(); }
    // The driver's device-state callback (driver thread).
    void onDeviceDiscovered(const std::shared_ptr<Quenta::IDevice>& device, Quenta::DeviceNetState state);
    bool GetDiscoveredDeviceList(std::vector<CNetDeviceInfo>& devices) override;
    std::shared_ptr<CDiscoveredDevice> FindDiscoveredDevice(const std::string& guid) override;
    bool SetDiscoveredDeviceInfo(const std::string& guid, const CDeviceInfo& info) override;
    // A copy of the record, taken under the mutex.
    std::shared_ptr<const CNetDeviceInfo> FindDeviceRecord(const std::string& guid) override;

    // ---- device event logs
    // "sublog" to the device on the driver thread; releasing the subscription sends "unsublog".
    // An unknown device or a stopped driver gives an expired handle.
    std::weak_ptr<Subscription> OnLog(const std::string& uid, int64_t mark, int priority,
                                      LogRowCallback callback) override;
    // Raised on the thread of the call that changed the state (driver thread, caller, processing
    // thread), in the order of the changes, once that call has released the mutex: handlers may
    // call into the bridge or wait for a thread that does.
    Event<quentaDriverEvents, OnlineStatusChangedEventArgs>& GetOnlineStatusEvent() override { return status.Online(); }
    Event<quentaDriverEvents, ConnectionStatusChangedEventArgs>& GetConnectionStatusEvent() override
    {
        return status.Connection();
    }
    Event<quentaDriverEvents, MatchStatusChangedEventArgs>& GetMatchStatusEvent() override { return status.Match(); }
    std::string FindDeviceByName(const std::string& name);
    std::string GetMatchedSimulatedGuid(const std::string& guid);
    // Disconnects devices unresponsive for longer than cullThreshold (processing thread).
    void CullUnresponsiveDevices() { reports.Cull(cullThreshold); }
    void SetClock(Clock clock);
    bool SendDiscoCommand(int port);
    void Locate(const std::string& guid, const std::string& timeout) { discoveryRequests.Locate(guid, timeout); }
    bool SetIPRequest(const std::string& mac, bool dhcp, const std::string& ip, const std::string& subnetMask,
                      const std::string& gateway, const std::string& guid)
    {
        return discoveryRequests.SetIp(mac, dhcp, ip, subnetMask, gateway, guid);
    }
    unsigned SetDiscoInterval(unsigned value);
    unsigned SetKeepAliveDiscoInterval(unsigned value);
    unsigned SetReplyTimeout(unsigned value);
    // How long (milliseconds) a device may leave a request unanswered before its connection is
    // ended and its waiting requests fail; applied at each start. 0 leaves it off.
    static constexpr unsigned kDefaultLockStepTimeoutMs = LockStepSetting::kDefaultMs;
    unsigned SetLockStepTimeout(unsigned value);
    // The program's setting for it, read when the bridge is made: whole milliseconds within the
    // range the driver keeps. Anything else leaves the default, and the refusal is logged.
    static constexpr const char* kLockStepTimeoutSetting = LockStepSetting::kSetting;
    static constexpr unsigned kMinLockStepTimeoutMs = LockStepSetting::kMinMs;
    static constexpr unsigned kMaxLockStepTimeoutMs = LockStepSetting::kMaxMs;
    // The setting's text as a time-out; empty text gives the default. False with the reason when
    // the text is refused (`milliseconds` is then the default).
    static bool ParseLockStepTimeout(const std::string& text, unsigned& milliseconds, std::string& error)
    {
        return LockStepSetting::Parse(text, milliseconds, error);
    }
    unsigned LockStepTimeout() const { return lockStepTimeoutMs.load(); }
    void DisconnectAll();
    void DoNetDiscovery();
    // The set-IP replies, on the processing thread.
    void SetOnSetIpReply(SetIpCallback callback) { handlers.SetSetIp(std::move(callback)); }
    // Driver thread: the reply to the set-IP request of that device (its MAC already checked).
    void OnSetIpReply(const std::string& guid, const Quenta::NetworkSettings& reply);

    // ---- poll groups (BridgePollGroups)
    bool SubscribeGroup(const std::string& guid, const char* group, const std::vector<std::string>& paths,
                        MeterData::ResultCallback callback, const char* format, int period, int publishDefaults);
    bool RemoveMeterGroup(const std::string& guid, const char* group);
    void DisablePollSubscriptions(const std::string& guid) { polls.Disable(guid); }
    bool PollGroupState(const std::string& key, int& period, bool& polling) const
    {
        return polls.State(key, period, polling);
    }

    // Publishes the simulated device's default values of the group's paths (when the group asks).
    void PublishDefaultMeterValues(const std::string& guid, const std::string& key);
    void PublishDefaultMeterValues(const std::string& guid);

    // ---- pairing (BridgePairing)
    void SetAppFingerprint(const std::string& fingerprint) { pairing.SetAppFingerprint(fingerprint); }
    std::string GetAppFingerprint() const { return pairing.GetAppFingerprint(); }
    bool MatchDiscoveredDevice(const std::string& guid, const std::string& simulatedGuid, IMatchedModels* owner)
    {
        return pairing.MatchDiscoveredDevice(guid, simulatedGuid, owner);
    }
    bool UnMatchDiscoveredDevice(const std::string& guid) { return pairing.UnMatchDiscoveredDevice(guid); }
    // Running and matched.
    bool ContainsDevice(const std::string& guid) { return pairing.ContainsDevice(guid); }
    // Matched and online.
    bool ContainsMatch(const std::string& guid) { return pairing.ContainsMatch(guid); }
    bool GetMatchInfo(const std::string& guid, DeviceMatchInfo& info) const { return pairing.GetMatchInfo(guid, info); }
    bool GoOnline(const std::string& guid, bool connectSend) { return pairing.GoOnline(guid, connectSend); }
    bool GoOffline(const std::string& guid) { return pairing.GoOffline(guid); }
    bool PrepareConnectSend(const std::string& guid) { return pairing.PrepareConnectSend(guid); }
    bool isAutoConnectSend(const CNetDeviceInfo& reported) { return pairing.isAutoConnectSend(reported); }
    bool OnFingerprintMismatched(const std::string& guid, bool fingerprintChanged, bool nameChanged,
                                 bool containerChanged)
    {
        return pairing.OnFingerprintMismatched(guid, fingerprintChanged, nameChanged, containerChanged);
    }
    void OnPresetSyncComplete(const std::string& guid) { pairing.OnPresetSyncComplete(guid); }
    bool SetGoOnlinePending(const std::string& guid, bool pending) { return pairing.SetGoOnlinePending(guid, pending); }
    bool SetOnlineStatus(const std::string& guid, bool online) { return pairing.SetOnlineStatus(guid, online); }
    bool SetConnectionStatus(const std::string& guid, bool connected)
    {
        return pairing.SetConnectionStatus(guid, connected);
    }
    bool SetOnlineOptions(const std::string& guid, int presetKinds, int meterInterval, int sensorInterval,
                          bool alwaysPoll, bool receive)
    {
        return pairing.SetOnlineOptions(guid, presetKinds, meterInterval, sensorInterval, alwaysPoll, receive);
    }

    // ---- presets (BridgePresets), under `_mutex`; the exchange's status events after it
    std::string SendPresetCommand(const std::string& guid, const std::string& command, const std::string& name,
                                  int presetType, const std::string& group, const std::string& newName);
    std::size_t PendingPresetCommandCount() const { return presets.PendingCommandCount(); }
    static std::string NewRequestGuid() { return BridgePresets::NewRequestGuid(); }
    bool SyncPresets(const std::string& guid, int presetKinds, int direction);
    void ReceivePresets(const std::string& guid, bool success, const std::string& result);
    void ContinuePresetSync(const std::string& guid, int kindsFound);
    void RequestPresetsFromDevice(const std::string& guid, int kind);
    void PushPresetsToDevice(const std::string& guid, int kind);
    // Copies of what the bridge knows of a device's presets; false for an unknown device or, for
    // the list, a kind without one.
    bool GetDevicePresetList(const std::string& guid, int kind, std::vector<PresetInfo>& presets) const;
    bool GetPresetCollectionOf(const std::string& guid, PresetEntries& entries) const;
    std::size_t PendingPresetRequestCount(const std::string& guid) const;
    // Whether the device's go-online still waits for its preset synchronisation.
    bool GoOnlinePending(const std::string& guid) const;
    // How long (milliseconds, at least 1) a preset synchronisation waits for its next answer
    // before it, and the go-online waiting for it, are given up. The program's setting
    // (BridgePresets::SyncTimeoutSetting) is read when the bridge is made.
    void SetPresetSyncTimeout(unsigned milliseconds) { presets.SetSyncTimeout(milliseconds); }
    unsigned PresetSyncTimeout() const { return presets.SyncTimeout(); }
    // The most answers of one device that a preset list keeps, and the longest type, group or name.
    static constexpr std::size_t MaxDevicePresets = BridgePresets::MaxDevicePresets;
    static constexpr std::size_t MaxPresetNameLength = 255;

    // ---- files
    bool FetchFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback callback)
    {
        return fileRequests.FetchFiles(guids, files, std::move(callback));
    }
    bool TransmitFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback callback)
    {
        return fileRequests.TransmitFiles(guids, files, std::move(callback));
    }
    bool GetFile(const std::string& guid, const std::string& localPath, const std::string& remotePath,
                 FileCallback callback)
    {
        return fileRequests.GetFile(guid, localPath, remotePath, std::move(callback));
    }
    bool SendFile(const std::string& guid, const std::string& localPath, const std::string& remotePath,
                  FileCallback callback)
    {
        return fileRequests.SendFile(guid, localPath, remotePath, std::move(callback));
    }

    // ---- the value path (BridgeValuePath, ParameterTrees)
    bool SubscribeParameter(const std::string& guid, const std::string& path, const std::string& formatName)
    {
        return valuePath.Subscribe(guid, path, formatName);
    }
    bool SendExecCommands(const std::string& guid, const std::string& path, const std::string& command,
                          const std::vector<std::string>& arguments, const std::string& requestId)
    {
        return valuePath.Exec(guid, path, command, arguments, requestId);
    }
    // One exec with one argument, posted to the driver thread; false when the bridge is not running.
    bool SendExecCommand(const std::string& guid, const std::string& path, const std::string& command,
                         const std::string& argument, const std::string& requestId)
    {
        return SendExecCommands(guid, path, command, {argument}, requestId);
    }
    bool RequestNetworkChecksum(const std::string& guid, const std::string& algorithm)
    {
        return valuePath.RequestChecksum(guid, algorithm);
    }
    std::string GetNetworkChecksum(const std::string& guid) { return valuePath.Checksum(guid); }
    void DispatchParameterChange(const std::string& guid, const Quenta::ObjectParamContainer& tree)
    {
        valuePath.Dispatch(guid, tree);
    }
    void FilterPublishedParameters(const std::string& guid, const Quenta::ObjectParamContainer& tree)
    {
        valuePath.FilterPublished(guid, tree);
    }
    void MirrorParameterChange(const std::string& guid, const Quenta::ObjectParamContainer& tree)
    {
        valuePath.Mirror(guid, tree);
    }
    static bool IsMatchedSubscribedPath(const std::string& path)
    {
        return ParameterTrees::IsMatchedSubscribedPath(path);
    }
    void DeliverParameterChange(const std::string& guid, const Quenta::ObjectParamContainer& tree)
    {
        valuePath.Deliver(guid, tree);
    }
    static Quenta::ObjectParamContainer BuildParameterRequestTree(const ParameterRequests& requests)
    {
        return ParameterTrees::RequestTree(requests);
    }

    // ---- parameter helpers
    void SetParameterFormatted(const std::string& path, const std::string& format)
    {
        valuePath.SetFormat(path, format);
    }
    std::string ParameterFormat(const std::string& path) const { return valuePath.Format(path); }

    // ---- IModelBridge
    bool SetValues(const std::string& guid, const std::string& path, std::uint32_t formatCode,
                   const std::string& value) override
    {
        return valuePath.Request(true, guid, {{ValueFormatName(formatCode), value, path}});
    }
    void SetValueConfirmed(const std::string& guid, const std::string& path, std::uint32_t formatCode,
                           const std::string& value, std::function<void(bool, const std::string&)> done) override
    {
        valuePath.RequestConfirmed(guid, {{ValueFormatName(formatCode), value, path}}, std::move(done));
    }
    bool SetValue(const std::string& guid, const ParameterRequests& requests) override
    {
        return valuePath.Request(true, guid, requests);
    }
    bool GetParameter(const std::string& guid, const std::string& path, const std::string& formatName) override
    {
        return valuePath.Get(guid, path, formatName);
    }
    bool GetParameterValue(const std::string& guid, const ParameterRequests& requests) override
    {
        return valuePath.Get(guid, requests);
    }
    bool BumpParamBySteps(const std::string& guid, const std::string& path, std::int32_t steps) override
    {
        return valuePath.Bump(guid, path, steps);
    }
    bool StartGroupPoll(const std::string& guid, const std::string& group, int interval) override;
    bool StopGroupPoll(const std::string& guid, const std::string& group) override;
    int GetMeterPollInterval(const std::string& guid) override;
    int GetSensorPollInterval(const std::string& guid) override;
    bool AddSubscription(const std::string& guid, const std::string& handle, const ValueCallback& callback,
                         const std::string& path, std::uint32_t formatCode) override
    {
        return valuePath.AddSubscription(guid, handle, callback, path, formatCode);
    }

    // Posts work to the driver thread; it runs there with the driver, without the bridge mutex,
    // only if this run of the driver still goes. False (nothing posted) when not running.
    bool PostedCall(std::function<void(Quenta::IQuentaDriver& driver)> work) { return runner.Post(std::move(work)); }

private:
    // A bridge call on this thread: the status events its calls queue are raised on this thread
    // when the outermost such call ends, after it has released the mutex.
    using StatusScope = BridgeStatusEvents::Scope;
    using StatusKind = BridgeStatusEvents::Kind;
    // On stop: forgets the log subscriptions and reports every connected device disconnected (its
    // logger waits for the device to come back with the next run of the driver).
    void dropLogFollowing(LogSubscriptions::Entries& released);

    IDiscoveryControl* discovery();
    // Routes the discovery service's locate replies into the response queue; Start calls it too,
    // so that a callback set before the driver runs still hears them. Under _mutex.
    void hookLocateReplies();
    // On the driver thread.
    void onListenerAdded(const std::string& address, std::uint16_t port);
    void onListenerRemoved(const std::string& address, std::uint16_t port);
    void InstallParameterCallbacks(Quenta::IDevice& device, const std::string& guid)
    {
        reports.InstallParameterCallbacks(device, guid);
    }
    // No lock: the driver is read atomically, and its devices are the discovery service's own.
    std::shared_ptr<Quenta::IDevice> findDevice(const std::string& guid);
    // Under _mutex: the record of that GUID while the driver runs; null otherwise.
    std::shared_ptr<CDiscoveredDevice> runningRecord(const std::string& guid);
    // PresetHost: what the preset exchange asks of the records and pairings.
    std::shared_ptr<CDiscoveredDevice> PresetRecord(const std::string& guid) override;
    bool PresetMatch(const std::string& guid, DeviceMatchInfo& match) override { return GetMatchInfo(guid, match); }
    bool PresetPaired(const std::string& guid) override { return ContainsDevice(guid); }
    bool PresetOnline(const std::string& guid) override { return ContainsMatch(guid); }
    bool PresetDriverRunning() override { return running(); }
    bool PresetExec(const std::string& guid, const std::string& path, const std::string& command,
                    const std::string& argument, const std::string& requestId) override
    {
        return SendExecCommand(guid, path, command, argument, requestId);
    }
    bool PresetPost(std::function<void(Quenta::IQuentaDriver&)> work) override { return PostedCall(std::move(work)); }
    std::shared_ptr<Quenta::IDevice> PresetDevice(const std::string& guid) override { return findDevice(guid); }
    void PresetExecAnswer(const std::string& guid, const std::string& path, const std::string& command, bool success,
                          const std::string& result, const std::string& requestId) override
    {
        valuePath.ExecResult(guid, path, command, success, result, requestId);
    }
    void PresetSyncComplete(const std::string& guid) override { pairing.OnPresetSyncCompleteLocked(guid); }
    void PresetSyncFailed(const std::string& guid) override { pairing.OnPresetSyncFailedLocked(guid); }
    void PresetWatch(const std::string& guid, std::int64_t delayMs) override;
    void PresetUnwatch(const std::string& guid) override;
    // A synchronisation's watch expired (driver thread).
    void onPresetSyncDeadline(const std::string& guid);
    // MirrorHost: what the mirror of a device's reports asks.
    bool MirrorRunning() override { return running(); }
    std::shared_ptr<CDiscoveredDevice> MirrorRecord(const std::string& guid) override { return PresetRecord(guid); }
    bool MirrorMatch(const std::string& guid, DeviceMatchInfo& match) override { return GetMatchInfo(guid, match); }
    bool MirrorPaired(const std::string& guid) override { return ContainsDevice(guid); }
    bool MirrorFollowed(const std::string& path) override { return valuePath.Followed(path); }
    bool MirrorPolled(const std::string& guid, const std::string& path) override { return polls.Lists(guid, path); }
    void MirrorFingerprintChanged(const std::string& guid) override
    {
        pairing.OnFingerprintMismatchedLocked(guid, true, false, false);
    }
    void MirrorPresetsChanged(const std::string& guid, int presetKinds) override { presets.Sync(guid, presetKinds, 1); }
    // DeviceReportHost: what the device-state reports ask.
    bool ReportsRunning() override { return running(); }
    bool ReportsPost(std::function<void(Quenta::IQuentaDriver&)> work) override { return PostedCall(std::move(work)); }
    std::shared_ptr<Quenta::IDevice> ReportsDevice(const std::string& guid) override { return findDevice(guid); }
    void ReportsTree(const std::string& guid, const Quenta::ObjectParamContainer& tree) override
    {
        DispatchParameterChange(guid, tree);
    }
    void ReportsPublished(const std::string& guid, const Quenta::ObjectParamContainer& tree) override
    {
        FilterPublishedParameters(guid, tree);
    }
    bool ReportsAutoConnectSend(const CNetDeviceInfo& reported) override
    {
        return pairing.isAutoConnectSendLocked(reported);
    }
    void ReportsRestorePolls(const std::string& guid) override { RestorePollSubscriptions(guid); }
    std::vector<std::string> ReportsPolled(const std::string& guid) override { return polls.PathsOf(guid); }
    void ReportsMatchedDeviceLost(const std::string& guid) override;
    // The answers a preset synchronisation waits for went with the link.
    void ReportsLinkEnded(const std::string& guid) override { presets.AbandonSync(guid, "its link ended"); }
    // ValuePathHost: what the value path asks.
    bool ValuesRunning() override { return runner.Running(); }
    bool ValuesDelivering() override { return running(); }
    bool ValuesPost(std::function<void(Quenta::IQuentaDriver&)> work) override { return PostedCall(std::move(work)); }
    std::shared_ptr<Quenta::IDevice> ValuesDevice(const std::string& guid) override { return findDevice(guid); }
    std::vector<std::string> ValuesPolled(const std::string& guid) override { return polls.PathsOf(guid); }
    bool ValuesMirrored(const std::string& guid) override { return ContainsMatch(guid); }
    // PairingHost: what the pairings ask of the driver, the devices, the values and the queues.
    bool PairingRunning() override { return runner.Running(); }
    bool PairingHasDriver() override { return runner.Driver() != nullptr; }
    std::shared_ptr<Quenta::IDevice> PairingDevice(const std::string& guid) override { return findDevice(guid); }
    void PairingInstallCallbacks(Quenta::IDevice& device, const std::string& guid) override
    {
        InstallParameterCallbacks(device, guid);
    }
    bool PairingSubscribe(const std::string& guid, const std::string& path, const std::string& formatName) override
    {
        return SubscribeParameter(guid, path, formatName);
    }
    bool PairingSetValue(const std::string& guid, const ParameterRequests& values) override
    {
        return SetValue(guid, values);
    }
    bool PairingGetValues(const std::string& guid, const ParameterRequests& requests) override
    {
        return GetParameterValue(guid, requests);
    }
    bool PairingPost(std::function<void(Quenta::IQuentaDriver&)> work) override { return PostedCall(std::move(work)); }
    bool PairingStartPoll(const std::string& guid, const std::string& group, int interval) override
    {
        return StartGroupPoll(guid, group, interval);
    }
    bool PairingRemoveGroup(const std::string& guid, const char* group) override
    {
        return RemoveMeterGroup(guid, group);
    }
    void PairingRespond(const std::shared_ptr<QueueMessage>& message) override { PushResponse(message); }
    bool running() const { return runner.Running() && runner.Driver(); }
    void RestorePollSubscriptions(const std::string& guid);
    void PollTick(const std::string& guid, const std::string& key);
    // The defaults of the simulated device the network device is matched with.
    BridgePollGroups::DefaultValue defaultsOf(const std::string& guid) const;

    std::shared_ptr<IFirmwareGateway> gateway; // replaced only while the driver is stopped
    boost::asio::io_context& ioContext;
    const std::shared_ptr<GWMemoryModel> storage;
    DriverRunner runner;

    RememberedSubscriptions rememberedSubscriptions;
    BridgeTimers timers{ioContext};
    BridgeInterfaces interfaces;
    DiscoveryRequests discoveryRequests{
        [this](std::function<void(Quenta::IQuentaDriver&)> work) { return PostedCall(std::move(work)); },
        [this] { return discovery(); }, [this] { return runner.Running(); },
        [this](const std::shared_ptr<QueueMessage>& message) { PushResponse(message); },
        [this](const std::string& guid, const Quenta::NetworkSettings& reply) { OnSetIpReply(guid, reply); }};
    BridgePollGroups polls{
        timers, [this](std::function<void(Quenta::IQuentaDriver&)> work) { return PostedCall(std::move(work)); },
        [this](const std::string& guid) { return findDevice(guid); }, [this] { return runner.Running(); },
        [this](const std::string& guid, const std::string& key) { PollTick(guid, key); }};
    BridgeFileRequests fileRequests{
        [this](std::function<void(Quenta::IQuentaDriver&)> work) { return PostedCall(std::move(work)); },
        [this](const std::string& guid) { return findDevice(guid); }};
    BridgeHandlers handlers{
        [this](const std::string& guid, const Quenta::ObjectParamContainer& tree) {
            DeliverParameterChange(guid, tree);
        },
        [this](const std::string& guid, bool connectSend) { GoOnline(guid, connectSend); },
        [this](const std::string& guid, const PublishedValues& values) { valuePath.Deliver(guid, values); }};
    DeviceRecordRegistry records;
    mutable std::mutex _mutex;
    FwUpgradeConfiguration _fwConfig;
    std::atomic<unsigned> lockStepTimeoutMs{kDefaultLockStepTimeoutMs};
    SubscriptionEngineLink engineLink;
    BridgeQueues queues;
    MatchTable matches;
    BridgePresets presets{*this};
    // The watch of each device's preset synchronisation under way, by GUID; under _mutex.
    std::map<std::string, std::shared_ptr<XTimer>> presetSyncTimers;
    ParameterMirror mirror{*this};
    LogSubscriptions logSubscriptions;
    BridgeStatusEvents status{*this};
    DeviceStateReports reports{_mutex, {records, matches, rememberedSubscriptions, queues, status}, *this};
    BridgeValuePath valuePath{_mutex, {records, rememberedSubscriptions, queues, presets, mirror, engineLink}, *this};
    BridgePairing pairing{*this, _mutex, records, matches, status, handlers};
};

// The process's driver I/O context: made on first use, lives until the process ends.
boost::asio::io_context& driverIoContext();

} // namespace Veyra
