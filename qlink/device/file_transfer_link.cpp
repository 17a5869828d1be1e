#include "device/file_transfer_link.h"
#include "runtime/priority_lane.h"

#include "device/device_impl.h"
#include "discovery/discovery_service.h"
#include "driver/quentadriver.h"
#include "services/file_transfer_service.h"
#include "transport/connection_result.h"
#include "transport/tcpsocket.h"

#include <algorithm>

namespace Quenta {

namespace {

// What the file transfer service asks of the driver, answered from the driver and the discovery
// service's registry.
class TransferHost final : public IFileTransferHost {
public:
    explicit TransferHost(QuentaDriver& owner) : driver(owner) {}
    ~TransferHost() override = default;

    boost::asio::io_context* TransferIoContext() override { return &driver.GetIoContext(); }
    bool HasDeviceList() override { return Registry() != nullptr; }
    bool FindTransferDevice(const std::string& deviceKey, std::shared_ptr<TcpSocket>& connection,
                            MessageForwardInfo& route) override
    {
        const auto device = Device(deviceKey);
        if (!device)
            return false;
        device->RefreshForwardInfo();
        route = device->GetMessageForwardInfo();
        auto candidate = device->GetSendSocket(false);
        if (candidate && candidate->SocketIsConnected() && !candidate->Transferring())
            connection = std::move(candidate);
        return true;
    }
    bool RefreshDeviceRoute(const std::string& deviceKey, MessageForwardInfo& route) override
    {
        const auto device = Device(deviceKey);
        if (!device)
            return false;
        device->RefreshForwardInfo();
        route = device->GetMessageForwardInfo();
        return true;
    }
    void ConnectionsToSameAddress(const std::shared_ptr<TcpSocket>& connection,
                                  std::vector<std::shared_ptr<TcpSocket>>& out) override
    {
        if (!connection)
            return;
        if (const auto registry = Registry())
            registry->ConnectionsFromSameAddress(connection, out);
        // Our own outgoing connection is not among the admitted ones, but always takes part.
        if (std::find(out.begin(), out.end(), connection) == out.end())
            out.insert(out.begin(), connection);
    }
    uint64_t GetLockStepTimeout() override
    {
        const auto registry = Registry();
        const int64_t value = registry ? registry->GetLockStepTimeout() : 0;
        return value > 0 ? static_cast<uint64_t>(value) : 0;
    }

private:
    std::shared_ptr<DiscoveryService> Registry() const
    {
        const auto discovery = driver.GetDiscovery();
        return discovery ? discovery->Service() : nullptr;
    }
    std::shared_ptr<DeviceImpl> Device(const std::string& key) const
    {
        const auto registry = Registry();
        return registry ? std::dynamic_pointer_cast<DeviceImpl>(registry->GetDeviceByGuid(key)) : nullptr;
    }

    QuentaDriver& driver;
};

// What the driver asks of its file transfer service. The service is shared so that work posted
// to the I/O thread keeps it alive until it has run.
class FileTransferLink final : public DriverFileTransfer, public ISignalObserver<ConnectionResult> {
public:
    FileTransferLink(QuentaDriver& owner, IDeviceState* state)
        : driver(owner),
          host(std::make_unique<TransferHost>(owner)),
          service(std::make_shared<FileTransferService>(&owner, state, host.get()))
    {
        connectionResults.Connect(owner.ConnectionResultSignal(), this);
    }
    ~FileTransferLink() override { connectionResults.Reset(); }

    IFileTransferService* Interface() override { return service.get(); }
    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override { service->GiveMessageMap(receiver); }
    bool Claims(const std::string& word) override { return service->IsFileTransferCommand(word); }
    void HandleMessage(MessageSignalData& data) override { service->OnSignal(data); }
    void OnBlockSent(std::shared_ptr<TcpSocket> connection, MessageForwardInfo& header) override
    {
        service->PrepareNextBlock(std::move(connection), header);
    }
    void OnBlockReplySent(std::shared_ptr<TcpSocket> connection) override
    {
        service->StoreReceivedBlock(std::move(connection));
    }
    // The active jobs are the I/O thread's: the clean-up runs there, or here once the driver is
    // shutting down (its shut-down runs on that thread, or after it stopped).
    void CleanupTemporaryFiles() override
    {
        if (driver.IsFinalized() || PriorityLane::InContext(driver.GetIoContext())) {
            service->CleanupTemporaryFiles();
            return;
        }
        driver.RunOnIoThread([kept = service] { kept->CleanupTemporaryFiles(); });
    }
    uint32_t GetMaxConcurrentJobs() override
    {
        const uint64_t count = service->GetMaxConcurrentJobs();
        return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
    }

    // A lost connection ends the transfers that ran on it (I/O thread).
    void OnSignal(ConnectionResult& result) override
    {
        if (!result.connected && result.connection)
            service->AbortConnectionTransfers(result.connection);
    }

private:
    QuentaDriver& driver;
    std::unique_ptr<TransferHost> host;
    std::shared_ptr<FileTransferService> service;
    ObserverConnection<ConnectionResult> connectionResults;
};

} // namespace

std::unique_ptr<DriverFileTransfer> MakeFileTransferLink(QuentaDriver& driver, IDeviceState* state)
{
    return std::make_unique<FileTransferLink>(driver, state);
}

} // namespace Quenta
