#include "bridge/quentadriverinterface.h"
#include "bridge/nodestorage.h"
#include "bridge/statenames.h"

#include "clientlog/clientlog.h"
#include "gateway/gwmemorymodel.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "qlink/discovery/idevice_list.h"
#include "qlink/driver/iquenta_driver.h"
#include "qlink/services/ifile_transfer_service.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <iterator>

namespace Veyra {

// ---------------------------------------------------------------- settings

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
    : gateway(std::move(gateway)),
      ioContext(ioContext),
      storage(std::move(storage)),
      runner(std::move(library), ioContext, _mutex),
      _fwConfig(FwUpgradeConfiguration::Defaults())
{
    lockStepTimeoutMs = LockStepSetting::FromEnvironment();
    presets.SetSyncTimeout(BridgePresets::SyncTimeoutSetting.FromEnvironment());
}

quentaDriverInterface::~quentaDriverInterface() = default;

IDiscoveryControl* quentaDriverInterface::discovery()
{
    return runner.Discovery();
}

// ---------------------------------------------------------------- Start and StopDriver

void quentaDriverInterface::Start(const InterfaceConfiguration& configuration)
{
    VCLIENT_SCOPE("Start");
    std::unique_lock<std::mutex> lock(_mutex);
    Quenta::IQuentaDriver* driver = runner.Create();
    if (!driver)
        return;
    if (Quenta::ICryptoInfo* crypto = driver->GetCryptoInfo())
        crypto->SetConnectMode(0);
    std::uint64_t level = 2;
    driver->SetLogLevel(level);
    interfaces.Restore(*driver);

    NodeStorage::WriteNode(*storage, configuration);
    reports.SetAutoConnectClasses(configuration.autoConnectClassNames);

    driver->InitDiscovery(std::static_pointer_cast<Quenta::IStorage>(storage));
    if (IDiscoveryControl* control = discovery()) {
        control->SetController(true);
        control->SetSpareSwitch(false);
        // A device that stops answering ends its requests instead of holding them for ever.
        control->SetLockStepTimeout(lockStepTimeoutMs);
        // Every device's state changes, while this run of the driver goes.
        control->AddDeviceStateCallback(
            [this](const std::shared_ptr<Quenta::IDevice>& device, Quenta::DeviceNetState state) {
                if (runner.Running())
                    onDeviceDiscovered(device, state);
            });
    }
    hookLocateReplies();
    driver->InitDeviceState(this);
    driver->InitCommandInterface();
    NodeStorage::WriteLogLevel(*storage);
    driver->SetListenerAddedCallback(
        [this](const std::string& address, std::uint16_t port) { onListenerAdded(address, port); });
    driver->SetListenerRemovedCallback(
        [this](const std::string& address, std::uint16_t port) { onListenerRemoved(address, port); });
    VCLIENT_INFO("HostName : " + interfaces.HostName());
    for (const auto& adapter : interfaces.HostInterfaces())
        VCLIENT_INFO(adapter.ToText());
    gateway->Init(driver, storage, ioContext);

    runner.Launch();
}

void quentaDriverInterface::StopDriver()
{
    StatusScope events;
    VCLIENT_SCOPE("StopDriver");
    std::unique_lock<std::mutex> lock(_mutex);
    Quenta::IQuentaDriver* driver = runner.BeginStop();
    if (!driver)
        return;
    VCLIENT_INFO("StopDriver ->1 ");
    {
        VCLIENT_SCOPE("_RemoveAllInterfacesInternal");
        interfaces.RemoveAll(driver);
    }
    // A group's timer goes with the run: a group that a later run restores makes a new one, and
    // none is left behind that the next stop would not find.
    polls.EndRun();
    // No answer of this run comes any more: the synchronisations under way end, and their
    // go-onlines with them.
    for (const auto& record : records.All())
        presets.AbandonSync(record->guid, "the driver stopped");
    presetSyncTimers.clear();
    // Every timer (polls, synchronisation watches) belongs to this run: none may fire into the next.
    timers.StopAll();
    gateway->DeInit();
    VCLIENT_INFO("StopDriver ->2 ");
    runner.FinishStop(lock, driver);
    lock.unlock();
    // The followed devices' logs end with the driver; their loggers hear it without the mutex held.
    LogSubscriptions::Entries released;
    dropLogFollowing(released);
    released.clear();
}

// ---------------------------------------------------------------- settings of the driver

bool quentaDriverInterface::SetFwUpgradeConfiguration(const FwUpgradeConfiguration* configuration)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (configuration)
        _fwConfig.Merge(*configuration);
    NodeStorage::WriteFirmware(*storage, _fwConfig);
    return true;
}

