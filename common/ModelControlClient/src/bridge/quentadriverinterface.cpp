#include "bridge/quentadriverinterface.h"

#include "clientlog/clientlog.h"
#include "gateway/gwmemorymodel.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "qlink/discovery/idevice_list.h"
#include "qlink/driver/iquenta_driver.h"
#include "qlink/services/ifile_transfer_service.h"
#include "qlink/transport/interfaceaddress.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Veyra {

namespace {

// A PEM public key is well under this; anything larger is not one.
constexpr std::streamsize kMaxPublicKeyBytes = 16 * 1024;

std::string interfaceLine(const char* head, const std::string& address, int port, const char* tail)
{
    std::string line = head;
    line += '"';
    line += address;
    line += "\" [";
    line += std::to_string(port);
    line += ']';
    line += tail;
    return line;
}

InterfaceAdapterInfo fromDriverRow(const Quenta::InterfaceAddress& row)
{
    InterfaceAdapterInfo info;
    info.dhcp = row.dhcp;
    info.dynamicDns = row.spareFlag;
    info.isUp = row.up;
    info.dns1 = row.spareText1;
    info.dns2 = row.spareText2;
    info.gateway = row.gateway;
    info.ipv4 = row.ipv4;
    info.ipv6 = row.ipv6;
    info.mac = row.mac;
    info.name = row.name;
    info.subnetMask = row.subnetMask;
    return info;
}

void setVariant(GWMemoryModel& storage, const char* path, const std::string& value)
{
    storage.SetValueForPath(path, "variant", value.c_str(), false);
}

// An object's address in hexadecimal: how timers and installed callbacks are told apart in the log.
std::string addressText(const void* object)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", object);
    return text;
}

} // namespace

// ---------------------------------------------------------------- settings

const char* FwUpgradeConfiguration::PublicKeySetting()
{
    for (const char* setting : {"MALVENT_FW_PUBLIC_KEY_FILE", "MALVENT_FW_PUBLIC_KEY"})
        if (const char* value = std::getenv(setting); value && *value)
            return setting;
    return nullptr;
}

std::string FwUpgradeConfiguration::DefaultPublicKey()
{
    if (const char* path = std::getenv("MALVENT_FW_PUBLIC_KEY_FILE"); path && *path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return {};
        std::string text(static_cast<std::size_t>(kMaxPublicKeyBytes) + 1, '\0');
        in.read(text.data(), kMaxPublicKeyBytes + 1);
        const std::streamsize got = in.gcount();
        if (got > kMaxPublicKeyBytes)
            return {};
        text.resize(static_cast<std::size_t>(got));
        return text;
    }
    if (const char* text = std::getenv("MALVENT_FW_PUBLIC_KEY"); text && *text) {
        std::string key(text);
        return key.size() > static_cast<std::size_t>(kMaxPublicKeyBytes) ? std::string() : key;
    }
    return {};
}

FwUpgradeConfiguration FwUpgradeConfiguration::Defaults()
{
    FwUpgradeConfiguration configuration;
    configuration.publicKey = DefaultPublicKey();
    return configuration;
}

bool quentaDriverInterface::ParseLockStepTimeout(const std::string& text, unsigned& milliseconds, std::string& error)
{
    milliseconds = kDefaultLockStepTimeoutMs;
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return true;
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    const auto range = std::to_string(kMinLockStepTimeoutMs) + " to " + std::to_string(kMaxLockStepTimeoutMs);
    // Six digits already pass the largest value kept; longer text is never converted.
    if (trimmed.size() > 6 || trimmed.find_first_not_of("0123456789") != std::string::npos) {
        error = "not a whole number of milliseconds from " + range;
        return false;
    }
    const auto value = static_cast<unsigned>(std::stoul(trimmed));
    if (value < kMinLockStepTimeoutMs || value > kMaxLockStepTimeoutMs) {
        error = std::to_string(value) + " ms is outside " + range + " ms";
        return false;
    }
    milliseconds = value;
    return true;
}

