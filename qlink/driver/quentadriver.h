#pragma once
// The one top-level object of the protocol library: owns the services, listeners, sockets and
// TLS material, routes every received line to the service that owns its word and sends what
// the services build. Owned by a shared pointer (the library singleton, see CreateDriver).
// Threads: exactly one thread runs Run; every socket completion, routing step, service handler
// and callback runs there, one at a time. Configuration calls, getters and sends may come from
// any thread; the lists they touch are under the locks named beside them, and no operation
// holds two of the listener locks at once.

#include "device/device_line_router.h"
#include "discovery/discovery_driver.h"
#include "driver/driver_services.h"
#include "driver/ifolder_navigator_service.h"
#include "driver/iquenta_driver.h"
#include "log/quenta_log.h"
#include "messages/message_map.h"
#include "services/service_base.h"
#include "transport/connection_result.h"
#include "transport/networkinfo.h"
#include "transport/socketsink.h"
#include "transport/tcpserver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace Quenta {

class CommandInterfaceService;
class DeviceStateService;
class FolderModificationService;
class IFolderModificationService;
class ListCommandRouter;
class Message;
class SubscriptionService;
class TcpSocketSet;
class UdpSocket;

// A self-signed certificate naming the GUID, made as the driver makes its own, over a private
// key given in PEM (several nodes may share one key); false when it cannot be made. Any thread.
bool MakeSelfSignedCertificate(const std::string& privateKeyPem, const std::string& guid, std::string& certificatePem);

