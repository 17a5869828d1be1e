#pragma once

#include "bridge/quentadriverinterface.h"
#include "console/xclientconsoleinterface.h"
#include "impl/veyrainterfaceimpl.h"
#include "modelcontract/formats/valueformats.h"
#include "records/parameterrequest.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "modelcontract/interfaces/imodelinterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The client log's file until SetveyraClientLogPath moves it: "veyraClient.log" in the folder that
// SetInitialClientLogFolder named, else in the working folder.
std::string InitialClientLogFileName();
// Names the folder of the client log's first file for the facades made from now on (start-up, before
// the first facade).
void SetInitialClientLogFolder(const std::string& folder);

// What one facade owns, kept in the process-wide instance map under the facade's key. Members are
// made in this order and destroyed in the reverse one.
struct InterfaceInstance {
    explicit InterfaceInstance(Veyra::quentaDriverInterface& bridge);
    ~InterfaceInstance();
    InterfaceInstance(const InterfaceInstance&) = delete;
    InterfaceInstance& operator=(const InterfaceInstance&) = delete;

    std::recursive_mutex lock; // the instance lock
    std::string logFileName = InitialClientLogFileName();
    std::string levelName = "INFO";
    // Shared so that queued meter values never reach a removed one.
    std::shared_ptr<Veyra::veyraInterfaceImpl> implementation;
    // Linked by the facade's constructor; reset when the record goes.
    xClientConsoleInterface console;
    std::unique_ptr<Veyra::veyraClientSubscriptionEngine> subscriptions;
    Veyra::quentaDriverInterface* bridge; // not owned: the process's bridge outlives every facade
};

// The one entry of the model control client: simulated devices through the implementation,
// network devices through the device-protocol bridge.
// Threads: any thread. Every operation except ConfigureEndpoint, SetModelStorageRoot and
// SetStorageRoot holds the instance's re-entrant lock, blocking, from its first step to its last
// (the pump steps too), so that callbacks run by a pump step may call the facade again. It is
// never held while waiting for another thread: Stop stops the driver without it.
class veyraInterface : public IModelInterface {
public:
    using FilePairs = Veyra::quentaDriverInterface::FilePairs; // (local, remote)
    using FileCallback = Veyra::quentaDriverInterface::FileCallback;
    using DiscoveryCallback = Veyra::quentaDriverInterface::DiscoveryCallback;
    using IdentifyCallback = Veyra::quentaDriverInterface::IdentifyCallback;
    using ListenerChange = Veyra::quentaDriverInterface::ListenerChange;

    static constexpr const char* ClientVersion = "Dravi-6.18.0.999";

    // On the process's bridge.
    veyraInterface();
    // On a bridge of the caller's (tests); it must outlive the facade.
    explicit veyraInterface(Veyra::quentaDriverInterface& bridge);
    // Does not stop the bridge's driver: Stop first.
    ~veyraInterface() override;
    veyraInterface(const veyraInterface&) = delete;
    veyraInterface& operator=(const veyraInterface&) = delete;

    // The instance under the key: made on first use (on the process's bridge), or with remove
    // set destroyed (null is returned then). The map mutex is held throughout.
    static InterfaceInstance* GetInstance(std::uintptr_t key, bool remove = false);

    bool IsStarted() const;
    InterfaceConfiguration GetConfiguration() const;
    int GetLogFileCount() const;
    std::string GetLogFileName() const;
    Veyra::veyraInterfaceImpl& Implementation();
    Veyra::veyraClientSubscriptionEngine& SubscriptionEngine();
    // The instance's developer console: local callers only (tests, tools/modelconsole).
    xClientConsoleInterface& Console();

    // ---- configuration, start, stop, logs, pump
    bool Configure(const InterfaceConfiguration& configuration) override;
    void Start(int interfacePort) override;
    void Stop() override;
    void DisconnectAllEndpoints() override;
    void ConfigureEndpoint(const std::string& logPath, int level) override;
    void SetveyraClientLogPath(const std::string& folder, int logFileCount) override;
    std::string Version();
    void SetModelStorageRoot(const std::string& path) override;
    void ProcessMeterQueue() override;
    void ProcessResponseQueue() override;

