#pragma once
// The one top-level object of the protocol library: owns the services and the collaborators
// that hold the listeners, sockets, TLS material, folders and reply record, routes every
// received line to the service that owns its word and sends what the services build. Owned by
// a shared pointer (the library singleton, see CreateDriver).
// Threads: exactly one thread runs Run; every socket completion, routing step, service handler
// and callback runs there, one at a time. Configuration calls, getters and sends may come from
// any thread. The facade's one lock (the stored callbacks) is a leaf, never held while calling
// out; each collaborator keeps its own state under its own lock or none (see its header).

#include "device/device_line_router.h"
#include "discovery/discovery_driver.h"
#include "driver/driver_service_set.h"
#include "driver/driver_services.h"
#include "driver/folder_navigator.h"
#include "driver/ifolder_navigator_service.h"
#include "driver/io_runner.h"
#include "driver/iquenta_driver.h"
#include "driver/listener_lists.h"
#include "driver/listener_refresh.h"
#include "driver/listener_sockets.h"
#include "driver/message_sender.h"
#include "driver/packet_router.h"
#include "driver/reply_record.h"
#include "driver/storage_rules.h"
#include "driver/tls_material.h"
#include "driver/traffic_trace.h"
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
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Quenta {

class IFolderModificationService;
class Message;
class TcpSocketSet;
class UdpSocket;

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
    using Pair = ListenerLists::Pair;
    using PairList = ListenerLists::PairList;

    static constexpr uint16_t kDiscoveryPort = MessageSender::kDiscoveryPort;
    // The reply record of redundant links keeps an entry until its second copy arrives; one whose
    // copy never comes (a link down) goes after this age, and the record never holds more.
    static constexpr std::chrono::seconds kReplyRecordMaxAge = ReplyRecord::kMaxAge;
    static constexpr std::size_t kReplyRecordMaxEntries = ReplyRecord::kMaxEntries;

    // Throws the TLS library's error ("context") when the TLS context cannot be made.
    explicit QuentaDriver(boost::asio::io_context& ioContext);
    ~QuentaDriver() override;
    QuentaDriver(const QuentaDriver&) = delete;
    QuentaDriver& operator=(const QuentaDriver&) = delete;

    // ---- IQuentaDriver
    void Stop() override;
    int AddListener(const std::string& address, uint16_t port) override;
    int AddListenerEntry(const std::string& address, uint16_t port) override { return AddListener(address, port); }
    bool RemoveListener(const std::string& address) override
    {
        lists.RemoveListener(address);
        return true;
    }
    bool RemoveListener(const std::string& address, uint16_t port) override
    {
        lists.RemoveListener(address, port);
        return true;
    }
    bool AddInterface(const std::string& mac, uint16_t port) override;
    void RemoveInterface(const std::string& mac, uint16_t port) override { lists.RemoveInterface(mac, port); }
    void RemoveInterface(const std::string& mac) override { lists.RemoveInterface(mac); }
    int AddAllInterfaces(uint16_t port, std::vector<std::string>& added) override;
    void RemoveInterfacesOnPort(uint16_t port) override { lists.RemoveInterfacesOnPort(port); }
    void ClearListenerLists() override { lists.Clear(); }
    bool AddNetwork(const std::string& name, uint16_t port) override;
    void RemoveNetwork(const std::string& name) override { lists.RemoveNetwork(name); }
    void RemoveNetwork(const std::string& name, uint16_t port) override { lists.RemoveNetwork(name, port); }
    bool AddMulticast(const std::string& address) override { return lists.AddMulticast(address); }
    bool RemoveMulticast(const std::string& address) override { return lists.RemoveMulticast(address); }
    void SetIPv6Enabled(bool on) override { refresher.SetIPv6Enabled(on); }
    bool ReadConfigFlag() override { return rules.ReadConfigFlag(GetDiscovery().get()); }
    bool ParentPathsAllowed() override { return rules.ParentPathsAllowed(GetDiscovery().get()); }
    void GetMulticastAddresses(std::vector<std::string>& out) override { lists.GetMulticastAddresses(out); }
    void GetInterfaces(std::vector<InterfaceAddress>& rows, std::string& hostName) override;
    void GetListeningEndpoints(std::vector<std::pair<std::string, uint16_t>>& out) override
    {
        lists.GetListeningEndpoints(out);
    }
    void GetNetworkNames(std::vector<std::string>& out) override { lists.GetNetworkNames(out); }
    void SetListenerAddedCallback(ListenerCallback callback) override
    {
        StoreCallback(listenerAddedCallback, std::move(callback));
    }
    void SetListenerRemovedCallback(ListenerCallback callback) override
    {
        StoreCallback(listenerRemovedCallback, std::move(callback));
    }
    void DisconnectAllExcept(TcpSocket* keep) override;
    bool ParseRawCommand(const std::string& text, std::string& command, std::string& json) override
    {
        return MessageSender::ParseRawCommand(text, command, json);
    }
    ICryptoInfo* GetCryptoInfo() override { return this; }
    void GetVersionInfo(VersionInfo& info) override;
    void SetCurrentFolder(const std::string& folder) override { navigator.SetCurrentFolder(folder); }
    std::string GetCurrentFolder() override { return navigator.GetCurrentFolder(); }
    void InitDiscovery(std::shared_ptr<IStorage> storage) override { services.InitDiscovery(std::move(storage)); }
    void InitDiscovery(IStorage* storage) override;
    void InitDeviceState(IDeviceState* deviceState) override { services.InitDeviceState(deviceState); }
    uint32_t GetMaxConcurrentTransfers() override;
    ICommandInterfaceService* InitCommandInterface() override { return services.InitCommandInterface(); }
    void Run() override;
    std::string CreateMessageFromText(const std::string& line) override;
    IFileTransferService* GetFileTransferService() override;
    IDiscoveryService* GetDiscoveryService() override;
    ISubscriptionService* GetSubscriptionService() override;
    IDeviceStateService* GetDeviceStateService() override;
    IEventSubscriptionService* GetEventSubscriptionService() override;
    void SetTrafficTrace(bool on) override { trace.SetOn(on); }
    void RegisterExternalLogger(std::function<void(std::string&)> logger) override
    {
        QuentaLoggable::RegisterExternalLogger(std::move(logger));
    }
    void SetLogLevel(uint64_t& level) override { QuentaLoggable::SetLogLevel(level); }
    void SetLogPath(const std::string& path) override { WithCopy(&QuentaLoggable::SetLogPath, path); }
    void SetLogPrefix(const std::string& prefix) override { WithCopy(&QuentaLoggable::SetLogPrefix, prefix); }
    void SetLogBase(const std::string& base) override { WithCopy(&QuentaLoggable::SetLogBase, base); }
    void SetLogSuffix(const std::string& suffix) override { WithCopy(&QuentaLoggable::SetLogSuffix, suffix); }
    void SetWritePrelog(bool on) override { QuentaLoggable::SetWritePrelog(on); }
    void SetWriteFile(bool on) override { QuentaLoggable::SetWriteFile(on); }
    void SetWriteConsole(bool on) override { QuentaLoggable::SetWriteConsole(on); }
    void SetUnknownRequestCallback(LineCallback callback) override
    {
        StoreCallback(unknownRequestCallback, std::move(callback));
    }
    void SetUnknownReplyCallback(LineCallback callback) override
    {
        StoreCallback(unknownReplyCallback, std::move(callback));
    }
    std::shared_ptr<IDevice> GetDevice(const std::string& name) override;
    void MakeAbsolutePath(std::string& path) override { navigator.MakeAbsolutePath(path); }
    void ListStorageFolder(const std::string& path, FolderListing& out) override
    {
        navigator.List(GetDiscovery().get(), path, out, 0);
    }
    void ListStorageFolderRecursive(const std::string& path, FolderListing& out) override
    {
        navigator.List(GetDiscovery().get(), path, out, 1);
    }
    void SetListReplyCallback(FolderReplyCallback callback) override
    {
        StoreCallback(listReplyCallback, std::move(callback));
    }
    void SetRecursiveListReplyCallback(FolderReplyCallback callback) override
    {
        StoreCallback(recursiveListReplyCallback, std::move(callback));
    }
    void SetChangeFolderReplyCallback(FolderReplyCallback callback) override
    {
        StoreCallback(changeFolderReplyCallback, std::move(callback));
    }

    // ---- IFolderNavigatorService: "cd", "ls", "rls" requests for a device
    void RequestCd(TcpSocket* connection, const char* path) override
    {
        sender.SendNavigatorRequest("cd", connection, nullptr, nullptr, path);
    }
    void RequestCd(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path) override
    {
        sender.SendNavigatorRequest("cd", nullptr, set, &header, path);
    }
    void RequestLs(TcpSocket* connection, const char* path) override
    {
        sender.SendNavigatorRequest("ls", connection, nullptr, nullptr, path);
    }
    void RequestLs(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path) override
    {
        sender.SendNavigatorRequest("ls", nullptr, set, &header, path);
    }
    void RequestRls(TcpSocket* connection, const char* path) override
    {
        sender.SendNavigatorRequest("rls", connection, nullptr, nullptr, path);
    }
    void RequestRls(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path) override
    {
        sender.SendNavigatorRequest("rls", nullptr, set, &header, path);
    }

    // ---- ISignalObserver<MessageSignalData>: "error" lines that reach the driver's own entry
    void OnSignal(MessageSignalData& data) override { HandleServiceMessage(data); }
    void HandleServiceMessage(MessageSignalData& data);

    // ---- ICombineMessageSignalMaps
    void CombineMessageSignalMap(const MessageMapEntry& entry) override;

    // ---- ICryptoInfo
    uint64_t GetConnectMode() override { return connectMode.load(); }
    void LoadCertificateFile(const std::string& path) override { tls.LoadCertificateFile(path); }
    void LoadPrivateKeyFile(const std::string& path) override { tls.LoadPrivateKeyFile(path); }
    void LoadDhParamsFile(const std::string& path) override { tls.LoadDhParamsFile(path); }
    const std::string& GetCertificate() override { return tls.GetCertificate(); }
    const std::string& GetPrivateKey() override { return tls.GetPrivateKey(); }
    const std::string& GetDhParams() override { return tls.GetDhParams(); }
    void SetCertificate(const std::string& pem) override { tls.SetCertificate(pem); }
    void SetPrivateKey(const std::string& pem) override { tls.SetPrivateKey(pem); }
    void SetDhParams(const std::string& pem) override { tls.SetDhParams(pem); }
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
    bool TracesTcp() const override { return trace.IsOn(); }
    void TraceUdp(bool incoming, const UdpEndpoint& peer, const std::string& line) override
    {
        trace.Line(incoming, "UDP", peer.address(), peer.port(), line);
    }
    void TraceTcp(bool incoming, const TcpEndpoint& peer, const std::string& line, bool encrypted) override
    {
        trace.Line(incoming, encrypted ? "TLS" : "TCP", peer.address(), peer.port(), line);
    }
    bool IsOwnEndpoint(const boost::asio::ip::address& address, unsigned short port) override
    {
        return lists.IsOwnEndpoint(address, port);
    }
    void GetNetworkAddress(const std::string& interfaceName, std::string& address, unsigned short& port) override
    {
        lists.GetNetworkAddress(interfaceName, address, port);
    }
    void CloseLater(std::shared_ptr<Socket> socket) override;
    void OnRequestSent(std::shared_ptr<TcpSocket> connection, int64_t secondsSinceEpoch) override;
    void OnReplyReceived(std::shared_ptr<TcpSocket> connection) override;
    std::uintptr_t GetMaxQueueDepth() override;

    // ---- TcpServerEventSink
    void OnAccepted(std::shared_ptr<TcpSocket> socket) override;

    // ---- IServiceDriver (and the sending operations of the routing)
    void BuildAndSendMessage(Socket* socket, Message& message, bool request) override
    {
        sender.BuildAndSendMessage(socket, message, request);
    }
    void BuildAndSendMessageDelayed(Socket* socket, Message& message, bool request) override;
    void BuildAndSendToSender(Socket* socket, Message& message, bool request) override
    {
        sender.BuildAndSendToSender(socket, message, request);
    }
    ObserverSignal<ConnectionResult>& ConnectionResultSignal() override { return connectionSignal; }
    bool IsLocalMacAddress(const std::string& mac) override { return lists.IsLocalMacAddress(mac); }
    void OnStorageValueChanged(const std::string& path, const std::string& value) override;
    void RunOnIoThread(std::function<void()> work) override;

    bool IsReliableTransport(Socket* socket) { return sender.IsReliableTransport(socket); }
    void SendToDevice(Socket* socket, const std::string& line, bool request)
    {
        sender.SendToDevice(socket, line, request);
    }
    void SendIfConnected(const std::shared_ptr<TcpSocket>& connection, const std::string& line, bool request)
    {
        MessageSender::SendIfConnected(connection, line, request);
    }
    void SendData(TcpSocket* connection, const std::string& line, bool request)
    {
        MessageSender::SendData(connection, line, request);
    }
    void SendToSocketSet(const std::shared_ptr<TcpSocketSet>& set, const std::string& line, bool request)
    {
        MessageSender::SendToSocketSet(set, line, request);
    }
    // A raw command text sent as a request; an "exec" registers the callback for its reply.
    void DispatchRawCommand(Socket* socket, const std::string& text, const MessageForwardInfo& header,
                            std::function<void(const std::string& line)> callback)
    {
        sender.DispatchRawCommand(socket, text, header, std::move(callback));
    }
    boost::signals2::connection ConnectRawReplyHandler(const std::string& text, MessageHandler handler);

    // ---- Routing
    void HandlePacket(Packet& packet) { router.HandlePacket(packet); }
    void RecordReply(Socket*, const std::string& idHash, const std::string& line) { sender.RecordReply(idHash, line); }
    void SendErrorReply(Packet& packet, const std::string& command, const std::string& text, MessageForwardInfo& header)
    {
        router.SendErrorReply(packet, command, text, header);
    }
    static bool AllowedForNonTavrinClient(const std::string& command)
    {
        return RequestGate::AllowedForNonTavrinClient(command);
    }
    // Words a UDP datagram may carry to the services; everything else is dropped.
    static bool AllowedOverUdp(const std::string& command) { return RequestGate::AllowedOverUdp(command); }
    std::size_t ReplyRecordCount() const { return replies.Count(); }

    // ---- Storage views
    bool UpdateDeviceName() { return rules.UpdateDeviceName(GetDiscovery().get()); }
    void HandleChangeFolder(MessageSignalData& data);
    void HandleList(MessageSignalData& data);
    void HandleRecursiveList(MessageSignalData& data);

    // ---- TLS material
    void GenerateSelfSignedCertificate();
    void ProvisionTls() { tls.Provision(); }
    boost::asio::ssl::context& GetTlsContext() { return tls.Context(); }

    // ---- Listening
    void RefreshListeners();
    void Listen(const std::string& mac, const std::string& name, const std::string& address, uint16_t port,
                const std::string& mask, const std::string& gateway, bool dhcp);
    void Unlisten(const std::string& address, uint16_t port);
    void SendFrame(const std::string& line, const boost::asio::ip::address& address, uint16_t port, uint16_t localPort)
    {
        sockets.SendFrame(line, address, port, localPort);
    }
    void SendUdpTo(const std::string& line, const boost::asio::ip::address& address, uint16_t port, uint16_t unusedPort,
                   const std::string& interfaceName);
    void SendUdpToAll(const std::string& line, uint16_t port) { sockets.SendToAll(line, port); }
    void SetAnyAddressBroadcast(bool on) { sockets.SetAnyAddressBroadcast(on); }
    void SetSubnetUdp(bool on) { sockets.SetSubnetUdp(on); }
    void SetLimitedBroadcast(bool on) { sockets.SetLimitedBroadcast(on); }
    void SetSubnetBroadcast(bool on) { sockets.SetSubnetBroadcast(on); }
    // The MAC that a listener on this address inside 127.0.0.0/8 (not the loopback interface's own
    // address) reports in place of the loopback interface's, so that several nodes on one host can
    // be told apart by MAC. Set before AddListener; lower-case pairs joined by ":".
    void SetLoopbackMac(const std::string& address, const std::string& mac) { lists.SetLoopbackMac(address, mac); }
    void ForgetAcceptedSocket(const std::shared_ptr<TcpSocket>& connection)
    {
        sockets.ForgetAcceptedSocket(connection);
    }
    void GetNetworkEndpoints(const std::string& interfaceName, std::set<Pair>& out)
    {
        lists.GetNetworkEndpoints(interfaceName, out);
    }
    // The discovery service's values of one network ("dhcp", "gateway", "ip", "mac", "port",
    // "subnetmask") into the holder, as an object by key; nothing without a discovery service.
    void GetNetworkValue(const std::string& name, Json::Value& holder);
    void EnumerateInterfaces() { lists.EnumerateInterfaces(); }
    bool FindNetworkForAddress(const boost::asio::ip::address& address, NetworkInfo* record)
    {
        return lists.FindNetworkForAddress(address, record);
    }
    std::string FindNetworkNameForAddress(const boost::asio::ip::address& address)
    {
        return lists.FindNetworkNameForAddress(address);
    }

    // ---- Lifetime (the exported functions call these)
    void Shutdown();
    bool IsFinalized() const { return finalized.load(); }
    boost::asio::io_context& GetIoContext() { return ioContext; }
    ICommandInterfaceService* GetCommandInterfaceService() { return services.CommandInterface(); }
    IFolderModificationService* GetFolderModificationService() { return services.FolderModification(); }
    std::shared_ptr<DriverDiscovery> GetDiscovery() const { return services.Discovery(); }
    std::shared_ptr<IStorage> GetStorage() const;
    // Counts of what is listening, for callers that check the sockets' state.
    std::size_t TcpServerCount() const { return sockets.TcpServerCount(); }
    std::size_t UdpSocketCount() const { return sockets.UdpSocketCount(); }
    std::size_t AnyAddressSocketCount() const { return sockets.AnyAddressSocketCount(); }
    // The listener-list contents, copies under the lock.
    PairList AddressListeners() const { return lists.AddressListeners(); }
    PairList InterfaceListeners() const { return lists.InterfaceListeners(); }
    PairList NetworkListeners() const { return lists.NetworkListeners(); }
    PairList ExcludedEndpoints() const { return lists.ExcludedEndpoints(); }
    // Where the device handles attach their reply handlers, so that a line reaches its handle
    // without every handle being asked.
    DeviceLineRouter& LineRouter() { return lineRouter; }

private:
    void Log(uint64_t level, std::string_view message) const { LogAtLevel(level, message); }
    void LogWith(uint64_t level, std::string_view message, const std::string& detail) const
    {
        LogAtLevelWithText(level, message, detail);
    }
    std::unique_ptr<Message> CreateMessage(const std::string& word) const { return PacketRouter::CreateMessage(word); }
    // A line for this node to the service that owns its word; false when none does.
    bool DispatchLocally(MessageSignalData& data, const std::string& cmd);
    void SendFolderReply(MessageSignalData& data, const char* word, const std::string& json);
    void EmitConnectionResult(const std::shared_ptr<TcpSocket>& connection, bool connected, bool client);
    void DetachSockets();
    // The discovery service's values of each listened network.
    void PublishNetworkValues(const std::vector<NetworkInfo>& networks);
    void ReportListener(bool added, const std::string& address, uint16_t port);
    template <class Callback>
    void StoreCallback(Callback& slot, Callback callback)
    {
        std::lock_guard<std::mutex> lock(callbackLock);
        slot = std::move(callback);
    }
    // The logger's setters take a text they may change.
    void WithCopy(void (QuentaLoggable::*set)(std::string&), const std::string& text)
    {
        std::string copy = text;
        (this->*set)(copy);
    }
    // Stored callbacks are called through a copy taken under the lock.
    template <class Callback>
    Callback CopyCallback(const Callback& callback) const
    {
        std::lock_guard<std::mutex> lock(callbackLock);
        return callback;
    }

    boost::asio::io_context& ioContext;
    TlsMaterial tls;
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

    DriverServiceSet services;
    std::atomic<uint64_t> connectMode{0};
    std::atomic<bool> finalized{false};

    ListenerLists lists;
    ListenerSockets sockets;
    ListenerRefresh refresher;
    FolderNavigator navigator;
    StorageRules rules;
    ReplyRecord replies;
    PacketRouter router;
    IoRunner runner;
    TrafficTrace trace;
    MessageSender sender;
    DeviceLineRouter lineRouter;
};

} // namespace Quenta
