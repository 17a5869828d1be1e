/*
 * Gives clients one entry point to simulated devices, held by the implementation object, and to
 * network devices, reached through the protocol bridge. Both sit in an InterfaceInstance found by
 * key in a process-wide map; the facade's constructor makes the instance and its destructor
 * removes it. Calls typically take the instance's lock and forward to one side, while pairing,
 * presets and subscriptions combine the two. Configure must succeed before Start will run the
 * driver. A pair goes through MatchDevice, GoOnline, GoOffline and UnmatchDevice, and polled
 * values travel from the bridge's callback through the meter queue into the simulated device when
 * ProcessMeterQueue is pumped.
 */
#include "facade/veyrainterface.h"

#include "clientlog/clientlog.h"
#include "clientlog/logrotation.h"
#include "impl/devicestorage.h"

#include <map>

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

using InstanceMap = std::map<std::uintptr_t, std::unique_ptr<InterfaceInstance>>;

// The mutex protects the map alone. Work on an instance is protected by that instance's own lock.
struct Instances {
    std::mutex mutex;
    InstanceMap map;
};

Instances& instances()
{
    // Lives until the process ends: facades may be destroyed during static destruction.
    static Instances* made = new Instances();
    return *made;
}

// The instance under the key: made on `bridge` (the process's when null) when missing, or removed.
struct InitialLogFolder {
    // Guards the folder, which may be set while another thread is building a file name from it.
    std::mutex mutex;
    std::string folder;
};

InitialLogFolder& initialLogFolder()
{
    static InitialLogFolder instance;
    return instance;
}

// The map stays locked from lookup to insertion, so two threads asking for the same key get the
// same instance. `bridge` matters only when an instance is made; one that exists keeps the bridge
// it was given. The returned pointer stays valid until the key is removed, and a removal returns
// null whether or not the key was there.
InterfaceInstance* instanceFor(std::uintptr_t key, bool remove, Veyra::quentaDriverInterface* bridge)
{
    Instances& all = instances();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.map.find(key);
    if (remove) {
        if (found != all.map.end()) {
            InterfaceInstance& instance = *found->second;
            // Implementation and bridge both hold raw pointers to this instance's engine. They are
            // detached before the erase destroys it, or they would be left pointing at freed
            // memory.
            instance.implementation->SetSubscriptionEngine(nullptr);
            instance.bridge->ClearSubscriptionEngine(instance.subscriptions.get());
            all.map.erase(found);
        }
        return nullptr;
    }
    if (found != all.map.end())
        return found->second.get();
    auto made = std::make_unique<InterfaceInstance>(bridge ? *bridge : Veyra::quentaDriverInterface::GetInstance());
    // Taken before the move, which leaves `made` empty. Adding other keys does not disturb the
    // pointer, since the map owns the instance through a unique_ptr.
    InterfaceInstance* instance = made.get();
    all.map.emplace(key, std::move(made));
    // The engine belongs to the instance and is lent to the implementation here, then to the
    // bridge together with the model mutex. The removal branch above undoes both loans.
    instance->implementation->SetSubscriptionEngine(instance->subscriptions.get());
    // The bridge keeps the engine of the first instance made.
    instance->bridge->SetSubscriptionEngine(instance->subscriptions.get(),
                                            &instance->implementation->GetModelMutex().Native());
    return instance;
}

std::string portText(std::uint16_t port)
{
    return std::to_string(port);
}

} // namespace

namespace {

const char* bit(bool flag)
{
    return flag ? "1" : "0";
}

// Only single kinds have a name. A sum such as 3 (1 + 2) matches no case and reads "Unknown"; that
// affects the log text only, as the number itself is what goes to the bridge.
const char* presetKindName(int kind)
{
    switch (kind) {
    case 1:
        return "Local";
    case 2:
        return "Speaker";
    case 4:
        return "Scene";
    case 8:
        return "System";
    default:
        return "Unknown";
    }
}

// The pairing fields of a simulated device, read under the registry lock.
struct SimPairing {
    // Tells an unknown GUID from a known but unpaired device: both have an empty matchedGuid.
    bool exists = false;
    std::string matchedGuid;
    bool online = false;
    std::string family;
    std::string model;
};

// Returns copies, so callers can go on to call the bridge without holding the registry lock. The
// copy does not follow later changes; callers rely on the instance lock to keep it true until they
// are done.
SimPairing simPairing(Veyra::veyraInterfaceImpl& implementation, const std::string& guid)
{
    SimPairing pairing;
    pairing.exists = implementation.WithSimInfo(guid, [&](Veyra::CSimDeviceInfo& info) {
        pairing.matchedGuid = info.matchedGuid;
        pairing.online = info.online;
        pairing.family = info.family;
        pairing.model = info.model;
    });
    return pairing;
}

// Derives the `matched` flag from the GUID so the two cannot disagree. An empty `matched` clears
// the pairing; an unknown device is left without any report.
void setMatchedGuid(Veyra::veyraInterfaceImpl& implementation, const std::string& guid, const std::string& matched)
{
    implementation.WithSimInfo(guid, [&](Veyra::CSimDeviceInfo& info) {
        info.matchedGuid = matched;
        info.matched = !matched.empty();
    });
}

} // namespace

// The bridge is borrowed, not owned, and has to outlive the instance. The implementation gets it
// here, before anyone else can see the instance.
InterfaceInstance::InterfaceInstance(Veyra::quentaDriverInterface& bridge)
    : implementation(std::make_shared<Veyra::veyraInterfaceImpl>()),
      subscriptions(std::make_unique<Veyra::veyraClientSubscriptionEngine>()),
      bridge(&bridge)
{
    implementation->SetBridge(&bridge);
}

// The console was linked to raw pointers in the facade's constructor, so it is reset while the
// members it refers to still exist.
InterfaceInstance::~InterfaceInstance()
{
    console.Reset();
}

// With no folder set the result is the bare file name; with the folder "logs" it is "logs/"
// followed by that name.
std::string InitialClientLogFileName()
{
    InitialLogFolder& initial = initialLogFolder();
    std::lock_guard<std::mutex> lock(initial.mutex);
    return initial.folder.empty() ? std::string(Veyra::ClientLog::FileName)
                                  : initial.folder + "/" + Veyra::ClientLog::FileName;
}

// Affects names built after this call. A name already handed out stays as it is.
void SetInitialClientLogFolder(const std::string& folder)
{
    InitialLogFolder& initial = initialLogFolder();
    std::lock_guard<std::mutex> lock(initial.mutex);
    initial.folder = folder;
}

