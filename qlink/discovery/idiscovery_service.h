#pragma once
// The discovery service as the program sees it through the driver's GetDiscoveryService: its
// settings, the disco exchange, identify, locate, reboot, set-IP, connection security,
// exclusions and lookups. The operations keep the order of the service's slot table, so that a
// program built against one library version calls the same slots in the next.

#include "discovery/discovery_device.h"
#include "discovery/idevice_list.h"
#include "messages/deviceidentity.h"
#include "messages/network_settings.h"
#include "qlink_export.h"
#include "services/service_base.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

class MessageForwardInfo;
class MessageSignalData;
class TcpSocket;

// Implemented by DiscoveryService. Any thread unless said otherwise; callbacks run on the I/O
// thread without the service's locks held.
class QLINK_API IDiscoveryService : public IServiceBase {
public:
    using Address = boost::asio::ip::address;
    // Consulted for every incoming TCP connection with the peer's address and port; false
    // refuses it.
    using ConnectionFilter = std::function<bool(const std::string& address, uint16_t port)>;
    // Mode 0 reads the stored code into the text, mode 1 stores the text as the code.
    using VerificationCodeCallback = std::function<bool(int mode, std::string& code)>;
    // Called once per add or remove request with (text, success, results by kind).
    using ExclusionReport = std::function<void(const std::string& message, bool success,
                                               const std::map<std::string, std::vector<std::string>>& results)>;

    ~IDiscoveryService() override = default;

