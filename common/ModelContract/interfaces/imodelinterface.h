#pragma once

#include "interfaces/bulksubscriptionrequest.h"
#include "interfaces/deviceinfo.h"
#include "interfaces/interfaceconfiguration.h"
#include "interfaces/networkrecords.h"
#include "interfaces/parameterproperties.h"
#include "interfaces/parameterrequest.h"
#include "interfaces/presetrecord.h"
#include "interfaces/simulateddevicecap.h"
#include "interfaces/valuecallback.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the control API calls of the model control client's facade (veyraInterface). The facade
// implements it and is handed to the server at start-up; it may be called from the main and the
// message-processing thread and guards itself with its own re-entrant instance lock, taken
// blocking by every operation here, the tick steps included. Texts are UTF-8. Failures inside the
// model client may also surface as std::exception.
class IModelInterface {
public:
    virtual ~IModelInterface() = default;

    virtual bool Configure(const InterfaceConfiguration& configuration) = 0;
    // Failures of the driver start arrive as std::exception.
    virtual void Start(int interfacePort) = 0;
    virtual void Stop() = 0;
    virtual void DisconnectAllEndpoints() = 0;
    // The protocol driver's log folder and level.
    virtual void ConfigureEndpoint(const std::string& logPath, int level) = 0;
    virtual void SetveyraClientLogPath(const std::string& folder, int logFileCount) = 0;
    // Folder of the simulated devices' storage (file-based presets).
    virtual void SetModelStorageRoot(const std::string& path) = 0;

    // Tick steps, on the message-processing thread: the bridge's meter queue, then its response
    // queue followed by the cull of unresponsive devices.
    virtual void ProcessMeterQueue() = 0;
    virtual void ProcessResponseQueue() = 0;