namespace {

// The lock-step time-out the program's setting asks for, or the default.
unsigned LockStepTimeoutFromSetting()
{
    const char* text = std::getenv(quentaDriverInterface::kLockStepTimeoutSetting);
    if (!text)
        return quentaDriverInterface::kDefaultLockStepTimeoutMs;
    // Bounded before it is copied: an environment entry may be of any length.
    const std::string value(text, ::strnlen(text, 64));
    unsigned milliseconds = quentaDriverInterface::kDefaultLockStepTimeoutMs;
    std::string error;
    if (quentaDriverInterface::ParseLockStepTimeout(value, milliseconds, error))
        VCLIENT_INFO("Lock-step timeout: " + std::to_string(milliseconds) + " ms");
    else
        VCLIENT_ERROR(std::string(quentaDriverInterface::kLockStepTimeoutSetting) + " refused (" + error +
                      "): the lock-step timeout stays " + std::to_string(milliseconds) + " ms");
    return milliseconds;
}

} // namespace

boost::asio::io_context& driverIoContext()
{
    static boost::asio::io_context* context = new boost::asio::io_context();
    return *context;
}

// ---------------------------------------------------------------- construction

quentaDriverInterface& quentaDriverInterface::GetInstance()
{
    // Never destroyed: the driver thread and posted work may refer to it until the process ends.
    static quentaDriverInterface* instance = new quentaDriverInterface(
        DriverLibrary::Qlink(), std::make_shared<FirmwareGatewayStandIn>(), driverIoContext(), gatewayStorage());
    return *instance;
}

quentaDriverInterface::quentaDriverInterface(DriverLibrary library, std::shared_ptr<IFirmwareGateway> gateway,
                                             boost::asio::io_context& ioContext, std::shared_ptr<GWMemoryModel> storage)
    : library(std::move(library)),
      gateway(std::move(gateway)),
      ioContext(ioContext),
      storage(std::move(storage)),
      _fwConfig(FwUpgradeConfiguration::Defaults())
{
    _parameterFormats.max_load_factor(1.0F);
    _discovermap.max_load_factor(1.0F);
    lockStepTimeoutMs = LockStepTimeoutFromSetting();
}

quentaDriverInterface::~quentaDriverInterface()
{
    // A thread left running here would use a dead object; the owner stops the driver first.
    if (_thread && _thread->joinable())
        _thread->detach();
}

IDiscoveryControl* quentaDriverInterface::discovery()
{
    return _driver && library.discovery ? library.discovery(*_driver) : nullptr;
}

// ---------------------------------------------------------------- Start and StopDriver

void quentaDriverInterface::Start(const InterfaceConfiguration& configuration)
{
    VCLIENT_SCOPE("Start");
    std::unique_lock<std::recursive_mutex> lock(_mutex);
    if (_driverRunning.load())
        return;
    Quenta::IQuentaDriver* driver = library.create ? library.create(ioContext) : nullptr;
    if (!driver)
        return;
    _driver = driver;
    if (Quenta::ICryptoInfo* crypto = driver->GetCryptoInfo())
        crypto->SetConnectMode(0);
    std::uint64_t level = 2;
    driver->SetLogLevel(level);
    const auto ports = _registeredPorts;
    for (const auto port : ports)
        addAllInterfacesWork(static_cast<int>(port));
    const auto interfaces = _registeredInterfaces;
    for (const auto& entry : interfaces)
        addInterfaceWork(entry.address, static_cast<int>(entry.port));

    setVariant(*storage, "/configuration/device/guid", configuration.guid);
    setVariant(*storage, "/configuration/device/container", configuration.container);
    setVariant(*storage, "/configuration/device/label", configuration.label);
    setVariant(*storage, "/configuration/device/model", configuration.model);
    setVariant(*storage, "/configuration/device/name", configuration.name);
    setVariant(*storage, "/configuration/device/classname", configuration.className);
    setVariant(*storage, "/configuration/device/version", configuration.version);
    setVariant(*storage, "/configuration/device/manufacturer", configuration.manufacturer);
    setVariant(*storage, "/configuration/device/family", configuration.family);
    storage->SetValueForPath("/configuration/network/rules/connect/maxtodevice", "integer", "1", false);
    _configuration = configuration;

    driver->InitDiscovery(std::static_pointer_cast<Quenta::IStorage>(storage));
    if (IDiscoveryControl* control = discovery()) {
        control->SetController(true);
        control->SetSpareSwitch(false);
        // A device that stops answering ends its requests instead of holding them for ever.
        control->SetLockStepTimeout(lockStepTimeoutMs);
        // Every device's state changes, while this run of the driver goes.
        control->AddDeviceStateCallback(
            [this](const std::shared_ptr<Quenta::IDevice>& device, Quenta::DeviceNetState state) {
                if (_driverRunning.load())
                    onDeviceDiscovered(device, state);
            });
    }
    hookLocateReplies();
    driver->InitDeviceState(this);
    driver->InitCommandInterface();
    setVariant(*storage, "/gateway/log/loglevel", "default");
    driver->SetListenerAddedCallback(
        [this](const std::string& address, std::uint16_t port) { onListenerAdded(address, port); });
    driver->SetListenerRemovedCallback(
        [this](const std::string& address, std::uint16_t port) { onListenerRemoved(address, port); });
    VCLIENT_INFO("HostName : " + _hostName);
    for (const auto& adapter : _hostInterfaces)
        VCLIENT_INFO(adapter.ToText());
    gateway->Init(driver, storage, ioContext);

    const std::uint64_t run = ++_run;
    if (_thread && _thread->joinable())
        _thread->detach(); // cannot happen: StopDriver joins it
    _thread = std::make_unique<std::thread>([this, driver, run] { driverThread(driver, run); });

    _driverRunning.store(true);
    _startedRun = run;
    _started.notify_all();
}

