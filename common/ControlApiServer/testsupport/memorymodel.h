#pragma once
// An in-memory stand-in for the model client's facade, for the tests and benchmarks of the control
// API until the facade exists: simulated devices built from named designs, values by device GUID
// and path, discovered network devices, subscriptions by handle whose callbacks run on the thread
// that changes a value. It answers as the facade does where the control API relies on it.

#include "modelcontract/interfaces/imodelinterface.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ControlApiTest {

// Any thread: every operation takes the model's re-entrant lock; callbacks run after it is let go,
// on the calling thread.
class MemoryModel : public IModelInterface {
public:
    // Format codes, as the facade parses names (any letter case).
    static int ParseValueFormat(const std::string& formatName);

    // Life cycle and tick steps: Configure checks the mandatory fields, the rest does nothing.
    bool Configure(const InterfaceConfiguration& configuration) override;
    void Start(int) override {}
    void Stop() override {}
    void DisconnectAllEndpoints() override {}
    void ConfigureEndpoint(const std::string&, int) override {}
    void SetveyraClientLogPath(const std::string&, int) override {}
    void SetModelStorageRoot(const std::string&) override {}
    void ProcessMeterQueue() override {}
    void ProcessResponseQueue() override {}

    // Values are kept as text. "number" and "norm" read a text that is wholly a number as "%f"
    // (2.5 reads 2.500000) and any other text as it stands; "string", "default" and "variant" read
    // the text.
    bool GetParameter(const std::string& guid, const std::string& path, std::string& value,
                      const std::string& formatName) override;
    // A model write: stores the text and tells the path's subscribers, on the calling thread.
    bool SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                      const std::string& formatName) override;
    bool GetParameterInfo(const std::string& guid, const std::string& path, ParameterProperties& properties) override;
    // As the base, or, with answerWritesFromAnotherThread, as a network device that answers on a
    // thread of its own before this returns: taken, or refused with "no such parameter <path>".
    void SetParameterConfirmed(const std::string& guid, const std::string& path, const std::string& value,
                               const std::string& formatName, SetCompletion done) override;
    // Refuses only an invalid format; a simulated device's subscriber gets the current value at once.
    bool SubscribeParameter(const std::string& guid, const std::string& handle, ValueCallback callback,
                            const std::string& path, const std::string& formatName) override;
    bool SubscribeParameters(BulkSubscriptionRequests& requests) override;
    bool UnsubscribeParameter(const std::string& guid, const std::string& handle) override;
    bool UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handlesByGuid,
                               std::vector<std::string>& failedHandles) override;

    // Each device on its own: a failure (unknown device or path, invalid format) is listed and the
    // others go on. Every call is also noted in Calls() as "Name(arguments)".
    bool SetParameterOnDevice(const std::vector<std::string>& guids, const std::string& path, const std::string& value,
                              const std::string& formatName, std::vector<std::string>* failedGuids) override;
    bool SetParametersByPath(const std::map<std::string, Veyra::ParameterRequests>& requests,
                             std::vector<std::string>* failedGuids) override;
    bool GetParameterValue(std::map<std::string, Veyra::ParameterRequests>& requests) override;
    // A stored number moves by steps times the step of its SetParameterInfo description (1
    // without one) and is written back with "%f"; a text that is no number cannot be stepped.
    bool BumpParamBySteps(const std::string& guid, const std::string& path, int steps) override;
    bool BumpParamsBySteps(const std::vector<std::string>& guids, const std::string& path, int steps,
                           std::vector<std::string>& failedGuids) override;
    // Presets of a simulated device: a new one keeps a copy of the device's values, recall writes
    // them back (subscribers are told), update takes a fresh copy. Type codes 1, 2, 4 and 8 only;
    // a name must not be empty; (type, group, name) is unique.
    bool PresetNew(const std::string& guid, const std::string& name, int32_t type, const std::string& group) override;
    bool PresetDelete(const std::string& guid, const std::string& name, int32_t type,
                      const std::string& group) override;
    bool PresetRecall(const std::string& guid, const std::string& name, int32_t type,
                      const std::string& group) override;
    bool PresetUpdate(const std::string& guid, const std::string& name, int32_t type,
                      const std::string& group) override;
    bool PresetRename(const std::string& guid, const std::string& name, const std::string& newName, int32_t type,
                      const std::string& group) override;
    // In creation order; nothing for an unknown device.
    std::optional<std::vector<PresetRecord>> PresetList(const std::string& guid, int32_t type) override;

    std::string FindGuidByName(const std::string& name, bool networkOnly) override;
    bool GetDiscoveredDevices(std::vector<Veyra::CNetDeviceInfo>& devices) override;
    void GetSimulatedDeviceMap(std::map<std::string, std::string>& devices) override;
    // Noted in Calls() as "GoOfflineAll()"; throws while throwOnPairing is set.
    void GoOfflineAll() override;
    // The design file path names a design given to DefineDesign; an unknown one fails the build.
    bool AddSimulatedDevice(const std::string& name, const std::string& guid, const std::string& designFilePath,
                            const std::vector<std::string>& objectFilePaths, const std::vector<std::string>& meterPaths,
                            const std::vector<std::string>& sensorPaths) override;
    bool AddSimulatedDevice(const std::vector<std::pair<std::string, std::string>>& nameGuidPairs,
                            const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                            const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths,
                            std::vector<std::string>& failedGuids) override;
    bool DeleteSimulatedDevice(const std::vector<std::string>& guids, bool deleteFiles) override;
    bool IsValidDeviceGuid(const std::string& guid) override;
    // A simulated device's record: its GUID, name, label, location and container (the last three
    // kept in "/configuration/device/..."), its class (the design's "/configuration/device/classname"),
    // pairing and online state.
    void GetSimulatedDevices(std::vector<Veyra::CSimDeviceInfo>& list) override;
    bool GetSimulatedDeviceInfo(const std::string& guid, Veyra::CSimDeviceInfo& info) override;
    bool SetSimulatedDeviceInfo(const std::string& guid, const Veyra::CDeviceInfo& info) override;
    // Pairing with a discovered device, as the facade refuses it; the network side's matchedGuid
    // follows.
    bool MatchDevice(const std::string& simulatedGuid, const std::string& physicalGuid, bool send) override;
    bool UnmatchDevice(const std::string& simulatedGuid) override;
    // Paired, and the network device's fingerprint differs from the checksum set with SetChecksum.
    bool NeedsSync(const std::string& simulatedGuid) override;
    bool Send(const std::string& simulatedGuid, int presetKinds) override;
    bool GoOnline(const std::string& simulatedGuid, bool receive, int meterPollMs, int sensorPollMs, bool bridgeFlag,
                  int presetKinds) override;
    bool GoOffline(const std::string& simulatedGuid) override;
    void SetFingerPrint(const std::string& fingerprint) override;
    bool SetSubOnFingerPrintChange(FingerprintCallback callback) override;
    bool SetSubscribeConnectSend(ConnectSendCallback callback) override;

    // Discovery: the calls are recorded in Calls(); the bool ones answer false while
    // failNetworkCalls is set, all of them throw while throwOnNetwork is set. A listener added by
    // MAC marks a host interface of that MAC active; any MAC is accepted.
    bool SubscribeDiscovery(DiscoveryCallback callback) override;
    void SetOnIdentify(IdentifyCallback callback) override;
    void OnAddRemoveListener(ListenerCallback callback) override;
    void AddAllInterfacs(std::uint16_t port) override;
    bool AddInterface(const std::string& ip, std::uint16_t port, const std::string& subnet, bool dhcp,
                      const std::string& mac, const std::string& gateway) override;
    bool AddInterfacebyMac(const std::string& mac, std::uint16_t port) override;
    void RemoveAllInterfaces() override;
    bool RemoveInterface(const std::string& ip, std::uint16_t port) override;
    bool RemoveInterfacebyMac(const std::string& mac) override;
    // The interfaces given to SetHostInterfaces; false while bridgeRunning is clear.
    bool ListInterfaces(std::vector<Veyra::InterfaceAdapterInfo>& interfaces, std::string& hostName) override;
    void DoNetDiscovery() override;
    bool SendDiscoCommand(int port) override;
    // Each returns the value set before (0 at first).
    unsigned SetDiscoInterval(unsigned milliseconds) override;
    unsigned SetKeepAliveDiscoInterval(unsigned milliseconds) override;
    unsigned SetReplyTimeout(unsigned milliseconds) override;
    void Locate(const std::string& timeout, const std::string& guid) override;
    bool SetIPRequest(const std::string& mac, bool dhcp, const std::string& ip, const std::string& subnetMask,
                      const std::string& gateway, const std::string& guid) override;

    // What a test sets up.
    void DefineDesign(const std::string& designFilePath, std::map<std::string, std::string> parameters);
    void AddDevice(const std::string& guid, const std::string& name, std::map<std::string, std::string> parameters);
    void AddDiscoveredDevice(const Veyra::CNetDeviceInfo& device);
    void SetParameterInfo(const std::string& guid, const std::string& path, const ParameterProperties& properties);
    void SetChecksum(const std::string& guid, const std::string& checksum);
    // What the bridge's response-queue drain would deliver; false when no callback is installed.
    bool FireFingerprint(const Veyra::CNetDeviceInfo& device, bool fingerprint, bool name, bool container);
    bool FireConnectSend(const Veyra::CNetDeviceInfo& device);
    // What the bridge delivers to the discovery callbacks, on the calling thread; false when no
    // callback is installed.
    bool FireDiscovery(const Veyra::CNetDeviceInfo& device, bool connected);
    bool FireIdentify(const Veyra::xLocateInfo& notice, bool isLocate);
    bool FireListener(const std::string& address, std::uint16_t port, bool added);
    void SetHostInterfaces(std::vector<Veyra::InterfaceAdapterInfo> interfaces, std::string hostName);
    std::vector<Veyra::InterfaceAdapterInfo> HostInterfaces();

    // What a test reads back.
    bool HasDevice(const std::string& guid);
    std::string Value(const std::string& guid, const std::string& path);
    // Subscriptions held for a device (every handle and format counted).
    int SubscriptionCount(const std::string& guid);
    int TotalSubscriptions();
    std::vector<std::pair<std::vector<std::string>, bool>> Deletions();
    // The pairing, online and send calls, as "Name(arg,arg,...)" texts in call order.
    std::vector<std::string> Calls();
    std::string FingerPrint();
    int CallbackInstalls();
    // Installations of the discovery, identify and listener callbacks.
    int DiscoveryInstalls();
    int IdentifyInstalls();
    int ListenerInstalls();

    // Failures a test can ask for.
    std::atomic<bool> bridgeRunning{true};           // GetDiscoveredDevices answers false when clear
    std::atomic<bool> throwOnSubscribe{false};       // SubscribeParameter(s) throw std::runtime_error
    std::atomic<bool> throwOnRead{false};            // GetParameter and SetParameter throw
    std::atomic<bool> throwOnDeviceLists{false};     // GetDiscoveredDevices and GetSimulatedDeviceMap throw
    std::atomic<int> simulatedLists{0};              // GetSimulatedDevices calls so far
    std::atomic<bool> failBulkUnsubscribe{false};    // UnsubscribeParameters answers false, list untouched
    std::atomic<bool> failBulkSubscribe{false};      // SubscribeParameters answers false, nothing flagged
    std::atomic<bool> failSetInfo{false};            // SetSimulatedDeviceInfo answers false
    std::atomic<bool> throwOnCallbackInstall{false}; // the two callback installations throw
    std::atomic<bool> throwOnPairing{false};         // MatchDevice, Send, GoOnline, SetFingerPrint throw
    std::atomic<bool> throwOnBulk{false};            // the bulk reads and writes throw
    std::atomic<bool> throwOnExec{false};            // the steps and preset operations throw
    // SetParameterConfirmed answers as a device, on a thread of its own.
    std::atomic<bool> answerWritesFromAnotherThread{false};

    // Failures of the discovery side.
    std::atomic<bool> throwOnDiscoveryInstall{false}; // the three discovery callback installations throw
    std::atomic<bool> throwOnNetwork{false};          // the interface and discovery operations throw
    std::atomic<bool> failNetworkCalls{false};        // their bool results are false

    // Calls seen.
    std::atomic<int> subscribeCalls{0}, bulkSubscribeCalls{0}, unsubscribeCalls{0}, bulkUnsubscribeCalls{0};

