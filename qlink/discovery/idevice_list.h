#pragma once
// The program's view of the devices the library knows: lookups, state listeners and the
// callbacks of the identify, locate and reboot exchanges.

#include "discovery/discovery_device.h"
#include "messages/deviceidentity.h"
#include "messages/network_settings.h"
#include "qlink_export.h"

#include <functional>
#include <memory>
#include <string>

namespace Quenta {

class TcpSocket;

// What a "reboot" request or reply tells: the target's MAC, the device the message came from,
// and a refusal text a callback may fill.
struct RebootRecord {
    bool isReply = false;
    std::string guid;
    std::string mac;
    std::string text;
};

// The answer to an "authenticate" request or reply.
struct AuthenticateParams {
    std::string code;
    std::string error;
};

// A "setverificationcode" request or reply (codes as Base64 texts).
struct VerificationCodeParams {
    std::string current;
    std::string newCode;
    std::string error;
};

// A "starttls" request (number 1) or reply (number 0).
struct StartTLSParams {
    int number = 0;
    std::string error;
};

// Implemented by the discovery service. Any thread; listeners and callbacks run on the I/O thread
// without the service's locks held.
class QLINK_API IDeviceList {
public:
    using StateListener = std::function<void(DiscoveryDeviceHandle device, DeviceNetState state)>;
    using StateChangeListener =
        std::function<void(DiscoveryDeviceHandle device, DeviceNetState state, DeviceNetState previous)>;
    using DeviceVisitor = std::function<void(DiscoveryDeviceHandle device)>;
    using LocateCallback = std::function<bool(LocateInfo& info)>;
    using IdentifyCallback = std::function<bool(DeviceIdentity& identity)>;
    using RebootCallback = std::function<bool(const std::string& mac, bool reply)>;
    using RebootRequestCallback = std::function<bool(RebootRecord& record)>;
    using VerificationCodeReplyCallback = std::function<void(VerificationCodeParams& params)>;
    using AuthenticateReplyCallback = std::function<void(AuthenticateParams& params)>;
    using StartTLSCallback = std::function<bool(StartTLSParams& params)>;
    using SetIpCallback = std::function<void(NetworkSettings& settings)>;

    virtual ~IDeviceList() = default;

    virtual DiscoveryDeviceHandle FindDevice(const std::string& name) = 0;
    virtual DiscoveryDeviceHandle GetDeviceByGuid(const std::string& guid) = 0;
    virtual DiscoveryDeviceHandle GetDeviceForConnection(std::shared_ptr<TcpSocket> connection) = 0;
    // Calls the visitor with every device known when the call began, with no lock held: the
    // visitor may look the registry up.
    virtual void ForEachDevice(DeviceVisitor visitor) = 0;
    // An empty filter matches every device; otherwise the device whose GUID text equals it.
    virtual void AddStateListener(const std::string& guidFilter, StateChangeListener listener) = 0;
    virtual void AddStateListener(const std::string& guidFilter, StateListener listener) = 0;
    virtual void AddStateListener(StateChangeListener listener) = 0;
    virtual void AddStateListener(StateListener listener) = 0;
    // Removes the listeners of both kinds registered with exactly this filter.
    virtual void RemoveStateListeners(const std::string& guidFilter) = 0;
    virtual void SetLocateCallback(LocateCallback callback) = 0;
    virtual void SetIdentifyCallback(IdentifyCallback callback) = 0;
    virtual void BroadcastReboot(const std::string& mac) = 0;
    virtual void SetRebootRequestCallback(RebootRequestCallback callback) = 0;
    virtual void SetRebootCallback(RebootCallback callback) = 0;
    // Broadcasts a "setip" request.
    virtual void SendSetIp(NetworkSettings& settings) = 0;
    // Called with every "setip" reply the driver's device-state service receives.
    virtual void SetSetIpCallback(SetIpCallback callback) = 0;
    virtual void SetVerificationCodeReplyCallback(VerificationCodeReplyCallback callback) = 0;
    virtual void SetAuthenticateReplyCallback(AuthenticateReplyCallback callback) = 0;
    virtual void SetStartTLSCallback(StartTLSCallback callback) = 0;
};

} // namespace Quenta