    // ---- network interfaces and listeners
    void AddAllInterfacs(std::uint16_t port);
    bool AddInterface(const std::string& address, std::uint16_t port);
    // Only address and port reach the bridge; the rest is logged.
    bool AddInterface(const std::string& address, std::uint16_t port, const std::string& subnet, bool dhcp,
                      const std::string& mac, const std::string& gateway);
    bool AddInterfacebyMac(const std::string& mac, std::uint16_t port);
    void RemoveAllInterfaces();
    bool RemoveInterface(const std::string& address, std::uint16_t port);
    bool RemoveInterfacebyMac(const std::string& mac);
    bool ListInterfaces(std::vector<Veyra::InterfaceAdapterInfo>& interfaces, std::string& hostName);
    void OnAddRemoveListener(ListenerChange callback);

    // ---- discovery
    void DoNetDiscovery();
    bool SendDiscoCommand(int port);
    unsigned SetDiscoInterval(unsigned period);
    unsigned SetKeepAliveDiscoInterval(unsigned period);
    unsigned SetReplyTimeout(unsigned timeout);
    bool GetDiscoveredDevices(std::vector<Veyra::CNetDeviceInfo>& devices) override;
    // Every field but guid and className, which keep the caller's values.
    bool GetNetDeviceInfo(const std::string& net, Veyra::CNetDeviceInfo& info);
    void Locate(const std::string& timeout, const std::string& net);
    bool SetIPRequest(const std::string& mac, bool dhcp, const std::string& ip, const std::string& subnetMask,
                      const std::string& gateway, const std::string& guid);
    std::string FindGuidByName(const std::string& name, bool networkOnly) override;
    void SetStorageRoot(const std::string& path);

    // ---- callbacks, run by ProcessResponseQueue
    bool SubscribeDiscovery(DiscoveryCallback callback);
    void SetOnIdentify(IdentifyCallback callback);
    bool SetSubOnFingerPrintChange(FingerprintCallback callback) override;
    bool SetSubscribeConnectSend(ConnectSendCallback callback) override;

    // ---- simulated devices
    bool AddSimulatedDevice(const std::string& name, const std::string& guid, const std::string& designFilePath,
                            const std::vector<std::string>& objectFilePaths, const std::vector<std::string>& meterPaths,
                            const std::vector<std::string>& sensorPaths) override;
    bool AddSimulatedDevice(const std::vector<std::pair<std::string, std::string>>& nameGuidPairs,
                            const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                            const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths,
                            std::vector<std::string>& failedGuids) override;
    void GetSimulatedDevices(std::vector<Veyra::CSimDeviceInfo>& devices) override;
    void GetSimulatedDeviceMap(std::map<std::string, std::string>& devices) override;
    std::size_t SimulatedDeviceCount() override;
    bool GetSimulatedDeviceInfo(const std::string& guid, Veyra::CSimDeviceInfo& info) override;
    bool SetSimulatedDeviceInfo(const std::string& guid, const Veyra::CDeviceInfo& info) override;
    bool DeleteSimulatedDevice(const std::vector<std::string>& guids, bool deleteFiles) override;
    bool IsValidDeviceGuid(const std::string& guid) override;

