#pragma once

#include "log/quenta_log.h"
#include "services/active_transfers.h"
#include "services/file_command_sender.h"
#include "services/ifile_transfer_service.h"
#include "services/transfer_client.h"
#include "services/transfer_events.h"
#include "services/transfer_job.h"
#include "services/transfer_job_queue.h"
#include "services/transfer_server.h"
#include "services/transfer_storage.h"
#include "services/transfer_timer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

class IDeviceState;
class Message;
struct FileEntry;

// The file transfer service of one driver, created and owned by it. Plays both sides of every
// exchange: it serves file-system requests, puts and gets under its storage root, and runs the
// put and get jobs the device objects queue. It routes the words to the collaborators it owns:
// the waiting jobs (TransferJobQueue, any thread), the jobs it runs (TransferClient) and serves
// (TransferServer), both I/O thread only, the local file side (TransferStorage) and the callbacks
// (TransferEvents), both any thread. See IFileTransferService for the thread rules. Destroy it on
// the I/O thread or after that thread has stopped.
class FileTransferService : public IServiceBaseImpl<IFileTransferService>,
                            public IGiveMessageMapToMessageReceiver,
                            public ISignalObserver<MessageSignalData>,
                            public QuentaLoggable {
public:
    static constexpr uint64_t kMinBlockSize = kMinTransferBlockSize;
    static constexpr uint64_t kMaxBlockSize = kMaxTransferBlockSize;
    // The text of items ended because the driver stopped, and of waiting items replaced by a
    // newer request for the same file, device and remote path.
    static constexpr const char* kStoppedText = "transfer stopped";
    static constexpr const char* kReplacedText = "replaced by a newer request";

    // Neither pointer is owned. Without a driver nothing is sent; without a host no timer runs
    // and queued jobs never start.
    FileTransferService(IServiceDriver* driver, IDeviceState* deviceState, IFileTransferHost* host = nullptr);
    ~FileTransferService() override;
    FileTransferService(const FileTransferService&) = delete;
    FileTransferService& operator=(const FileTransferService&) = delete;

    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override;
    void OnSignal(MessageSignalData& data) override;
    bool IsFileTransferCommand(const std::string& word) override;
    void PrepareNextBlock(std::shared_ptr<TcpSocket> connection, const MessageForwardInfo& route) override;
    void StoreReceivedBlock(std::shared_ptr<TcpSocket> connection) override;
    void SendDeleteFile(TcpSocket* connection, const char* path, const MessageForwardInfo& route) override;
    void SendListFiles(TcpSocket* connection, const char* path, const MessageForwardInfo& route) override;
    void SendFreeSpace(TcpSocket* connection, const char* path, const MessageForwardInfo& route) override;
    void SendMakeDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route) override;
    void SendRemoveDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route) override;
    void SendFirmwareUpdate(TcpSocket* connection, const std::string& arguments,
                            const MessageForwardInfo& route) override;
    void AbortConnectionTransfers(TcpSocket* connection) override;
    void SetPutEventCallback(TransferEventCallback callback) override;
    void SetGetEventCallback(TransferEventCallback callback) override;
    void SetBlockCallback(BlockEventCallback callback) override;
    std::string SetStorageRootPath(std::string path) override;
    std::string GetStorageRootPath() override;
    void SetMaxConcurrentJobs(uint64_t count) override;
    uint64_t GetMaxConcurrentJobs() override { return maxConcurrentJobs.load(); }
    void SetTimerPeriod(uint64_t milliseconds) override;
    uint64_t GetTimerPeriod() override { return timerPeriodMs.load(); }
    void SetProgressCallback(TransferProgressCallback callback) override;
    void SetDefaultBlockSize(uint64_t blockSize) override;
    uint64_t GetDefaultBlockSize() override { return defaultBlockSize.load(); }
    // The largest length a peer may announce for a file written here (a get's source, a served
    // put); a larger one, or one above the free space where it would be written, is refused with
    // "length invalid" before anything is written.
    static constexpr uint64_t kDefaultMaxIncomingLength = TransferStorage::kDefaultMaxIncomingLength;
    void SetMaxIncomingLength(uint64_t length) { storage.SetMaxIncomingLength(length); }
    uint64_t GetMaxIncomingLength() const { return storage.MaxIncomingLength(); }
    // A get has the time-out plus its announced length at this rate to arrive whole, so that a
    // source trickling a byte now and then cannot hold its device for ever (bytes per second).
    static constexpr uint64_t kDefaultMinimumIncomingRate = 64 * 1024;
    void SetMinimumIncomingRate(uint64_t bytesPerSecond)
    {
        minimumIncomingRate = std::max<uint64_t>(bytesPerSecond, 1);
    }
    bool QueuePutFile(std::vector<std::string> deviceKeys, TransferFilePairs files, uint64_t blockSize,
                      TransferCompletion completion) override;
    bool QueueGetFile(std::vector<std::string> deviceKeys, TransferFilePairs files, uint64_t blockSize,
                      TransferCompletion completion) override;
    void CancelTransfer(const std::string& deviceKey, const std::string& remotePath) override;

    // Called by the driver when it stops: ends every transfer, removes the scratch files and
    // reports every item still running or waiting as failed ("transfer stopped"). The active
    // jobs are the I/O thread's: call it there (posted), or once that thread has stopped.
    void CleanupTemporaryFiles();
    // The timer's tick: time-outs, then the start of the first waiting job. I/O thread.
    void ProcessTransferQueue();

    // The signals of the file-system words: their replies are emitted here, for the handlers
    // that the device objects connect with ConnectMessageHandler.
    MessageSignal& GetMessageSignal() { return messageSignal; }

    // Inspection for the driver and tests (I/O thread for the active jobs).
    size_t ActiveJobCount() const { return client.Jobs().Count() + server.Jobs().Count(); }
    size_t PendingJobCount();

    // The mechanics of the block protocol, public so that they can be exercised directly.
    // Builds the next block line of the job into outgoingBlockLine (bytesInBlock 0 at the end).
    void BuildBlockLine(TransferJob& job, const MessageForwardInfo& route);
    // Decodes and stores the job's receivedData for the item; the status says why it failed.
    Completion::Code WriteBlockData(TransferJob& job, TransferItem& item);