// ---------------------------------------------------------------- the facade object

InterfaceInstance* veyraInterface::GetInstance(std::uintptr_t key, bool remove)
{
    // Passes no bridge, so an instance made through this call runs on the process's bridge. With
    // `remove` set the result is null.
    return instanceFor(key, remove, nullptr);
}

veyraInterface::veyraInterface() : veyraInterface(Veyra::quentaDriverInterface::GetInstance()) {}

// Binds the facade to a given bridge. That bridge is remembered in bridgeRef, because instance()
// needs it again for every lookup.
veyraInterface::veyraInterface(Veyra::quentaDriverInterface& bridge) : bridgeRef(&bridge)
{
    // Comes first because the log level and log file name used on the next lines are stored in the
    // instance.
    InterfaceInstance* made = instanceFor(key(), false, &bridge);
    namespace Log = Veyra::ClientLog;
    Log::SetStderrVerbosity(Log::VerbosityFromName(made->levelName));
    Log::AddFile(made->logFileName, false, Log::Verbosity::Max);
    VCLIENT_SCOPE("veyraInterface");
    Guard lock(made->lock);
    // Hands the console pointers to the bridge, this facade and the implementation, so none of
    // them may go away before the console is reset.
    made->console.Link(&bridge, this, made->implementation.get());
}

// Removing the instance detaches the subscription engine and destroys implementation, engine and
// console. References obtained from Implementation, SubscriptionEngine or Console must not be used
// after this.
veyraInterface::~veyraInterface()
{
    VCLIENT_SCOPE("~veyraInterface");
    VCLIENT_INFO(" Stopping...");
    started = false;
    configuration.configured = false;
    GetInstance(key(), true);
    VCLIENT_INFO(" STOPPED !!!");
}

// Looks the instance up on each call and makes it when missing, so it never returns a null
// reference. The map's mutex is released before the caller takes the instance's lock.
InterfaceInstance& veyraInterface::instance() const
{
    return *instanceFor(key(), false, bridgeRef);
}

// `started` is a field of the facade, but like the configuration and the log file count it is read
// under the instance's lock.
bool veyraInterface::IsStarted() const
{
    Guard lock(instance().lock);
    return started;
}

InterfaceConfiguration veyraInterface::GetConfiguration() const
{
    Guard lock(instance().lock);
    // Copied while the lock is held, so the caller has a consistent set even if Configure runs
    // right after.
    return configuration;
}

int veyraInterface::GetLogFileCount() const
{
    Guard lock(instance().lock);
    return logFileCount;
}

std::string veyraInterface::GetLogFileName() const
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.logFileName;
}

Veyra::veyraInterfaceImpl& veyraInterface::Implementation()
{
    // Handed out without the instance lock. A caller that needs several steps to be atomic gets no
    // such guarantee from this reference.
    return *instance().implementation;
}

Veyra::veyraClientSubscriptionEngine& veyraInterface::SubscriptionEngine()
{
    return *instance().subscriptions;
}

xClientConsoleInterface& veyraInterface::Console()
{
    return instance().console;
}

// ---------------------------------------------------------------- configuration, start, stop

bool veyraInterface::Configure(const InterfaceConfiguration& given)
{
    // All mandatory fields are checked before the first one is stored, so a refused call leaves an
    // earlier configuration whole and still usable by Start.
    VCLIENT_SCOPE("Configure");
    Guard lock(instance().lock);
    if (given.className.empty()) {
        VCLIENT_ERROR("CLASSNAME is mandatory.");
        return false;
    }
    if (given.guid.empty()) {
        VCLIENT_ERROR("GUID is mandatory.");
        return false;
    }
    if (given.name.empty()) {
        VCLIENT_ERROR("NAME is mandatory.");
        return false;
    }
    configuration.className = given.className;
    configuration.guid = given.guid;
    configuration.name = given.name;
    // An empty optional field keeps the value stored before and only logs a warning. Calling
    // Configure first with a label "A" and then with an empty label leaves "A" in place.
    const auto optional = [](std::string& stored, const std::string& value, const char* warning) {
        if (value.empty())
            VCLIENT_WARNING(warning);
        else
            stored = value;
    };
    optional(configuration.container, given.container, "Configure: Container empty ");
    optional(configuration.label, given.label, "Configure: Label empty ");
    optional(configuration.model, given.model, "Configure: Model empty ");
    optional(configuration.version, given.version, "Configure: version empty ");
    optional(configuration.manufacturer, given.manufacturer, "Configure: Manufacturer empty ");
    // Follows the same keep-if-empty rule, but without a warning.
    if (!given.family.empty())
        configuration.family = given.family;
    // Replaced even when the new list is empty, unlike the text fields above.
    configuration.autoConnectClassNames = given.autoConnectClassNames;
    VCLIENT_INFO("Autoconnect classnames size = " + std::to_string(configuration.autoConnectClassNames.size()));
    // Start looks at this flag, so it is raised last, once the fields are in place.
    configuration.configured = true;
    return true;
}

void veyraInterface::Start(int interfacePort)
{
    VCLIENT_SCOPE("Start");
    VCLIENT_INFO("Interface Starting...");
    Guard lock(instance().lock);
    const auto port = static_cast<std::uint16_t>(interfacePort);
    // Port 0 means that no interfaces are added here. Any other port is added even if the missing
    // configuration then ends the call.
    if (port != 0)
        bridge().AddAllInterfaces(port);
    // Returns with `started` untouched, so a caller learns the outcome from IsStarted rather than
    // from this call.
    if (!configuration.configured) {
        VCLIENT_INFO("Interface Stopping. Configuration not available... ");
        return;
    }
    bridge().Start(configuration);
    started = true;
}

void veyraInterface::Stop()
{
    VCLIENT_SCOPE("Stop");
    VCLIENT_INFO("Quenta Driver Stopping...");
    // Without the instance lock: the driver thread may be about to take it.
    bridge().StopDriver();
    Guard lock(instance().lock);
    // The flag changes after StopDriver has returned, so IsStarted can still say true while the
    // driver is shutting down.
    started = false;
}

void veyraInterface::DisconnectAllEndpoints()
{
    Guard lock(instance().lock);
    VCLIENT_INFO("Disconnecting all Quenta Endpoints");
    bridge().DisconnectAll();
}

void veyraInterface::ConfigureEndpoint(const std::string& logPath, int level)
{
    bridge().SetDriverLogPath(logPath, level);
}

