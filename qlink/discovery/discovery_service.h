#pragma once
// The part of the library that knows which devices exist: the disco exchange over UDP and TCP,
// the registry of known devices under their keys, the identify, locate, reboot and goodbye
// words, and the relay of device state changes to the program's listeners. The service is the
// outside door; the work is done by its parts, each in its own header.

#include "discovery/connection_admission.h"
#include "discovery/connection_security.h"
#include "discovery/device_registry.h"
#include "discovery/device_state_relay.h"
#include "discovery/disco_exchange.h"
#include "discovery/disco_reply_values.h"
#include "discovery/discovery_callbacks.h"
#include "discovery/discovery_device.h"
#include "discovery/discovery_diagnostics.h"
#include "discovery/discovery_driver.h"
#include "discovery/discovery_maintenance.h"
#include "discovery/discovery_settings.h"
#include "discovery/discovery_words.h"
#include "discovery/guid_times.h"
#include "discovery/icmp_echo.h"
#include "discovery/idevice_list.h"
#include "discovery/idiscovery_service.h"
#include "discovery/message_source.h"
#include "log/quenta_log.h"
#include "messages/message_map.h"
#include "messages/observer_signal.h"
#include "qlink_export.h"
#include "services/service_base.h"
#include "transport/connection_result.h"
#include "transport/networkruleexclusionhandler.h"

#include <boost/asio/ip/address.hpp>
#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class StorageModel;

