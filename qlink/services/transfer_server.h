#pragma once

#include "log/quenta_log.h"
#include "services/active_transfers.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Quenta {

class IServiceDriver;
class Message;
class MessageForwardInfo;
class MessageSignalData;
class TcpSocket;
class TransferEvents;
class TransferStorage;

// The serving side of the block protocol: the puts and gets peers ask of this node, written and
// read under the storage root. Owned by the file transfer service, with the jobs it serves;
// confined to the driver's I/O thread, like every call into it.
class TransferServer : public QuentaLoggable {
public:
    // None of them is owned; they outlive the server. Without a driver nothing is answered.
    TransferServer(IServiceDriver* driver, TransferStorage& storage, TransferEvents& events,
                   std::function<uint64_t()> defaultBlockSize);

    // A peer's "putfile" and "getfile": the begin opens a served job, the end closes it.
    void ProcessPutFile(MessageSignalData& data, Message& message);
    void ProcessGetFile(MessageSignalData& data, Message& message);
    // A "block" the connection's served put receives, and the acknowledgement of a block its
    // served get sent; false when no served job takes part on the connection.
    bool ProcessBlockData(MessageSignalData& data, Message& message, const TcpSocket* connection);
    bool ProcessBlockAck(Message& message, const TcpSocket* connection);
    // The acknowledgement of a received block is gone: the block is written now.
    void StoreReceivedBlock(const TcpSocket* connection);
    // A block was sent on the connection: a served get reads the next one ahead. False when none did.
    bool PrepareNextBlock(const std::shared_ptr<TcpSocket>& connection, const MessageForwardInfo& route);

    // The served jobs, for what the service does across every running job (time-outs, aborts,
    // the clean-up).
    ActiveTransfers& Jobs() { return jobs; }
    const ActiveTransfers& Jobs() const { return jobs; }

private:
    void StoreServerBlock(TransferJob& job, TransferItem& item);
    uint64_t NegotiateBlockSize(const char* requested);
    // Answers the peer's "end" with the job's figures and reports the outcome.
    void ReplyToEnd(MessageSignalData& data, const Message& message, Message& reply, TransferJob& job,
                    TransferItem& item, Completion::Code status);

    IServiceDriver* const driver;
    TransferStorage& storage;
    TransferEvents& events;
    const std::function<uint64_t()> defaultBlockSize;
    ActiveTransfers jobs;
};

} // namespace Quenta