void veyraInterface::SetveyraClientLogPath(const std::string& folder, int count)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    VCLIENT_SCOPE("SetveyraClientLogPath");
    // Stored before the switch and kept even if the switch fails; only the file name waits for
    // success.
    logFileCount = count;
    const std::string path = folder + "/" + Veyra::ClientLog::FileName;
    // A rotation that fails keeps the current file and name.
    if (!Veyra::ClientLog::SwitchFileSink(self.logFileName, path, logFileCount))
        return;
    // The next switch passes this name as the file to replace, so it has to match the file
    // actually in use.
    self.logFileName = path;
    VCLIENT_INFO("Changed logger storage : " + path);
    // Version takes the instance lock again while this method holds it, which works only because
    // the lock is recursive.
    VCLIENT_INFO("Veyra Client Version: " + Version());
}

std::string veyraInterface::Version()
{
    VCLIENT_SCOPE("Version");
    Guard lock(instance().lock);
    return ClientVersion;
}

// Sets the root used by the implementation for its models. SetStorageRoot further down is a
// different setting that goes to the bridge; neither takes the instance lock.
void veyraInterface::SetModelStorageRoot(const std::string& path)
{
    instance().implementation->SetStorageRoot(path);
}

// Has to be called regularly while devices are online: polled meter and sensor values wait in the
// queue, and only this pump writes them into the simulated devices. The instance lock is held
// during the writes.
void veyraInterface::ProcessMeterQueue()
{
    Guard lock(instance().lock);
    bridge().ProcessMeterQueue();
}

void veyraInterface::ProcessResponseQueue()
{
    Guard lock(instance().lock);
    bridge().ProcessResponseQueue();
    // Comes after the responses, so replies already waiting in the queue are handled before
    // unresponsive devices are culled.
    bridge().CullUnresponsiveDevices();
}

// ---------------------------------------------------------------- interfaces and listeners

void veyraInterface::AddAllInterfacs(std::uint16_t port)
{
    VCLIENT_SCOPE("AddAllInterfacs");
    Guard lock(instance().lock);
    VCLIENT_INFO("Adding all interfaces on port : " + portText(port));
    bridge().AddAllInterfaces(port);
}

bool veyraInterface::AddInterface(const std::string& address, std::uint16_t port)
{
    VCLIENT_SCOPE("AddInterface");
    Guard lock(instance().lock);
    VCLIENT_INFO("Adding interface...  IP = " + address + ", Port = " + portText(port));
    return bridge().AddInterface(address, port);
}

// Only address and port reach the bridge, exactly as in the shorter form; subnet, DHCP flag, MAC
// and gateway are written to the log.
bool veyraInterface::AddInterface(const std::string& address, std::uint16_t port, const std::string& subnet, bool dhcp,
                                  const std::string& mac, const std::string& gateway)
{
    VCLIENT_SCOPE("AddInterface");
    Guard lock(instance().lock);
    VCLIENT_INFO("Adding interface...  IP = " + address + ", Port = " + portText(port) + ",subnet" + subnet +
                 "bDHCPEnableFlag = " + (dhcp ? "1" : "0") + ", mac=" + mac + ",gateway= " + gateway);
    return bridge().AddInterface(address, port);
}

bool veyraInterface::AddInterfacebyMac(const std::string& mac, std::uint16_t port)
{
    VCLIENT_SCOPE("AddInterfacebyMac");
    Guard lock(instance().lock);
    VCLIENT_INFO("Adding interface...  IP = " + mac + ", Port = " + portText(port));
    return bridge().AddInterfacebyMac(mac, port);
}

void veyraInterface::RemoveAllInterfaces()
{
    VCLIENT_SCOPE("RemoveAllInterfaces");
    Guard lock(instance().lock);
    VCLIENT_INFO("Removing all interfaces...");
    bridge().RemoveAllInterfaces();
}

bool veyraInterface::RemoveInterface(const std::string& address, std::uint16_t port)
{
    VCLIENT_SCOPE("RemoveInterface");
    Guard lock(instance().lock);
    VCLIENT_INFO("Removing Interface ... IP = " + address + ", Port = " + portText(port));
    return bridge().RemoveInterface(address, port);
}

bool veyraInterface::RemoveInterfacebyMac(const std::string& mac)
{
    VCLIENT_SCOPE("RemoveInterfacebyMac");
    Guard lock(instance().lock);
    VCLIENT_INFO("remove interface... RemoveInterfacebyMac:  IP = " + mac);
    return bridge().RemoveInterfacebyMac(mac);
}

bool veyraInterface::ListInterfaces(std::vector<Veyra::InterfaceAdapterInfo>& interfaces, std::string& hostName)
{
    VCLIENT_SCOPE("ListInterfaces");
    Guard lock(instance().lock);
    return bridge().ListInterfaces(interfaces, hostName);
}

void veyraInterface::OnAddRemoveListener(ListenerChange callback)
{
    VCLIENT_SCOPE("OnAddRemoveListener");
    Guard lock(instance().lock);
    bridge().SetOnAddRemoveListener(std::move(callback));
}

// ---------------------------------------------------------------- discovery

void veyraInterface::DoNetDiscovery()
{
    VCLIENT_SCOPE("DoNetDiscovery");
    Guard lock(instance().lock);
    bridge().DoNetDiscovery();
}

bool veyraInterface::SendDiscoCommand(int port)
{
    VCLIENT_SCOPE("SendDiscoCommand");
    Guard lock(instance().lock);
    // Port 0 is refused here and the bridge is not asked.
    if (port == 0)
        return false;
    return bridge().SendDiscoCommand(port);
}

unsigned veyraInterface::SetDiscoInterval(unsigned period)
{
    VCLIENT_SCOPE("SetDiscoInterval");
    Guard lock(instance().lock);
    return bridge().SetDiscoInterval(period);
}

unsigned veyraInterface::SetKeepAliveDiscoInterval(unsigned period)
{
    VCLIENT_SCOPE("SetKeepAliveDiscoInterval");
    Guard lock(instance().lock);
    return bridge().SetKeepAliveDiscoInterval(period);
}

unsigned veyraInterface::SetReplyTimeout(unsigned timeout)
{
    VCLIENT_SCOPE("SetReplyTimeout");
    Guard lock(instance().lock);
    return bridge().SetReplyTimeout(timeout);
}

bool veyraInterface::GetDiscoveredDevices(std::vector<Veyra::CNetDeviceInfo>& devices)
{
    Guard lock(instance().lock);
    return bridge().GetDiscoveredDeviceList(devices);
}