private:
    struct Subscriber {
        std::string handle;
        int format;
        ValueCallback callback;
    };
    struct Preset {
        PresetRecord record;
        std::map<std::string, std::string> values;
    };
    struct Device {
        std::string name;
        std::map<std::string, std::string> values;
        std::string matchedGuid;
        bool online = false;
        std::vector<Preset> presets;
    };
    // The preset of that key on a held device; null when either is missing.
    Preset* FindPreset(const std::string& guid, const std::string& name, int32_t type, const std::string& group);
    void Note(std::string call);
    bool Step(const std::string& guid, const std::string& path, int32_t steps);
    Veyra::CSimDeviceInfo Info(const std::string& guid, const Device& device) const;
    Veyra::CNetDeviceInfo* Discovered(const std::string& guid);
    // The value text of a stored text in a format code.
    static std::string Render(const std::string& stored, int format);
    bool Subscribe(const std::string& guid, const std::string& handle, const ValueCallback& callback,
                   const std::string& path, int format, std::vector<std::pair<ValueCallback, std::string>>& calls);
    bool RemoveHandle(const std::string& guid, const std::string& handle);
    bool Build(const std::string& name, const std::string& guid, const std::string& designFilePath);

    std::recursive_mutex lock;
    std::map<std::string, Device> devices;
    std::map<std::string, std::map<std::string, std::string>> designs;
    std::vector<Veyra::CNetDeviceInfo> discovered;
    std::map<std::pair<std::string, std::string>, ParameterProperties> properties;
    // GUID -> path -> subscribers, in the order they came.
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<Subscriber>>> subscribers;
    std::vector<std::pair<std::vector<std::string>, bool>> deletions;
    std::map<std::string, std::string> checksums;
    std::vector<std::string> calls;
    int presetRevision = 0;
    std::string fingerprint;
    int callbackInstalls = 0;
    FingerprintCallback fingerprintCallback;
    ConnectSendCallback connectSendCallback;
    DiscoveryCallback discoveryCallback;
    IdentifyCallback identifyCallback;
    ListenerCallback listenerCallback;
    int discoveryInstalls = 0, identifyInstalls = 0, listenerInstalls = 0;
    std::vector<Veyra::InterfaceAdapterInfo> hostInterfaces;
    std::string hostName;
    unsigned discoInterval = 0, keepAliveInterval = 0, replyTimeout = 0;
};

} // namespace ControlApiTest