void quentaDriverInterface::driverThread(Quenta::IQuentaDriver* driver, std::uint64_t run)
{
    {
        // Held back until Start is done with this run (or a later one began).
        std::unique_lock<std::recursive_mutex> lock(_mutex);
        _started.wait(lock, [&] { return _startedRun >= run; });
    }
    if (_driverRunning.load())
        driver->Run();
}

void quentaDriverInterface::StopDriver()
{
    StatusScope events(*this);
    VCLIENT_SCOPE("StopDriver");
    std::unique_lock<std::recursive_mutex> lock(_mutex);
    if (!_driverRunning.load())
        return;
    _driverRunning.store(false);
    Quenta::IQuentaDriver* driver = _driver;
    VCLIENT_INFO("StopDriver ->1 ");
    removeAllInterfacesInternal();
    // A group's timer goes with the run: a group that a later run restores makes a new one, and
    // none is left behind that the next stop would not find.
    for (auto& [key, group] : _pollGroups)
        if (group && group->timer) {
            RemoveTimer(group->timer);
            group->timer.reset();
        }
    // Every timer is a poll timer of this run: none may fire into the next one.
    for (const auto& timer : _timers)
        if (timer)
            timer->Stop();
    _timers.clear();
    gateway->DeInit();
    VCLIENT_INFO("StopDriver ->2 ");
    std::unique_ptr<std::thread> thread = std::move(_thread);
    lock.unlock();

    if (driver) {
        if (thread) {
            // The driver thread may have ended without running the context (the driver had
            // nothing to run); then the posted shut-down never runs and is done here instead.
            auto destroyed = std::make_shared<std::atomic<bool>>(false);
            VCLIENT_INFO("StopDriver -> before _thread join ");
            boost::asio::post(ioContext, [destroy = library.destroy, destroyed] {
                if (!destroyed->exchange(true) && destroy)
                    destroy();
            });
            VCLIENT_INFO("StopDriver -> after post ");
            if (thread->joinable())
                thread->join();
            VCLIENT_INFO("StopDriver -> after _thread join ");
            if (!destroyed->exchange(true) && library.destroy)
                library.destroy();
        } else if (library.destroy) {
            library.destroy();
        }
    }
    VCLIENT_INFO("StopDriver ->3 ");
    lock.lock();
    _driver = nullptr;
    if (library.release)
        library.release();
    VCLIENT_INFO("StopDriver -> after DeleteDriver ");
    ioContext.restart();
    VCLIENT_INFO("StopDriver ->4 ");
    lock.unlock();
    // The followed devices' logs end with the driver; their loggers hear it without the mutex held.
    std::unordered_map<std::string, LogSubscription> released;
    dropLogFollowing(released);
    released.clear();
}

bool quentaDriverInterface::PostedCall(std::function<void(Quenta::IQuentaDriver& driver)> work)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_driverRunning.load())
        return false;
    const std::uint64_t run = _run;
    boost::asio::post(ioContext, [this, run, work = std::move(work)] {
        StatusScope events(*this);
        std::lock_guard<std::recursive_mutex> held(_mutex);
        if (!_driverRunning.load() || _run != run || !_driver)
            return;
        work(*_driver);
    });
    return true;
}

