#pragma once
// The part of the library that knows which devices exist: the disco exchange over UDP and TCP,
// the registry of known devices under their keys, the identify, locate, reboot and goodbye
// words, and the relay of device state changes to the program's listeners.

#include "discovery/disco_reply_values.h"
#include "discovery/discovery_device.h"
#include "discovery/discovery_driver.h"
#include "discovery/icmp_echo.h"
#include "discovery/idevice_list.h"
#include "discovery/idiscovery_service.h"
#include "log/quenta_log.h"
#include "messages/message_map.h"
#include "messages/observer_signal.h"
#include "qlink_export.h"
#include "services/service_base.h"
#include "transport/connection_result.h"
#include "transport/networkruleexclusionhandler.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class StorageModel;

namespace Quenta {

class IStorage;
class Message;
class MessageForwardInfo;
class TcpSocket;

// The latest time per GUID plus an index of (time, GUID) pairs, oldest first. Recording keeps
// the older pairs of a GUID; whoever walks the index removes what it has handled. Guarded by
// the service's tables lock.
class GuidTimes {
public:
    void Record(const std::string& guid, int64_t time);
    // Drops the GUID's latest time; its pairs stay for the walker.
    void Forget(const std::string& guid);
    bool Latest(const std::string& guid, int64_t& time) const;
    // Replaces the GUID's latest time without adding a pair.
    void SetLatest(const std::string& guid, int64_t time) { _latest[guid] = time; }
    const std::set<std::pair<int64_t, std::string>>& Index() const { return _index; }
    std::set<std::pair<int64_t, std::string>>& Index() { return _index; }
    std::size_t Size() const { return _latest.size(); }

private:
    std::unordered_map<std::string, int64_t> _latest;
    std::set<std::pair<int64_t, std::string>> _index;
};

// One per driver, always owned by a shared pointer. Operations come from the program's threads
// and from the driver's I/O threads. Three locks: the tables lock (every key map, set and time
// map), the devices lock (`devices`) and the sockets lock (`_sockets`); where two are held the
// tables lock comes first. Device calls and state notifications run outside the tables lock
// (state changes are relayed through the driver's I/O context).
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

    static constexpr uint16_t kDiscoveryPort = 4197;
    // How many devices the registry holds at most: replies beyond it create nothing, so that a
    // peer sending made-up GUIDs cannot grow the registry without end.
    static constexpr std::size_t kDefaultMaxDevices = 4096;
    // The longest device name accepted (bytes); a real one is a few dozen.
    static constexpr std::size_t kMaxDeviceNameLength = 128;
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
    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override;
    void LoadRedundancySetting() override;
    bool IsRedundant() const { return _redundant.load(); }
    void Stop();
    bool IsStopped() const { return _stopped.load(); }