bool quentaDriverInterface::FwUpgrade(std::vector<std::string> devices, const std::string& url,
                                      IFirmwareGateway::Progress progress)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& guid : devices)
        VCLIENT_INFO("deviceList -> " + guid);
    VCLIENT_INFO("URL= " + url);
    NodeStorage::WriteFirmware(*storage, _fwConfig);
    return gateway->FwUpgrade(devices, url, progress);
}

bool quentaDriverInterface::SetFirmwareGateway(std::shared_ptr<IFirmwareGateway> firmwareGateway)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!firmwareGateway || runner.Running())
        return false;
    gateway = std::move(firmwareGateway);
    return true;
}

void quentaDriverInterface::SetStorageRoot(std::string path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!runner.Driver())
        return;
    if (Quenta::IFileTransferService* files = runner.Driver()->GetFileTransferService())
        VCLIENT_INFO("Storage Root set to: " + files->SetStorageRootPath(std::move(path)));
}

void quentaDriverInterface::SetDriverLogPath(const std::string& path, int level)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!runner.Driver())
        return;
    runner.Driver()->SetLogPath(path);
    auto value = static_cast<std::uint64_t>(level);
    runner.Driver()->SetLogLevel(value);
}

// ---------------------------------------------------------------- IDeviceState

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

void quentaDriverInterface::AddAllInterfaces(int port)
{
    VCLIENT_SCOPE("AddAllInterfaces");
    std::lock_guard<std::mutex> lock(_mutex);
    interfaces.AddAll(runner.Driver(), port);
}

bool quentaDriverInterface::AddInterface(const std::string& address, int port)
{
    VCLIENT_SCOPE("AddInterface");
    std::lock_guard<std::mutex> lock(_mutex);
    return interfaces.Add(runner.Driver(), address, port);
}

bool quentaDriverInterface::AddInterfacebyMac(const std::string& mac, int port)
{
    VCLIENT_SCOPE("AddInterfacebyMac");
    std::lock_guard<std::mutex> lock(_mutex);
    return interfaces.AddByMac(runner.Driver(), mac, port);
}

void quentaDriverInterface::RemoveAllInterfaces()
{
    VCLIENT_SCOPE("RemoveAllInterfaces");
    VCLIENT_SCOPE("_RemoveAllInterfacesInternal");
    std::lock_guard<std::mutex> lock(_mutex);
    interfaces.RemoveAll(runner.Driver());
}

bool quentaDriverInterface::RemoveInterface(const std::string& address, int port)
{
    VCLIENT_SCOPE("RemoveInterface");
    std::lock_guard<std::mutex> lock(_mutex);
    return interfaces.Remove(runner.Driver(), address, port);
}

bool quentaDriverInterface::RemoveInterfacebyMac(const std::string& mac)
{
    VCLIENT_SCOPE("RemoveInterfacebyMac");
    std::lock_guard<std::mutex> lock(_mutex);
    return interfaces.RemoveByMac(runner.Driver(), mac);
}

bool quentaDriverInterface::ListInterfaces(std::vector<InterfaceAdapterInfo>& list, std::string& hostName)
{
    VCLIENT_SCOPE("ListInterfaces");
    VCLIENT_INFO("quentaDriverInterface::ListInterfaces Invoked");
    std::lock_guard<std::mutex> lock(_mutex);
    return interfaces.List(runner.Driver(), list, hostName);
}