class QuentaDriver : public IQuentaDriver,
                     public IFolderNavigatorService,
                     public ISignalObserver<MessageSignalData>,
                     public IServiceBaseImpl<IServiceBase>,
                     public ICombineMessageSignalMaps,
                     public ICryptoInfo,
                     public SocketSink,
                     public TcpServerEventSink,
                     public IServiceDriver,
                     public QuentaLoggable,
                     public std::enable_shared_from_this<QuentaDriver> {
public:
    using Pair = std::pair<std::string, uint16_t>;
    using PairList = std::vector<Pair>;

    static constexpr uint16_t kDiscoveryPort = 4197;
    // The reply record of redundant links keeps an entry until its second copy arrives; one whose
    // copy never comes (a link down) goes after this age, and the record never holds more.
    static constexpr std::chrono::seconds kReplyRecordMaxAge{60};
    static constexpr std::size_t kReplyRecordMaxEntries = 4096;

    // Throws the TLS library's error ("context") when the TLS context cannot be made.
    explicit QuentaDriver(boost::asio::io_context& ioContext);
    ~QuentaDriver() override;
    QuentaDriver(const QuentaDriver&) = delete;
    QuentaDriver& operator=(const QuentaDriver&) = delete;

    // ---- IQuentaDriver
    void Stop() override;
    int AddListener(const std::string& address, uint16_t port) override;
    int AddListenerEntry(const std::string& address, uint16_t port) override;
    bool RemoveListener(const std::string& address) override;
    bool RemoveListener(const std::string& address, uint16_t port) override;
    bool AddInterface(const std::string& mac, uint16_t port) override;
    void RemoveInterface(const std::string& mac, uint16_t port) override;
    void RemoveInterface(const std::string& mac) override;
    int AddAllInterfaces(uint16_t port, std::vector<std::string>& added) override;
    void RemoveInterfacesOnPort(uint16_t port) override;
    void ClearListenerLists() override;
    bool AddNetwork(const std::string& name, uint16_t port) override;
    void RemoveNetwork(const std::string& name) override;
    void RemoveNetwork(const std::string& name, uint16_t port) override;
    bool AddMulticast(const std::string& address) override;
    bool RemoveMulticast(const std::string& address) override;
    void SetIPv6Enabled(bool on) override;
    bool ReadConfigFlag() override;
    bool ParentPathsAllowed() override;
    void GetMulticastAddresses(std::vector<std::string>& out) override;
    void GetInterfaces(std::vector<InterfaceAddress>& rows, std::string& hostName) override;
    void GetListeningEndpoints(std::vector<std::pair<std::string, uint16_t>>& out) override;
    void GetNetworkNames(std::vector<std::string>& out) override;
    void SetListenerAddedCallback(ListenerCallback callback) override;
    void SetListenerRemovedCallback(ListenerCallback callback) override;
    void DisconnectAllExcept(TcpSocket* keep) override;
    bool ParseRawCommand(const std::string& text, std::string& command, std::string& json) override;
    ICryptoInfo* GetCryptoInfo() override { return this; }
    void GetVersionInfo(VersionInfo& info) override;
    void SetCurrentFolder(const std::string& folder) override;
    std::string GetCurrentFolder() override;
    void InitDiscovery(std::shared_ptr<IStorage> storage) override;
    void InitDiscovery(IStorage* storage) override;
    void InitDeviceState(IDeviceState* deviceState) override;
    uint32_t GetMaxConcurrentTransfers() override;
    ICommandInterfaceService* InitCommandInterface() override;
    void Run() override;
    std::string CreateMessageFromText(const std::string& line) override;
    IFileTransferService* GetFileTransferService() override;
    IDiscoveryService* GetDiscoveryService() override;
    ISubscriptionService* GetSubscriptionService() override;
    IDeviceStateService* GetDeviceStateService() override;
    IEventSubscriptionService* GetEventSubscriptionService() override;
    void SetTrafficTrace(bool on) override { traceTraffic.store(on); }
    void RegisterExternalLogger(std::function<void(std::string&)> logger) override;
    void SetLogLevel(uint64_t& level) override;
    void SetLogPath(const std::string& path) override;
    void SetLogPrefix(const std::string& prefix) override;
    void SetLogBase(const std::string& base) override;
    void SetLogSuffix(const std::string& suffix) override;
    void SetWritePrelog(bool on) override;
    void SetWriteFile(bool on) override;
    void SetWriteConsole(bool on) override;
    void SetUnknownRequestCallback(LineCallback callback) override;
    void SetUnknownReplyCallback(LineCallback callback) override;
    std::shared_ptr<IDevice> GetDevice(const std::string& name) override;
    void MakeAbsolutePath(std::string& path) override;
    void ListStorageFolder(const std::string& path, FolderListing& out) override;
    void ListStorageFolderRecursive(const std::string& path, FolderListing& out) override;
    void SetListReplyCallback(FolderReplyCallback callback) override;
    void SetRecursiveListReplyCallback(FolderReplyCallback callback) override;
    void SetChangeFolderReplyCallback(FolderReplyCallback callback) override;

    // ---- IFolderNavigatorService: "cd", "ls", "rls" requests for a device
    void RequestCd(TcpSocket* connection, const char* path) override;
    void RequestCd(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path) override;
    void RequestLs(TcpSocket* connection, const char* path) override;
    void RequestLs(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path) override;
    void RequestRls(TcpSocket* connection, const char* path) override;
    void RequestRls(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path) override;

    // ---- ISignalObserver<MessageSignalData>: "error" lines that reach the driver's own entry
    void OnSignal(MessageSignalData& data) override { HandleServiceMessage(data); }
    void HandleServiceMessage(MessageSignalData& data);

    // ---- ICombineMessageSignalMaps
    void CombineMessageSignalMap(const MessageMapEntry& entry) override;

    // ---- ICryptoInfo
    uint64_t GetConnectMode() override { return connectMode.load(); }
    void LoadCertificateFile(const std::string& path) override;
    void LoadPrivateKeyFile(const std::string& path) override;
    void LoadDhParamsFile(const std::string& path) override;
    const std::string& GetCertificate() override;
    const std::string& GetPrivateKey() override;
    const std::string& GetDhParams() override;
    void SetCertificate(const std::string& pem) override;
    void SetPrivateKey(const std::string& pem) override;
    void SetDhParams(const std::string& pem) override;
    void SetConnectMode(uint64_t mode) override { connectMode.store(mode); }

    // ---- SocketSink
    void Attach(std::shared_ptr<Socket> socket) override;
    void OnConnected(std::shared_ptr<TcpSocket> connection, bool client) override;
    void OnSecured(std::shared_ptr<TcpSocket> connection) override;
    void OnConnectFailed(std::shared_ptr<TcpSocket> connection) override;
    void OnClosed(std::shared_ptr<TcpSocket> connection) override;
    void OnUdpMessage(std::shared_ptr<UdpSocket> socket, MessageForwardInfo& header) override;
    void OnTcpMessage(std::shared_ptr<TcpSocket> connection, MessageForwardInfo& header, SocketTime lastRequestTime,
                      SocketTime lastReplyTime) override;
    void OnBlockSent(std::shared_ptr<TcpSocket> connection, MessageForwardInfo& header) override;
    void OnBlockReplySent(std::shared_ptr<TcpSocket> connection) override;
    // Untraced lines skip the secret scan and the trace call on the I/O thread.
    bool TracesTcp() const override { return traceTraffic.load(); }
    void TraceUdp(bool incoming, const UdpEndpoint& peer, const std::string& line) override;
    void TraceTcp(bool incoming, const TcpEndpoint& peer, const std::string& line, bool encrypted) override;
    bool IsOwnEndpoint(const boost::asio::ip::address& address, unsigned short port) override;
    void GetNetworkAddress(const std::string& interfaceName, std::string& address, unsigned short& port) override;
    void CloseLater(std::shared_ptr<Socket> socket) override;
    void OnRequestSent(std::shared_ptr<TcpSocket> connection, int64_t secondsSinceEpoch) override;
    void OnReplyReceived(std::shared_ptr<TcpSocket> connection) override;
    std::uintptr_t GetMaxQueueDepth() override;

    // ---- TcpServerEventSink
    void OnAccepted(std::shared_ptr<TcpSocket> socket) override;

    // ---- IServiceDriver (and the sending operations of the routing)
    void BuildAndSendMessage(Socket* socket, Message& message, bool request) override;
    void BuildAndSendMessageDelayed(Socket* socket, Message& message, bool request) override;
    void BuildAndSendToSender(Socket* socket, Message& message, bool request) override;
    ObserverSignal<ConnectionResult>& ConnectionResultSignal() override { return connectionSignal; }
    bool IsLocalMacAddress(const std::string& mac) override;
    void OnStorageValueChanged(const std::string& path, const std::string& value) override;
    void RunOnIoThread(std::function<void()> work) override;

    bool IsReliableTransport(Socket* socket);
    void SendToDevice(Socket* socket, const std::string& line, bool request);
    void SendIfConnected(const std::shared_ptr<TcpSocket>& connection, const std::string& line, bool request);
    void SendData(TcpSocket* connection, const std::string& line, bool request);
    void SendToSocketSet(const std::shared_ptr<TcpSocketSet>& set, const std::string& line, bool request);
    // A raw command text sent as a request; an "exec" registers the callback for its reply.
    void DispatchRawCommand(Socket* socket, const std::string& text, const MessageForwardInfo& header,
                            std::function<void(const std::string& line)> callback);
    boost::signals2::connection ConnectRawReplyHandler(const std::string& text, MessageHandler handler);

    // ---- Routing
    void HandlePacket(Packet& packet);
    void RecordReply(Socket* socket, const std::string& idHash, const std::string& line);
    void SendErrorReply(Packet& packet, const std::string& command, const std::string& text,
                        MessageForwardInfo& header);
    static bool AllowedForNonTavrinClient(const std::string& command);
    // Words a UDP datagram may carry to the services; everything else is dropped.
    static bool AllowedOverUdp(const std::string& command);
    std::size_t ReplyRecordCount() const;

    // ---- Storage views
    bool UpdateDeviceName();
    void HandleChangeFolder(MessageSignalData& data);
    void HandleList(MessageSignalData& data);
    void HandleRecursiveList(MessageSignalData& data);

    // ---- TLS material
    void GenerateSelfSignedCertificate();
    void ProvisionTls();
    boost::asio::ssl::context& GetTlsContext() { return *tlsContext; }

    // ---- Listening
    void RefreshListeners();
    void Listen(const std::string& mac, const std::string& name, const std::string& address, uint16_t port,
                const std::string& mask, const std::string& gateway, bool dhcp);
    void Unlisten(const std::string& address, uint16_t port);
    void SendFrame(const std::string& line, const boost::asio::ip::address& address, uint16_t port, uint16_t localPort);
    void SendUdpTo(const std::string& line, const boost::asio::ip::address& address, uint16_t port, uint16_t unusedPort,
                   const std::string& interfaceName);
    void SendUdpToAll(const std::string& line, uint16_t port);
    void SetAnyAddressBroadcast(bool on);
    void SetSubnetUdp(bool on);
    void SetLimitedBroadcast(bool on) { limitedBroadcastOption.store(on); }
    void SetSubnetBroadcast(bool on) { subnetBroadcastOption.store(on); }
    // The MAC that a listener on this address inside 127.0.0.0/8 (not the loopback interface's own
    // address) reports in place of the loopback interface's, so that several nodes on one host can
    // be told apart by MAC. Set before AddListener; lower-case pairs joined by ":".
    void SetLoopbackMac(const std::string& address, const std::string& mac);
    void ForgetAcceptedSocket(const std::shared_ptr<TcpSocket>& connection);
    void GetNetworkEndpoints(const std::string& interfaceName, std::set<Pair>& out);
    // The discovery service's values of one network ("dhcp", "gateway", "ip", "mac", "port",
    // "subnetmask") into the holder, as an object by key; nothing without a discovery service.
    void GetNetworkValue(const std::string& name, Json::Value& holder);
    void EnumerateInterfaces();
    bool FindNetworkForAddress(const boost::asio::ip::address& address, NetworkInfo* record);
    std::string FindNetworkNameForAddress(const boost::asio::ip::address& address);

    // ---- Lifetime (the exported functions call these)
    void Shutdown();
    bool IsFinalized() const { return finalized.load(); }
    boost::asio::io_context& GetIoContext() { return ioContext; }
    ICommandInterfaceService* GetCommandInterfaceService();
    IFolderModificationService* GetFolderModificationService();
    std::shared_ptr<DriverDiscovery> GetDiscovery() const;
    std::shared_ptr<IStorage> GetStorage() const;
    // Counts of what is listening, for callers that check the sockets' state.
    std::size_t TcpServerCount() const;
    std::size_t UdpSocketCount() const;
    std::size_t AnyAddressSocketCount() const;
    // The listener-list contents, copies under the lock.
    PairList AddressListeners() const;
    PairList InterfaceListeners() const;
    PairList NetworkListeners() const;
    PairList ExcludedEndpoints() const;
    // Where the device handles attach their reply handlers, so that a line reaches its handle
    // without every handle being asked.
    DeviceLineRouter& LineRouter() { return lineRouter; }

private:
    struct ReplyRecord {
        std::string reply;
        std::map<const TcpSocket*, std::weak_ptr<TcpSocket>> waiting;
        std::chrono::steady_clock::time_point created;
    };

    void Log(uint64_t level, std::string_view message) const { LogAtLevel(level, message); }
    void LogWith(uint64_t level, std::string_view message, const std::string& detail) const
    {
        LogAtLevelWithText(level, message, detail);
    }
    std::unique_ptr<Message> CreateMessage(const std::string& word) const;
    bool PermitRequest(Packet& packet, const std::string& cmd);
    bool PermitDatagram(Packet& packet, const std::string& cmd);
    void DispatchLocally(MessageSignalData& data, const std::string& cmd, Packet& packet);
    void ForwardPacket(Packet& packet, const std::string& cmd, const std::string& text, const std::string& next);
    void SendFolderReply(MessageSignalData& data, const char* word, const std::string& json);
    void ListFolder(const std::string& path, FolderListing& out, unsigned recursive);
    void SendNavigatorRequest(const char* word, TcpSocket* connection, const std::shared_ptr<TcpSocketSet>& set,
                              MessageForwardInfo* header, const char* path);
    void EmitConnectionResult(const std::shared_ptr<TcpSocket>& connection, bool connected, bool client);
    void Trace(const char* direction, const char* protocol, const std::string& peer, const std::string& line);
    void DetachSockets();
    std::shared_ptr<UdpSocket> MakeAnyAddressSocket(uint16_t port, bool ipv6);
    void RetryAnyAddressSockets();
    // Own endpoints, endpoints per network name and the discovery values, from the listened
    // networks; returns how many there are.
    std::size_t PublishListenedNetworks();
    void LoadFile(const std::string& path, std::string& text, const char* failure);
    void MergeServiceMap(IGiveMessageMapToMessageReceiver* service);
    // Stored callbacks are called through a copy taken under the lock.
    template <class Callback>
    Callback CopyCallback(const Callback& callback) const
    {
        std::lock_guard<std::mutex> lock(callbackLock);
        return callback;
    }

    boost::asio::io_context& ioContext;
    std::unique_ptr<boost::asio::ssl::context> tlsContext;
    MessageSignal messageSignal; // the signal of the driver's own "error" entry
    ObserverConnection<MessageSignalData> observerConnection;
    ObserverSignal<ConnectionResult> connectionSignal;

    mutable std::mutex callbackLock; // guards the stored callbacks
    LineCallback unknownRequestCallback;
    LineCallback unknownReplyCallback;
    ListenerCallback listenerAddedCallback;
    ListenerCallback listenerRemovedCallback;
    FolderReplyCallback listReplyCallback;
    FolderReplyCallback recursiveListReplyCallback;
    FolderReplyCallback changeFolderReplyCallback;

    // Services. Made by the Init calls on the caller's thread before Run, read afterwards.
    mutable std::mutex serviceLock; // guards the service pointers (not the services)
    std::shared_ptr<DriverDiscovery> discovery;
    std::shared_ptr<DriverEventSubscription> eventSubscription;
    std::unique_ptr<ListCommandRouter> listRouter;
    std::unique_ptr<FolderModificationService> folderModification;
    std::unique_ptr<SubscriptionService> subscription;
    std::unique_ptr<CommandInterfaceService> commandInterface;
    std::unique_ptr<DeviceStateService> deviceState;
    std::unique_ptr<DriverFileTransfer> fileTransfer;

    mutable std::mutex cryptoLock; // guards the three texts
    std::string certificate;
    std::string privateKey;
    std::string dhParams;
    std::atomic<uint64_t> connectMode{0};
    std::atomic<bool> tlsProvisioned{false}; // certificate and key are in the TLS context

    mutable std::mutex folderLock; // guards the current folder
    std::string currentFolder{"/"};

    std::atomic<bool> finalized{false};
    std::atomic<std::thread::id> runThread{};
    std::atomic<bool> running{false};

    // Listener lists and the interface table (listsLock).
    mutable std::mutex listsLock;
    std::vector<InterfaceAddress> interfaceAddresses;
    std::map<std::string, std::string> loopbackMacs; // by listened address
    PairList interfaceListeners;
    PairList networkListeners;
    PairList addressListeners;
    PairList excludedEndpoints;
    std::vector<uint32_t> multicastGroups;
    std::vector<NetworkInfo> listenedNetworks;

    // Sockets (each list under its own lock).
    mutable std::mutex listenerLock;
    std::vector<std::shared_ptr<TcpServer>> tcpServers;
    mutable std::mutex udpLock;
    std::vector<std::shared_ptr<UdpSocket>> udpSockets;
    std::vector<std::shared_ptr<UdpSocket>> anyAddressSockets;
    std::vector<std::weak_ptr<UdpSocket>> frameSockets;
    mutable std::mutex ownEndpointsLock;
    std::set<std::pair<boost::asio::ip::address, uint16_t>> ownEndpoints;
    mutable std::mutex networkEndpointsLock;
    std::map<std::string, std::set<Pair>> networkEndpoints;
    // Two refreshes (the program's thread and the I/O thread) never interleave.
    std::mutex refreshLock;

    std::atomic<bool> ipv6Enabled{false};
    std::atomic<bool> traceTraffic{false};
    std::atomic<bool> limitedBroadcastOption{true};
    std::atomic<bool> subnetBroadcastOption{true};
    std::atomic<bool> anyAddressBroadcastOption{true};
    // The IPv6 any-address socket failed at its last attempt: its retries log quietly.
    std::atomic<bool> ipv6AnyAddressFailing{false};
    std::atomic<bool> subnetUdpOption{true};

    // The reply record of redundant links (replyLock, taken before a socket's own locks).
    mutable std::mutex replyLock;
    std::map<std::string, ReplyRecord> replyRecords;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> replyOrder;
    DeviceLineRouter lineRouter;
};

} // namespace Quenta