    bool HandlesCommand(const std::string& word) const override;
    IDeviceList* GetDeviceList() override { return this; }
    std::uintptr_t GetUserContext() const override { return _userContext.load(); }
    void SetUserContext(std::uintptr_t value) override { _userContext.store(value); }
    std::size_t GetConnectionCount() const override;
    int GetMaxIncoming() const override { return _maxIncoming.load(); }
    void SetMaxIncoming(int count) override { _maxIncoming.store(count); }
    void SetConnectionFilter(ConnectionFilter filter) override;
    bool SetMode(const std::string& mode) override;
    void SetController(bool on) override;
    bool IsController() const override { return _controller.load(); }
    bool IsRouter() const { return _router.load(); }
    void SetAnswerUdpDisco(bool on) override { _answerUdpDisco.store(on); }
    bool GetAnswerUdpDisco() const override { return _answerUdpDisco.load(); }
    bool IsLocalMac(const std::string& mac) const override;
    void SetBroadcastEnabled(bool on) override;
    void SetSubnetBroadcastEnabled(bool on) override;
    void SetSocketsBroadcast(bool on) override;
    void SetSpareSwitch(bool on) override;
    void SetSocketsSubnet(bool on) override;
    uint16_t GetPort() const override { return _port.load(); }
    // Text to unsigned (decimal, "0x" hexadecimal, leading-0 octal); the port is its low 16
    // bits, 4197 when those are 0. Returns the converted number.
    unsigned long SetPort(const std::string& text) override;
    // Each stores its period and returns the previous milliseconds.
    int64_t SetDiscoInterval(int64_t milliseconds) override;
    int64_t SetKeepAliveDiscoInterval(int64_t milliseconds) override;
    int64_t SetReplyTimeout(int64_t milliseconds) override;
    int64_t SetLockStepTimeout(int64_t milliseconds) override;
    int64_t GetReplyTimeout() const override { return _replyTimeoutMs.load(); }
    int64_t DiscoIntervalSeconds() const { return _discoIntervalS.load(); }
    int64_t DiscoIntervalMilliseconds() const { return _discoIntervalMs.load(); }
    int64_t KeepAliveIntervalSeconds() const { return _keepAliveS.load(); }
    int64_t KeepAliveIntervalMilliseconds() const { return _keepAliveMs.load(); }
    int64_t ReplyTimeoutSeconds() const { return _replyTimeoutS.load(); }
    int64_t LockStepTimeoutSeconds() const { return _lockStepS.load(); }
    int64_t LockStepTimeoutMilliseconds() const { return _lockStepMs.load(); }
    int64_t GetLockStepTimeout() const { return _lockStepMs.load(); }
    // The unicast target of "senddisco" besides the broadcast; unspecified when none.
    void SetSendDiscoTargetAddress(const Address& address, uint16_t port);
    std::pair<Address, uint16_t> GetSendDiscoTarget() const;
    // The time source of the registry (whole seconds since 1970); the wall clock by default.
    void SetClock(std::function<int64_t()> clock);
    int64_t Now() const;

    // ---- own identity
    DiscoReplyValues& GetDiscoReplyValues() { return _ownValues; }
    const boost::uuids::uuid& GetOwnGuid() const { return _ownGuid; }
    bool IsOwnGuid(const std::string& text) const;
    std::shared_ptr<::StorageModel> GetStorage() const { return _storage; }

    // ---- the disco exchange
    std::string BuildDiscoRequest(MessageForwardInfo& header) const override;
    std::string BuildDiscoRequest() const override;
    void SendDiscoRequest(uint16_t port) override;
    void SendDiscoRequestOn(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header) override;
    void SendDiscoRequestTo(const Address& address, uint16_t port, const std::string& interfaceName);
    // The same to many devices, paced: kDirectedBatch requests every kDirectedSpacing on the I/O
    // thread, so that their replies do not overflow the receive buffer. A target still waiting
    // from an earlier call is not queued twice; at most kMaxDirectedPending wait.
    void SendDiscoRequestsTo(const std::vector<std::pair<Address, uint16_t>>& targets,
                             const std::string& interfaceName);
    static constexpr std::size_t kDirectedBatch = 50;
    static constexpr int64_t kDirectedSpacingMs = 20;
    static constexpr std::size_t kMaxDirectedPending = 4096;
    // Directed requests queued and not yet sent.
    std::size_t DirectedPending() const;
    void SendSendDisco() override;
    void SendSendDiscoTo(const Address& address, uint16_t port) override;
    void HandleDiscoRequest(Packet& packet);
    // Reads a port member ("replyport", "port"): a whole number from 1 to 65535, as a JSON
    // number or a text that begins with one; false with the error text otherwise.
    static bool ParsePortValue(const Json::Value& value, uint16_t& port, std::string& error);

