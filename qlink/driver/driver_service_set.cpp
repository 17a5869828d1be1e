#include "driver/driver_service_set.h"

#include "services/command_interface_service.h"
#include "services/device_state_service.h"
#include "services/folder_modification_service.h"
#include "services/list_command_router.h"
#include "services/subscription_service.h"
#include "storage/istorage.h"

namespace Quenta {

DriverServiceSet::DriverServiceSet(IServiceDriver& serviceDriver, ICombineMessageSignalMaps& mapReceiver,
                                   Makers serviceMakers)
    : driver(serviceDriver),
      receiver(mapReceiver),
      makers(std::move(serviceMakers)),
      listRouter(std::make_unique<ListCommandRouter>(&serviceDriver))
{
    SetLogModuleName("QDRV");
    listRouter->GiveMessageMap(&receiver);
}

DriverServiceSet::~DriverServiceSet()
{
    Reset();
}

void DriverServiceSet::Reset()
{
    std::unique_ptr<ListCommandRouter> router;
    std::unique_ptr<FolderModificationService> folders;
    std::unique_ptr<SubscriptionService> subscriptions;
    std::unique_ptr<CommandInterfaceService> exec;
    std::unique_ptr<DeviceStateService> state;
    std::unique_ptr<DriverFileTransfer> transfer;
    {
        std::lock_guard<std::mutex> guard(lock);
        router = std::move(listRouter);
        folders = std::move(folderModification);
        subscriptions = std::move(subscription);
        exec = std::move(commandInterface);
        state = std::move(deviceState);
        transfer = std::move(fileTransfer);
    }
    // The router and the folder service refer to the services after them.
    router.reset();
    folders.reset();
    subscriptions.reset();
    state.reset();
    transfer.reset();
    exec.reset();
}

void DriverServiceSet::InitDiscovery(std::shared_ptr<IStorage> storage)
{
    if (!storage) {
        LogAtLevel(LogLevel::Error, "QN78E1E Null storage pointer passed to InitDiscovery");
        return;
    }
    if (Discovery()) {
        // A second set of services would never see a line: the combined map keeps the first.
        LogAtLevel(LogLevel::Warning, "QN78E3W InitDiscovery called twice");
        return;
    }
    auto made = makers.discovery ? makers.discovery(storage) : nullptr;
    if (!made)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        discovery = made;
    }
    made->Initialize(&receiver);
    listRouter->RegisterListHandler("discovered", made->DeviceListHandler());
    const std::shared_ptr<IStorage> store = made->GetStorage();
    auto folders = std::make_unique<FolderModificationService>(&driver, store);
    folders->GiveMessageMap(&receiver);
    auto subscriptions = std::make_unique<SubscriptionService>(&driver, store);
    subscriptions->GiveMessageMap(&receiver);
    listRouter->RegisterListHandler("publishers", subscriptions.get());
    std::shared_ptr<DriverEventSubscription> events = makers.eventSubscription ? makers.eventSubscription() : nullptr;
    if (events)
        events->GiveMessageMap(&receiver);
    std::lock_guard<std::mutex> guard(lock);
    folderModification = std::move(folders);
    subscription = std::move(subscriptions);
    eventSubscription = std::move(events);
}

void DriverServiceSet::InitDeviceState(IDeviceState* state)
{
    if (!state || DeviceState())
        return;
    auto service = std::make_unique<DeviceStateService>(&driver, state);
    service->GiveMessageMap(&receiver);
    listRouter->RegisterListHandler("presets", service.get());
    std::unique_ptr<DriverFileTransfer> transfer = makers.fileTransfer ? makers.fileTransfer(state) : nullptr;
    if (transfer)
        transfer->GiveMessageMap(&receiver);
    std::lock_guard<std::mutex> guard(lock);
    deviceState = std::move(service);
    fileTransfer = std::move(transfer);
}

ICommandInterfaceService* DriverServiceSet::InitCommandInterface()
{
    if (ICommandInterfaceService* existing = CommandInterface())
        return existing;
    auto service = std::make_unique<CommandInterfaceService>(&driver);
    service->GiveMessageMap(&receiver);
    std::lock_guard<std::mutex> guard(lock);
    commandInterface = std::move(service);
    return commandInterface.get();
}

std::shared_ptr<DriverDiscovery> DriverServiceSet::Discovery() const
{
    std::lock_guard<std::mutex> guard(lock);
    return discovery;
}

std::shared_ptr<DriverEventSubscription> DriverServiceSet::EventSubscription() const
{
    std::lock_guard<std::mutex> guard(lock);
    return eventSubscription;
}

ICommandInterfaceService* DriverServiceSet::CommandInterface() const
{
    std::lock_guard<std::mutex> guard(lock);
    return commandInterface.get();
}

IFolderModificationService* DriverServiceSet::FolderModification() const
{
    std::lock_guard<std::mutex> guard(lock);
    return folderModification.get();
}

SubscriptionService* DriverServiceSet::Subscription() const
{
    std::lock_guard<std::mutex> guard(lock);
    return subscription.get();
}

DeviceStateService* DriverServiceSet::DeviceState() const
{
    std::lock_guard<std::mutex> guard(lock);
    return deviceState.get();
}

DriverFileTransfer* DriverServiceSet::FileTransfer() const
{
    std::lock_guard<std::mutex> guard(lock);
    return fileTransfer.get();
}

} // namespace Quenta
