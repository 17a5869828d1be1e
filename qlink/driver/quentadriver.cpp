#include "driver/quentadriver.h"

#include "device/discovery_link.h"
#include "device/file_transfer_link.h"
#include "discovery/discovery_device.h"
#include "discovery/idevice_list.h"
#include "discovery/idiscovery_service.h"
#include "messages/exec_messages.h"
#include "services/command_interface_service.h"
#include "services/device_state_service.h"
#include "services/folder_modification_service.h"
#include "services/list_command_router.h"
#include "services/subscription_service.h"
#include "storage/istorage.h"
#include "transport/tcpsocket.h"
#include "transport/udpsocket.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <future>

namespace Quenta {

namespace {

struct Factories {
    std::mutex lock;
    DriverServiceFactories::Discovery discovery;
    DriverServiceFactories::FileTransfer fileTransfer;
    DriverServiceFactories::EventSubscription eventSubscription;
};

Factories& TheFactories()
{
    static Factories factories;
    return factories;
}

// How long DestroyDriver, called from a program thread, waits for the I/O thread to take the
// shut-down over before doing it itself.
constexpr std::chrono::seconds kShutdownHandOver{10};

} // namespace

void DriverServiceFactories::SetDiscovery(Discovery factory)
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    TheFactories().discovery = std::move(factory);
}

void DriverServiceFactories::SetFileTransfer(FileTransfer factory)
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    TheFactories().fileTransfer = std::move(factory);
}

void DriverServiceFactories::SetEventSubscription(EventSubscription factory)
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    TheFactories().eventSubscription = std::move(factory);
}

DriverServiceFactories::Discovery DriverServiceFactories::GetDiscovery()
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    return TheFactories().discovery;
}

DriverServiceFactories::FileTransfer DriverServiceFactories::GetFileTransfer()
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    return TheFactories().fileTransfer;
}

DriverServiceFactories::EventSubscription DriverServiceFactories::GetEventSubscription()
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    return TheFactories().eventSubscription;
}

QuentaDriver::QuentaDriver(boost::asio::io_context& context) : ioContext(context)
{
    // Any protocol version the TLS library allows; no compression. Peer verification is each
    // connection's own business.
    tlsContext = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls);
    tlsContext->set_options(boost::asio::ssl::context::no_compression);
    SetLogModuleName("QDRV");
    MapWord("error", messageSignal, []() -> std::unique_ptr<Message> { return std::make_unique<ErrorReply>(); });
    observerConnection.Connect(messageSignal, this);
    listRouter = std::make_unique<ListCommandRouter>(this);
    MergeServiceMap(listRouter.get());
}

QuentaDriver::~QuentaDriver()
{
    if (!finalized.load()) {
        // Released without DestroyDriver: nothing may call into the driver any more.
        finalized.store(true);
        DetachSockets();
    }
    listRouter.reset();
    if (subscription) {
        folderModification.reset();
        subscription.reset();
    }
    if (fileTransfer) {
        deviceState.reset();
        fileTransfer.reset();
    }
    deviceState.reset();
    commandInterface.reset();
    if (!ioContext.stopped())
        ioContext.stop();
}

void QuentaDriver::MergeServiceMap(IGiveMessageMapToMessageReceiver* service)
{
    if (service)
        service->GiveMessageMap(this);
}

void QuentaDriver::CombineMessageSignalMap(const MessageMapEntry& entry)
{
    CombineEntry(messageMap, entry);
}

// ---------------------------------------------------------------- services

std::shared_ptr<DriverDiscovery> QuentaDriver::GetDiscovery() const
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return discovery;
}

std::shared_ptr<IStorage> QuentaDriver::GetStorage() const
{
    const auto service = GetDiscovery();
    return service ? service->GetStorage() : nullptr;
}