// Looks up `net` and fills `info` with its data, but keeps the GUID and class name the caller put
// there. With `info.guid` "S1" and `net` "N1" the result holds N1's details under "S1". When the
// device is not known, `info` is left unchanged.
bool veyraInterface::GetNetDeviceInfo(const std::string& net, Veyra::CNetDeviceInfo& info)
{
    VCLIENT_SCOPE("GetNetDeviceInfo");
    Guard lock(instance().lock);
    const auto device = bridge().FindDiscoveredDevice(net);
    if (!device)
        return false;
    // Saved because the assignment below overwrites the whole structure.
    const std::string guid = info.guid;
    const std::string className = info.className;
    // The cast selects the base part of the discovered device; whatever its own type adds is not
    // copied.
    info = static_cast<const Veyra::CNetDeviceInfo&>(*device);
    info.guid = guid;
    info.className = className;
    return true;
}

void veyraInterface::Locate(const std::string& timeout, const std::string& net)
{
    Guard lock(instance().lock);
    VCLIENT_INFO("PhysicalGUID=" + net);
    // The bridge takes the device first and the timeout second, the reverse of this method. Both
    // are strings, so a swapped call would compile without complaint.
    bridge().Locate(net, timeout);
}

bool veyraInterface::SetIPRequest(const std::string& mac, bool dhcp, const std::string& ip,
                                  const std::string& subnetMask, const std::string& gateway, const std::string& guid)
{
    VCLIENT_SCOPE("SetIPRequest");
    Guard lock(instance().lock);
    VCLIENT_INFO(" mac=" + mac + ", dhcp=" + (dhcp ? "1" : "0") + ", ip=" + ip + ", subnetMask=" + subnetMask +
                 ",Gateway " + gateway + " ,guid " + guid);
    return bridge().SetIPRequest(mac, dhcp, ip, subnetMask, gateway, guid);
}

// Simulated devices win: if one of them and a network device share the name, the simulated GUID is
// returned. With `networkOnly` the first search is skipped.
std::string veyraInterface::FindGuidByName(const std::string& name, bool networkOnly)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    if (!networkOnly) {
        Veyra::CSimDeviceInfo found;
        if (self.implementation->FindSimulatedDeviceByName(name, found))
            return found.guid;
    }
    return bridge().FindDeviceByName(name);
}

void veyraInterface::SetStorageRoot(const std::string& path)
{
    bridge().SetStorageRoot(path);
}

// ---------------------------------------------------------------- callbacks

bool veyraInterface::SubscribeDiscovery(DiscoveryCallback callback)
{
    VCLIENT_SCOPE("SubscribeDiscovery");
    Guard lock(instance().lock);
    bridge().SetSubscribeDiscovery(std::move(callback));
    // Always true: it says that the callback was handed over, not that discovery has found or will
    // find anything. The two other callback setters that return bool work the same way.
    return true;
}

void veyraInterface::SetOnIdentify(IdentifyCallback callback)
{
    Guard lock(instance().lock);
    bridge().SetOnIdentify(std::move(callback));
}

bool veyraInterface::SetSubOnFingerPrintChange(FingerprintCallback callback)
{
    VCLIENT_SCOPE("SetSubOnFingerPrintChange");
    Guard lock(instance().lock);
    bridge().SetSubOnFingerPrintChange(std::move(callback));
    return true;
}

bool veyraInterface::SetSubscribeConnectSend(ConnectSendCallback callback)
{
    VCLIENT_SCOPE("SetSubscribeConnectSend");
    Guard lock(instance().lock);
    bridge().SetSubscribeConnectSend(std::move(callback));
    return true;
}

// ---------------------------------------------------------------- simulated devices

bool veyraInterface::AddSimulatedDevice(const std::string& name, const std::string& guid,
                                        const std::string& designFilePath,
                                        const std::vector<std::string>& objectFilePaths,
                                        const std::vector<std::string>& meterPaths,
                                        const std::vector<std::string>& sensorPaths)
{
    VCLIENT_SCOPE("AddSimulatedDevice");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->AddSimulatedDevice(name, guid, designFilePath, objectFilePaths, meterPaths,
                                                   sensorPaths);
}

// One design file and one set of object, meter and sensor paths serve all the pairs, so only
// devices of the same design belong in one call. The GUIDs that could not be added come back in
// `failedGuids`.
bool veyraInterface::AddSimulatedDevice(const std::vector<std::pair<std::string, std::string>>& nameGuidPairs,
                                        const std::string& designFilePath,
                                        const std::vector<std::string>& objectFilePaths,
                                        const std::vector<std::string>& meterPaths,
                                        const std::vector<std::string>& sensorPaths,
                                        std::vector<std::string>& failedGuids)
{
    VCLIENT_SCOPE("AddSimulatedDevice");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->AddSimulatedDevices(nameGuidPairs, designFilePath, objectFilePaths, meterPaths,
                                                    sensorPaths, &failedGuids);
}

void veyraInterface::GetSimulatedDevices(std::vector<Veyra::CSimDeviceInfo>& devices)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    self.implementation->GetSimulatedDevices(devices);
}

void veyraInterface::GetSimulatedDeviceMap(std::map<std::string, std::string>& devices)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    self.implementation->GetSimulatedDeviceMap(devices);
}

std::size_t veyraInterface::SimulatedDeviceCount()
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->SimulatedDeviceCount();
}

bool veyraInterface::GetSimulatedDeviceInfo(const std::string& guid, Veyra::CSimDeviceInfo& info)
{
    VCLIENT_SCOPE("GetSimulatedDeviceInfo");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->GetSimulatedDeviceInfo(guid, info);
}

bool veyraInterface::SetSimulatedDeviceInfo(const std::string& guid, const Veyra::CDeviceInfo& info)
{
    VCLIENT_SCOPE("SetSimulatedDeviceInfo");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->SetDeviceInfo(guid, info);
}

// Works in two passes: each device is first taken offline and unpaired, then all are deleted in
// one call. The result is true even when some GUIDs were unknown; those appear in the log.
bool veyraInterface::DeleteSimulatedDevice(const std::vector<std::string>& guids, bool deleteFiles)
{
    VCLIENT_SCOPE("DeleteSimulatedDevice");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    for (const auto& guid : guids) {
        VCLIENT_INFO(" DeleteSimulatedDevice guid: " + guid);
        // Read before the pairing is cleared, since the bridge needs the network GUID from this
        // copy below.
        const SimPairing sim = simPairing(*self.implementation, guid);
        if (!sim.exists) {
            VCLIENT_ERROR(" pSimInfo. not found for guid: " + guid);
            // Skips only the offline and unpair steps. The GUID stays in the list that is passed
            // to the final deletion.
            continue;
        }
        VCLIENT_INFO(" Go offline, and unmatch. guid: " + guid);
        // Must come before the pairing is cleared: it reads the network GUID from the simulated
        // device itself to remove the poll groups there.
        _GoOfflineInternal(guid, *self.implementation);
        bridge().UnMatchDiscoveredDevice(sim.matchedGuid);
        setMatchedGuid(*self.implementation, guid, std::string());
    }
    // Comes last because the steps above look each device up in the registry.
    self.implementation->DeleteXClientDevice(guids, deleteFiles);
    return true;
}