// ---------------------------------------------------------------- settings of the driver

bool quentaDriverInterface::SetFwUpgradeConfiguration(const FwUpgradeConfiguration* configuration)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (configuration) {
        const auto take = [](std::string& stored, const std::string& given) {
            if (!given.empty())
                stored = given;
        };
        take(_fwConfig.cryptoAlgorithm, configuration->cryptoAlgorithm);
        take(_fwConfig.publicKey, configuration->publicKey);
        take(_fwConfig.dataPath, configuration->dataPath);
        take(_fwConfig.blockSize, configuration->blockSize);
        take(_fwConfig.retryEnable, configuration->retryEnable);
        take(_fwConfig.maxRetry, configuration->maxRetry);
        take(_fwConfig.retryTimeout, configuration->retryTimeout);
    }
    setVariant(*storage, "/gateway/log/loglevel", "default");
    setVariant(*storage, "/gateway/crypto/algorithm", _fwConfig.cryptoAlgorithm);
    setVariant(*storage, "/gateway/crypto/publickey", _fwConfig.publicKey);
    setVariant(*storage, "/gateway/datapath", _fwConfig.dataPath);
    setVariant(*storage, "/gateway/filedownload/blocksize", _fwConfig.blockSize);
    setVariant(*storage, "/gateway/filedownload/retryenable", _fwConfig.retryEnable);
    setVariant(*storage, "/gateway/filedownload/maxretry", _fwConfig.maxRetry);
    setVariant(*storage, "/gateway/filedownload/retrytimeout", _fwConfig.retryTimeout);
    return true;
}

bool quentaDriverInterface::FwUpgrade(std::vector<std::string> devices, const std::string& url,
                                      IFirmwareGateway::Progress progress)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    for (const auto& guid : devices)
        VCLIENT_INFO("deviceList -> " + guid);
    VCLIENT_INFO("URL= " + url);
    SetFwUpgradeConfiguration(nullptr);
    return gateway->FwUpgrade(devices, url, progress);
}

bool quentaDriverInterface::SetFirmwareGateway(std::shared_ptr<IFirmwareGateway> firmwareGateway)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!firmwareGateway || _driverRunning.load())
        return false;
    gateway = std::move(firmwareGateway);
    return true;
}

void quentaDriverInterface::SetStorageRoot(std::string path)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_driver)
        return;
    if (Quenta::IFileTransferService* files = _driver->GetFileTransferService())
        VCLIENT_INFO("Storage Root set to: " + files->SetStorageRootPath(std::move(path)));
}

void quentaDriverInterface::SetDriverLogPath(const std::string& path, int level)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_driver)
        return;
    _driver->SetLogPath(path);
    auto value = static_cast<std::uint64_t>(level);
    _driver->SetLogLevel(value);
}

void quentaDriverInterface::SetSubscriptionEngine(veyraClientSubscriptionEngine* engine,
                                                  std::recursive_mutex* engineMutex)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_subscriptionEngine) {
        _subscriptionEngine = engine;
        _engineMutex = engine ? engineMutex : nullptr;
    }
}

// ---------------------------------------------------------------- IDeviceState

std::string quentaDriverInterface::GetDeviceState()
{
    return "devicestate";
}

std::string quentaDriverInterface::GetPresetPath()
{
    return {};
}

bool quentaDriverInterface::SetNetworkSettings(std::string&, std::string&, std::string&, std::string&, bool&)
{
    return false;
}

bool quentaDriverInterface::FirmwareUpdate(std::string& error, std::string)
{
    error = "Firmware update not supported";
    return false;
}

// ---------------------------------------------------------------- interfaces