    // ---- replies and the registry
    void HandleDiscoReply(Packet& packet);
    bool ParseReplyEndpoint(Packet& packet, Endpoint& endpoint, std::string& error);
    void RemoveDevice(DiscoveryDeviceHandle device);
    void RemoveDeviceByGuid(const std::string& guid);
    void ConnectToEndpoint(const Address& address, uint16_t port) override;
    void ReleasePendingRequest(const std::shared_ptr<TcpSocket>& connection);
    void ApplyExclusions(int32_t kind, const std::vector<std::string>& values) override;
    void AddDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                            std::vector<std::string> guids, ExclusionReport report) override;
    void RemoveDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                               std::vector<std::string> guids, ExclusionReport report) override;
    bool IsDeviceExcluded(const DiscoveryDeviceHandle& device) const override;
    NetworkRuleExclusionHandler& GetExclusionHandler() { return *_exclusions; }
    bool CloseMAC(const std::string& mac) override;
    bool GetInterfaceDhcpSetting(const std::string& interfaceName, std::string& text);
    bool ListsIntersect(const std::vector<std::string>& a, const std::vector<std::string>& b) const override
    {
        return IntersectLists(a, b);
    }
    static bool IntersectLists(const std::vector<std::string>& a, const std::vector<std::string>& b);
    void SendListDiscovered(const std::shared_ptr<TcpSocket>& connection);
    // The endpoint, when given, is the device's before it enters the tables or any listener hears of it.
    DiscoveryDeviceHandle AddDiscoveredDevice(const DeviceInfo& info, const Endpoint* endpoint = nullptr);
    DiscoveryDeviceHandle AddConnectedDevice(const DeviceInfo& info, const std::shared_ptr<TcpSocket>& connection,
                                             const Endpoint* endpoint = nullptr);
    DiscoveryDeviceHandle AddProxiedDevice(const DeviceInfo& info, const DiscoveryDeviceHandle& router);
    // The GUID forms a device may write: 32 hexadecimal digits, with all four hyphens or none,
    // optionally in braces. False for a null or empty text and for anything else.
    static bool ParseGuid(const char* text, boost::uuids::uuid& out);
    // True when the name holds none of the 28 characters a device name may not hold, no control
    // character, and is not longer than kMaxDeviceNameLength.
    static bool IsValidDeviceName(const std::string& name);
    // False for a datagram this host sent itself, or from outside all of the host's networks.
    bool IsAcceptedSource(MessageSignalData& data) const;
    // Called by a device: keep (or stop keeping) its GUID in the two want sets.
    void SetWantsConnection(const std::string& guid, bool on);
    void SetWantsDescriptor(const std::string& guid, bool on);
    int64_t GetDeviceListTime() const { return _deviceListTime.load(); }
    void SetMaxDevices(std::size_t count) { _maxDevices.store(count); }
    // With the registry full: drops the device never connected whose last UDP reply is oldest,
    // when the address answered a directed request of this side lately. True when room was made.
    bool MakeRoomFor(const Address& address);
    std::size_t GetDeviceCount() const;

    // ---- lookups
    DiscoveryDeviceHandle FindDevice(const std::string& name) override;
    DiscoveryDeviceHandle GetDeviceByGuid(const std::string& guid) override;
    DiscoveryDeviceHandle GetDeviceByEndpoint(const Address& address, uint16_t port) override;
    DiscoveryDeviceHandle GetDeviceForConnection(std::shared_ptr<TcpSocket> connection) override;
    void ConnectionsFromSameAddress(std::shared_ptr<TcpSocket> connection,
                                    std::vector<std::shared_ptr<TcpSocket>>& out) const;
    void NoteTcpRequestTime(std::shared_ptr<TcpSocket> connection, int64_t time);
    // A connection the device opened itself belongs to it from the moment it is open, so that
    // the reply and lock-step time-outs apply whether its disco is ever answered or not.
    void BindDeviceConnection(const std::string& guid, const std::shared_ptr<TcpSocket>& connection);
    // True while the device's last answer to "authenticate" was a refusal.
    bool IsAuthenticationRefused(const std::string& guid) const;
    void ReplyOverUdp(MessageSignalData& data, Message& message, bool request);
    void SendMessageTo(const Address& address, Message& message, bool request, uint16_t port,
                       const std::string& interfaceName);
    // The admitted incoming connections (kept by the admission code).
    void AddIncomingConnection(std::shared_ptr<TcpSocket> connection);
    void RemoveIncomingConnection(const std::shared_ptr<TcpSocket>& connection);

    // ---- identify, locate, reboot, goodbye
    void SendGoodbye(const std::shared_ptr<TcpSocket>& connection, int reason, MessageForwardInfo& header) override;
    void SendLocate(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                    LocateInfo& info) override;
    void SendLocateTo(const Address& address, uint16_t port, LocateInfo& info) override;
    void BroadcastLocate(LocateInfo& info) override;
    void SendIdentify(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                      DeviceIdentity& identity) override;
    void SendIdentifyTo(const Address& address, uint16_t port, DeviceIdentity& identity) override;
    void BroadcastIdentify(DeviceIdentity& identity) override;
    void HandleIdentifyRequest(MessageSignalData& data, DeviceIdentity& identity) override;
    void HandleLocateRequest(MessageSignalData& data, LocateInfo& info) override;
    void BroadcastReboot(const std::string& mac) override;
    void SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac) override;
    void SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac,
                    MessageForwardInfo& header) override;

    // ---- admission of connections
    void OnSignal(ConnectionResult& result) override { OnConnectionResult(result); }
    void OnConnectionResult(ConnectionResult& result);
    // True for an admitted incoming connection and for a connection of a known device.
    bool IsValidConnection(const TcpSocket* connection) const;
    void DisconnectAllExcept(TcpSocket* keep) override;
    void CloseAllDevices();
    void CloseIncomingConnections();
    // Empties the registries on the I/O thread and starts over; the service keeps running.
    void RestartDiscovery() override;

    // ---- connection security
    // Over TLS a device's own connection shows a certificate whose common name is the device's
    // GUID (the library names the certificate it makes for itself so). False, logged, when the
    // connection is encrypted and its certificate names another or none; true on a plain one.
    bool CertificateNamesGuid(const std::shared_ptr<TcpSocket>& connection, const boost::uuids::uuid& guid);
    void HandleAuthenticateRequest(MessageSignalData& data, AuthenticateParams& params) override;
    void HandleSetVerificationCodeRequest(MessageSignalData& data, VerificationCodeParams& params) override;
    void ProcessStartTLSRequest(MessageSignalData& data, StartTLSParams& params) override;
    void SendAuthenticateRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                                 const std::string& token) override;
    void SendSetVerificationCodeRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header,
                                        const std::string& current, const std::string& newCode) override;
    void SendStartTLSRequest(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header) override;
    bool IsVerificationCodeSet() const override;
    // The 128-character token of "authenticate": proof, maker proof and nonce (32 bytes each).
    static std::string BuildAuthenticationToken(const std::string& code, const std::string& makerWord,
                                                const std::string& nonce);

    // ---- maintenance
    void StartMaintenance();
    void ScheduleMaintenance();
    void RunDiscoveryMaintenance();
    void StopMaintenance();

    // ---- diagnostics
    bool Traceroute(const std::string& destination, std::vector<std::string>& hops, int maxHops) override;
    bool SetSendDiscoTarget(const std::string& text) override;
    // The ICMP echo the traceroute sends through (the system's by default).
    void SetIcmpEcho(std::shared_ptr<IIcmpEcho> echo);

    // ---- received words
    void OnSignal(MessageSignalData& data) override { OnMessageSignal(data); }
    void OnMessageSignal(MessageSignalData& data) override;
    bool ResolveMessageDeviceGuid(MessageSignalData& data, std::string& guid);

    // ---- IDeviceList
    void ForEachDevice(DeviceVisitor visitor) override;
    void AddStateListener(const std::string& guidFilter, StateChangeListener listener) override;
    void AddStateListener(const std::string& guidFilter, StateListener listener) override;
    void AddStateListener(StateChangeListener listener) override;
    void AddStateListener(StateListener listener) override;
    void RemoveStateListeners(const std::string& guidFilter) override;
    void SetLocateCallback(LocateCallback callback) override;
    void SetIdentifyCallback(IdentifyCallback callback) override;
    void SetRebootRequestCallback(RebootRequestCallback callback) override;
    void SetRebootCallback(RebootCallback callback) override;
    void SetVerificationCodeReplyCallback(VerificationCodeReplyCallback callback) override;
    void SetAuthenticateReplyCallback(AuthenticateReplyCallback callback) override;
    void SetStartTLSCallback(StartTLSCallback callback) override;
    void SetVerificationCodeCallback(VerificationCodeCallback callback) override;
    void SendSetIp(NetworkSettings& settings) override;
    void SendSetIpOn(const std::shared_ptr<TcpSocket>& connection, NetworkSettings& settings) override;
    void SetSetIpCallback(SetIpCallback callback) override;

    // A device's state changed: relayed to the listeners on the I/O thread.
    void OnDeviceStateChanged(const DiscoveryDeviceHandle& device, DeviceNetState state, DeviceNetState previous);