bool veyraInterface::IsValidDeviceGuid(const std::string& guid)
{
    return Veyra::IsSafeDeviceGuid(guid);
}

// ---------------------------------------------------------------- parameters

bool veyraInterface::SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                                  const std::string& formatName)
{
    const std::uint32_t code = Veyra::ParseValueFormat(formatName);
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    // The single form is a list of one GUID. No failure list is needed, as the returned bool
    // already speaks for that one device.
    return self.implementation->SetParameters({guid}, path, value, code, false, nullptr);
}

// Answers whether a set would be accepted, with the reason in `refusal` when it would not. The
// format name is judged here; path and value are judged by the implementation.
bool veyraInterface::CheckParameterSet(const std::string& guid, const std::string& path, const std::string& value,
                                       const std::string& formatName, std::string& refusal)
{
    const std::uint32_t code = Veyra::ParseValueFormat(formatName);
    if (code == Veyra::ValueFormat::Invalid) {
        refusal = "the format " + formatName + " is not known";
        return false;
    }
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->CheckParameterSet(guid, path, value, code, refusal);
}

void veyraInterface::SetParameterConfirmed(const std::string& guid, const std::string& path, const std::string& value,
                                           const std::string& formatName, SetCompletion done)
{
    const std::uint32_t code = Veyra::ParseValueFormat(formatName);
    if (code == Veyra::ValueFormat::Invalid) {
        // Called on the caller's own thread, before this method returns and without the instance
        // lock. A completion must therefore cope with running before the call that started it has
        // ended.
        done(false, "the format " + formatName + " is not known");
        return;
    }
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    self.implementation->SetParameterConfirmed(guid, path, value, code, std::move(done));
}

bool veyraInterface::SetParameterOnDevice(const std::vector<std::string>& guids, const std::string& path,
                                          const std::string& value, const std::string& formatName,
                                          std::vector<std::string>* failedGuids)
{
    const std::uint32_t code = Veyra::ParseValueFormat(formatName);
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    // `failedGuids` may be null, which SetParameter relies on as well.
    return self.implementation->SetParameters(guids, path, value, code, false, failedGuids);
}

bool veyraInterface::SetParametersByPath(const std::map<std::string, Veyra::ParameterRequests>& requests,
                                         std::vector<std::string>* failedGuids)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->SetDevicesValues(requests, failedGuids);
}

bool veyraInterface::GetParameter(const std::string& guid, const std::string& path, std::string& value,
                                  const std::string& formatName)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->GetParameter(guid, path, value, formatName);
}

// `requests` is both input and output: the paths and formats go in, and the values read are
// expected back in the same entries.
bool veyraInterface::GetParameterValue(std::map<std::string, Veyra::ParameterRequests>& requests)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->GetParametersValues(requests);
}

bool veyraInterface::GetParameterInfo(const std::string& guid, const std::string& path, ParameterProperties& properties)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->GetParameterInfo(guid, path, properties);
}

// Reports whether the parameter holds its default value. No format is involved, in spite of the
// name.
bool veyraInterface::GetParameterByFormat(const std::string& guid, const std::string& path, bool& isDefault)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->IsParameterDefault(guid, path, isDefault);
}

std::optional<std::uint64_t> veyraInterface::GetChangeStamp(const std::string& guid)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->GetChangeStamp(guid);
}

void veyraInterface::GetValuesUnlessDefault(const std::string& guid, const std::vector<std::string>& paths,
                                            const std::string& formatName,
                                            std::vector<std::optional<std::string>>& values)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    self.implementation->GetValuesUnlessDefault(guid, paths, formatName, values);
}

// Turns the text into the number the parameter would take and returns it in `number`. The call
// made here is a conversion, not one of the setters above.
bool veyraInterface::SetParameterChecked(const std::string& guid, const std::string& path, const std::string& value,
                                         double& number)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->ConvertValueToNumber(guid, path, value, number);
}

bool veyraInterface::BumpParamBySteps(const std::string& guid, const std::string& path, int steps)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->BumpParamBySteps(guid, path, steps);
}

bool veyraInterface::BumpParamsBySteps(const std::vector<std::string>& guids, const std::string& path, int steps,
                                       std::vector<std::string>& failedGuids)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->BumpParamsBySteps(guids, path, steps, &failedGuids);
}

bool veyraInterface::SubscribeParameters(BulkSubscriptionRequests& requests)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    // This result covers the implementation's part only. What happened to a network device's
    // requests is seen in each request's `subscribed` flag.
    const bool result = self.implementation->SubscribeParameters(requests);
    // A loudspeaker's own GUID is followed through the bridge, as the single form does; the
    // implementation leaves its requests alone.
    for (auto& [guid, list] : requests) {
        // Requests for simulated devices have been dealt with by the call above, including those
        // it refused; offering them to the bridge would ask it about a GUID that is not a network
        // device.
        if (self.implementation->HasSimulatedDevice(guid))
            continue;
        for (BulkSubscriptionRequest& request : list) {
            const std::uint32_t code = Veyra::ParseValueFormat(request.formatName);
            // Leaves alone what is already subscribed, and skips unknown format names. For a
            // network device with one "variant" request and one in an unknown format, the first is
            // tried on the bridge and the second stays unsubscribed.
            if (!request.subscribed && code != Veyra::ValueFormat::Invalid)
                request.subscribed =
                    bridge().AddSubscription(guid, request.handle, request.callback, request.path, code);
        }
    }
    return result;
}

bool veyraInterface::SubscribeParameter(const std::string& guid, const std::string& handle, ValueCallback callback,
                                        const std::string& path, const std::string& formatName)
{
    // The name is turned into a code here, and an unknown name is refused by the method called, so
    // the check exists in one place.
    return SubscribeParameterFormat(guid, handle, std::move(callback), path, Veyra::ParseValueFormat(formatName));
}