void QuentaDriver::InitDiscovery(std::shared_ptr<IStorage> storage)
{
    if (!storage) {
        Log(LogLevel::Error, "QN78E1E Null storage pointer passed to InitDiscovery");
        return;
    }
    if (GetDiscovery()) {
        // A second set of services would never see a line: the combined map keeps the first.
        Log(LogLevel::Warning, "QN78E3W InitDiscovery called twice");
        return;
    }
    // Without a registration the library's own discovery service runs.
    const auto factory = DriverServiceFactories::GetDiscovery();
    auto made = factory ? factory(*this, storage) : MakeDiscoveryLink(*this, storage);
    if (!made)
        return;
    {
        std::lock_guard<std::mutex> lock(serviceLock);
        discovery = made;
    }
    made->Initialize(this);
    listRouter->RegisterListHandler("discovered", made->DeviceListHandler());
    const std::shared_ptr<IStorage> store = made->GetStorage();
    auto folders = std::make_unique<FolderModificationService>(this, store);
    MergeServiceMap(folders.get());
    auto subscriptions = std::make_unique<SubscriptionService>(this, store);
    MergeServiceMap(subscriptions.get());
    listRouter->RegisterListHandler("publishers", subscriptions.get());
    std::shared_ptr<DriverEventSubscription> events;
    if (const auto eventFactory = DriverServiceFactories::GetEventSubscription()) {
        events = eventFactory(*this);
        if (events)
            events->GiveMessageMap(this);
    }
    std::lock_guard<std::mutex> lock(serviceLock);
    folderModification = std::move(folders);
    subscription = std::move(subscriptions);
    eventSubscription = std::move(events);
}

void QuentaDriver::InitDiscovery(IStorage* storage)
{
    if (!storage) {
        Log(LogLevel::Error, "QN7831E Null storage pointer passed to InitDiscovery");
        return;
    }
    // Ours from here, unless a shared owner already holds it.
    std::shared_ptr<IStorage> owned = storage->weak_from_this().lock();
    if (!owned)
        owned.reset(storage);
    InitDiscovery(std::move(owned));
}

void QuentaDriver::InitDeviceState(IDeviceState* state)
{
    if (!state)
        return;
    {
        std::lock_guard<std::mutex> lock(serviceLock);
        if (deviceState)
            return;
    }
    auto service = std::make_unique<DeviceStateService>(this, state);
    MergeServiceMap(service.get());
    listRouter->RegisterListHandler("presets", service.get());
    std::unique_ptr<DriverFileTransfer> transfer;
    // Without a registration the library's own file transfer service runs.
    if (const auto factory = DriverServiceFactories::GetFileTransfer())
        transfer = factory(*this, state);
    else
        transfer = MakeFileTransferLink(*this, state);
    if (transfer)
        transfer->GiveMessageMap(this);
    std::lock_guard<std::mutex> lock(serviceLock);
    deviceState = std::move(service);
    fileTransfer = std::move(transfer);
}

ICommandInterfaceService* QuentaDriver::InitCommandInterface()
{
    {
        std::lock_guard<std::mutex> lock(serviceLock);
        if (commandInterface)
            return commandInterface.get();
    }
    auto service = std::make_unique<CommandInterfaceService>(this);
    MergeServiceMap(service.get());
    std::lock_guard<std::mutex> lock(serviceLock);
    commandInterface = std::move(service);
    return commandInterface.get();
}

ICommandInterfaceService* QuentaDriver::GetCommandInterfaceService()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return commandInterface.get();
}

IFolderModificationService* QuentaDriver::GetFolderModificationService()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return folderModification.get();
}

uint32_t QuentaDriver::GetMaxConcurrentTransfers()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return fileTransfer ? fileTransfer->GetMaxConcurrentJobs() : 100;
}

IFileTransferService* QuentaDriver::GetFileTransferService()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return fileTransfer ? fileTransfer->Interface() : nullptr;
}

IDiscoveryService* QuentaDriver::GetDiscoveryService()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return discovery ? discovery->Interface() : nullptr;
}

ISubscriptionService* QuentaDriver::GetSubscriptionService()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return subscription.get();
}

IDeviceStateService* QuentaDriver::GetDeviceStateService()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return deviceState.get();
}

IEventSubscriptionService* QuentaDriver::GetEventSubscriptionService()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return eventSubscription ? eventSubscription->Interface() : nullptr;
}

std::shared_ptr<IDevice> QuentaDriver::GetDevice(const std::string& name)
{
    const auto service = GetDiscovery();
    return service ? service->GetDevice(name) : nullptr;
}

// ---------------------------------------------------------------- run and stop

void QuentaDriver::Run()
{
    if (finalized.load())
        return;
    Log(LogLevel::Trace, "QN7861I Driver run start");
    GenerateSelfSignedCertificate();
    ProvisionTls();
    const auto service = GetDiscovery();
    if (!service) {
        Log(LogLevel::Error, "QN7862E Driver Run no discovery service");
        return;
    }
    runThread.store(std::this_thread::get_id());
    running.store(true);
    if (service->GetAnswerUdpDisco()) {
        RefreshListeners();
        service->SendSendDisco();
    }
    service->StartMaintenance();
    // The guard keeps run() waiting for work instead of returning (and being restarted in a
    // loop) whenever the I/O context runs dry; only the shut-down ends it.
    auto guard = boost::asio::make_work_guard(ioContext);
    for (;;) {
        try {
            ioContext.run();
        } catch (const std::exception& error) {
            LogWith(LogLevel::Error, "QN7863E Driver error", boost::diagnostic_information(error));
        }
        if (finalized.load())
            break;
        if (ioContext.stopped())
            ioContext.restart();
        // The shut-down sets finalized before it stops the context: seen here, or its stop ends
        // the next run().
        if (finalized.load())
            break;
    }
    running.store(false);
    runThread.store(std::thread::id());
    Log(LogLevel::Trace, "QN7864I Driver run complete");
}

