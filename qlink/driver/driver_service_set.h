#pragma once
// The driver's services: the list router, discovery with its folder, subscription and event
// services, the device state and file transfer services and the command interface. Made by the
// Init calls (on the caller's thread, before Run), found by the getters, dropped at the end.
// Owned by value by QuentaDriver. Any thread: the pointers are under one mutex, never held while
// a service is made or called; a service, once set, lives until Reset, so a pointer read under
// the lock stays good while the driver does.

#include "driver/driver_services.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <functional>
#include <memory>
#include <mutex>

namespace Quenta {

class CommandInterfaceService;
class DeviceStateService;
class FolderModificationService;
class ICommandInterfaceService;
class IFolderModificationService;
class ICombineMessageSignalMaps;
class IServiceDriver;
class ListCommandRouter;
class SubscriptionService;

class QLINK_API DriverServiceSet : public QuentaLoggable {
public:
    // How the services beside the driver are made (the registered factory or the library's own).
    struct Makers {
        std::function<std::shared_ptr<DriverDiscovery>(std::shared_ptr<IStorage>)> discovery;
        std::function<std::unique_ptr<DriverFileTransfer>(IDeviceState*)> fileTransfer;
        std::function<std::shared_ptr<DriverEventSubscription>()> eventSubscription;
    };

    // Every service sends through `driver` and hands its message map to `receiver`.
    DriverServiceSet(IServiceDriver& driver, ICombineMessageSignalMaps& receiver, Makers makers);
    ~DriverServiceSet();
    DriverServiceSet(const DriverServiceSet&) = delete;
    DriverServiceSet& operator=(const DriverServiceSet&) = delete;

    void InitDiscovery(std::shared_ptr<IStorage> storage);
    void InitDeviceState(IDeviceState* state);
    ICommandInterfaceService* InitCommandInterface();
    // Drops every service but discovery and event subscriptions, in dependency order.
    void Reset();

    std::shared_ptr<DriverDiscovery> Discovery() const;
    std::shared_ptr<DriverEventSubscription> EventSubscription() const;
    ICommandInterfaceService* CommandInterface() const;
    IFolderModificationService* FolderModification() const;
    SubscriptionService* Subscription() const;
    DeviceStateService* DeviceState() const;
    DriverFileTransfer* FileTransfer() const;

private:
    IServiceDriver& driver;
    ICombineMessageSignalMaps& receiver;
    const Makers makers;

    mutable std::mutex lock; // guards the pointers (not the services)
    std::shared_ptr<DriverDiscovery> discovery;
    std::shared_ptr<DriverEventSubscription> eventSubscription;
    std::unique_ptr<ListCommandRouter> listRouter;
    std::unique_ptr<FolderModificationService> folderModification;
    std::unique_ptr<SubscriptionService> subscription;
    std::unique_ptr<CommandInterfaceService> commandInterface;
    std::unique_ptr<DeviceStateService> deviceState;
    std::unique_ptr<DriverFileTransfer> fileTransfer;
};

} // namespace Quenta
