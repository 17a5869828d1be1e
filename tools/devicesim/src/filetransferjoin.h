#pragma once
// Files for the simulator's nodes: the library's file transfer service joined to a driver through
// the driver's service factory. It serves "putfile", "getfile" and their blocks under the node's
// storage root, and runs the put and get jobs a controller in the same process queues for a
// device it knows by name or GUID. Registered process-wide by the simulator when no other join is.

#include "qlink/driver/driver_services.h"
#include "qlink/services/file_transfer_service.h"

#include <memory>

namespace Quenta {
class DeviceImpl;
class QuentaDriver;
class IDeviceState;
} // namespace Quenta

namespace DeviceSim {

class FileTransferJoin : public Quenta::DriverFileTransfer, public Quenta::IFileTransferHost {
public:
    // How long a transfer item may stay silent before it fails.
    static constexpr uint64_t kLockStepTimeoutMs = 30000;

    FileTransferJoin(Quenta::QuentaDriver& driver, Quenta::IDeviceState* state);

    // Registers the join as the drivers' file transfer unless one is registered; true when it
    // is ours (then Unregister removes it again).
    static bool RegisterIfNone();
    static void Unregister();

    // DriverFileTransfer
    Quenta::IFileTransferService* Interface() override { return &service; }
    void GiveMessageMap(Quenta::ICombineMessageSignalMaps* receiver) override { service.GiveMessageMap(receiver); }
    bool Claims(const std::string& word) override { return service.IsFileTransferCommand(word); }
    void HandleMessage(Quenta::MessageSignalData& data) override { service.OnSignal(data); }
    void OnBlockSent(std::shared_ptr<Quenta::TcpSocket> connection, Quenta::MessageForwardInfo& header) override
    {
        service.PrepareNextBlock(std::move(connection), header);
    }
    void OnBlockReplySent(std::shared_ptr<Quenta::TcpSocket> connection) override
    {
        service.StoreReceivedBlock(std::move(connection));
    }
    void CleanupTemporaryFiles() override { service.CleanupTemporaryFiles(); }
    uint32_t GetMaxConcurrentJobs() override { return static_cast<uint32_t>(service.GetMaxConcurrentJobs()); }

    // IFileTransferHost
    boost::asio::io_context* TransferIoContext() override;
    bool HasDeviceList() override { return true; }
    bool FindTransferDevice(const std::string& deviceKey, std::shared_ptr<Quenta::TcpSocket>& connection,
                            Quenta::MessageForwardInfo& route) override;
    bool RefreshDeviceRoute(const std::string& deviceKey, Quenta::MessageForwardInfo& route) override;
    void ConnectionsToSameAddress(const std::shared_ptr<Quenta::TcpSocket>& connection,
                                  std::vector<std::shared_ptr<Quenta::TcpSocket>>& out) override
    {
        out.push_back(connection);
    }
    uint64_t GetLockStepTimeout() override { return kLockStepTimeoutMs; }

private:
    // A device known by name, else by GUID.
    std::shared_ptr<Quenta::DeviceImpl> FindDevice(const std::string& deviceKey);

    Quenta::QuentaDriver& driver;
    Quenta::FileTransferService service;
};

} // namespace DeviceSim