    // ---- parameters and subscriptions
    bool SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                      const std::string& formatName) override;
    bool CheckParameterSet(const std::string& guid, const std::string& path, const std::string& value,
                           const std::string& formatName, std::string& refusal) override;
    void SetParameterConfirmed(const std::string& guid, const std::string& path, const std::string& value,
                               const std::string& formatName, SetCompletion done) override;
    bool SetParameterOnDevice(const std::vector<std::string>& guids, const std::string& path, const std::string& value,
                              const std::string& formatName, std::vector<std::string>* failedGuids = nullptr);
    bool SetParametersByPath(const std::map<std::string, Veyra::ParameterRequests>& requests,
                             std::vector<std::string>* failedGuids = nullptr);
    bool GetParameter(const std::string& guid, const std::string& path, std::string& value,
                      const std::string& formatName) override;
    bool GetParameterValue(std::map<std::string, Veyra::ParameterRequests>& requests);
    bool GetParameterInfo(const std::string& guid, const std::string& path, ParameterProperties& properties) override;
    // Whether the parameter holds its default value (the name is the interface's).
    bool GetParameterByFormat(const std::string& guid, const std::string& path, bool& isDefault) override;
    std::optional<std::uint64_t> GetChangeStamp(const std::string& guid) override;
    void GetValuesUnlessDefault(const std::string& guid, const std::vector<std::string>& paths,
                                const std::string& formatName,
                                std::vector<std::optional<std::string>>& values) override;
    // The number the value text would give, without writing it.
    bool SetParameterChecked(const std::string& guid, const std::string& path, const std::string& value,
                             double& number) override;
    bool BumpParamBySteps(const std::string& guid, const std::string& path, int steps);
    bool BumpParamsBySteps(const std::vector<std::string>& guids, const std::string& path, int steps,
                           std::vector<std::string>& failedGuids);
    bool SubscribeParameters(BulkSubscriptionRequests& requests) override;
    bool SubscribeParameter(const std::string& guid, const std::string& handle, ValueCallback callback,
                            const std::string& path, const std::string& formatName) override;
    bool SubscribeParameterFormat(const std::string& guid, const std::string& handle, ValueCallback callback,
                                  const std::string& path, std::uint32_t formatCode);
    bool UnsubscribeParameter(const std::string& guid, const std::string& handle) override;
    bool UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handlesByGuid,
                               std::vector<std::string>& failedHandles) override;
    // Follows the path on every network device from now on, and subscribes it on this one.
    bool SubscribeNetworkParameter(const std::string& net, const std::string& path, const std::string& formatName);

    // ---- files and firmware of network devices
    bool FetchDeviceFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback completion);
    bool TransmitDeviceFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback completion);
    bool FwUpgrade(const std::vector<std::string>& guids, const std::string& url,
                   Veyra::IFirmwareGateway::Progress progress);
    bool SetfwUpgradeConfiguration(const Veyra::FwUpgradeConfiguration& configuration);

    // ---- pairing
    bool MatchDevice(const std::string& simulatedGuid, const std::string& physicalGuid, bool send) override;
    bool UnmatchDevice(const std::string& simulatedGuid) override;
    bool NeedsSync(const std::string& simulatedGuid) override;
    bool Send(const std::string& simulatedGuid, int presetKinds) override;
    bool GoOnline(const std::string& simulatedGuid, bool receive, int meterPollMs, int sensorPollMs, bool bridgeFlag,
                  int presetKinds) override;
    bool GoOffline(const std::string& simulatedGuid) override;
    void SetFingerPrint(const std::string& fingerprint) override;
    std::string GetFingerPrint() const;
    // An exec on a network device's path, posted to the driver thread; false when the bridge is
    // not running. The list form sends every argument.
    bool SendExecCommand(const std::string& net, const std::string& path, const std::string& command,
                         const std::string& argument);
    bool SendExecCommand(const std::string& net, const std::string& path, const std::string& command,
                         const std::vector<std::string>& arguments);
    // Switches the app-connection watchdog of every simulated device off (not forced); pairings and
    // online flags stay. The sync service's clean-up before shut-down; takes no instance lock.
    void GoOfflineAll() override;
    // The preset command on the simulated device and, when online or given directly, on the
    // network device ("/Presets" exec); false for an empty name or type 0.
    bool PresetCommand(const std::string& command, const std::string& guid, const std::string& name, int presetType,
                       const std::string& group, const std::string& newName);
    bool PresetNew(const std::string& guid, const std::string& name, int32_t presetType,
                   const std::string& group) override;
    bool PresetDelete(const std::string& guid, const std::string& name, int32_t presetType,
                      const std::string& group) override;
    bool PresetRecall(const std::string& guid, const std::string& name, int32_t presetType,
                      const std::string& group) override;
    bool PresetUpdate(const std::string& guid, const std::string& name, int32_t presetType,
                      const std::string& group) override;
    bool PresetRename(const std::string& guid, const std::string& name, const std::string& newName, int32_t presetType,
                      const std::string& group) override;
    // The device's presets of that type: a simulated device's own list, else what the bridge
    // knows of the network device's; nothing when there is no list of that type.
    std::optional<std::vector<PresetRecord>> PresetList(const std::string& guid, int32_t presetType) override;
    // Clears a simulated device's presets; for any other GUID clears the paired simulated
    // device's presets and sends the exec "reset" on "/" to the network device.
    bool PresetFactoryreset(const std::string& guid);
    // Under the caller's instance lock.
    bool PresetSynchronizeInternal(const std::string& simulatedGuid, int presetKinds, bool send, bool receive);

private:
    std::uintptr_t key() const { return reinterpret_cast<std::uintptr_t>(this); }
    InterfaceInstance& instance() const;
    Veyra::quentaDriverInterface& bridge() const { return *bridgeRef; }
    // Under the caller's instance lock.
    void _GoOfflineInternal(const std::string& simulatedGuid, Veyra::veyraInterfaceImpl& implementation);

    Veyra::quentaDriverInterface* bridgeRef;
    bool started = false;
    int logFileCount = 2;
    InterfaceConfiguration configuration;
    std::string fingerprint;
};