    // Words the service handles itself when they arrive on a connection ("goodbye", "senddisco").
    virtual bool HandlesCommand(const std::string& word) const = 0;
    // A received message of the service's words (I/O thread).
    virtual void OnMessageSignal(MessageSignalData& data) = 0;
    virtual IDeviceList* GetDeviceList() = 0;
    // An opaque value kept for the program, 0 at start.
    virtual std::uintptr_t GetUserContext() const = 0;
    virtual void SetUserContext(std::uintptr_t value) = 0;
    // The admitted incoming connections.
    virtual std::size_t GetConnectionCount() const = 0;
    virtual int GetMaxIncoming() const = 0;
    // Milliseconds; 0 when off.
    virtual int64_t GetReplyTimeout() const = 0;
    virtual void SetMaxIncoming(int count) = 0;
    virtual void LoadRedundancySetting() = 0;
    virtual void SetConnectionFilter(ConnectionFilter filter) = 0;
    virtual std::string BuildDiscoRequest(MessageForwardInfo& header) const = 0;
    virtual std::string BuildDiscoRequest() const = 0;
    // Turning it on from off sends one disco request to 4197.
    virtual void SetController(bool on) = 0;
    virtual bool IsController() const = 0;
    virtual void SetAnswerUdpDisco(bool on) = 0;
    virtual bool GetAnswerUdpDisco() const = 0;
    virtual bool IsLocalMac(const std::string& mac) const = 0;
    virtual bool IsVerificationCodeSet() const = 0;
    virtual void SetVerificationCodeCallback(VerificationCodeCallback callback) = 0;
    virtual void SetBroadcastEnabled(bool on) = 0;
    virtual void SetSubnetBroadcastEnabled(bool on) = 0;
    virtual void SetSocketsBroadcast(bool on) = 0;
    virtual void SetSpareSwitch(bool on) = 0;
    virtual void SetSocketsSubnet(bool on) = 0;
    virtual bool CloseMAC(const std::string& mac) = 0;
    // Empties the registries on the I/O thread and starts over; the service keeps running.
    virtual void RestartDiscovery() = 0;
    virtual void DisconnectAllExcept(TcpSocket* keep) = 0;
    // "device", "controller" or "router"; false for any other text.
    virtual bool SetMode(const std::string& mode) = 0;
    virtual void SendGoodbye(const std::shared_ptr<TcpSocket>& connection, int reason, MessageForwardInfo& header) = 0;
    virtual void SendDiscoRequest(uint16_t port) = 0;
    virtual void SendDiscoRequestOn(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header) = 0;
    virtual uint16_t GetPort() const = 0;
    // Each stores its period (clamped) and returns the previous milliseconds.
    virtual int64_t SetDiscoInterval(int64_t milliseconds) = 0;
    virtual int64_t SetKeepAliveDiscoInterval(int64_t milliseconds) = 0;
    virtual int64_t SetReplyTimeout(int64_t milliseconds) = 0;
    virtual int64_t SetLockStepTimeout(int64_t milliseconds) = 0;
    // The discovery port from a text (decimal, "0x" hexadecimal, leading-0 octal); returns the
    // converted number.
    virtual unsigned long SetPort(const std::string& text) = 0;
    // "address" or "address:port"; false for a text that names no address.
    virtual bool SetSendDiscoTarget(const std::string& text) = 0;
    virtual void SendSendDiscoTo(const Address& address, uint16_t port) = 0;
    virtual void SendSendDisco() = 0;
    virtual void SendLocate(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                            LocateInfo& info) = 0;
    virtual void SendLocateTo(const Address& address, uint16_t port, LocateInfo& info) = 0;
    virtual void BroadcastLocate(LocateInfo& info) = 0;
    virtual void HandleLocateRequest(MessageSignalData& data, LocateInfo& info) = 0;
    virtual void SendIdentify(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                              DeviceIdentity& identity) = 0;
    virtual void SendIdentifyTo(const Address& address, uint16_t port, DeviceIdentity& identity) = 0;
    virtual void BroadcastIdentify(DeviceIdentity& identity) = 0;
    virtual void HandleIdentifyRequest(MessageSignalData& data, DeviceIdentity& identity) = 0;
    virtual void BroadcastReboot(const std::string& mac) = 0;
    virtual void SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac) = 0;
    virtual void SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac,
                            MessageForwardInfo& header) = 0;
    virtual void SendSetIp(NetworkSettings& settings) = 0;
    virtual void SendSetIpOn(const std::shared_ptr<TcpSocket>& connection, NetworkSettings& settings) = 0;
    virtual void HandleSetVerificationCodeRequest(MessageSignalData& data, VerificationCodeParams& params) = 0;
    virtual void SendSetVerificationCodeRequest(const std::shared_ptr<TcpSocket>& connection,
                                                MessageForwardInfo& header, const std::string& current,
                                                const std::string& newCode) = 0;
    virtual void SendAuthenticateRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                                         const std::string& token) = 0;
    virtual void HandleAuthenticateRequest(MessageSignalData& data, AuthenticateParams& params) = 0;
    virtual void ProcessStartTLSRequest(MessageSignalData& data, StartTLSParams& params) = 0;
    virtual void SendStartTLSRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header) = 0;
    virtual void RemoveDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                                       std::vector<std::string> guids, ExclusionReport report) = 0;
    virtual void AddDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                                    std::vector<std::string> guids, ExclusionReport report) = 0;
    virtual bool IsDeviceExcluded(const DiscoveryDeviceHandle& device) const = 0;
    virtual DiscoveryDeviceHandle FindDevice(const std::string& name) = 0;
    virtual DiscoveryDeviceHandle GetDeviceByEndpoint(const Address& address, uint16_t port) = 0;
    virtual DiscoveryDeviceHandle GetDeviceForConnection(std::shared_ptr<TcpSocket> connection) = 0;
    virtual void ConnectToEndpoint(const Address& address, uint16_t port) = 0;
    // Hops toward the destination, at most maxHops; false when it was not reached.
    virtual bool Traceroute(const std::string& destination, std::vector<std::string>& hops, int maxHops) = 0;
    virtual bool ListsIntersect(const std::vector<std::string>& a, const std::vector<std::string>& b) const = 0;
};

} // namespace Quenta
