#pragma once
// The library's handle of one remote device: its description, its route through a router device
// and its keep-alive; its connections, state, endpoints, callbacks and requests live in the
// collaborators it owns, to which it forwards. Made by the discovery service (through the
// driver) and held by shared pointers on both sides. Threads: any thread may call; handlers run
// on the driver's I/O thread. One lock of its own (its data), taken alone and briefly; the
// collaborators take theirs only inside their own calls, and none calls back into the handle
// while holding it. No callback is called while a lock is held, and no call waits for the I/O
// thread.

#include "device/device_channel.h"
#include "device/device_command_set.h"
#include "device/device_file_commands.h"
#include "device/device_keep_alive.h"
#include "device/device_line_router.h"
#include "device/device_links.h"
#include "device/device_network_requests.h"
#include "device/device_reply_handlers.h"
#include "device/endpoint_list.h"
#include "device/idevice.h"
#include "device/net_state_tracker.h"
#include "discovery/discovery_device.h"
#include "log/quenta_log.h"
#include "transport/roundtripstats.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {

class DiscoveryService;
class MessageSignalData;
class QuentaDriver;
class TcpSocketSet;

class QLINK_API DeviceImpl : public IDevice,
                             public IDiscoveryDevice,
                             public ILineOwner,
                             public std::enable_shared_from_this<DeviceImpl>,
                             public QuentaLoggable,
                             private IDeviceChannel {
public:
    // The driver may be null (an inert handle); it must outlive the handle's use.
    DeviceImpl(QuentaDriver* driver, const DeviceInfo& info);
    ~DeviceImpl() override;
    DeviceImpl(const DeviceImpl&) = delete;
    DeviceImpl& operator=(const DeviceImpl&) = delete;

    // ---- identity, connection and state
    DeviceValues GetDeviceValues() override;
    void SetDeviceState(const std::string& state) override;
    TcpSocket* GetSocket() override;
    bool IsConnected() override;
    bool IsDirectlyConnected() override { return links.IsConnected(); }
    bool IsRouterConnected() override;
    bool HasHandle(TcpSocket* socket) override;
    std::shared_ptr<TcpSocket> GetConnectedSocket() override { return links.Connected(); }
    bool HasSocketSet() override { return links.HasSet(); }
    std::string GetRouterName() override;
    std::string GetRouterGuid() override;
    bool HasRouter() override;
    bool IsEncrypted() override { return links.IsEncrypted(); }
    bool IsAuthenticated() override { return authenticated.load(); }
    void SetAuthenticated(bool on) override { authenticated.store(on); }
    void RefreshForwardInfo() override;
    MessageForwardInfo GetMessageForwardInfo() override;
    std::shared_ptr<TcpSocket> GetSendSocket(bool ownOnly) override;
    DeviceNetState GetNetState() override { return netStates.Get(); }
    void Connect(bool force) override;
    void Disconnect(bool toNew) override;
    bool GetWantsConnections() override { return wantsConnections.load(); }
    bool IsLazy() override { return lazy.load(); }
    void SetLazy(bool on) override;
    bool GetDescriptorHoldA() override { return holdA.load(); }
    void SetDescriptorHoldA(bool on) override { holdA.store(on); }
    bool GetDescriptorHoldB() override { return holdB.load(); }
    void SetDescriptorHoldB(bool on) override { holdB.store(on); }
    bool GetIsRunningScript() override { return runningScript.load(); }
    bool SetIsRunningScript(bool on) override;
    void Close() override;
    void CloseDevice() override { Close(); }
    std::string GetAccessCode() override;
    void SetAccessCode(const std::string& code) override;
    void AddRoundTripSample(int64_t start, int64_t end) override { roundTrips.Add(start, end); }
    double GetMinRoundTripTime() override { return roundTrips.Min(); }
    double GetMaxRoundTripTime() override { return roundTrips.Max(); }
    double GetAvgRoundTripTime() override { return roundTrips.Average(); }
    void ForEachEndpoint(std::function<void(const Endpoint&)> visit) override { endpoints.ForEach(visit); }
    uint64_t GetEndpointCount() override { return endpoints.Count(); }

    // ---- network requests
    void Locate(const LocateInfo& info) override { network.Locate(info); }
    void Locate(const std::string& timeout) override { network.Locate(timeout); }
    void Locate(int64_t timeout) override { network.Locate(std::to_string(timeout)); }
    void Identify(const DeviceIdentity& identity) override { network.Identify(identity); }
    void SetLocateCallback(LocateCallback callback) override
    {
        replies.SetLocateCallback(weak_from_this(), std::move(callback));
    }
    void RequestDiscoReply() override;
    void Reboot(const std::string& mac) override { network.Reboot(mac); }
    void SetIp(NetworkSettings settings) override { network.SetIp(settings); }
    void SetSetIpCallback(SetIpResultCallback callback) override
    {
        replies.SetSetIpCallback(weak_from_this(), std::move(callback));
    }
    void SetVerificationCode(VerificationCodeChange& change) override { network.SetVerificationCode(change); }
    void StartTls() override { network.StartTls(); }

    // ---- keep-alive and authentication
    void SendKeepAliveOrAuthenticate(AuthenticationPass& pass, std::shared_ptr<TcpSocket> via) override
    {
        keepAlive.Send(pass, via);
    }
    // A fresh token for the code and the maker word (the library's one setting, MakerWord()),
    // with 32 fresh random bytes.
    static std::string BuildAuthenticateToken(const std::string& accessCode, const std::string& makerWord)
    {
        return DeviceKeepAlive::BuildToken(accessCode, makerWord);
    }
    // A locate reply's port: an optional sign, then digits only, at most 65535 (a minus wraps
    // modulo 65536); false for anything else.
    static bool ParseLocatePort(const std::string& text, uint16_t& port)
    {
        return DeviceReplyHandlers::ParseLocatePort(text, port);
    }

    // ---- commands
    void SendLogRow(const LOGROW& row) override { commands.SendLogRow(row); }
    void SubLog(int64_t mark, uint32_t priority) override { commands.SubLog(mark, priority); }
    void UnsubLog() override { commands.UnsubLog(); }
    void SubscribeEvent(const std::string& path) override { commands.SubscribeEvent(path); }
    void UnsubscribeEvent(const std::string& path) override { commands.UnsubscribeEvent(path); }
    void SetParameter(ObjectParamContainer& container) override { commands.SetParameter(container); }
    void SetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                      std::string handlerName) override
    {
        commands.SetParameter(container, std::move(callback), deferrable, std::move(handlerName));
    }
    void SetSetParameterCallback(ParamReplyCallback callback) override
    {
        commands.SetSetParameterCallback(std::move(callback));
    }
    void GetParameter(ObjectParamContainer& container) override { commands.GetParameter(container); }
    void GetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                      std::string handlerName) override
    {
        commands.GetParameter(container, std::move(callback), deferrable, std::move(handlerName));
    }
    void SetGetParameterCallback(ParamReplyCallback callback) override
    {
        commands.SetGetParameterCallback(std::move(callback));
    }
    void Subscribe(ObjectParamContainer& container) override { commands.Subscribe(container); }
    void Unsubscribe(ObjectParamContainer& container) override { commands.Unsubscribe(container); }
    void SubscribePoll(const char* name, const std::vector<std::string>& paths, const char* format) override
    {
        commands.SubscribePoll(name, paths, format);
    }
    void UnsubscribePoll(const char* name) override { commands.UnsubscribePoll(name); }
    void Poll(const char* name) override { commands.Poll(name); }
    void Exec(const char* path, const char* command, const std::string& arguments, const std::string& requestId,
              ExecResultCallback callback) override
    {
        commands.Exec(path, command, arguments, requestId, std::move(callback));
    }
    void Exec(const char* path, const char* command, const std::map<std::string, std::string>& arguments,
              const std::string& requestId, ExecResultCallback callback) override
    {
        commands.Exec(path, command, arguments, requestId, std::move(callback));
    }
    void Exec(const char* path, const char* command, const std::vector<std::string>& arguments,
              const std::string& requestId, ExecResultCallback callback) override
    {
        commands.Exec(path, command, arguments, requestId, std::move(callback));
    }
    void SetDefaultExecCallback(ExecResultCallback callback) override
    {
        commands.SetDefaultExecCallback(std::move(callback));
    }
    void Execute(const char* rawCommand, RawReplyCallback callback) override;

    // ---- callbacks
    void SetLogCallback(DeviceLogCallback callback) override
    {
        replies.SetLogCallback(weak_from_this(), std::move(callback));
    }
    void SetSubLogCallback(DeviceErrorCallback callback) override
    {
        replies.SetSubLogCallback(weak_from_this(), std::move(callback));
    }
    void SetUnsubLogCallback(DeviceErrorCallback callback) override
    {
        replies.SetUnsubLogCallback(weak_from_this(), std::move(callback));
    }
    void SetSubscribeEventCallback(DevicePathCallback callback) override
    {
        replies.SetSubscribeEventCallback(weak_from_this(), std::move(callback));
    }
    void SetUnsubscribeEventCallback(DevicePathCallback callback) override
    {
        replies.SetUnsubscribeEventCallback(weak_from_this(), std::move(callback));
    }
    void SetEventVecParamCallback(EventVecParamCallback callback) override
    {
        replies.SetEventVecParamCallback(weak_from_this(), std::move(callback));
    }
    void SetEventMapParamCallback(EventMapParamCallback callback) override
    {
        replies.SetEventMapParamCallback(weak_from_this(), std::move(callback));
    }
    void SetEventStrParamCallback(EventStrParamCallback callback) override
    {
        replies.SetEventStrParamCallback(weak_from_this(), std::move(callback));
    }
    void SetEventCallback(DevicePathCallback callback) override
    {
        replies.SetEventCallback(weak_from_this(), std::move(callback));
    }
    void SetSubscribeCallback(ParamContainerCallback callback) override
    {
        replies.SetSubscribeCallback(weak_from_this(), std::move(callback));
    }
    void SetUnsubscribeCallback(ParamContainerCallback callback) override
    {
        replies.SetUnsubscribeCallback(weak_from_this(), std::move(callback));
    }
    void SetPublishCallback(ParamContainerCallback callback) override
    {
        replies.SetPublishCallback(weak_from_this(), std::move(callback));
    }
    void SetSubscribePollCallback(SubscribePollCallback callback, std::string defaultName) override
    {
        replies.SetSubscribePollCallback(weak_from_this(), std::move(callback), std::move(defaultName));
    }
    void SetUnsubscribePollCallback(UnsubscribePollCallback callback) override
    {
        replies.SetUnsubscribePollCallback(weak_from_this(), std::move(callback));
    }
    void SetPollCallback(PollCallback callback) override
    {
        replies.SetPollCallback(weak_from_this(), std::move(callback));
    }

    // ---- files and folders
    bool PutFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                 FileCompletionCallback completion) override
    {
        return files.PutFile(local, remote, blockSize, std::move(completion));
    }
    bool GetFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                 FileCompletionCallback completion) override
    {
        return files.GetFile(local, remote, blockSize, std::move(completion));
    }
    void CancelPutFile() override { files.CancelPutFile(); }
    void SetFileTransferProgressCallback(FileProgressCallback callback) override
    {
        replies.SetFileTransferProgressCallback(std::move(callback));
    }
    void SendFirmwareUpdate(const char* arguments) override { files.SendFirmwareUpdate(arguments); }
    void SetFwUpdateResultCallback(FwUpdateResultCallback callback) override
    {
        replies.SetFwUpdateResultCallback(weak_from_this(), std::move(callback));
    }
    void SetFwUpdateCallback(FwUpdateCallback callback) override
    {
        replies.SetFwUpdateCallback(weak_from_this(), std::move(callback));
    }
    void SendFreespaceCommand(const char* path) override { files.SendFreespaceCommand(path); }
    void SetFreespaceResultCallback(FreeSpaceResultCallback callback) override
    {
        replies.SetFreespaceResultCallback(weak_from_this(), std::move(callback));
    }
    void SendDeletefileCommand(const char* path) override { files.SendDeletefileCommand(path); }
    void SetDeletefileResultCallback(FileResultCallback callback) override
    {
        replies.SetDeletefileResultCallback(weak_from_this(), std::move(callback));
    }
    void ListFiles(const std::string& path) override { files.ListFiles(path); }
    void SetListFilesResultCallback(ListFilesResultCallback callback) override
    {
        replies.SetListFilesResultCallback(weak_from_this(), std::move(callback));
    }
    void CreateDir(const std::string& path) override { files.CreateDir(path); }
    void SetCreateDirResultCallback(FileResultCallback callback) override
    {
        replies.SetCreateDirResultCallback(weak_from_this(), std::move(callback));
    }
    void RemoveDir(const std::string& path) override { files.RemoveDir(path); }
    void SetRemoveDirResultCallback(FileResultCallback callback) override
    {
        replies.SetRemoveDirResultCallback(weak_from_this(), std::move(callback));
    }
    void ListFolder(const char* path) override;
    void ListFolderRecursive(const char* path) override;
    void ChangeFolder(const char* path) override;

    // ---- IDiscoveryDevice (what the discovery service calls)
    DeviceInfo GetDeviceInfo() const override;
    bool ReadDiscoReply(const MessageForwardInfo& reply) override;
    MessageForwardInfo GetMessageForwardInfo() const override;
    void SetStateCallback(DeviceStateCallback callback) override { netStates.SetCallback(std::move(callback)); }
    DeviceNetState GetNetState() const override { return netStates.Get(); }
    void SetNetState(DeviceNetState state) override { netStates.Set(state); }
    void AddEndpoint(const Endpoint& endpoint) override { endpoints.Add(endpoint); }
    void Finalize() override;
    bool IsPrimaryConnected() const override;
    bool HasSocketSet() const override { return links.HasSet(); }
    std::shared_ptr<TcpSocket> GetConnectedSocket() const override { return links.Connected(); }
    std::shared_ptr<TcpSocket> GetPrimarySocket() const override { return links.Primary(); }
    std::shared_ptr<TcpSocket> GetSecondarySocket() const override { return links.Secondary(); }
    bool HasSecondary() const override { return links.Secondary() != nullptr; }
    void AdoptSocket(std::shared_ptr<TcpSocket> connection) override { links.Adopt(std::move(connection)); }
    bool GetWantsConnections() const override { return wantsConnections.load(); }
    void SetWantsConnections(bool on) override { ExchangeWantsConnections(on); }
    void SetEncryptedAtRegistration(bool on) override { encryptedAtRegistration.store(on); }
    void SetRegisteredAsDiscovered(bool on) override { registeredAsDiscovered.store(on); }
    bool GetRegisteredAsDiscovered() const override { return registeredAsDiscovered.load(); }
    void SetLastSeen(int64_t seconds) override { lastSeen.store(seconds); }
    void SetDeviceListTimeSeen(int64_t seconds) override { deviceListTimeSeen.store(seconds); }
    void SetListTime(int64_t seconds) override { listTime.store(seconds); }
    void SetRouter(std::shared_ptr<IDiscoveryDevice> router) override;
    std::string GetRouterName() const override;
    std::string GetAccessCode() const override;
    std::string GetPendingAccessCode() const override;
    bool IsConnected() const override { return links.Connected() != nullptr; }
    bool GetIsRunningScript() const override { return runningScript.load(); }
    bool HasHandle(const TcpSocket* connection) const override;
    void OnSocketClosed(const std::shared_ptr<TcpSocket>& connection) override;
    void OnLinkAnswered(const std::shared_ptr<TcpSocket>& connection) override;
    void SetDisconnectTime(int64_t ticks) override { disconnectTime.store(ticks); }
    bool HostHoldsDescriptor() const override { return holdA.load() || holdB.load(); }
    void SendKeepAliveOrAuthenticate(const std::string& code, const std::shared_ptr<TcpSocket>& connection) override
    {
        keepAlive.Send(code, connection);
    }

    // ---- members the driver and the discovery service call
    bool ExchangeWantsConnections(bool on);
    bool IsFinalized() const { return finalized.load(); }
    std::shared_ptr<TcpSocket> GetEncryptedSocket() { return links.Encrypted(); }
    bool IsMessageForDevice(MessageSignalData& data);
    // The same for a header read once by the caller.
    bool OwnsLine(const MessageForwardInfo& header, const std::string& from, const TcpSocket* source) override;
    void OnConnectResult(const std::shared_ptr<TcpSocket>& socket, bool failed, int errorValue);
    void CloseSockets(bool toNew);
    int64_t GetLastSeen() const { return lastSeen.load(); }
    int64_t GetDisconnectTime() const { return disconnectTime.load(); }
    uint64_t GetRoundTripCount() { return roundTrips.Count(); }