void quentaDriverInterface::readInterfaceList()
{
    VCLIENT_INFO(" =============== quentaDriverInterface::readInterfaceList INVOKED======== ");
    if (!_driver)
        return;
    std::vector<Quenta::InterfaceAddress> rows;
    std::string hostName;
    _driver->GetInterfaces(rows, hostName);
    _hostName = hostName;
    VCLIENT_INFO(" =============== ListInterfaces: details ======== ");
    for (const auto& row : rows) {
        const InterfaceAdapterInfo adapter = fromDriverRow(row);
        const std::string details = " name: " + adapter.name + " isUP " + (adapter.isUp ? "1" : "0") +
                                    " ipv4: " + adapter.ipv4 + " mac:" + adapter.mac;
        const auto same = std::find_if(_hostInterfaces.begin(), _hostInterfaces.end(), [&](const auto& known) {
            return known.name == adapter.name && known.mac == adapter.mac && known.ipv4 == adapter.ipv4 &&
                   known.isUp == adapter.isUp;
        });
        if (same != _hostInterfaces.end()) {
            VCLIENT_INFO("Interface already exists: " + details);
            continue;
        }
        VCLIENT_INFO("Interface ( " + details + ") not found so add/remove/update entry");
        if (!adapter.ipv4.empty())
            _hostInterfaces.erase(std::remove_if(_hostInterfaces.begin(), _hostInterfaces.end(),
                                                 [&](const auto& known) {
                                                     return known.name == adapter.name && known.mac == adapter.mac;
                                                 }),
                                  _hostInterfaces.end());
        _hostInterfaces.push_back(adapter);
    }
}

void quentaDriverInterface::markActive(const std::string& address, bool byMac, bool active)
{
    for (auto& adapter : _hostInterfaces)
        if ((byMac ? adapter.mac : adapter.ipv4) == address) {
            adapter.isActive = active;
            return;
        }
}

bool quentaDriverInterface::addAllInterfacesWork(int port)
{
    const auto wanted = static_cast<std::uint32_t>(port);
    if (std::find(_registeredPorts.begin(), _registeredPorts.end(), wanted) == _registeredPorts.end())
        _registeredPorts.push_back(wanted);
    if (!_driver)
        return false;
    VCLIENT_INFO("Adding all interfaces [" + std::to_string(port) + "]...");
    readInterfaceList();
    std::vector<std::string> added;
    const int result = _driver->AddAllInterfaces(static_cast<std::uint16_t>(port), added);
    for (const auto& address : added) {
        markActive(address, false, true);
        const bool known =
            std::any_of(_registeredInterfaces.begin(), _registeredInterfaces.end(),
                        [&](const auto& entry) { return entry.address == address && entry.port == wanted; });
        if (!known)
            _registeredInterfaces.push_back({wanted, address, {}});
    }
    return result == 0;
}

bool quentaDriverInterface::addInterfaceWork(const std::string& address, int port)
{
    const auto wanted = static_cast<std::uint32_t>(port);
    const bool known = std::any_of(_registeredInterfaces.begin(), _registeredInterfaces.end(),
                                   [&](const auto& entry) { return entry.address == address && entry.port == wanted; });
    if (!known) {
        _registeredInterfaces.push_back({wanted, address, {}});
        VCLIENT_INFO(interfaceLine("Interface Add: ", address, port, " added in registered list"));
    }
    VCLIENT_INFO(interfaceLine("Interface Add: ", address, port, " invoke AddListener"));
    // The driver answers 0 when it took the listener.
    if (!_driver || _driver->AddListener(address, static_cast<std::uint16_t>(port)) != 0) {
        VCLIENT_INFO(interfaceLine("Interface Add: ", address, port, " failed"));
        return false;
    }
    VCLIENT_INFO(interfaceLine("Interface Added: ", address, port, ""));
    readInterfaceList();
    markActive(address, false, true);
    return true;
}

void quentaDriverInterface::AddAllInterfaces(int port)
{
    VCLIENT_SCOPE("AddAllInterfaces");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    addAllInterfacesWork(port);
}

bool quentaDriverInterface::AddInterface(const std::string& address, int port)
{
    VCLIENT_SCOPE("AddInterface");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return addInterfaceWork(address, port);
}

bool quentaDriverInterface::AddInterfacebyMac(const std::string& mac, int port)
{
    VCLIENT_SCOPE("AddInterfacebyMac");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_driver || !_driver->AddInterface(mac, static_cast<std::uint16_t>(port)))
        return false;
    VCLIENT_INFO(interfaceLine("Interface Added: ", mac, port, ""));
    readInterfaceList();
    markActive(mac, true, true);
    return true;
}

bool quentaDriverInterface::removeAllInterfacesInternal()
{
    VCLIENT_SCOPE("_RemoveAllInterfacesInternal");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _registeredInterfaces.clear();
    _registeredPorts.clear();
    if (_driver) {
        VCLIENT_INFO("Removing all interfaces ...");
        _driver->ClearListenerLists();
        for (auto& adapter : _hostInterfaces)
            adapter.isActive = false;
        _hostInterfaces.clear();
    }
    return true;
}

