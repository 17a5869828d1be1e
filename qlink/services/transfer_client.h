#pragma once

#include "log/quenta_log.h"
#include "services/active_transfers.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Quenta {

class IFileTransferHost;
class IServiceDriver;
class Message;
class MessageForwardInfo;
class MessageSignalData;
class TcpSocket;
class TransferEvents;
class TransferStorage;

// The requesting side of the block protocol: the put and get jobs this node runs against its
// devices, from the begin to the end exchange. Owned by the file transfer service, with the jobs
// it runs; confined to the driver's I/O thread, like every call into it.
class TransferClient : public QuentaLoggable {
public:
    // None of them is owned; they outlive the client. `minimumIncomingRate` is read for each get.
    TransferClient(IServiceDriver* driver, IFileTransferHost* host, TransferStorage& storage, TransferEvents& events,
                   std::function<uint64_t()> minimumIncomingRate);

    // Opens the job's local side, finds each device's connection and sends the begins; the items
    // that cannot start are reported failed.
    void StartJob(std::unique_ptr<TransferJob> job);
    // The devices' answers to "putfile" and "getfile".
    void ProcessReplyPutFile(MessageSignalData& data, Message& message);
    void ProcessReplyGetFile(MessageSignalData& data, Message& message);
    // The acknowledgement of a put's block, and a block of a get, on the connection; false when
    // no job here takes part on it.
    bool ProcessBlockAck(Message& message, const TcpSocket* connection);
    bool ProcessBlockData(MessageSignalData& data, Message& message, const TcpSocket* connection);
    // A block was sent on the connection: a put reads the next one ahead. False when none did.
    bool PrepareNextBlock(const std::shared_ptr<TcpSocket>& connection, const MessageForwardInfo& route);
    // A put: sends the next block (or the end request) to the items still in the block rounds
    // once none of them awaits an acknowledgement and every begin has been answered.
    void ReleaseNextBlock(TransferJob& job, const MessageForwardInfo& route);

    // The running jobs, for what the service does across every running job.
    ActiveTransfers& Jobs() { return jobs; }
    const ActiveTransfers& Jobs() const { return jobs; }

private:
    void AcknowledgeBlock(Message& message, TransferJob& job, TransferItem& item);
    void ReceiveBlock(MessageSignalData& data, Message& message, TransferJob& job, TransferItem& item);
    // A reply nobody waits for: the item fails and the peer is told to end.
    void FailUnexpectedReply(TransferJob& job, TransferItem& item);
    // The next block for a job that is still running and still has items.
    void ReleaseIfStillActive(TransferJob* job, const MessageForwardInfo& route);
    // The progress at the end of an item, reported when it changed.
    void ReportFinalProgress(TransferJob& job, TransferItem& item);

    IServiceDriver* const driver;
    IFileTransferHost* const host;
    TransferStorage& storage;
    TransferEvents& events;
    const std::function<uint64_t()> minimumIncomingRate;
    ActiveTransfers jobs;
};

} // namespace Quenta
