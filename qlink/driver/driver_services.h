#pragma once
// What the driver needs of the services that live beside it (discovery, file transfer, event
// subscriptions), as narrow interfaces, and the registrations through which those services are
// made. The driver knows no service class of theirs: each service's module registers a factory
// once (at load time or before InitDiscovery/InitDeviceState) and an adapter that answers these
// calls. Without a registration the driver runs without that service, as before its Init call.

#include "qlink_export.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quenta {

class ICombineMessageSignalMaps;
class IDevice;
class IDeviceState;
class DiscoveryService;
class IDiscoveryService;
class IEventSubscriptionService;
class IFileTransferService;
class IStorage;
class MessageForwardInfo;
class MessageSignalData;
class QuentaDriver;
class Socket;
class TcpSocket;
struct Packet;
template <class T>
class ISignalObserver;

// The discovery service as the driver calls it. Made by InitDiscovery; owned (shared) by the
// driver. Everything is called on the driver's I/O thread unless said otherwise.
class DriverDiscovery {
public:
    virtual ~DriverDiscovery() = default;
    // The interface the program obtains through GetDiscoveryService.
    virtual IDiscoveryService* Interface() = 0;
    // Initialises (the device name among other things) and hands over its message map.
    virtual void Initialize(ICombineMessageSignalMaps* receiver) = 0;
    // The handler the list router serves "discovered" with; may be null.
    virtual ISignalObserver<MessageSignalData>* DeviceListHandler() = 0;
    // The storage every driver access goes through (the wrapper around the program's).
    virtual std::shared_ptr<IStorage> GetStorage() = 0;
    // This node's own disco values.
    virtual std::string OwnName() = 0;
    virtual std::string OwnGuid() = 0;
    // True when a verification code is stored (non-empty). Any thread.
    virtual bool HasVerificationCode() = 0;
    // The switch Run reads before refreshing and sending "senddisco".
    virtual bool GetAnswerUdpDisco() = 0;
    // The enable flag OnSecured reads.
    virtual bool IsEnabled() = 0;
    // Words it handles directly ("goodbye", "senddisco").
    virtual bool Claims(const std::string& word) = 0;
    virtual void HandleMessage(MessageSignalData& data) = 0;
    // A "disco" line: request or reply.
    virtual void HandleDisco(Packet& packet) = 0;
    // The device known under a name (IQuentaDriver::GetDevice).
    virtual std::shared_ptr<IDevice> GetDevice(const std::string& name) = 0;
    // True when a device is known under the name; `connected` is then its connected socket
    // (primary, else secondary), empty when it has none.
    virtual bool FindDevice(const std::string& name, std::shared_ptr<TcpSocket>& connected) = 0;
    // A round trip measured on a connection bound to a device.
    virtual void AddRoundTripSample(TcpSocket* connection, int64_t requestTime, int64_t replyTime) = 0;
    // True when the connection is one the service accepts for sends. Any thread.
    virtual bool IsValidConnection(Socket* socket) = 0;
    // TLS came up on a connection: authenticate a known device, else send a disco request.
    virtual void OnSecured(std::shared_ptr<TcpSocket> connection) = 0;
    virtual void OnRequestSent(std::shared_ptr<TcpSocket> connection, int64_t secondsSinceEpoch) = 0;
    virtual void OnReplyReceived(std::shared_ptr<TcpSocket> connection) = 0;
    virtual std::uintptr_t GetMaxQueueDepth() = 0;
    // The per-network values of the disco reply ("dhcp", "gateway", "ip", "mac", "port",
    // "subnetmask") and the stored DHCP text of an interface.
    virtual void SetNetworkValue(const std::string& network, const std::string& key, const std::string& value) = 0;
    virtual bool GetInterfaceDhcpSetting(const std::string& network, std::string& out) = 0;
    // The per-network values of one network into the holder (an object by value key).
    virtual void GetNetworkValue(const std::string&, Json::Value&) {}
    // A stored value changed (the disco values follow the storage). Any thread.
    virtual void OnStorageValueChanged(const std::string& path, const std::string& value) = 0;
    // Run's start: "senddisco", then the maintenance timer.
    virtual void SendSendDisco() = 0;
    virtual void StartMaintenance() = 0;
    // Shut-down: stopped, timers and sockets cancelled.
    virtual void Stop() = 0;
    // IQuentaDriver::Stop: disconnect and forget every device, goodbye on every open connection.
    virtual void DisconnectAll() = 0;
    virtual void DisconnectAllExcept(TcpSocket* keep) = 0;
    // The service object itself, for the device handles it made; null for a stand-in.
    virtual std::shared_ptr<DiscoveryService> Service() { return nullptr; }
};

// The file transfer service as the driver calls it. Made by InitDeviceState.
class DriverFileTransfer {
public:
    virtual ~DriverFileTransfer() = default;
    virtual IFileTransferService* Interface() = 0;
    virtual void GiveMessageMap(ICombineMessageSignalMaps* receiver) = 0;
    // Words it handles directly ("block", "putfile", "getfile", ...).
    virtual bool Claims(const std::string& word) = 0;
    virtual void HandleMessage(MessageSignalData& data) = 0;
    virtual void OnBlockSent(std::shared_ptr<TcpSocket> connection, MessageForwardInfo& header) = 0;
    virtual void OnBlockReplySent(std::shared_ptr<TcpSocket> connection) = 0;
    virtual void CleanupTemporaryFiles() = 0;
    virtual uint32_t GetMaxConcurrentJobs() = 0;
};

// The event subscription service as the driver calls it. Made with the discovery service.
class DriverEventSubscription {
public:
    virtual ~DriverEventSubscription() = default;
    virtual IEventSubscriptionService* Interface() = 0;
    virtual void GiveMessageMap(ICombineMessageSignalMaps* receiver) = 0;
};

// The factories, one process-wide set. Register before the Init call that makes the service;
// an empty function removes a registration. Any thread, but not while a driver is initialising.
struct QLINK_API DriverServiceFactories {
    using Discovery = std::function<std::shared_ptr<DriverDiscovery>(QuentaDriver&, std::shared_ptr<IStorage>)>;
    using FileTransfer = std::function<std::unique_ptr<DriverFileTransfer>(QuentaDriver&, IDeviceState*)>;
    using EventSubscription = std::function<std::shared_ptr<DriverEventSubscription>(QuentaDriver&)>;

    static void SetDiscovery(Discovery factory);
    static void SetFileTransfer(FileTransfer factory);
    static void SetEventSubscription(EventSubscription factory);
    static Discovery GetDiscovery();
    static FileTransfer GetFileTransfer();
    static EventSubscription GetEventSubscription();
};

} // namespace Quenta