void quentaDriverInterface::RemoveAllInterfaces()
{
    VCLIENT_SCOPE("RemoveAllInterfaces");
    removeAllInterfacesInternal();
}

bool quentaDriverInterface::RemoveInterface(const std::string& address, int port)
{
    VCLIENT_SCOPE("RemoveInterface");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto wanted = static_cast<std::uint32_t>(port);
    const auto entry = std::find_if(_registeredInterfaces.begin(), _registeredInterfaces.end(), [&](const auto& known) {
        return known.address == address && known.port == wanted;
    });
    if (entry == _registeredInterfaces.end()) {
        VCLIENT_INFO(interfaceLine("Interface : ", address, port, "doesn't exists within registered interfaces"));
        return false;
    }
    _registeredInterfaces.erase(entry);
    if (!_driver || !_driver->RemoveListener(address, static_cast<std::uint16_t>(port)))
        return false;
    VCLIENT_INFO(interfaceLine("Interface Removed: ", address, port, ""));
    markActive(address, false, false);
    return true;
}

bool quentaDriverInterface::RemoveInterfacebyMac(const std::string& mac)
{
    VCLIENT_SCOPE("RemoveInterfacebyMac");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_driver)
        return false;
    _driver->RemoveInterface(mac);
    VCLIENT_INFO("Interface Removed: \"" + mac + "\"");
    markActive(mac, true, false);
    return true;
}

bool quentaDriverInterface::ListInterfaces(std::vector<InterfaceAdapterInfo>& list, std::string& hostName)
{
    VCLIENT_SCOPE("ListInterfaces");
    VCLIENT_INFO("quentaDriverInterface::ListInterfaces Invoked");
    // Taken here too: the list is rewritten while it is read.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_driver)
        return false;
    readInterfaceList();
    hostName = _hostName;
    list = _hostInterfaces;
    return true;
}

void quentaDriverInterface::SetOnAddRemoveListener(ListenerChange callback)
{
    VCLIENT_INFO("SetOnAddRemoveListener: invoked");
    std::lock_guard<std::mutex> lock(_listenerMutex);
    _onAddremoveListener = std::move(callback);
}

std::vector<std::uint32_t> quentaDriverInterface::RegisteredPorts() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _registeredPorts;
}

std::vector<RegisteredInterface> quentaDriverInterface::RegisteredInterfaces() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _registeredInterfaces;
}

void quentaDriverInterface::onListenerAdded(const std::string& address, std::uint16_t port)
{
    VCLIENT_INFO("onListenerAdded End-point added (" + address + ":" + std::to_string(port) + ")");
    ListenerChange callback;
    {
        std::lock_guard<std::mutex> lock(_listenerMutex);
        callback = _onAddremoveListener;
    }
    if (callback)
        callback(address, port, true);
}

void quentaDriverInterface::onListenerRemoved(const std::string& address, std::uint16_t port)
{
    VCLIENT_INFO("onListenerRemoved End-point removed (" + address + ":" + std::to_string(port) + ")");
    ListenerChange callback;
    {
        std::lock_guard<std::mutex> lock(_listenerMutex);
        callback = _onAddremoveListener;
    }
    if (!callback)
        return;
    callback(address, port, false);
    // Discovery starts afresh on the remaining end-points, once the driver has let go of its
    // listener lock: a step of its own on the driver thread, for this run of the driver only.
    boost::asio::post(ioContext, [this, run = _run.load()] {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        if (!_driverRunning.load() || _run != run)
            return;
        _discovermap.clear();
        if (IDiscoveryControl* control = discovery())
            control->RestartDiscovery();
    });
}

// ---------------------------------------------------------------- timers

std::shared_ptr<XTimer> quentaDriverInterface::CreateTimer(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto timer = std::make_shared<XTimer>(ioContext, name);
    _timers.push_back(timer);
    VCLIENT_INFO("Timer Created :" + addressText(timer.get()) + ", Name:" + name);
    return timer;
}

void quentaDriverInterface::StartTimer(const std::shared_ptr<XTimer>& timer, int periodMs,
                                       std::function<void()> callback)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!timer || timer->IsRunning())
        return;
    timer->Start(static_cast<std::uint32_t>(std::max(periodMs, 0)), std::move(callback));
    VCLIENT_INFO("Timer Started :" + addressText(timer.get()) + "; Timeout= " + std::to_string(periodMs));
}