private:
    // ---- IDeviceChannel (what the request collaborators call)
    void SendOnConnected(const IDeviceChannel::Work& work) override
    {
        SendOn(false, "QN66A1I Device is finalized", work);
    }
    void SendOnEncrypted(const IDeviceChannel::Work& work) override
    {
        SendOn(true, "QN66A3I Device is finalized", work);
    }
    MessageForwardInfo CurrentHeader() const override { return GetMessageForwardInfo(); }
    MessageForwardInfo FreshHeader() override;
    std::shared_ptr<TcpSocket> RouterSocket() override;
    bool Reachable() override { return IsDirectlyConnected() || IsRouterConnected(); }
    DeviceValues Values() const override;
    void SetPendingCode(const std::string& code) override;
    bool Finalized() const override { return finalized.load(); }
    bool RunningScript() const override { return runningScript.load(); }
    std::string DeviceName() const override { return Name(); }
    std::string DeviceGuid() const override { return Guid(); }

    void SendOn(bool encrypted, const char* finalizedText, const IDeviceChannel::Work& work);
    std::shared_ptr<DeviceImpl> Router() const;
    std::shared_ptr<DiscoveryService> Discovery() const;
    std::string Name() const;
    std::string Guid() const;
    using FolderRequest = void (QuentaDriver::*)(std::shared_ptr<TcpSocketSet>, MessageForwardInfo&, const char*);
    // The folder request on the socket set, with the line header made fresh.
    void RequestFolder(FolderRequest request, const char* path);

    NetStateTracker netStates;
    std::atomic<int64_t> lastSeen{0};
    std::atomic<int64_t> deviceListTimeSeen{-1};
    std::atomic<int64_t> listTime{0};
    std::atomic<int64_t> disconnectTime{0};
    RoundTripStats roundTrips;
    std::atomic<bool> encryptedAtRegistration{false};
    std::atomic<bool> authenticated{false};
    std::atomic<bool> registeredAsDiscovered{false};
    std::atomic<bool> lazy{false};
    std::atomic<bool> holdA{false}, holdB{false};
    std::atomic<bool> wantsConnections{false};
    std::atomic<bool> runningScript{false};
    QuentaDriver* const driver;

    DeviceLinks links;

    mutable std::mutex dataLock; // guards the five below
    std::weak_ptr<DeviceImpl> router;
    DeviceInfo info;
    MessageForwardInfo header;
    std::string accessCode;
    std::string pendingAccessCode;

    // The collaborators are exported: the forwarders above are inline, in the callers' code.
    EndpointList endpoints;
    DeviceReplyHandlers replies;
    DeviceCommandSet commands{driver, *this};
    DeviceFileCommands files{driver, *this};
    DeviceNetworkRequests network{driver, *this};
    DeviceKeepAlive keepAlive{driver, *this, links};

    std::atomic<bool> finalized{false};
};

} // namespace Quenta