namespace Quenta {

class IStorage;
class Message;
class MessageForwardInfo;
class TcpSocket;

// One per driver, always owned by a shared pointer. Operations come from the program's threads
// and from the driver's I/O threads, and are forwarded to the parts, each of which keeps its
// own lock (see each part's header). The service's own lock guards only its signal connections
// and the set-IP subscription, and nothing is called while it is held.
class QLINK_API DiscoveryService : public IServiceBaseImpl<IDiscoveryService>,
                                   public IDeviceList,
                                   public IGiveMessageMapToMessageReceiver,
                                   public ISignalObserver<MessageSignalData>,
                                   public ISignalObserver<ConnectionResult>,
                                   public IExclusionTarget,
                                   public QuentaLoggable,
                                   public std::enable_shared_from_this<DiscoveryService> {
public:
    using Address = IDiscoveryService::Address;
    using ConnectionFilter = IDiscoveryService::ConnectionFilter;
    using VerificationCodeCallback = IDiscoveryService::VerificationCodeCallback;
    using ExclusionReport = IDiscoveryService::ExclusionReport;

    static constexpr uint16_t kDiscoveryPort = DiscoverySettings::kDiscoveryPort;
    // How many devices the registry holds at most: replies beyond it create nothing, so that a
    // peer sending made-up GUIDs cannot grow the registry without end.
    static constexpr std::size_t kDefaultMaxDevices = DeviceRegistry::kDefaultMaxDevices;
    // The longest device name accepted (bytes); a real one is a few dozen.
    static constexpr std::size_t kMaxDeviceNameLength = DeviceRegistry::kMaxDeviceNameLength;
    // Goodbye reason codes.
    enum GoodbyeReason : int {
        KeepAliveTimeout = 1,
        KeepAliveError = 2,
        Rebooting = 3,
        Busy = 4,
        Shutdown = 5,
        GuidChanged = 6,
        IpChange = 7,
    };

    DiscoveryService(IDiscoveryDriver* driver, IStorage* storage);
    DiscoveryService(IDiscoveryDriver* driver, std::shared_ptr<IStorage> storage);
    ~DiscoveryService() override;
    DiscoveryService(const DiscoveryService&) = delete;
    DiscoveryService& operator=(const DiscoveryService&) = delete;

    // ---- life cycle and settings
    void Initialize();
    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override { GiveMapTo(receiver); }
    void LoadRedundancySetting() override;
    bool IsRedundant() const { return _settings.redundant.load(); }
    void Stop();
    bool IsStopped() const { return _settings.stopped.load(); }

    bool HandlesCommand(const std::string& word) const override { return word == "goodbye" || word == "senddisco"; }
    IDeviceList* GetDeviceList() override { return this; }
    std::uintptr_t GetUserContext() const override { return _settings.userContext.load(); }
    void SetUserContext(std::uintptr_t value) override { _settings.userContext.store(value); }
    std::size_t GetConnectionCount() const override { return _admission.Count(); }
    int GetMaxIncoming() const override { return _settings.maxIncoming.load(); }
    void SetMaxIncoming(int count) override { _settings.maxIncoming.store(count); }
    void SetConnectionFilter(ConnectionFilter filter) override
    {
        _callbacks.Put(&DiscoveryCallbacks::Slots::connectionFilter, std::move(filter));
    }
    bool SetMode(const std::string& mode) override;
    void SetController(bool on) override;
    bool IsController() const override { return _settings.controller.load(); }
    bool IsRouter() const { return _settings.router.load(); }
    void SetAnswerUdpDisco(bool on) override { _settings.answerUdpDisco.store(on); }
    bool GetAnswerUdpDisco() const override { return _settings.answerUdpDisco.load(); }
    bool IsLocalMac(const std::string& mac) const override { return _words.IsLocalMac(mac); }
    void SetBroadcastEnabled(bool on) override;
    void SetSubnetBroadcastEnabled(bool on) override;
    void SetSocketsBroadcast(bool on) override;
    void SetSpareSwitch(bool on) override;
    void SetSocketsSubnet(bool on) override;
    uint16_t GetPort() const override { return _settings.port.load(); }
    // Text to unsigned (decimal, "0x" hexadecimal, leading-0 octal); the port is its low 16
    // bits, 4197 when those are 0. Returns the converted number.
    unsigned long SetPort(const std::string& text) override { return _settings.SetPort(text); }
    // Each stores its period and returns the previous milliseconds.
    int64_t SetDiscoInterval(int64_t milliseconds) override { return _settings.SetDiscoInterval(milliseconds); }
    int64_t SetKeepAliveDiscoInterval(int64_t milliseconds) override
    {
        return _settings.SetKeepAliveDiscoInterval(milliseconds);
    }
    int64_t SetReplyTimeout(int64_t milliseconds) override { return _settings.SetReplyTimeout(milliseconds); }
    int64_t SetLockStepTimeout(int64_t milliseconds) override { return _settings.SetLockStepTimeout(milliseconds); }
    int64_t GetReplyTimeout() const override { return _settings.replyTimeoutMs.load(); }
    int64_t DiscoIntervalSeconds() const { return _settings.discoIntervalS.load(); }
    int64_t DiscoIntervalMilliseconds() const { return _settings.discoIntervalMs.load(); }
    int64_t KeepAliveIntervalSeconds() const { return _settings.keepAliveS.load(); }
    int64_t KeepAliveIntervalMilliseconds() const { return _settings.keepAliveMs.load(); }
    int64_t ReplyTimeoutSeconds() const { return _settings.replyTimeoutS.load(); }
    int64_t LockStepTimeoutSeconds() const { return _settings.lockStepS.load(); }
    int64_t LockStepTimeoutMilliseconds() const { return _settings.lockStepMs.load(); }
    int64_t GetLockStepTimeout() const { return _settings.lockStepMs.load(); }
    // The unicast target of "senddisco" besides the broadcast; unspecified when none.
    void SetSendDiscoTargetAddress(const Address& address, uint16_t port)
    {
        _settings.SetSendDiscoTargetAddress(address, port);
    }
    std::pair<Address, uint16_t> GetSendDiscoTarget() const { return _settings.GetSendDiscoTarget(); }
    // The time source of the registry (whole seconds since 1970); the wall clock by default.
    void SetClock(std::function<int64_t()> clock) { _settings.SetClock(std::move(clock)); }
    int64_t Now() const { return _settings.Now(); }

    // ---- own identity
    DiscoReplyValues& GetDiscoReplyValues() { return _ownValues; }
    const boost::uuids::uuid& GetOwnGuid() const { return _ownGuid; }
    bool IsOwnGuid(const std::string& text) const { return _words.IsOwnGuid(text); }
    std::shared_ptr<::StorageModel> GetStorage() const { return _storage; }

    // ---- the disco exchange
    std::string BuildDiscoRequest(MessageForwardInfo& header) const override
    {
        return _exchange.BuildDiscoRequest(header);
    }
    std::string BuildDiscoRequest() const override { return _exchange.BuildDiscoRequest(); }
    void SendDiscoRequest(uint16_t port) override { _exchange.SendDiscoRequest(port); }
    void SendDiscoRequestOn(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header) override
    {
        _exchange.SendDiscoRequestOn(connection, header);
    }
    void SendDiscoRequestTo(const Address& address, uint16_t port, const std::string& interfaceName)
    {
        _exchange.SendDiscoRequestTo(address, port, interfaceName);
    }
    // The same to many devices, paced: kDirectedBatch requests every kDirectedSpacing on the I/O
    // thread, so that their replies do not overflow the receive buffer. A target still waiting
    // from an earlier call is not queued twice; at most kMaxDirectedPending wait.
    void SendDiscoRequestsTo(const std::vector<std::pair<Address, uint16_t>>& targets, const std::string& interfaceName)
    {
        _exchange.SendDiscoRequestsTo(targets, interfaceName, weak_from_this());
    }
    static constexpr std::size_t kDirectedBatch = DirectedDiscoQueue::kBatch;
    static constexpr int64_t kDirectedSpacingMs = DirectedDiscoQueue::kSpacingMs;
    static constexpr std::size_t kMaxDirectedPending = DirectedDiscoQueue::kMaxPending;
    // Directed requests queued and not yet sent.
    std::size_t DirectedPending() const { return _exchange.DirectedPending(); }
    void SendSendDisco() override { _exchange.SendSendDisco(); }
    void SendSendDiscoTo(const Address& address, uint16_t port) override { _exchange.SendSendDiscoTo(address, port); }
    void HandleDiscoRequest(Packet& packet) { _exchange.HandleDiscoRequest(packet); }
    // Reads a port member ("replyport", "port"): a whole number from 1 to 65535, as a JSON
    // number or a text that begins with one; false with the error text otherwise.
    static bool ParsePortValue(const Json::Value& value, uint16_t& port, std::string& error)
    {
        return DiscoExchange::ParsePortValue(value, port, error);
    }

    // ---- replies and the registry
    void HandleDiscoReply(Packet& packet) { _exchange.HandleDiscoReply(packet); }
    bool ParseReplyEndpoint(Packet& packet, Endpoint& endpoint, std::string& error)
    {
        return _exchange.ParseReplyEndpoint(packet, endpoint, error);
    }
    void RemoveDevice(DiscoveryDeviceHandle device) { _registry.Remove(device); }
    void RemoveDeviceByGuid(const std::string& guid) { _registry.RemoveByGuid(guid); }
    void ConnectToEndpoint(const Address& address, uint16_t port) override
    {
        _registry.ConnectToEndpoint(address, port);
    }
    void ReleasePendingRequest(const std::shared_ptr<TcpSocket>& connection);
    void ApplyExclusions(int32_t kind, const std::vector<std::string>& values) override;
    void AddDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                            std::vector<std::string> guids, ExclusionReport report) override;
    void RemoveDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                               std::vector<std::string> guids, ExclusionReport report) override;
    bool IsDeviceExcluded(const DiscoveryDeviceHandle& device) const override;
    NetworkRuleExclusionHandler& GetExclusionHandler() { return *_exclusions; }
    bool CloseMAC(const std::string& mac) override { return _admission.CloseMac(mac); }
    bool GetInterfaceDhcpSetting(const std::string& interfaceName, std::string& text);
    bool ListsIntersect(const std::vector<std::string>& a, const std::vector<std::string>& b) const override
    {
        return IntersectLists(a, b);
    }
    static bool IntersectLists(const std::vector<std::string>& a, const std::vector<std::string>& b);
    void SendListDiscovered(const std::shared_ptr<TcpSocket>& connection) { _exchange.SendListDiscovered(connection); }
    // The endpoint, when given, is the device's before it enters the tables or any listener hears of it.
    DiscoveryDeviceHandle AddDiscoveredDevice(const DeviceInfo& info, const Endpoint* endpoint = nullptr)
    {
        return _registry.AddDiscovered(info, endpoint);
    }
    DiscoveryDeviceHandle AddConnectedDevice(const DeviceInfo& info, const std::shared_ptr<TcpSocket>& connection,
                                             const Endpoint* endpoint = nullptr)
    {
        return _registry.AddConnected(info, connection, endpoint);
    }
    DiscoveryDeviceHandle AddProxiedDevice(const DeviceInfo& info, const DiscoveryDeviceHandle& router)
    {
        return _registry.AddProxied(info, router);
    }
    // The GUID forms a device may write: 32 hexadecimal digits, with all four hyphens or none,
    // optionally in braces. False for a null or empty text and for anything else.
    static bool ParseGuid(const char* text, boost::uuids::uuid& out) { return DeviceRegistry::ParseGuid(text, out); }
    // True when the name holds none of the 28 characters a device name may not hold, no control
    // character, and is not longer than kMaxDeviceNameLength.
    static bool IsValidDeviceName(const std::string& name) { return DeviceRegistry::IsValidDeviceName(name); }
    // False for a datagram this host sent itself, or from outside all of the host's networks.
    bool IsAcceptedSource(MessageSignalData& data) const { return Quenta::IsAcceptedSource(_driver, data); }
    // Called by a device: keep (or stop keeping) its GUID in the two want sets.
    void SetWantsConnection(const std::string& guid, bool on)
    {
        _registry.SetWants(DeviceRegistry::Want::Connection, guid, on);
    }
    void SetWantsDescriptor(const std::string& guid, bool on)
    {
        _registry.SetWants(DeviceRegistry::Want::Descriptor, guid, on);
    }
    int64_t GetDeviceListTime() const { return _registry.ListTime(); }
    void SetMaxDevices(std::size_t count) { _registry.SetMaxDevices(count); }
    // With the registry full: drops the device never connected whose last UDP reply is oldest,
    // when the address answered a directed request of this side lately. True when room was made.
    bool MakeRoomFor(const Address& address) { return _registry.MakeRoomFor(address); }
    std::size_t GetDeviceCount() const { return _registry.Count(); }

    // ---- lookups
    DiscoveryDeviceHandle FindDevice(const std::string& name) override { return _registry.FindByName(name); }
    DiscoveryDeviceHandle GetDeviceByGuid(const std::string& guid) override { return _registry.ByGuid(guid); }
    DiscoveryDeviceHandle GetDeviceByEndpoint(const Address& address, uint16_t port) override
    {
        return _registry.ByEndpoint(address, port);
    }
    DiscoveryDeviceHandle GetDeviceForConnection(std::shared_ptr<TcpSocket> connection) override
    {
        return _registry.ForConnection(connection);
    }
    void ConnectionsFromSameAddress(std::shared_ptr<TcpSocket> connection,
                                    std::vector<std::shared_ptr<TcpSocket>>& out) const
    {
        _admission.FromSameAddress(connection, out);
    }
    void NoteTcpRequestTime(std::shared_ptr<TcpSocket> connection, int64_t time)
    {
        _registry.NoteRequestTime(connection, time);
    }
    // A connection the device opened itself belongs to it from the moment it is open, so that
    // the reply and lock-step time-outs apply whether its disco is ever answered or not.
    // False when the service does not hold the device.
    bool BindDeviceConnection(const std::string& guid, const std::shared_ptr<TcpSocket>& connection)
    {
        return _registry.BindConnection(guid, connection);
    }
    // True while the device's last answer to "authenticate" was a refusal.
    bool IsAuthenticationRefused(const std::string& guid) const { return _registry.IsAuthenticationRefused(guid); }
    void ReplyOverUdp(MessageSignalData& data, Message& message, bool request)
    {
        _words.ReplyOverUdp(data, message, request);
    }
    void SendMessageTo(const Address& address, Message& message, bool request, uint16_t port,
                       const std::string& interfaceName)
    {
        _words.SendMessageTo(address, message, request, port, interfaceName);
    }
    // The admitted incoming connections (kept by the admission code).
    void AddIncomingConnection(std::shared_ptr<TcpSocket> connection) { _admission.Add(std::move(connection)); }
    void RemoveIncomingConnection(const std::shared_ptr<TcpSocket>& connection) { _admission.Remove(connection); }

    // ---- identify, locate, reboot, goodbye
    void SendGoodbye(const std::shared_ptr<TcpSocket>& connection, int reason, MessageForwardInfo& header) override
    {
        _words.SendGoodbye(connection, reason, header);
    }
    void SendLocate(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header, LocateInfo& info) override
    {
        _words.SendLocate(DiscoveryWords::Road::Over(connection, header), info);
    }
    void SendLocateTo(const Address& address, uint16_t port, LocateInfo& info) override
    {
        _words.SendLocate(DiscoveryWords::Road::To(address, port), info);
    }
    void BroadcastLocate(LocateInfo& info) override { _words.SendLocate(DiscoveryWords::Road::ToAll(), info); }
    void SendIdentify(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                      DeviceIdentity& identity) override
    {
        _words.SendIdentify(DiscoveryWords::Road::Over(connection, header), identity);
    }
    void SendIdentifyTo(const Address& address, uint16_t port, DeviceIdentity& identity) override
    {
        _words.SendIdentify(DiscoveryWords::Road::To(address, port), identity);
    }
    void BroadcastIdentify(DeviceIdentity& identity) override
    {
        _words.SendIdentify(DiscoveryWords::Road::ToAll(), identity);
    }
    void HandleIdentifyRequest(MessageSignalData& data, DeviceIdentity& identity) override
    {
        _words.HandleIdentifyRequest(data, identity);
    }
    void HandleLocateRequest(MessageSignalData& data, LocateInfo& info) override
    {
        _words.HandleLocateRequest(data, info);
    }
    void BroadcastReboot(const std::string& mac) override { _words.BroadcastReboot(mac); }
    void SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac) override
    {
        _words.SendReboot(connection, mac);
    }
    void SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac,
                    MessageForwardInfo& header) override
    {
        _words.SendReboot(connection, mac, header);
    }

    // ---- admission of connections
    void OnSignal(ConnectionResult& result) override { OnConnectionResult(result); }
    void OnConnectionResult(ConnectionResult& result) { _admission.OnConnectionResult(result); }
    // True for an admitted incoming connection and for a connection of a known device.
    bool IsValidConnection(const TcpSocket* connection) const { return _admission.IsValidConnection(connection); }
    void DisconnectAllExcept(TcpSocket* keep) override;
    void CloseAllDevices();
    void CloseIncomingConnections() { _admission.CloseAll(true); }
    // Empties the registries on the I/O thread and starts over; the service keeps running.
    void RestartDiscovery() override;

    // ---- connection security
    // Over TLS a device's own connection shows a certificate whose common name is the device's
    // GUID (the library names the certificate it makes for itself so). False, logged, when the
    // connection is encrypted and its certificate names another or none; true on a plain one.
    bool CertificateNamesGuid(const std::shared_ptr<TcpSocket>& connection, const boost::uuids::uuid& guid)
    {
        return _security.CertificateNamesGuid(connection, guid);
    }
    void HandleAuthenticateRequest(MessageSignalData& data, AuthenticateParams& params) override
    {
        _security.HandleAuthenticateRequest(data, params);
    }
    void HandleSetVerificationCodeRequest(MessageSignalData& data, VerificationCodeParams& params) override
    {
        _security.HandleSetVerificationCodeRequest(data, params);
    }
    void ProcessStartTLSRequest(MessageSignalData& data, StartTLSParams& params) override
    {
        _security.ProcessStartTLSRequest(data, params);
    }
    void SendAuthenticateRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                                 const std::string& token) override
    {
        _security.SendAuthenticateRequest(connection, header, token);
    }
    void SendSetVerificationCodeRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                                        const std::string& current, const std::string& newCode) override
    {
        _security.SendSetVerificationCodeRequest(connection, header, current, newCode);
    }
    void SendStartTLSRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header) override
    {
        _security.SendStartTLSRequest(connection, header);
    }
    bool IsVerificationCodeSet() const override { return _security.IsVerificationCodeSet(); }
    // The 128-character token of "authenticate": proof, maker proof and nonce (32 bytes each).
    static std::string BuildAuthenticationToken(const std::string& code, const std::string& makerWord,
                                                const std::string& nonce)
    {
        return ConnectionSecurity::BuildAuthenticationToken(code, makerWord, nonce);
    }

    // ---- maintenance
    void StartMaintenance() { _maintenance.Start(weak_from_this()); }
    void ScheduleMaintenance() { _maintenance.Schedule(); }
    void RunDiscoveryMaintenance() { _maintenance.RunPass(); }
    void StopMaintenance() { _maintenance.Stop(); }

    // ---- diagnostics
    bool Traceroute(const std::string& destination, std::vector<std::string>& hops, int maxHops) override
    {
        return _diagnostics.Traceroute(destination, hops, maxHops);
    }
    bool SetSendDiscoTarget(const std::string& text) override { return _settings.SetSendDiscoTarget(text); }
    // The ICMP echo the traceroute sends through (the system's by default).
    void SetIcmpEcho(std::shared_ptr<IIcmpEcho> echo) { _diagnostics.SetIcmpEcho(std::move(echo)); }

    // ---- received words
    void OnSignal(MessageSignalData& data) override { OnMessageSignal(data); }
    void OnMessageSignal(MessageSignalData& data) override;
    bool ResolveMessageDeviceGuid(MessageSignalData& data, std::string& guid)
    {
        return _words.ResolveMessageDeviceGuid(data, guid);
    }

    // ---- IDeviceList
    void ForEachDevice(DeviceVisitor visitor) override;
    void AddStateListener(const std::string& guidFilter, StateChangeListener listener) override
    {
        _relay->AddListener(guidFilter, std::move(listener));
    }
    void AddStateListener(const std::string& guidFilter, StateListener listener) override
    {
        _relay->AddListener(guidFilter, std::move(listener));
    }
    void AddStateListener(StateChangeListener listener) override { _relay->AddListener({}, std::move(listener)); }
    void AddStateListener(StateListener listener) override { _relay->AddListener({}, std::move(listener)); }
    void RemoveStateListeners(const std::string& guidFilter) override { _relay->RemoveListeners(guidFilter); }
    void SetLocateCallback(LocateCallback callback) override { Put(&Slots::locate, std::move(callback)); }
    void SetIdentifyCallback(IdentifyCallback callback) override { Put(&Slots::identify, std::move(callback)); }
    void SetRebootRequestCallback(RebootRequestCallback callback) override
    {
        Put(&Slots::rebootRequest, std::move(callback));
    }
    void SetRebootCallback(RebootCallback callback) override { Put(&Slots::reboot, std::move(callback)); }
    void SetVerificationCodeReplyCallback(VerificationCodeReplyCallback callback) override
    {
        Put(&Slots::verificationCodeReply, std::move(callback));
    }
    void SetAuthenticateReplyCallback(AuthenticateReplyCallback callback) override
    {
        Put(&Slots::authenticateReply, std::move(callback));
    }
    void SetStartTLSCallback(StartTLSCallback callback) override { Put(&Slots::startTls, std::move(callback)); }
    void SetVerificationCodeCallback(VerificationCodeCallback callback) override
    {
        Put(&Slots::verificationCode, std::move(callback));
    }
    void SendSetIp(NetworkSettings& settings) override;
    void SendSetIpOn(const std::shared_ptr<TcpSocket>& connection, NetworkSettings& settings) override;
    void SetSetIpCallback(SetIpCallback callback) override;

    // A device's state changed: relayed to the listeners on the I/O thread.
    void OnDeviceStateChanged(const DiscoveryDeviceHandle& device, DeviceNetState state, DeviceNetState previous)
    {
        _relay->OnDeviceStateChanged(device, state, previous);
    }