void quentaDriverInterface::StopTimer(const std::shared_ptr<XTimer>& timer)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!timer || !timer->IsRunning())
        return;
    timer->Stop();
    VCLIENT_INFO("Timer Stopped :" + addressText(timer.get()));
}

void quentaDriverInterface::RemoveTimer(const std::shared_ptr<XTimer>& timer)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!timer)
        return;
    timer->Stop();
    VCLIENT_INFO("Timer Removed :" + addressText(timer.get()));
    _timers.erase(std::remove(_timers.begin(), _timers.end(), timer), _timers.end());
}

std::size_t quentaDriverInterface::TimerCount() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _timers.size();
}

// ---------------------------------------------------------------- queues

void quentaDriverInterface::PushResponse(const std::shared_ptr<QueueMessage>& message)
{
    queues.Push(BridgeQueues::Kind::Response, message);
}

std::shared_ptr<QueueMessage> quentaDriverInterface::PopResponse()
{
    return queues.Pop(BridgeQueues::Kind::Response);
}

void quentaDriverInterface::PushMeter(const std::shared_ptr<QueueMessage>& message)
{
    queues.Push(BridgeQueues::Kind::Meter, message);
}

void quentaDriverInterface::ProcessResponseQueue()
{
    if (const std::size_t high = queues.NewHigh(BridgeQueues::Kind::Response))
        VCLIENT_INFO("Maximum Response Queue Depth: " + std::to_string(high));
    if (!_driverRunning.load())
        return;
    queues.Drain(BridgeQueues::Kind::Response,
                 [this](const std::shared_ptr<QueueMessage>& message) { ProcessQueueMessage(message); });
}

void quentaDriverInterface::ProcessMeterQueue()
{
    if (!_driverRunning.load())
        return;
    if (const std::size_t high = queues.NewHigh(BridgeQueues::Kind::Meter))
        VCLIENT_INFO("Maximum Meter Queue Depth: " + std::to_string(high));
    std::function<void(const MeterQueueMessage&)> handling;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        handling = meterHandling;
    }
    queues.Drain(BridgeQueues::Kind::Meter,
                 [&handling](const std::shared_ptr<QueueMessage>& message) { handleMeter(message, handling); });
}

void quentaDriverInterface::handleMeter(const std::shared_ptr<QueueMessage>& message,
                                        const std::function<void(const MeterQueueMessage&)>& handling)
{
    const auto* meter = dynamic_cast<const MeterQueueMessage*>(message.get());
    if (!meter || meter->paths.empty() || meter->paths.size() != meter->values.size())
        return;
    if (meter->apply)
        meter->apply(*meter);
    else if (handling)
        handling(*meter);
}