void quentaDriverInterface::SetOnAddRemoveListener(ListenerChange callback)
{
    VCLIENT_INFO("SetOnAddRemoveListener: invoked");
    interfaces.SetListenerChange(std::move(callback));
}

void quentaDriverInterface::onListenerAdded(const std::string& address, std::uint16_t port)
{
    VCLIENT_INFO("onListenerAdded End-point added (" + address + ":" + std::to_string(port) + ")");
    interfaces.NotifyListener(address, port, true);
}

void quentaDriverInterface::onListenerRemoved(const std::string& address, std::uint16_t port)
{
    VCLIENT_INFO("onListenerRemoved End-point removed (" + address + ":" + std::to_string(port) + ")");
    if (!interfaces.NotifyListener(address, port, false))
        return;
    // Discovery starts afresh on the remaining end-points, once the driver has let go of its
    // listener lock: a step of its own on the driver thread, for this run of the driver only.
    runner.PostStep([this] {
        records.Clear();
        if (IDiscoveryControl* control = discovery())
            control->RestartDiscovery();
    });
}

// ---------------------------------------------------------------- timers

void quentaDriverInterface::StartTimer(const std::shared_ptr<XTimer>& timer, int periodMs,
                                       std::function<void()> callback)
{
    timers.Start(timer, periodMs, std::move(callback));
}

// ---------------------------------------------------------------- queues

void quentaDriverInterface::PushResponse(const std::shared_ptr<QueueMessage>& message)
{
    queues.Push(BridgeQueues::Kind::Response, message);
}

void quentaDriverInterface::ProcessResponseQueue()
{
    if (const std::size_t high = queues.NewHigh(BridgeQueues::Kind::Response))
        VCLIENT_INFO("Maximum Response Queue Depth: " + std::to_string(high));
    if (const std::size_t high = queues.NewHigh(BridgeQueues::Kind::Published))
        VCLIENT_INFO("Maximum Published Queue Depth: " + std::to_string(high));
    if (!runner.Running())
        return;
    const auto handle = [this](const std::shared_ptr<QueueMessage>& message) { ProcessQueueMessage(message); };
    // The answers and events first: none waits behind the devices' publications.
    queues.Drain(BridgeQueues::Kind::Response, handle);
    queues.Drain(BridgeQueues::Kind::Published, handle);
}

void quentaDriverInterface::ProcessMeterQueue()
{
    if (!runner.Running())
        return;
    if (const std::size_t high = queues.NewHigh(BridgeQueues::Kind::Meter))
        VCLIENT_INFO("Maximum Meter Queue Depth: " + std::to_string(high));
    const BridgeHandlers::MeterHandling handling = handlers.Meter();
    queues.Drain(BridgeQueues::Kind::Meter, [&handling](const std::shared_ptr<QueueMessage>& message) {
        BridgeHandlers::HandleMeter(message, handling);
    });
}

void quentaDriverInterface::ProcessQueueMessage(const std::shared_ptr<QueueMessage>& message)
{
    StatusScope events;
    handlers.Dispatch(message);
}

void quentaDriverInterface::SetSubscribeDiscovery(DiscoveryCallback callback)
{
    VCLIENT_SCOPE("SetSubscribeDiscovery");
    std::vector<CNetDeviceInfo> known;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        handlers.SetDiscovery(callback);
        if (callback)
            for (const auto& record : records.All())
                known.push_back(*record);
    }
    // The devices known so far, at once, on the caller's thread; without the lock, so that the
    // callback may call the bridge.
    for (const auto& record : known)
        callback(record, record.connected);
}

void quentaDriverInterface::SetSubOnFingerPrintChange(FingerprintCallback callback)
{
    VCLIENT_INFO("SetSubOnFingerPrintChange: Callback=" + AddressText(&callback));
    handlers.SetFingerprint(std::move(callback));
}

void quentaDriverInterface::SetSubscribeConnectSend(ConnectSendCallback callback)
{
    VCLIENT_INFO("SetSubscribeConnectSend: Callback=" + AddressText(&callback));
    handlers.SetConnectSend(std::move(callback));
}

} // namespace Veyra