protected:
    // The words the service serves, and their handlers.
    void HandleDiscoveredRequest(MessageSignalData& data);
    void HandleDiscoveredReply(MessageSignalData& data);
    void HandleGoodbyeRequest(MessageSignalData& data);
    void OnIdentifyRequest(MessageSignalData& data);
    void HandleIdentifyReply(MessageSignalData& data);
    void OnLocateRequest(MessageSignalData& data);
    void HandleLocateReply(MessageSignalData& data);
    void HandleRebootRequest(MessageSignalData& data);
    void HandleRebootReply(MessageSignalData& data);
    void HandleSendDiscoRequest(MessageSignalData& data);
    void HandleAuthenticateReply(MessageSignalData& data);
    void HandleSetVerificationCodeReply(MessageSignalData& data);
    void HandleStartTLSReply(MessageSignalData& data);
    void AnswerNotSupportedOverTcp(MessageSignalData& data, const std::string& word);

    void ConnectSignals();
    void DisconnectSignals();
    void InstallStateCallback(const DiscoveryDeviceHandle& device);
    void Relay(const DiscoveryDeviceHandle& device, DeviceNetState state, DeviceNetState previous);
    void CallListeners(const DiscoveryDeviceHandle& device, DeviceNetState state, DeviceNetState previous);
    bool DesignatesThisNode(const Message& message);
    // A new device object from the driver, when the registry has room for it.
    DiscoveryDeviceHandle CreateDevice(const DeviceInfo& info);

    IDiscoveryDriver* const _driver;
    std::shared_ptr<::StorageModel> _storage;
    std::unique_ptr<NetworkRuleExclusionHandler> _exclusions;
    DiscoReplyValues _ownValues;
    boost::uuids::uuid _ownGuid{};

    // Settings: plain words written by the setters and read by the I/O threads.
    std::atomic<int> _maxIncoming{0};
    std::atomic<uint16_t> _port{kDiscoveryPort};
    std::atomic<int64_t> _discoIntervalMs{23000}, _discoIntervalS{23};
    std::atomic<int64_t> _keepAliveMs{10000}, _keepAliveS{10};
    std::atomic<int64_t> _replyTimeoutMs{0}, _replyTimeoutS{0};
    std::atomic<int64_t> _lockStepMs{0}, _lockStepS{0};
    std::atomic<bool> _answerUdpDisco{true};
    std::atomic<bool> _controller{false};
    std::atomic<bool> _router{false};
    std::atomic<bool> _redundant{false};
    std::atomic<std::uintptr_t> _userContext{0};
    std::atomic<bool> _stopped{false};
    std::atomic<bool> _initialized{false};
    mutable std::mutex _settingsLock; // guards the send-disco target and the clock
    Address _sendDiscoTarget;
    uint16_t _sendDiscoTargetPort = kDiscoveryPort;
    std::function<int64_t()> _clock;

    // The registry.
    mutable std::mutex _tablesLock;
    mutable std::mutex _devicesLock;
    mutable std::mutex _socketsLock;
    std::set<DiscoveryDeviceHandle> devices;
    std::unordered_map<std::string, DiscoveryDeviceHandle> devicesByGuid;
    std::map<std::pair<Address, uint16_t>, DiscoveryDeviceHandle> devicesByEndpoint;
    std::map<ConnectionId, std::string> guidByConnection;
    std::unordered_map<std::string, std::unordered_set<std::string>> guidsByName;
    std::unordered_map<std::string, std::unordered_set<std::string>> guidsByClassName;
    std::set<std::string> wantsConnection;
    std::set<std::string> wantsDescriptor;
    std::unordered_multimap<std::string, std::string> proxiedDevices;
    GuidTimes _udpDiscoReplyTimes;
    GuidTimes _tcpDiscoReplyTimeGUIDSet;
    GuidTimes _requestTimes;                                // requestTimeByGuid and guidsByRequestTime
    std::unordered_set<std::string> _authenticationRefused; // GUIDs; at most one per known device
    // Where this side sent a directed disco request, and when; a device answering from there may
    // take the place of one never connected when the registry is full.
    std::map<Address, int64_t> _askedAddresses;
    // The paced directed requests (the directed lock guards all four; the timer runs one batch
    // at a time, so only the batch in hand touches it).
    void SendDirectedBatch();
    using DirectedTarget = std::tuple<Address, uint16_t, std::string>;
    mutable std::mutex _directedLock;
    std::deque<DirectedTarget> _directedQueue;
    std::set<DirectedTarget> _directedQueued;
    bool _directedRunning = false;
    std::unique_ptr<boost::asio::steady_timer> _directedTimer;
    static constexpr std::size_t kMaxAskedAddresses = 4096;
    static constexpr int64_t kAskedWindowSeconds = 60;
    std::list<std::shared_ptr<TcpSocket>> _sockets;
    std::atomic<int64_t> _deviceListTime{0};
    std::atomic<std::size_t> _maxDevices{kDefaultMaxDevices};

    // Callbacks and listeners, each called through a copy taken under its lock.
    mutable std::mutex _callbackLock;
    LocateCallback _locateCallback;
    IdentifyCallback _identifyCallback;
    RebootCallback _rebootCallback;
    RebootRequestCallback _rebootRequestCallback;
    VerificationCodeReplyCallback _verificationCodeReplyCallback;
    AuthenticateReplyCallback _authenticateReplyCallback;
    StartTLSCallback _startTlsCallback;
    VerificationCodeCallback _verificationCodeCallback;
    ConnectionFilter _connectionFilter;
    SetIpCallback _setIpCallback;
    boost::signals2::connection _setIpConnection;
    mutable std::mutex _listenersLock;
    std::vector<std::pair<std::string, StateListener>> _stateListeners;
    std::vector<std::pair<std::string, StateChangeListener>> _stateChangeListeners;

    // The service's words: one signal each, connected to this service.
    MessageSignal _authenticateSignal, _locateSignal, _identifySignal, _rebootSignal, _setVerificationCodeSignal,
        _startTlsSignal;
    std::vector<boost::signals2::connection> _signalConnections;

    // Maintenance: the timer, its stopped flag, and the due times of the timed steps (whole
    // seconds; written and read by the pass only, which runs on one thread at a time).
    std::mutex _maintenanceLock; // guards the timer
    std::mutex _passLock;        // one pass at a time
    std::unique_ptr<boost::asio::steady_timer> _maintenanceTimer;
    std::atomic<bool> _maintenanceStopped{true};
    int64_t nextInterfaceRefresh = 0;
    int64_t nextWantsConnectionCheck = 0;
    int64_t nextStaticRoutes = 0;
    int64_t nextWantsDescriptorCheck = 0;
    int64_t nextProxyCheck = 0;
    int64_t nextDiscoBroadcast = 0;

    std::shared_ptr<IIcmpEcho> _icmpEcho;
};

} // namespace Quenta