bool veyraInterface::SubscribeParameterFormat(const std::string& guid, const std::string& handle,
                                              ValueCallback callback, const std::string& path, std::uint32_t formatCode)
{
    if (formatCode == Veyra::ValueFormat::Invalid) {
        VCLIENT_ERROR("Invalid Format, GUID:" + guid + ", Path:" + path + ", Handle:" + handle + ", Format:INVALID");
        return false;
    }
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    // Tries the simulated device first and falls back to the bridge. The callback is passed
    // without moving it, because the bridge needs it if the implementation declines.
    if (!self.implementation->SubscribeParameter(guid, handle, callback, path, formatCode))
        bridge().AddSubscription(guid, handle, callback, path, formatCode);
    // True means that the format was valid and the request was passed on; the bridge's own answer
    // is not part of it.
    return true;
}

bool veyraInterface::UnsubscribeParameter(const std::string& guid, const std::string& handle)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->UnsubscribeParameter(guid, handle);
}

bool veyraInterface::UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handlesByGuid,
                                           std::vector<std::string>& failedHandles)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    return self.implementation->UnsubscribeParameters(handlesByGuid, &failedHandles);
}

bool veyraInterface::SubscribeNetworkParameter(const std::string& net, const std::string& path,
                                               const std::string& formatName)
{
    // The parsed code serves only as a check. The bridge calls below take the format by name.
    if (Veyra::ParseValueFormat(formatName) == Veyra::ValueFormat::Invalid) {
        VCLIENT_ERROR("Invalid Format, GUID:" + net + ", Path:" + path + ", Format:" + formatName);
        return false;
    }
    Guard lock(instance().lock);
    bridge().SetParameterFormatted(path, formatName);
    return bridge().SubscribeParameter(net, path, formatName);
}

// ---------------------------------------------------------------- files and firmware

bool veyraInterface::FetchDeviceFiles(const std::vector<std::string>& guids, const FilePairs& files,
                                      FileCallback completion)
{
    Guard lock(instance().lock);
    return bridge().FetchFiles(guids, files, std::move(completion));
}

bool veyraInterface::TransmitDeviceFiles(const std::vector<std::string>& guids, const FilePairs& files,
                                         FileCallback completion)
{
    Guard lock(instance().lock);
    return bridge().TransmitFiles(guids, files, std::move(completion));
}

bool veyraInterface::FwUpgrade(const std::vector<std::string>& guids, const std::string& url,
                               Veyra::IFirmwareGateway::Progress progress)
{
    VCLIENT_SCOPE("FwUpgrade");
    Guard lock(instance().lock);
    return bridge().FwUpgrade(guids, url, std::move(progress));
}

bool veyraInterface::SetfwUpgradeConfiguration(const Veyra::FwUpgradeConfiguration& given)
{
    VCLIENT_SCOPE("SetfwUpgradeConfiguration");
    Guard lock(instance().lock);
    return bridge().SetFwUpgradeConfiguration(&given);
}

// ---------------------------------------------------------------- pairing

bool veyraInterface::MatchDevice(const std::string& simulatedGuid, const std::string& physicalGuid, bool push)
{
    // Pairs a simulated device with a network device. Both must exist, neither may be paired
    // already and the network device must be connected; otherwise the call returns false with
    // nothing changed. Afterwards name and location are brought into line in the direction chosen
    // by `push`. Meters, sensors and presets are left to GoOnline.
    VCLIENT_SCOPE("MatchDevice");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    VCLIENT_INFO("SimulatedGUID=" + simulatedGuid + ", PhysicalGUID=" + physicalGuid);
    const auto network = bridge().FindDiscoveredDevice(physicalGuid);
    const SimPairing sim = simPairing(*self.implementation, simulatedGuid);
    // Both lookups are done before this test, so the message can name both missing sides at once.
    if (!network || !sim.exists) {
        VCLIENT_ERROR(std::string("MatchDevice failed: ") + (network ? "" : "Physical device not found. ") +
                      (sim.exists ? "" : "Simulated device not found."));
        return false;
    }
    // A different family or model is only a warning, and the pairing goes ahead.
    if (network->family != sim.family || network->model != sim.model)
        VCLIENT_WARNING("WARNING! Simulated device and Network device have different Family/Model. This may result "
                        "in undefined behaviour.");
    VCLIENT_INFO(std::string("Simulated device Match: ") + bit(!sim.matchedGuid.empty()) +
                 " physical device Match: " + bit(network->matched) + "connected: " + bit(network->connected));
    if (!sim.matchedGuid.empty() || network->matched || !network->connected)
        return false;
    // The bridge is asked first and the simulated device is marked only when it agrees, so a
    // refusal leaves no half-made pair.
    if (!bridge().MatchDiscoveredDevice(physicalGuid, simulatedGuid, self.implementation.get()))
        return false;
    setMatchedGuid(*self.implementation, simulatedGuid, physicalGuid);

    Veyra::ParameterRequests requests;
    for (const char* path : {"/configuration/device/name", "/configuration/device/location"}) {
        std::string value;
        // `value` is new for each path and stays empty if the read gives nothing. The request is
        // added in either case, so both paths are subscribed below.
        self.implementation->GetParameter(simulatedGuid, path, value, "variant");
        requests.push_back({"variant", value, path});
    }
    for (const auto& request : requests)
        bridge().SubscribeParameter(physicalGuid, request.path, "variant");
    // With `push` the simulated device's name and location are written to the network device;
    // without it the same two paths are read from the network device.
    if (push)
        bridge().SetValue(physicalGuid, requests);
    else
        bridge().GetParameterValue(physicalGuid, requests);
    bridge().SubscribeParameter(physicalGuid, "/Presets/Version", "string");
    return true;
}

// Undoes MatchDevice. True means that the simulated device exists, whether or not it was paired;
// false means that the GUID is unknown.
bool veyraInterface::UnmatchDevice(const std::string& simulatedGuid)
{
    VCLIENT_SCOPE("UnmatchDevice");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    VCLIENT_INFO("SimulatedGUID=" + simulatedGuid);
    const SimPairing sim = simPairing(*self.implementation, simulatedGuid);
    if (!sim.exists)
        return false;
    // The order matters: going offline needs the pairing to find the network device, so the
    // pairing is cleared last, from the copy in `sim`.
    _GoOfflineInternal(simulatedGuid, *self.implementation);
    bridge().UnMatchDiscoveredDevice(sim.matchedGuid);
    setMatchedGuid(*self.implementation, simulatedGuid, std::string());
    return true;
}