void QuentaDriver::Stop()
{
    const auto service = GetDiscovery();
    if (!service)
        return;
    {
        std::lock_guard<std::mutex> lock(serviceLock);
        if (fileTransfer)
            fileTransfer->CleanupTemporaryFiles();
    }
    service->DisconnectAll();
}

void QuentaDriver::Shutdown()
{
    if (finalized.load())
        return;
    // The shut-down runs on the I/O thread while Run runs, so that no program thread closes a
    // socket while one of its handlers is still running there.
    if (running.load() && runThread.load() != std::this_thread::get_id()) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        boost::asio::post(ioContext, [self = shared_from_this(), done] {
            self->Shutdown();
            done->set_value();
        });
        if (finished.wait_for(kShutdownHandOver) == std::future_status::ready)
            return;
        Log(LogLevel::Warning, "QN78E4W Driver shut-down not taken over by the I/O thread");
        if (finalized.load())
            return;
    }
    finalized.store(true);
    std::shared_ptr<DriverDiscovery> service;
    {
        std::lock_guard<std::mutex> lock(serviceLock);
        if (subscription)
            subscription->Finalize();
        service = discovery;
    }
    {
        std::lock_guard<std::mutex> lock(udpLock);
        for (auto& socket : udpSockets)
            socket->Close();
        for (auto& socket : anyAddressSockets)
            socket->Close();
    }
    if (service) {
        // The devices' connections outlive the driver while their handlers are queued on the
        // shared I/O context, which a later driver runs: they must not report to this one.
        IDiscoveryService* front = service->Interface();
        if (IDeviceList* list = front ? front->GetDeviceList() : nullptr)
            list->ForEachDevice([](DiscoveryDeviceHandle device) {
                if (!device)
                    return;
                for (const auto& socket : {device->GetPrimarySocket(), device->GetSecondarySocket()})
                    if (socket)
                        socket->Subscribe(nullptr);
            });
        service->Stop();
    }
    {
        std::lock_guard<std::mutex> lock(serviceLock);
        if (fileTransfer)
            fileTransfer->CleanupTemporaryFiles();
    }
    {
        std::lock_guard<std::mutex> lock(listenerLock);
        for (auto& server : tcpServers)
            server->Close();
    }
    observerConnection.Reset();
    DetachSockets();
    ioContext.stop();
}

void QuentaDriver::DetachSockets()
{
    // Handlers of these sockets that are still queued must not reach a driver that is gone.
    std::vector<std::shared_ptr<TcpServer>> servers;
    {
        std::lock_guard<std::mutex> lock(listenerLock);
        servers = tcpServers;
    }
    for (auto& server : servers) {
        server->SetEventSink(nullptr);
        for (auto& socket : server->Sockets())
            socket->Subscribe(nullptr);
        server->Close();
    }
    std::lock_guard<std::mutex> lock(udpLock);
    for (auto& socket : udpSockets) {
        socket->Subscribe(nullptr);
        socket->Close();
    }
    for (auto& socket : anyAddressSockets) {
        socket->Subscribe(nullptr);
        socket->Close();
    }
    for (auto& weak : frameSockets)
        if (auto socket = weak.lock())
            socket->Subscribe(nullptr);
    frameSockets.clear();
}

void QuentaDriver::RunOnIoThread(std::function<void()> work)
{
    if (!work || finalized.load())
        return;
    if (ioContext.get_executor().running_in_this_thread()) {
        work();
        return;
    }
    boost::asio::post(ioContext, [weak = weak_from_this(), work = std::move(work)] {
        const auto self = weak.lock();
        if (self && !self->finalized.load())
            work();
    });
}

// ---------------------------------------------------------------- callbacks and log settings

void QuentaDriver::SetListenerAddedCallback(ListenerCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackLock);
    listenerAddedCallback = std::move(callback);
}

void QuentaDriver::SetListenerRemovedCallback(ListenerCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackLock);
    listenerRemovedCallback = std::move(callback);
}

