#include "device/discovery_link.h"

#include "device/device_impl.h"
#include "discovery/discovery_service.h"
#include "driver/quentadriver.h"
#include "messages/message.h"
#include "services/isubscriptionservice.h"
#include "storage/storagemodel.h"
#include "transport/networkinfo.h"
#include "transport/tcpsocket.h"

#include <boost/asio/post.hpp>

#include <vector>

namespace Quenta {

namespace {

// What the discovery service asks of the driver, answered by the driver's own operations.
class DriverLink final : public IDiscoveryDriver {
public:
    explicit DriverLink(QuentaDriver& owner) : driver(owner) {}
    ~DriverLink() override = default;

    // IServiceDriver
    void BuildAndSendMessage(Socket* socket, Message& message, bool request) override
    {
        driver.BuildAndSendMessage(socket, message, request);
    }
    void BuildAndSendMessageDelayed(Socket* socket, Message& message, bool request) override
    {
        driver.BuildAndSendMessageDelayed(socket, message, request);
    }
    void BuildAndSendToSender(Socket* socket, Message& message, bool request) override
    {
        driver.BuildAndSendToSender(socket, message, request);
    }
    ObserverSignal<ConnectionResult>& ConnectionResultSignal() override { return driver.ConnectionResultSignal(); }
    bool IsOwnEndpoint(const boost::asio::ip::address& address, unsigned short port) override
    {
        return driver.IsOwnEndpoint(address, port);
    }
    bool IsLocalMacAddress(const std::string& mac) override { return driver.IsLocalMacAddress(mac); }
    void OnStorageValueChanged(const std::string& path, const std::string& value) override
    {
        driver.OnStorageValueChanged(path, value);
    }
    void RunOnIoThread(std::function<void()> work) override { driver.RunOnIoThread(std::move(work)); }

    // IDiscoveryDriver
    std::string GetLibraryVersion() override
    {
        VersionInfo info;
        driver.GetVersionInfo(info);
        return info.version;
    }
    void UpdateDeviceName() override { driver.UpdateDeviceName(); }
    DiscoveryDeviceHandle CreateDevice(const DeviceInfo& info) override
    {
        return std::make_shared<DeviceImpl>(&driver, info);
    }
    IDeviceStateService* GetDeviceStateService() override { return driver.GetDeviceStateService(); }
    void Post(std::function<void()> work) override { boost::asio::post(driver.GetIoContext(), std::move(work)); }
    void SendUdpToAll(const std::string& line, uint16_t port) override { driver.SendUdpToAll(line, port); }
    void SendUdpTo(const std::string& line, const Address& address, uint16_t port, uint16_t unusedPort,
                   const std::string& interfaceName) override
    {
        driver.SendUdpTo(line, address, port, unusedPort, interfaceName);
    }
    void SendFrame(const std::string& line, const Address& address, uint16_t port, uint16_t localPort) override
    {
        driver.SendFrame(line, address, port, localPort);
    }
    void SendData(const std::shared_ptr<TcpSocket>& connection, const std::string& line, bool request) override
    {
        driver.SendData(connection.get(), line, request);
    }
    void SendIfConnected(const std::shared_ptr<TcpSocket>& connection, const std::string& line, bool request) override
    {
        driver.SendIfConnected(connection, line, request);
    }
    void SendToDevice(Socket* source, const std::string& line, bool request) override
    {
        driver.SendToDevice(source, line, request);
    }
    void RecordReply(const std::shared_ptr<TcpSocket>& connection, const std::string& prefix,
                     const std::string& line) override
    {
        driver.RecordReply(connection.get(), prefix, line);
    }
    std::string FindNetworkNameForAddress(const Address& address) override
    {
        return driver.FindNetworkNameForAddress(address);
    }
    void GetNetworkEndpoints(const std::string& interfaceName,
                             std::set<std::pair<std::string, uint16_t>>& endpoints) override
    {
        driver.GetNetworkEndpoints(interfaceName, endpoints);
    }
    bool FindNetworkForAddress(const Address& address, NetworkInfo& network) override
    {
        return driver.FindNetworkForAddress(address, &network);
    }
    void GetInterfaces(std::vector<InterfaceAddress>& interfaces, std::string& hostName) override
    {
        driver.GetInterfaces(interfaces, hostName);
    }
    void RemoveInterface(const std::string& mac) override { driver.RemoveInterface(mac); }
    bool ReadConfigFlag() override { return driver.ReadConfigFlag(); }
    boost::asio::io_context* GetIoContext() override { return &driver.GetIoContext(); }
    void RefreshInterfaces() override
    {
        driver.EnumerateInterfaces();
        driver.RefreshListeners();
    }
    // The driver's connection observers (file transfers among them) heard of the close from the
    // event that brought the service here; what is left is the driver's own record of it.
    void ForgetClosedConnection(const std::shared_ptr<TcpSocket>& connection) override
    {
        driver.ForgetAcceptedSocket(connection);
    }
    void DropSubscriptions(const std::shared_ptr<TcpSocket>& connection) override
    {
        if (ISubscriptionService* subscriptions = driver.GetSubscriptionService())
            subscriptions->RemoveConnection(connection.get());
    }
    void SetLimitedBroadcast(bool on) override { driver.SetLimitedBroadcast(on); }
    void SetSubnetBroadcast(bool on) override { driver.SetSubnetBroadcast(on); }
    void SetAnyAddressBroadcast(bool on) override { driver.SetAnyAddressBroadcast(on); }
    void SetSpareSwitch(bool) override {} // nothing reads it
    void SetSubnetUdp(bool on) override { driver.SetSubnetUdp(on); }

private:
    QuentaDriver& driver;
};

// What the driver asks of its discovery service, answered by a real DiscoveryService.
class DiscoveryLink final : public DriverDiscovery {
public:
    DiscoveryLink(QuentaDriver& driver, std::shared_ptr<IStorage> storage)
        : link(std::make_unique<DriverLink>(driver)),
          service(std::make_shared<DiscoveryService>(link.get(), std::move(storage)))
    {}
    ~DiscoveryLink() override { Stop(); }

