#pragma once
// What the discovery service needs of a device object: the part of the device handle it creates,
// files and drives. The device handle implements it; so do the tests' recording devices.

#include "messages/message_forward_info.h"
#include "transport/deviceinfo.h"
#include "transport/devicenetstate.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quenta {

class TcpSocket;

// One TCP endpoint through which a device is reached. A plain value.
struct Endpoint {
    std::string networkName; // the host interface the device is reached through
    boost::asio::ip::address address;
    uint16_t port = 0;
    bool operator==(const Endpoint& other) const
    {
        return networkName == other.networkName && address == other.address && port == other.port;
    }
};

// Called by the device on each state change with (new state, old state).
using DeviceStateCallback = std::function<void(DeviceNetState newState, DeviceNetState oldState)>;

// The device operations the registry relies on. Every operation may be called from any thread;
// the device guards its own state. The service and its parts never call one while they hold a
// lock of their own, but for the maintenance pass's one-pass-at-a-time lock, which nothing a
// device does takes.
class IDiscoveryDevice {
public:
    virtual ~IDiscoveryDevice() = default;

    // A copy of the device's description record.
    virtual DeviceInfo GetDeviceInfo() const = 0;
    // Reads a disco reply into the device's own record; false when the reply was refused. The
    // record's changed mark tells whether it differed.
    virtual bool ReadDiscoReply(const MessageForwardInfo& reply) = 0;
    // The device's routing header (what it writes in front of each line).
    virtual MessageForwardInfo GetMessageForwardInfo() const = 0;

    virtual void SetStateCallback(DeviceStateCallback callback) = 0;
    virtual DeviceNetState GetNetState() const = 0;
    // Applies the device's transition rules; 2 and 4 are only reported.
    virtual void SetNetState(DeviceNetState state) = 0;

    virtual void AddEndpoint(const Endpoint& endpoint) = 0;
    virtual void Connect(bool force) = 0;
    virtual void Disconnect(bool backToNew) = 0;
    virtual void Close() = 0;
    virtual void Finalize() = 0;

    virtual bool IsPrimaryConnected() const = 0;
    virtual bool HasSocketSet() const = 0;
    // The primary connection when connected, else the secondary when connected, else empty.
    virtual std::shared_ptr<TcpSocket> GetConnectedSocket() const = 0;
    virtual std::shared_ptr<TcpSocket> GetPrimarySocket() const = 0;
    virtual std::shared_ptr<TcpSocket> GetSecondarySocket() const = 0;
    virtual bool HasSecondary() const = 0;
    // Takes the connection as the primary socket.
    virtual void AdoptSocket(std::shared_ptr<TcpSocket> connection) = 0;

    virtual bool GetWantsConnections() const = 0;
    virtual void SetWantsConnections(bool on) = 0;
    virtual void SetEncryptedAtRegistration(bool on) = 0;
    virtual void SetAuthenticated(bool on) = 0;
    virtual void SetRegisteredAsDiscovered(bool on) = 0;
    virtual bool GetRegisteredAsDiscovered() const = 0;
    // Whole seconds since 1970.
    virtual void SetLastSeen(int64_t seconds) = 0;
    // The "devicelisttime" last seen from this device; -1 never matches a reported one.
    virtual void SetDeviceListTimeSeen(int64_t seconds) = 0;
    // When the device, as a router, last sent its list of devices.
    virtual void SetListTime(int64_t seconds) = 0;

    // The device through which this one is reached; kept only when its mode is "router".
    virtual void SetRouter(std::shared_ptr<IDiscoveryDevice> router) = 0;
    // The router's name; empty when the device is reached directly.
    virtual std::string GetRouterName() const = 0;

    // Asks the device for a fresh disco reply on its connection.
    virtual void RequestDiscoReply() = 0;
    // The verification code the device authenticates with, and the one sent and not yet confirmed.
    virtual std::string GetAccessCode() const = 0;
    virtual void SetAccessCode(const std::string& code) = 0;
    virtual std::string GetPendingAccessCode() const = 0;

    // The primary or the secondary connection is connected.
    virtual bool IsConnected() const = 0;
    // True while the host runs a script on the device: its requests may take long.
    virtual bool GetIsRunningScript() const = 0;
    // The connection is the device's primary or secondary one.
    virtual bool HasHandle(const TcpSocket* connection) const = 0;
    // A connection closed; the device drops it when it is its current primary one.
    virtual void OnSocketClosed(const std::shared_ptr<TcpSocket>& connection) = 0;
    // The device answered on one of its connections: a link still being set up is complete (over
    // TLS where the driver asks for it) and the device is connected; an unresponsive one is again.
    virtual void OnLinkAnswered(const std::shared_ptr<TcpSocket>& connection) = 0;
    // 100-nanosecond ticks since 1970 of the last closed connection.
    virtual void SetDisconnectTime(int64_t ticks) = 0;
    // Either of the two flags the host sets next to the wants-descriptor flag.
    virtual bool HostHoldsDescriptor() const = 0;
    // On each connected connection (the given one, else its own): a keep-alive "disco", or an
    // "authenticate" with a token built from `code` where the connection is encrypted and not
    // yet authenticated.
    virtual void SendKeepAliveOrAuthenticate(const std::string& code, const std::shared_ptr<TcpSocket>& connection) = 0;
};

using DiscoveryDeviceHandle = std::shared_ptr<IDiscoveryDevice>;

} // namespace Quenta