void quentaDriverInterface::ProcessQueueMessage(const std::shared_ptr<QueueMessage>& message)
{
    StatusScope events(*this);
    if (!message)
        return;
    // The callbacks are copied under the bridge mutex and called outside it: they may call back.
    std::unique_lock<std::recursive_mutex> lock(_mutex);
    switch (message->type) {
    case DiscoMessageType:
        if (const auto* disco = dynamic_cast<const DiscoQueueMessage*>(message.get()); disco && discoveryCallback) {
            const auto callback = discoveryCallback;
            lock.unlock();
            callback(disco->info, disco->connected);
        }
        break;
    case FingerprintMessageType:
        if (const auto* print = dynamic_cast<const FingerprintResponseMessage*>(message.get());
            print && fingerprintCallback) {
            const auto callback = fingerprintCallback;
            lock.unlock();
            VCLIENT_INFO("VYCRQ: Fingerprint.");
            callback(print->info, print->fingerprintChanged, print->nameChanged, print->containerChanged);
        }
        break;
    case ParamChangeMessageType:
        if (const auto* change = dynamic_cast<const ParamChangeQueueMessage*>(message.get())) {
            const auto handling = paramChangeHandling;
            lock.unlock();
            if (handling)
                handling(change->guid, change->container);
            else
                DeliverParameterChange(change->guid, change->container);
        }
        break;
    case ExecResultMessageType:
        if (const auto* exec = dynamic_cast<const ExecResultQueueMessage*>(message.get()); exec && execResultCallback) {
            const auto callback = execResultCallback;
            lock.unlock();
            callback(exec->guid, exec->command, exec->success, exec->result);
        }
        break;
    case SetIpRequestMessageType:
        if (const auto* request = dynamic_cast<const SetIpReqQueueMessage*>(message.get()); request && setIpCallback) {
            const auto callback = setIpCallback;
            lock.unlock();
            VCLIENT_INFO("VYCRQ: Set IP Request.");
            auto settings = request->settings;
            callback(settings);
        }
        break;
    case ConnectSendMessageType:
        if (const auto* send = dynamic_cast<const ConnectSendResponseMessage*>(message.get());
            send && connectSendCallback) {
            const auto callback = connectSendCallback;
            lock.unlock();
            VCLIENT_INFO("VYCRQ: Connect Send.");
            callback(send->info);
        }
        break;
    case LocateMessageType:
        if (const auto* locate = dynamic_cast<const LocateResponseMessage*>(message.get());
            locate && identifyCallback) {
            const auto callback = identifyCallback;
            lock.unlock();
            callback(locate->info, locate->isLocate);
        }
        break;
    case GoOnlineMessageType:
        if (const auto* online = dynamic_cast<const GoOnlineMessage*>(message.get())) {
            const auto handling = goOnlineHandling;
            lock.unlock();
            VCLIENT_INFO("VYCRQ: Go Online.");
            if (handling)
                handling(online->guid, online->connectSend);
            else
                GoOnline(online->guid, online->connectSend);
        }
        break;
    default:
        break;
    }
}

void quentaDriverInterface::SetSubscribeDiscovery(DiscoveryCallback callback)
{
    VCLIENT_SCOPE("SetSubscribeDiscovery");
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    discoveryCallback = std::move(callback);
    // The devices known so far, at once, on the caller's thread.
    if (discoveryCallback)
        for (const auto& entry : _discovermap)
            if (entry.second)
                discoveryCallback(*entry.second, entry.second->connected);
}

void quentaDriverInterface::SetSubOnFingerPrintChange(FingerprintCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    VCLIENT_INFO("SetSubOnFingerPrintChange: Callback=" + addressText(&callback));
    fingerprintCallback = std::move(callback);
}

void quentaDriverInterface::SetSubscribeConnectSend(ConnectSendCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    VCLIENT_INFO("SetSubscribeConnectSend: Callback=" + addressText(&callback));
    connectSendCallback = std::move(callback);
}

void quentaDriverInterface::SetParamChangeHandling(ParamChangeHandling handling)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    paramChangeHandling = std::move(handling);
}

void quentaDriverInterface::SetGoOnlineHandling(GoOnlineHandling handling)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    goOnlineHandling = std::move(handling);
}

void quentaDriverInterface::SetMeterHandling(std::function<void(const MeterQueueMessage&)> handling)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    meterHandling = std::move(handling);
}

// ---------------------------------------------------------------- discovered devices

void quentaDriverInterface::SetDiscoveredDevice(const std::shared_ptr<CDiscoveredDevice>& device)
{
    if (!device)
        return;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _discovermap[device->guid] = device;
}

std::size_t quentaDriverInterface::DiscoveredDeviceCount() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _discovermap.size();
}

// ---------------------------------------------------------------- parameters

void quentaDriverInterface::SetParameterFormatted(const std::string& path, const std::string& format)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _parameterFormats[path] = format;
}

std::string quentaDriverInterface::ParameterFormat(const std::string& path) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    const auto found = _parameterFormats.find(path);
    return found == _parameterFormats.end() ? std::string() : found->second;
}

bool quentaDriverInterface::AddSubscription(const std::string& guid, const std::string& handle,
                                            const ValueCallback& callback, const std::string& path,
                                            std::uint32_t formatCode)
{
    veyraClientSubscriptionEngine* engine = nullptr;
    std::recursive_mutex* engineMutex = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        if (!_discovermap.count(guid))
            return false;
        engine = _subscriptionEngine;
        engineMutex = _engineMutex;
    }
    if (!engine)
        return false;
    std::unique_lock<std::recursive_mutex> guard;
    if (engineMutex)
        guard = std::unique_lock<std::recursive_mutex>(*engineMutex);
    return engine->Subscribe(guid, handle, path, formatCode, callback);
}

} // namespace Veyra
