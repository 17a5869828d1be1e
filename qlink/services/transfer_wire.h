#pragma once

#include "transport/completion.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Quenta {

class ActiveTransfers;
class IServiceDriver;
class Message;
class MessageSignalData;
class TcpSocket;
class MessageForwardInfo;
class TransferEvents;
struct TransferItem;
struct TransferJob;

// The small pieces of the block protocol that both sides of a transfer use. I/O thread.

// Numbers of the block protocol, read as 64-bit values: leading digits, 0 when there are none.
uint64_t ReadTransferNumber(const char* text);
// Answers the request in `data` on its connection, with the request's route.
void ReplyTo(IServiceDriver* driver, MessageSignalData& data, Message& reply);
void SendBlockReply(IServiceDriver* driver, MessageSignalData& data, const char* blockNumber, const char* error);
// Asks the item's peer to end ("putfile" or "getfile" with "end"); the item leaves the block rounds.
void SendEndRequest(IServiceDriver* driver, TransferJob& job, TransferItem& item, const std::string& error);
// Decodes and writes the block waiting in the job, then reports the progress (per whole percent)
// and the block.
Completion::Code StoreAndReportBlock(TransferJob& job, TransferItem& item, TransferEvents& events);
// Builds the next block line of the first job with a source that has an item on the connection and
// no block line waiting; false when there is none.
bool PrepareNextBlockOf(ActiveTransfers& jobs, const std::shared_ptr<TcpSocket>& connection,
                        const MessageForwardInfo& route);

} // namespace Quenta