    // Parameters, by device GUID and path, in a named format: "number", "norm", "string",
    // "default" (as "string") or "variant", any letter case; any other name fails.
    // Reads the value as text into `value`; false when the device, path or format is unknown or no
    // value was read.
    virtual bool GetParameter(const std::string& guid, const std::string& path, std::string& value,
                              const std::string& formatName) = 0;
    // True when the value was set (a network device: when the write was posted).
    virtual bool SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                              const std::string& formatName) = 0;
    // Whether a write of the value would be taken, as far as the model knows the device's
    // definitions: false, with the reason in `refusal`, for a path the device does not have or a
    // number outside the parameter's range. True when it cannot tell (a device on the network
    // whose definitions it does not hold: only the device can). Nothing is written.
    virtual bool CheckParameterSet(const std::string& guid, const std::string& path, const std::string& value,
                                   const std::string& formatName, std::string& refusal)
    {
        (void)guid;
        (void)path;
        (void)value;
        (void)formatName;
        (void)refusal;
        return true;
    }
    // What became of one write: taken, or not, with the reason.
    using SetCompletion = std::function<void(bool taken, const std::string& error)>;
    // Writes as SetParameter does and tells `done`, exactly once, what became of the write: at once
    // for a device the model holds; for a network device when it answers (with its refusal), or
    // when its connection ends without an answer (the lock-step time-out ends it). `done` may run
    // on any thread, also before this returns. A model without network devices answers at once.
    virtual void SetParameterConfirmed(const std::string& guid, const std::string& path, const std::string& value,
                                       const std::string& formatName, SetCompletion done)
    {
        const bool taken = SetParameter(guid, path, value, formatName);
        done(taken, taken ? std::string() : std::string("the model refused the write"));
    }
    // The number the value text gives on that parameter (a unit may follow it), without writing
    // anything. Without the parameter's law at hand: the text's leading number.
    virtual bool SetParameterChecked(const std::string& guid, const std::string& path, const std::string& value,
                                     double& number)
    {
        (void)guid;
        (void)path;
        char* end = nullptr;
        errno = 0;
        const double parsed = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || errno == ERANGE)
            return false;
        number = parsed;
        return true;
    }
    // Whether the parameter holds its default value, in `isDefault` (the facade's name for the
    // test); false when that cannot be told. A model without defaults at hand tells nothing.
    virtual bool GetParameterByFormat(const std::string& guid, const std::string& path, bool& isDefault)
    {
        (void)guid;
        (void)path;
        (void)isDefault;
        return false;
    }
    // What a save writes of a device: for each path in turn, nothing when the parameter holds its
    // default (as GetParameterByFormat tells it), else its value in the format (as GetParameter
    // reads it; empty when nothing was read). One call for a whole device, so that a model that
    // locks per call locks once.
    virtual void GetValuesUnlessDefault(const std::string& guid, const std::vector<std::string>& paths,
                                        const std::string& formatName, std::vector<std::optional<std::string>>& values)
    {
        values.clear();
        values.reserve(paths.size());
        for (const std::string& path : paths) {
            bool isDefault = false;
            if (GetParameterByFormat(guid, path, isDefault) && isDefault) {
                values.emplace_back();
                continue;
            }
            std::string value;
            GetParameter(guid, path, value, formatName);
            values.emplace_back(std::move(value));
        }
    }
    // A stamp that is new after any change of the values a save writes of the device (every value
    // but its meters' and sensors'): equal stamps mean those values are as they were. Nothing when
    // the model cannot tell, and then each save reads the device anew.
    virtual std::optional<std::uint64_t> GetChangeStamp(const std::string& guid)
    {
        (void)guid;
        return std::nullopt;
    }
    // Describes one parameter of a simulated device; false for other devices and unknown paths.
    virtual bool GetParameterInfo(const std::string& guid, const std::string& path,
                                  ParameterProperties& properties) = 0;

    // Registers the callback under the handle for that device parameter; from then on it receives
    // (path, value text in that format) for every value, on the thread where the model client
    // applies the change, starting at once with the current value of a simulated device. False
    // only for a format name outside the list.
    virtual bool SubscribeParameter(const std::string& guid, const std::string& handle, ValueCallback callback,
                                    const std::string& path, const std::string& formatName) = 0;
    // Subscribes every request of the devices it holds and flags each one it took; requests of
    // other devices stay unflagged and do not make the result false. False when a request of a
    // held device failed.
    virtual bool SubscribeParameters(BulkSubscriptionRequests& requests) = 0;
    // Prepares the following of a discovered network device's parameter in a format: the bridge
    // remembers the path with the format (for every network device) and subscribes it at the
    // device. False for an invalid format or while the bridge is not running. The facade overrides
    // it; a model interface without network devices has nothing to prepare.
    virtual bool SubscribeNetworkParameter(const std::string& guid, const std::string& path,
                                           const std::string& formatName)
    {
        (void)guid;
        (void)path;
        (void)formatName;
        return false;
    }
    // False when the handle is not registered for the device.
    virtual bool UnsubscribeParameter(const std::string& guid, const std::string& handle) = 0;
    // Clears `failedHandles`, removes each handle and appends those whose removal failed; true
    // only when all were removed.
    virtual bool UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handlesByGuid,
                                       std::vector<std::string>& failedHandles) = 0;

    // Parameters of many devices at once, and steps. Each device goes its own way (a simulated
    // device through its model, a network device through the bridge); one device's failure does
    // not stop the others. A failed list, when given, is cleared first.
    // Writes the value on every listed device and appends each GUID whose write failed; true when
    // none failed.
    virtual bool SetParameterOnDevice(const std::vector<std::string>& guids, const std::string& path,
                                      const std::string& value, const std::string& formatName,
                                      std::vector<std::string>* failedGuids) = 0;
    // Device GUID -> that device's writes, in order. Appends the GUID of each device with a failed
    // write; true when none failed.
    virtual bool SetParametersByPath(const std::map<std::string, Veyra::ParameterRequests>& requests,
                                     std::vector<std::string>* failedGuids) = 0;
    // Device GUID -> that device's reads; fills each request's value. False when a read failed.
    virtual bool GetParameterValue(std::map<std::string, Veyra::ParameterRequests>& requests) = 0;
    // Moves the parameter by that many of its steps (negative steps move down).
    virtual bool BumpParamBySteps(const std::string& guid, const std::string& path, int steps) = 0;
    // Steps the parameter on every listed device (none for an empty list) and appends each GUID
    // whose step failed; true when none failed.
    virtual bool BumpParamsBySteps(const std::vector<std::string>& guids, const std::string& path, int steps,
                                   std::vector<std::string>& failedGuids) = 0;

    // Presets of a simulated or network device, by name, type code (PresetRecord) and group; each
    // true on success. "Update" stores the device's current values into an existing preset. A
    // model client without presets keeps these defaults, which refuse every command and list
    // nothing.
    // Defined here, not in a source file: the model client implements this interface without
    // linking the control API.
    virtual bool PresetNew(const std::string&, const std::string&, int32_t, const std::string&) { return false; }
    virtual bool PresetDelete(const std::string&, const std::string&, int32_t, const std::string&) { return false; }
    virtual bool PresetRecall(const std::string&, const std::string&, int32_t, const std::string&) { return false; }
    virtual bool PresetUpdate(const std::string&, const std::string&, int32_t, const std::string&) { return false; }
    virtual bool PresetRename(const std::string&, const std::string&, const std::string&, int32_t, const std::string&)
    {
        return false;
    }
    // The device's presets of that type, in the model client's order; nothing when the device has
    // no preset list of that type.
    virtual std::optional<std::vector<PresetRecord>> PresetList(const std::string&, int32_t) { return std::nullopt; }

    // Devices.
    // The GUID of the simulated device of that name, else (or with `networkOnly`) of the
    // discovered network device of that name; empty when none.
    virtual std::string FindGuidByName(const std::string& name, bool networkOnly) = 0;
    // Appends every discovered network device; false when the bridge is not running.
    virtual bool GetDiscoveredDevices(std::vector<Veyra::CNetDeviceInfo>& devices) = 0;
    // Replaces the map's content with simulated-device GUID -> name.
    virtual void GetSimulatedDeviceMap(std::map<std::string, std::string>& devices) = 0;
    // How many simulated devices there are; what the cap counts.
    virtual std::size_t SimulatedDeviceCount()
    {
        std::map<std::string, std::string> devices;
        GetSimulatedDeviceMap(devices);
        return devices.size();
    }
    // Whether `count` more simulated devices stay within the one cap (SimulatedDeviceCap). Every
    // maker asks before it makes anything; the adds below refuse past it all the same.
    bool CanAddSimulatedDevices(std::size_t count) { return SimulatedDeviceCap::Fits(SimulatedDeviceCount(), count); }
    // Switches the app-connection watchdog of every connected simulated device off; pairings and
    // online flags stay. Called before a venue closes.
    virtual void GoOfflineAll() = 0;
    // Builds one simulated device from its design file and object definition files; false when the
    // build failed or the cap is reached.
    virtual bool AddSimulatedDevice(const std::string& name, const std::string& guid, const std::string& designFilePath,
                                    const std::vector<std::string>& objectFilePaths,
                                    const std::vector<std::string>& meterPaths,
                                    const std::vector<std::string>& sensorPaths) = 0;
    // One simulated device per (name, GUID) pair, in order; a pair whose GUID is taken or whose
    // build failed is appended to `failedGuids`. True only when every pair was built. A batch that
    // would pass the cap makes none: every GUID is failed.
    virtual bool AddSimulatedDevice(const std::vector<std::pair<std::string, std::string>>& nameGuidPairs,
                                    const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                                    const std::vector<std::string>& meterPaths,
                                    const std::vector<std::string>& sensorPaths,
                                    std::vector<std::string>& failedGuids) = 0;
    // Takes each matched network device offline, unpairs it and deletes the simulated device, with
    // its stored files when asked. Always true.
    virtual bool DeleteSimulatedDevice(const std::vector<std::string>& guids, bool deleteFiles) = 0;
    // The model client's check of a device GUID before it names anything on disk (a simulated
    // device keeps its files in a folder named after its GUID): false for a GUID that could leave
    // the storage root. The facade applies the same rule to its own deletions.
    virtual bool IsValidDeviceGuid(const std::string& guid) = 0;
    // One record per simulated device.
    virtual void GetSimulatedDevices(std::vector<Veyra::CSimDeviceInfo>& devices) = 0;
    // Fills the record; false when no simulated device has the GUID.
    virtual bool GetSimulatedDeviceInfo(const std::string& guid, Veyra::CSimDeviceInfo& info) = 0;
    // Writes name, label, location and container into the simulated device; whether the write
    // succeeded.
    virtual bool SetSimulatedDeviceInfo(const std::string& guid, const Veyra::CDeviceInfo& info) = 0;

    // Pairing, online state and synchronisation of a simulated device with a network device.
    // Preset kinds are bits: 1 Local, 2 Speaker, 4 Scene, 8 System.
    // False when either device is unknown, either is already paired or the network device is not
    // connected.
    virtual bool MatchDevice(const std::string& simulatedGuid, const std::string& physicalGuid, bool send) = 0;
    virtual bool UnmatchDevice(const std::string& simulatedGuid) = 0;
    // True only for a paired simulated device whose network device's checksum differs from its own.
    virtual bool NeedsSync(const std::string& simulatedGuid) = 0;
    virtual bool Send(const std::string& simulatedGuid, int presetKinds) = 0;
    // Always true; acts only on a paired simulated device that is not online yet.
    virtual bool GoOnline(const std::string& simulatedGuid, bool receive, int meterPollMs, int sensorPollMs,
                          bool bridgeFlag, int presetKinds) = 0;
    virtual bool GoOffline(const std::string& simulatedGuid) = 0;
    // The fingerprint written into each network device that goes online.
    virtual void SetFingerPrint(const std::string& fingerprint) = 0;

    // Callbacks, each replacing the one before; called on the message-processing thread while the
    // response queue is drained. (record, fingerprint differs, name differs, container differs)
    using FingerprintCallback = std::function<void(const Veyra::CNetDeviceInfo&, bool, bool, bool)>;
    using ConnectSendCallback = std::function<void(const Veyra::CNetDeviceInfo&)>;
    virtual bool SetSubOnFingerPrintChange(FingerprintCallback callback) = 0;
    virtual bool SetSubscribeConnectSend(ConnectSendCallback callback) = 0;

    // Discovery of network devices, host interfaces and listeners (network devices only). Every
    // operation answers false, 0 or nothing at all while the protocol driver does not run.
    // (device record, connected when the message was queued); replaces the callback and at once
    // calls it for every device already known, then once per drained discovery message.
    using DiscoveryCallback = std::function<void(const Veyra::CNetDeviceInfo&, bool)>;
    // (identify notice, isLocate); once per drained identify notice.
    using IdentifyCallback = std::function<void(const Veyra::xLocateInfo&, bool)>;
    // (listener address, port, added); called at once on the thread that reports the listener,
    // the protocol driver's, not through the response queue.
    using ListenerCallback = std::function<void(const std::string&, std::uint16_t, bool)>;
    virtual bool SubscribeDiscovery(DiscoveryCallback callback) = 0;
    virtual void SetOnIdentify(IdentifyCallback callback) = 0;
    virtual void OnAddRemoveListener(ListenerCallback callback) = 0;

    // A discovery listener on every host interface at the port.
    virtual void AddAllInterfacs(std::uint16_t port) = 0;
    // A listener on the address and port; subnet, DHCP flag, MAC and gateway are only logged.
    virtual bool AddInterface(const std::string& ip, std::uint16_t port, const std::string& subnet, bool dhcp,
                              const std::string& mac, const std::string& gateway) = 0;
    // A listener on the host interface with that MAC address.
    virtual bool AddInterfacebyMac(const std::string& mac, std::uint16_t port) = 0;
    virtual void RemoveAllInterfaces() = 0;
    virtual bool RemoveInterface(const std::string& ip, std::uint16_t port) = 0;
    virtual bool RemoveInterfacebyMac(const std::string& mac) = 0;
    // The host's interfaces as the driver reads them now, and the host name; false (outputs
    // untouched) without a driver.
    virtual bool ListInterfaces(std::vector<Veyra::InterfaceAdapterInfo>& interfaces, std::string& hostName) = 0;

    // Forgets the discovered devices and runs a discovery round now.
    virtual void DoNetDiscovery() = 0;
    // Posts a discovery request to the UDP port; false for port 0 or without a driver.
    virtual bool SendDiscoCommand(int port) = 0;
    // Each returns the previous value (0 without a driver); the driver holds the value in its range.
    virtual unsigned SetDiscoInterval(unsigned milliseconds) = 0;
    virtual unsigned SetKeepAliveDiscoInterval(unsigned milliseconds) = 0;
    virtual unsigned SetReplyTimeout(unsigned milliseconds) = 0;
    // Posts an identify request to the network device with the time-out text.
    virtual void Locate(const std::string& timeout, const std::string& guid) = 0;
    // Posts a request that the device change its network settings; its answer arrives later.
    virtual bool SetIPRequest(const std::string& mac, bool dhcp, const std::string& ip, const std::string& subnetMask,
                              const std::string& gateway, const std::string& guid) = 0;
};