void QuentaDriver::SetUnknownRequestCallback(LineCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackLock);
    unknownRequestCallback = std::move(callback);
}

void QuentaDriver::SetUnknownReplyCallback(LineCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackLock);
    unknownReplyCallback = std::move(callback);
}

void QuentaDriver::SetListReplyCallback(FolderReplyCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackLock);
    listReplyCallback = std::move(callback);
}

void QuentaDriver::SetRecursiveListReplyCallback(FolderReplyCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackLock);
    recursiveListReplyCallback = std::move(callback);
}

void QuentaDriver::SetChangeFolderReplyCallback(FolderReplyCallback callback)
{
    std::lock_guard<std::mutex> lock(callbackLock);
    changeFolderReplyCallback = std::move(callback);
}

void QuentaDriver::RegisterExternalLogger(std::function<void(std::string&)> logger)
{
    QuentaLoggable::RegisterExternalLogger(std::move(logger));
}

void QuentaDriver::SetLogLevel(uint64_t& level)
{
    QuentaLoggable::SetLogLevel(level);
}

void QuentaDriver::SetLogPath(const std::string& path)
{
    std::string copy = path;
    QuentaLoggable::SetLogPath(copy);
}

void QuentaDriver::SetLogPrefix(const std::string& prefix)
{
    std::string copy = prefix;
    QuentaLoggable::SetLogPrefix(copy);
}

void QuentaDriver::SetLogBase(const std::string& base)
{
    std::string copy = base;
    QuentaLoggable::SetLogBase(copy);
}

void QuentaDriver::SetLogSuffix(const std::string& suffix)
{
    std::string copy = suffix;
    QuentaLoggable::SetLogSuffix(copy);
}

void QuentaDriver::SetWritePrelog(bool on)
{
    QuentaLoggable::SetWritePrelog(on);
}

void QuentaDriver::SetWriteFile(bool on)
{
    QuentaLoggable::SetWriteFile(on);
}

void QuentaDriver::SetWriteConsole(bool on)
{
    QuentaLoggable::SetWriteConsole(on);
}

void QuentaDriver::GetVersionInfo(VersionInfo& info)
{
    Quenta::GetVersionInfo(info);
}

void QuentaDriver::OnStorageValueChanged(const std::string& path, const std::string& value)
{
    if (const auto service = GetDiscovery())
        service->OnStorageValueChanged(path, value);
}

// ---------------------------------------------------------------- the library's one driver

namespace {

struct Singleton {
    std::mutex lock;
    std::shared_ptr<QuentaDriver> driver;
    std::shared_ptr<boost::asio::io_context> libraryContext;
};

Singleton& TheSingleton()
{
    static Singleton singleton;
    return singleton;
}

} // namespace

IQuentaDriver* CreateDriver(boost::asio::io_context& ioContext)
{
    Singleton& s = TheSingleton();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.driver)
        s.driver = std::make_shared<QuentaDriver>(ioContext);
    return s.driver.get();
}

IQuentaDriver* CreateDriver()
{
    Singleton& s = TheSingleton();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.driver) {
        if (!s.libraryContext)
            s.libraryContext = std::make_shared<boost::asio::io_context>();
        s.driver = std::make_shared<QuentaDriver>(*s.libraryContext);
    }
    return s.driver.get();
}

void DestroyDriver()
{
    std::shared_ptr<QuentaDriver> driver;
    {
        Singleton& s = TheSingleton();
        std::lock_guard<std::mutex> lock(s.lock);
        driver = s.driver;
    }
    if (driver)
        driver->Shutdown();
}

void DeleteDriver()
{
    std::shared_ptr<QuentaDriver> driver;
    std::shared_ptr<boost::asio::io_context> context;
    {
        Singleton& s = TheSingleton();
        std::lock_guard<std::mutex> lock(s.lock);
        driver = std::move(s.driver);
        context = std::move(s.libraryContext);
    }
    driver.reset();
    if (context && !context->stopped())
        context->stop();
}

void GetVersionInfo(VersionInfo& info)
{
    info.version = "1.16.1.26";
    info.branch = "HEAD";
#ifdef QLINK_SOURCE_REVISION
    info.revision = QLINK_SOURCE_REVISION;
#else
    info.revision = std::string(40, '0');
#endif
#ifdef QLINK_BUILD_MACHINE
    info.machine = QLINK_BUILD_MACHINE;
#else
    info.machine = "localhost";
#endif
    info.date = "Feb 25 2025";
    info.time = "09:55:36";
    info.major = 1;
    info.minor = 16;
    info.patch = 1;
    info.build = 26;
}

} // namespace Quenta