bool veyraInterface::NeedsSync(const std::string& simulatedGuid)
{
    VCLIENT_SCOPE("NeedsSync");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    VCLIENT_INFO("SimulatedGUID=" + simulatedGuid);
    const SimPairing sim = simPairing(*self.implementation, simulatedGuid);
    if (!sim.exists || sim.matchedGuid.empty())
        return false;
    // A difference says that the two sides do not agree, not which of them is newer. An unpaired
    // device has nothing to compare with and never needs a sync.
    return bridge().GetNetworkChecksum(sim.matchedGuid) != self.implementation->GetChecksum(simulatedGuid);
}

// Sends the chosen presets from the simulated device to its network partner. The pair need not be
// online, but the partner must be known to the bridge and connected. True means that the request
// was handed over; completion is not awaited here.
bool veyraInterface::Send(const std::string& simulatedGuid, int presetKinds)
{
    VCLIENT_SCOPE("Send");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    VCLIENT_INFO("veyraInterface::Send SimulatedGUID=" + simulatedGuid);
    const SimPairing sim = simPairing(*self.implementation, simulatedGuid);
    if (!sim.exists)
        return false;
    VCLIENT_INFO(std::string("pSimInfo: matched: ") + bit(!sim.matchedGuid.empty()));
    if (sim.matchedGuid.empty())
        return false;
    const auto network = bridge().FindDiscoveredDevice(sim.matchedGuid);
    if (!network) {
        VCLIENT_ERROR("Send failed: Invalid network device");
        return false;
    }
    if (!network->connected) {
        VCLIENT_ERROR("Cannot match simulated device to a disconnected device");
        return false;
    }
    // The two flags are send and receive in that order, so this call only sends.
    PresetSynchronizeInternal(simulatedGuid, presetKinds, true, false);
    return true;
}

// Takes no lock of its own: Send and GoOnline call it with the instance lock held. The pairing is
// looked up again here, and an unpaired device gives false without asking the bridge.
bool veyraInterface::PresetSynchronizeInternal(const std::string& simulatedGuid, int presetKinds, bool send,
                                               bool receive)
{
    VCLIENT_SCOPE("PresetSynchronizeInternal");
    InterfaceInstance& self = instance();
    VCLIENT_INFO(std::string("Synchronizing ") + presetKindName(presetKinds) + " presets...");
    const SimPairing sim = simPairing(*self.implementation, simulatedGuid);
    if (!sim.exists || sim.matchedGuid.empty())
        return false;
    // The last argument gives the direction, 0 to send and 1 to receive. If both were asked for,
    // sending would come first.
    if (send)
        bridge().SyncPresets(sim.matchedGuid, presetKinds, 0);
    if (receive)
        bridge().SyncPresets(sim.matchedGuid, presetKinds, 1);
    return true;
}

// Prepares a paired device for live operation: options, meter and sensor polling, fingerprint,
// connection timer, then presets in the direction given by `receive`. It returns true on each
// path, also for an unknown, unpaired or already online device, so the result does not tell that
// the device is online.
bool veyraInterface::GoOnline(const std::string& simulatedGuid, bool receive, int meterPollMs, int sensorPollMs,
                              bool alwaysPoll, int presetKinds)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    VCLIENT_INFO("GoOnline SimulatedGUID=" + simulatedGuid);
    const SimPairing sim = simPairing(*self.implementation, simulatedGuid);
    if (!sim.exists)
        return true;
    VCLIENT_INFO(std::string("GoOnline pSimInfo: matched: ") + bit(!sim.matchedGuid.empty()) +
                 " isOnline: " + bit(sim.online));
    // Going online a second time would subscribe the groups again, so a device that is online
    // already is left as it is.
    if (sim.matchedGuid.empty() || sim.online)
        return true;
    const std::string& net = sim.matchedGuid;
    // The options are set before the pending mark and before any subscription, so whatever acts on
    // the mark finds them ready.
    bridge().SetOnlineOptions(net, presetKinds, meterPollMs, sensorPollMs, alwaysPoll, receive);
    bridge().SetGoOnlinePending(net, true);

    // Poll results go to the meter queue; the pump writes them into the simulated device.
    Veyra::quentaDriverInterface* network = &bridge();
    // Weak, because the bridge keeps the callback and may outlive the implementation. A shared
    // pointer here would keep a removed instance's devices alive.
    std::weak_ptr<Veyra::veyraInterfaceImpl> owner = self.implementation;
    // Only packs the values into a message and queues it. It takes no instance lock, so the thread
    // that delivers poll results does not wait for a client call in progress.
    auto meterCallback = [owner, network](const std::string& guid, const char*, std::vector<std::string> paths,
                                          std::vector<std::string> values) {
        auto message = std::make_shared<Veyra::MeterQueueMessage>();
        message->guid = guid;
        message->target = guid;
        message->paths = std::move(paths);
        message->values = std::move(values);
        // Runs later, when the queue is pumped. If the implementation has gone by then, the
        // message is dropped without effect.
        message->apply = [owner](const Veyra::MeterQueueMessage& meter) {
            if (const auto implementation = owner.lock())
                implementation->SetParametersFromDevice(meter.target, meter.paths, meter.values,
                                                        Veyra::ValueFormat::Variant);
        };
        // The bridge is captured as a plain pointer, which holds because the bridge itself is what
        // calls this function.
        network->PushMeter(message);
    };
    const auto meterPaths = self.implementation->GetMeterPaths(simulatedGuid);
    const auto sensorPaths = self.implementation->GetSensorPaths(simulatedGuid);
    // No meters, no "_meters" group.
    bridge().SubscribeGroup(net, Veyra::veyraInterfaceImpl::MeterGroup, meterPaths, meterCallback, "variant",
                            meterPollMs, 1);
    // Sensors form a group of their own so that they can be polled at another interval than
    // meters, for example every 1000 ms against 100 ms. They share the callback, as both end up as
    // parameter values.
    bridge().SubscribeGroup(net, Veyra::veyraInterfaceImpl::SensorGroup, sensorPaths, meterCallback, "variant",
                            sensorPollMs, 1);
    // Writes the fingerprint the bridge currently holds, so SetFingerPrint has to be called before
    // going online for a new one to be used here.
    bridge().SetValues(net, "/configuration/device/fingerprint", Veyra::ValueFormat::Variant,
                       bridge().GetAppFingerprint());
    self.implementation->StartAppConnectionStatusTimer(simulatedGuid, true, true);
    if (receive) {
        PresetSynchronizeInternal(simulatedGuid, presetKinds, false, true);
        // Asks for the device's fingerprint after the presets have been requested from it.
        bridge().GetParameter(net, "/configuration/device/fingerprint", "variant");
    } else {
        // Locks the instance again through the recursive lock. Its result is not used: a failed
        // send does not stop the device from going online.
        Send(simulatedGuid, presetKinds);
    }
    return true;
}

