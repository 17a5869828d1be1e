#pragma once

#include "messages/message_forward_info.h"
#include "services/service_base.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace Quenta {

class TcpSocket;

// Begin or end of one transfer item, as the event callbacks receive it.
struct TransferEvent {
    std::string path;
    std::string state; // "begin" or "end"
    std::string length;
    std::string blockSize;
    std::string checksum;
    std::string error; // empty for begin and success
};

// One consumed data block.
struct BlockEvent {
    std::string blockNumber;
    double percent = 0;
    uint64_t blockSize = 0;
    bool spare = false;
};

using TransferEventCallback = std::function<void(const TransferEvent&)>;
using BlockEventCallback = std::function<void(const BlockEvent&)>;
// Progress of a transfer: whole percents gained, the job's local file and the item's device key
// (empty on the serving side).
using TransferProgressCallback =
    std::function<void(double& percent, const std::string& fileName, const std::string& deviceGuid)>;
// Called once per device and file when its transfer ends: true on success, else the reason.
using TransferCompletion = std::function<void(bool ok, const std::string& text)>;
using TransferFilePairs = std::vector<std::pair<std::string, std::string>>; // (local, remote)

// What the file transfer service needs of the driver beyond IServiceDriver: its I/O context
// (the transfer timer), the device list and the lock-step time-out. The driver implements it;
// its lookups may be called on the I/O thread only.
class IFileTransferHost {
public:
    // The driver's I/O context; the service's timer runs there.
    virtual boost::asio::io_context* TransferIoContext() = 0;
    // False while there is no device list (no discovery service): queued jobs wait.
    virtual bool HasDeviceList() = 0;
    // False when no device is known under the key. Otherwise `connection` is a free connection
    // of the device (connected, not transferring; null when there is none) and `route` the
    // device's forward information.
    virtual bool FindTransferDevice(const std::string& deviceKey, std::shared_ptr<TcpSocket>& connection,
                                    MessageForwardInfo& route) = 0;
    // Lets the device refresh its identity and gives its forward information; false when gone.
    virtual bool RefreshDeviceRoute(const std::string& deviceKey, MessageForwardInfo& route) = 0;
    // Every connection held to the same remote address as `connection`, itself included.
    virtual void ConnectionsToSameAddress(const std::shared_ptr<TcpSocket>& connection,
                                          std::vector<std::shared_ptr<TcpSocket>>& out) = 0;
    // Milliseconds a transfer item may stay silent; 0 means no limit.
    virtual uint64_t GetLockStepTimeout() = 0;

protected:
    virtual ~IFileTransferHost() = default;
};

// The service for files: it answers file-system requests and put and get transfers under its
// storage root, and sends the same requests and runs queued transfers for the device objects.
// Thread rules: OnSignal, PrepareNextBlock, StoreReceivedBlock and AbortConnectionTransfers run
// on the driver's I/O thread; the senders, QueuePutFile, QueueGetFile, CancelTransfer and the
// setters may be called from any thread. Callbacks run on the I/O thread.
class IFileTransferService : public IServiceBase {
public:
    virtual void OnSignal(MessageSignalData& data) = 0;
    // True for the words the driver hands straight to OnSignal (exact comparison).
    virtual bool IsFileTransferCommand(const std::string& word) = 0;
    // After a "block" line went out on the connection: read the next block ahead.
    virtual void PrepareNextBlock(std::shared_ptr<TcpSocket> connection, const MessageForwardInfo& route) = 0;
    // After an "@block" acknowledgement went out on the connection: write the block it answered.
    virtual void StoreReceivedBlock(std::shared_ptr<TcpSocket> connection) = 0;
    virtual void SendDeleteFile(TcpSocket* connection, const char* path, const MessageForwardInfo& route) = 0;
    virtual void SendListFiles(TcpSocket* connection, const char* path, const MessageForwardInfo& route) = 0;
    virtual void SendFreeSpace(TcpSocket* connection, const char* path, const MessageForwardInfo& route) = 0;
    virtual void SendMakeDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route) = 0;
    virtual void SendRemoveDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route) = 0;
    virtual void SendFirmwareUpdate(TcpSocket* connection, const std::string& arguments,
                                    const MessageForwardInfo& route) = 0;
    // Ends every transfer item on the lost connection with "end-point disconnected".
    virtual void AbortConnectionTransfers(TcpSocket* connection) = 0;
    virtual void SetPutEventCallback(TransferEventCallback callback) = 0;
    virtual void SetGetEventCallback(TransferEventCallback callback) = 0;
    virtual void SetBlockCallback(BlockEventCallback callback) = 0;
    // "" when accepted, "Does Not Exist" or "Invalid" when refused; "null" or "" clears the root.
    virtual std::string SetStorageRootPath(std::string path) = 0;
    virtual std::string GetStorageRootPath() = 0;
    virtual void SetMaxConcurrentJobs(uint64_t count) = 0;
    virtual uint64_t GetMaxConcurrentJobs() = 0;
    virtual void SetTimerPeriod(uint64_t milliseconds) = 0;
    virtual uint64_t GetTimerPeriod() = 0;
    virtual void SetProgressCallback(TransferProgressCallback callback) = 0;
    virtual void SetDefaultBlockSize(uint64_t blockSize) = 0;
    virtual uint64_t GetDefaultBlockSize() = 0;
    // Queue one job per file for the devices; always true, every outcome reaches `completion`.
    virtual bool QueuePutFile(std::vector<std::string> deviceKeys, TransferFilePairs files, uint64_t blockSize,
                              TransferCompletion completion) = 0;
    virtual bool QueueGetFile(std::vector<std::string> deviceKeys, TransferFilePairs files, uint64_t blockSize,
                              TransferCompletion completion) = 0;
    // Cancels the running transfers of that device and remote path at their next block.
    virtual void CancelTransfer(const std::string& deviceKey, const std::string& remotePath) = 0;
};

} // namespace Quenta