private:
    using JobList = TransferJobList;

    // Both tables of running jobs, for what applies to every running transfer.
    std::array<ActiveTransfers*, 2> Tables() { return {&client.Jobs(), &server.Jobs()}; }

    // Serving side of the file-system words.
    void HandleListFiles(MessageSignalData& data);
    void HandleDelete(MessageSignalData& data, const char* path);
    void HandleFreeSpace(MessageSignalData& data, const char* path);
    void HandleMakeDirectory(MessageSignalData& data, const char* path);
    void HandleRemoveDirectory(MessageSignalData& data, const char* path);
    void HandleFirmwareUpdate(MessageSignalData& data);
    void Reply(MessageSignalData& data, Message& reply);

    // The block protocol.
    void ProcessBlock(MessageSignalData& data, Message& message, bool reply);
    void ProcessCancelPutFile(MessageSignalData& data);

    // The queue.
    bool QueueTransfer(std::vector<std::string> deviceKeys, TransferFilePairs files, uint64_t blockSize,
                       TransferCompletion completion, int kind);
    void StartTransferTimer();
    void ProcessTimeouts();

    IServiceDriver* const driver;
    IDeviceState* const deviceState;
    IFileTransferHost* const host;
    TransferEvents events;
    TransferStorage storage;
    FileCommandSender sender;
    std::atomic<uint64_t> maxConcurrentJobs{100};
    std::atomic<uint64_t> defaultBlockSize{65536};
    std::atomic<uint64_t> minimumIncomingRate{kDefaultMinimumIncomingRate};
    std::atomic<uint64_t> timerPeriodMs{250};
    MessageSignal messageSignal;
    MessageSignal deleteFileSignal;
    MessageSignal freeSpaceSignal;
    MessageSignal listFilesSignal;
    MessageSignal makeDirectorySignal;
    MessageSignal removeDirectorySignal;
    ObserverConnection<MessageSignalData> selfConnection;
    TransferTimer transferTimer;
    TransferJobQueue pendingJobs;
    TransferClient client;
    TransferServer server;
};

} // namespace Quenta
