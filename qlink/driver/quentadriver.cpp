#include "driver/quentadriver.h"

#include "device/discovery_link.h"
#include "device/file_transfer_link.h"
#include "discovery/discovery_device.h"
#include "discovery/idevice_list.h"
#include "discovery/idiscovery_service.h"
#include "messages/exec_messages.h"
#include "runtime/priority_lane.h"
#include "services/device_state_service.h"
#include "services/subscription_service.h"
#include "storage/istorage.h"
#include "transport/tcpsocket.h"
#include "transport/udpsocket.h"

#include <boost/asio/post.hpp>

namespace Quenta {

namespace {

// How long DestroyDriver, called from a program thread, waits for the I/O thread to take the
// shut-down over before doing it itself.
constexpr std::chrono::seconds kShutdownHandOver{10};

} // namespace

QuentaDriver::QuentaDriver(boost::asio::io_context& context)
    : ioContext(context),
      services(*this, *this,
               {[this](std::shared_ptr<IStorage> storage) {
                    // Without a registration the library's own discovery service runs.
                    const auto factory = DriverServiceFactories::GetDiscovery();
                    return factory ? factory(*this, storage) : MakeDiscoveryLink(*this, storage);
                },
                [this](IDeviceState* state) {
                    const auto factory = DriverServiceFactories::GetFileTransfer();
                    return factory ? factory(*this, state) : MakeFileTransferLink(*this, state);
                },
                [this]() -> std::shared_ptr<DriverEventSubscription> {
                    const auto factory = DriverServiceFactories::GetEventSubscription();
                    return factory ? factory(*this) : nullptr;
                }}),
      sockets(context, tls, *this, *this, finalized),
      refresher(
          lists, sockets, finalized,
          {[this] { GenerateSelfSignedCertificate(); },
           [this](const std::vector<NetworkInfo>& networks) { PublishNetworkValues(networks); },
           [this](bool added, const std::string& address, uint16_t port) { ReportListener(added, address, port); }}),
      router(replies, finalized,
             {[this] { return GetDiscovery(); },
              [this](Socket* socket, const std::string& line, bool request) { SendToDevice(socket, line, request); },
              [this](Socket* socket, Message& message, bool request) { BuildAndSendMessage(socket, message, request); },
              [this](MessageSignalData& data, const std::string& word) { return DispatchLocally(data, word); },
              [this](const std::string& mac) { return lists.IsLocalMacAddress(mac); },
              [this](bool reply, const std::string& text) {
                  if (const auto callback = CopyCallback(reply ? unknownReplyCallback : unknownRequestCallback))
                      callback(text);
              }}),
      runner(context, finalized),
      sender(services, lists, sockets, replies)
{
    SetLogModuleName("QDRV");
    MapWord("error", messageSignal, []() -> std::unique_ptr<Message> { return std::make_unique<ErrorReply>(); });
    observerConnection.Connect(messageSignal, this);
}

QuentaDriver::~QuentaDriver()
{
    if (!finalized.load()) {
        // Released without DestroyDriver: nothing may call into the driver any more.
        finalized.store(true);
        DetachSockets();
    }
    services.Reset();
    if (!ioContext.stopped())
        ioContext.stop();
}

void QuentaDriver::CombineMessageSignalMap(const MessageMapEntry& entry)
{
    CombineEntry(messageMap, entry);
}

// ---------------------------------------------------------------- services

std::shared_ptr<IStorage> QuentaDriver::GetStorage() const
{
    const auto service = GetDiscovery();
    return service ? service->GetStorage() : nullptr;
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

uint32_t QuentaDriver::GetMaxConcurrentTransfers()
{
    DriverFileTransfer* transfer = services.FileTransfer();
    return transfer ? transfer->GetMaxConcurrentJobs() : 100;
}

IFileTransferService* QuentaDriver::GetFileTransferService()
{
    DriverFileTransfer* transfer = services.FileTransfer();
    return transfer ? transfer->Interface() : nullptr;
}

IDiscoveryService* QuentaDriver::GetDiscoveryService()
{
    const auto service = services.Discovery();
    return service ? service->Interface() : nullptr;
}

ISubscriptionService* QuentaDriver::GetSubscriptionService()
{
    return services.Subscription();
}

IDeviceStateService* QuentaDriver::GetDeviceStateService()
{
    return services.DeviceState();
}

IEventSubscriptionService* QuentaDriver::GetEventSubscriptionService()
{
    const auto events = services.EventSubscription();
    return events ? events->Interface() : nullptr;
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
    runner.Run([&] {
        if (service->GetAnswerUdpDisco()) {
            RefreshListeners();
            service->SendSendDisco();
        }
        service->StartMaintenance();
    });
    Log(LogLevel::Trace, "QN7864I Driver run complete");
}

void QuentaDriver::Stop()
{
    const auto service = GetDiscovery();
    if (!service)
        return;
    if (DriverFileTransfer* transfer = services.FileTransfer())
        transfer->CleanupTemporaryFiles();
    service->DisconnectAll();
}

void QuentaDriver::Shutdown()
{
    if (finalized.load())
        return;
    // The shut-down runs on the I/O thread while Run runs, so that no program thread closes a
    // socket while one of its handlers is still running there.
    if (runner.RunsElsewhere()) {
        if (runner.HandOver([self = shared_from_this()] { self->Shutdown(); }, kShutdownHandOver))
            return;
        Log(LogLevel::Warning, "QN78E4W Driver shut-down not taken over by the I/O thread");
        if (finalized.load())
            return;
    }
    finalized.store(true);
    if (SubscriptionService* subscriptions = services.Subscription())
        subscriptions->Finalize();
    const std::shared_ptr<DriverDiscovery> service = GetDiscovery();
    sockets.CloseUdp();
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
    if (DriverFileTransfer* transfer = services.FileTransfer())
        transfer->CleanupTemporaryFiles();
    sockets.CloseServers();
    observerConnection.Reset();
    DetachSockets();
    ioContext.stop();
}

void QuentaDriver::DetachSockets()
{
    // Handlers of these sockets that are still queued must not reach a driver that is gone.
    sockets.Detach();
}

void QuentaDriver::RunOnIoThread(std::function<void()> work)
{
    if (!work || finalized.load())
        return;
    if (PriorityLane::InContext(ioContext)) {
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

void QuentaDriver::GetVersionInfo(VersionInfo& info)
{
    Quenta::GetVersionInfo(info);
}

void QuentaDriver::OnStorageValueChanged(const std::string& path, const std::string& value)
{
    if (const auto service = GetDiscovery())
        service->OnStorageValueChanged(path, value);
}

} // namespace Quenta