protected:
    // The registry itself, for probes that reach its tables in tests.
    DeviceRegistry& Registry() { return _registry; }

private:
    using Slots = DiscoveryCallbacks::Slots;
    struct ModelTag {};
    DiscoveryService(IDiscoveryDriver* driver, std::shared_ptr<::StorageModel> storage, ModelTag);
    template <class Callback>
    void Put(Callback Slots::*slot, Callback callback)
    {
        _callbacks.Put(slot, std::move(callback));
    }
    void ConnectSignals();
    void DisconnectSignals();

    IDiscoveryDriver* const _driver;
    const std::shared_ptr<::StorageModel> _storage;
    DiscoReplyValues _ownValues;
    boost::uuids::uuid _ownGuid{};

    // The parts, in the order they depend on each other.
    DiscoverySettings _settings;
    DiscoveryCallbacks _callbacks;
    const std::shared_ptr<DeviceStateRelay> _relay;
    DeviceRegistry _registry;
    const std::unique_ptr<NetworkRuleExclusionHandler> _exclusions;
    ConnectionAdmission _admission;
    ConnectionSecurity _security;
    DiscoveryWords _words;
    DiscoExchange _exchange;
    DiscoveryMaintenance _maintenance;
    DiscoveryDiagnostics _diagnostics;

    // The service's words: one signal each, connected to this service.
    MessageSignal _authenticateSignal, _locateSignal, _identifySignal, _rebootSignal, _setVerificationCodeSignal,
        _startTlsSignal;
    std::mutex _signalLock; // guards the two below
    std::vector<boost::signals2::connection> _signalConnections;
    boost::signals2::connection _setIpConnection;
};

} // namespace Quenta