bool veyraInterface::GoOffline(const std::string& simulatedGuid)
{
    VCLIENT_SCOPE("GoOffline");
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    VCLIENT_INFO("SimulatedGUID=" + simulatedGuid);
    // Only an unknown GUID gives false. A device that is offline already gives true, and the
    // helper then does nothing.
    if (!self.implementation->HasSimulatedDevice(simulatedGuid))
        return false;
    _GoOfflineInternal(simulatedGuid, *self.implementation);
    return true;
}

// Expects the instance lock to be held by the caller. Ends live operation but keeps the pairing,
// so GoOnline can be called again without a new match. UnmatchDevice and DeleteSimulatedDevice run
// it before they clear the pairing.
void veyraInterface::_GoOfflineInternal(const std::string& simulatedGuid, Veyra::veyraInterfaceImpl& implementation)
{
    const SimPairing sim = simPairing(implementation, simulatedGuid);
    VCLIENT_INFO(std::string("_GoOfflineInternal pSimInfo: Online: ") + bit(sim.online));
    // Makes repeated calls harmless: an offline device has no poll groups to remove.
    if (!sim.online)
        return;
    // The connection timer is switched off first, then the two poll groups are removed, and only
    // then is the network device told to go offline.
    implementation.StartAppConnectionStatusTimer(simulatedGuid, false, false);
    VCLIENT_INFO("Remove meter and sensor group ");
    bridge().RemoveMeterGroup(sim.matchedGuid, Veyra::veyraInterfaceImpl::MeterGroup);
    bridge().RemoveMeterGroup(sim.matchedGuid, Veyra::veyraInterfaceImpl::SensorGroup);
    bridge().GoOffline(sim.matchedGuid);
    // Cleared last. GoOnline and PresetCommand read this flag to decide whether the network
    // partner takes part.
    implementation.WithSimInfo(simulatedGuid, [](Veyra::CSimDeviceInfo& info) { info.online = false; });
}

// Runs one preset command on a simulated device, a network device or both, depending on what the
// GUID names and whether the pair is linked. An empty name or a preset type of 0 is refused before
// anything is looked up.
bool veyraInterface::PresetCommand(const std::string& command, const std::string& guid, const std::string& name,
                                   int presetType, const std::string& group, const std::string& newName)
{
    InterfaceInstance& self = instance();
    Guard lock(self.lock);
    if (name.empty() || presetType == 0)
        return false;
    std::string simulatedTarget;
    std::string networkTarget;
    const SimPairing sim = simPairing(*self.implementation, guid);
    // A simulated GUID always addresses the simulated device. Its network partner is added only
    // while online; offline, the change stays local until presets are next synchronized.
    if (sim.exists) {
        simulatedTarget = guid;
        if (sim.online)
            networkTarget = sim.matchedGuid;
    }
    // A network GUID addresses the network device whether or not it is paired. When the bridge
    // knows a partner, the simulated device gets the command too, so both sides stay alike.
    if (bridge().FindDiscoveredDevice(guid)) {
        networkTarget = guid;
        Veyra::DeviceMatchInfo entry;
        if (bridge().GetMatchInfo(guid, entry))
            simulatedTarget = entry.simulatedGuid;
    }
    bool result = false;
    if (!simulatedTarget.empty()) {
        Veyra::veyraInterfaceImpl& implementation = *self.implementation;
        // A command outside these five leaves the simulated device unchanged and `result` false.
        // The network side below is given the command text as it is.
        if (command == "recall")
            result = implementation.PresetRecall(simulatedTarget, name, presetType, group);
        else if (command == "new")
            result = implementation.PresetAdd(simulatedTarget, name, presetType, group);
        else if (command == "delete")
            result = implementation.PresetDelete(simulatedTarget, name, presetType, group);
        else if (command == "rename")
            result = implementation.PresetRename(simulatedTarget, name, newName, presetType, group);
        else if (command == "update")
            result = implementation.PresetStore(simulatedTarget, name, presetType, group);
    }
    // When a network target exists, its answer replaces the simulated one: a local success
    // followed by an empty reply gives false, and the local change is not taken back.
    if (!networkTarget.empty())
        result = !bridge().SendPresetCommand(networkTarget, command, name, presetType, group, newName).empty();
    return result;
}

bool veyraInterface::PresetNew(const std::string& guid, const std::string& name, int32_t presetType,
                               const std::string& group)
{
    VCLIENT_SCOPE("PresetNew");
    // The last argument is the new name, which only "rename" reads on the simulated device; the
    // other wrappers pass it empty as well.
    return PresetCommand("new", guid, name, presetType, group, std::string());
}

bool veyraInterface::PresetDelete(const std::string& guid, const std::string& name, int32_t presetType,
                                  const std::string& group)
{
    VCLIENT_SCOPE("PresetDelete");
    return PresetCommand("delete", guid, name, presetType, group, std::string());
}

bool veyraInterface::PresetRecall(const std::string& guid, const std::string& name, int32_t presetType,
                                  const std::string& group)
{
    VCLIENT_SCOPE("PresetRecall");
    return PresetCommand("recall", guid, name, presetType, group, std::string());
}

bool veyraInterface::PresetUpdate(const std::string& guid, const std::string& name, int32_t presetType,
                                  const std::string& group)
{
    VCLIENT_SCOPE("PresetUpdate");
    // On the simulated device "update" becomes PresetStore, which is why no method of the same
    // name is called there.
    return PresetCommand("update", guid, name, presetType, group, std::string());
}

bool veyraInterface::PresetRename(const std::string& guid, const std::string& name, const std::string& newName,
                                  int32_t presetType, const std::string& group)
{
    VCLIENT_SCOPE("PresetRename");
    // The new name is the third parameter here but the last one of PresetCommand. All of them are
    // strings, so mixing up the order would go unnoticed by the compiler.
    return PresetCommand("rename", guid, name, presetType, group, newName);
}

void veyraInterface::SetFingerPrint(const std::string& given)
{
    VCLIENT_SCOPE("SetFingerPrint");
    Guard lock(instance().lock);
    // Two copies are kept: GetFingerPrint returns this one, while GoOnline sends the bridge's.
    // Setting both under one lock keeps them equal for other callers of the facade.
    fingerprint = given;
    bridge().SetAppFingerprint(given);
}

std::string veyraInterface::GetFingerPrint() const
{
    Guard lock(instance().lock);
    return fingerprint;
}