    IDiscoveryService* Interface() override { return service.get(); }
    void Initialize(ICombineMessageSignalMaps* receiver) override
    {
        service->Initialize();
        service->GiveMessageMap(receiver);
    }
    ISignalObserver<MessageSignalData>* DeviceListHandler() override { return service.get(); }
    std::shared_ptr<IStorage> GetStorage() override { return service->GetStorage(); }
    std::string OwnName() override { return service->GetDiscoReplyValues().GetName(); }
    std::string OwnGuid() override { return service->GetDiscoReplyValues().GetGuid(); }
    bool HasVerificationCode() override { return service->IsVerificationCodeSet(); }
    bool GetAnswerUdpDisco() override { return service->GetAnswerUdpDisco(); }
    bool IsEnabled() override { return !service->IsStopped(); }
    bool Claims(const std::string& word) override { return service->HandlesCommand(word); }
    void HandleMessage(MessageSignalData& data) override { service->OnMessageSignal(data); }
    void HandleDisco(Packet& packet) override
    {
        packet.isReply ? service->HandleDiscoReply(packet) : service->HandleDiscoRequest(packet);
    }
    std::shared_ptr<IDevice> GetDevice(const std::string& name) override
    {
        return std::dynamic_pointer_cast<DeviceImpl>(service->FindDevice(name));
    }
    bool FindDevice(const std::string& name, std::shared_ptr<TcpSocket>& connected) override
    {
        const auto device = service->FindDevice(name);
        if (!device)
            return false;
        connected = device->GetConnectedSocket();
        return true;
    }
    void AddRoundTripSample(TcpSocket* connection, int64_t requestTime, int64_t replyTime) override
    {
        if (!connection)
            return;
        const auto device =
            std::dynamic_pointer_cast<DeviceImpl>(service->GetDeviceForConnection(connection->shared_from_this()));
        if (device)
            device->AddRoundTripSample(requestTime, replyTime);
    }
    bool IsValidConnection(Socket* socket) override
    {
        if (service->IsStopped() || !socket || !socket->IsReliableTransport())
            return false;
        return service->IsValidConnection(static_cast<TcpSocket*>(socket));
    }
    void OnSecured(std::shared_ptr<TcpSocket> connection) override
    {
        const auto device = std::dynamic_pointer_cast<DeviceImpl>(service->GetDeviceForConnection(connection));
        if (device) {
            if (!service->CertificateNamesGuid(connection, device->GetDeviceInfo().guid)) {
                connection->Close();
                return;
            }
            device->SendKeepAliveOrAuthenticate(device->GetAccessCode(), connection);
            return;
        }
        MessageForwardInfo header;
        service->SendDiscoRequestOn(connection, header);
    }
    void OnRequestSent(std::shared_ptr<TcpSocket> connection, int64_t secondsSinceEpoch) override
    {
        service->NoteTcpRequestTime(std::move(connection), secondsSinceEpoch);
    }
    void OnReplyReceived(std::shared_ptr<TcpSocket> connection) override { service->ReleasePendingRequest(connection); }
    std::uintptr_t GetMaxQueueDepth() override { return 0; }
    void SetNetworkValue(const std::string& network, const std::string& key, const std::string& value) override
    {
        service->GetDiscoReplyValues().OnNetworkValueChanged(network, key, value);
    }
    void GetNetworkValue(const std::string& network, Json::Value& holder) override
    {
        service->GetDiscoReplyValues().GetNetworkValues(network, holder);
    }
    bool GetInterfaceDhcpSetting(const std::string& network, std::string& out) override
    {
        return service->GetInterfaceDhcpSetting(network, out);
    }
    void OnStorageValueChanged(const std::string& path, const std::string& value) override
    {
        service->GetDiscoReplyValues().OnStorageChanged(path, value);
    }
    void SendSendDisco() override { service->SendSendDisco(); }
    void StartMaintenance() override { service->StartMaintenance(); }
    // Devices first, so that their connections are closed as theirs, then whatever came in.
    void Stop() override
    {
        std::vector<DiscoveryDeviceHandle> known;
        service->ForEachDevice([&known](DiscoveryDeviceHandle device) { known.push_back(std::move(device)); });
        service->StopMaintenance();
        service->CloseAllDevices();
        service->CloseIncomingConnections();
        service->Stop();
        // The registry no longer holds them; the handles the program keeps go inert.
        for (const auto& device : known)
            device->Finalize();
    }
    void DisconnectAll() override { service->DisconnectAllExcept(nullptr); }
    void DisconnectAllExcept(TcpSocket* keep) override { service->DisconnectAllExcept(keep); }
    std::shared_ptr<DiscoveryService> Service() override { return service; }

private:
    std::unique_ptr<DriverLink> link;
    std::shared_ptr<DiscoveryService> service;
};

} // namespace

std::shared_ptr<DriverDiscovery> MakeDiscoveryLink(QuentaDriver& driver, std::shared_ptr<IStorage> storage)
{
    return std::make_shared<DiscoveryLink>(driver, std::move(storage));
}

} // namespace Quenta
