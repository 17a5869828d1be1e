#include "services/transfer_wire.h"

#include "messages/file_messages.h"
#include "services/active_transfers.h"
#include "services/service_base.h"
#include "services/transfer_block_codec.h"
#include "services/transfer_events.h"
#include "services/transfer_job.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"

#include <cmath>
#include <memory>

namespace Quenta {

uint64_t ReadTransferNumber(const char* text)
{
    const int64_t value = TextToInt64(text);
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

void ReplyTo(IServiceDriver* driver, MessageSignalData& data, Message& reply)
{
    if (const Message* request = data.Command())
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    if (driver)
        driver->BuildAndSendMessage(static_cast<Socket*>(data.Source()), reply, false);
}

void SendBlockReply(IServiceDriver* driver, MessageSignalData& data, const char* blockNumber, const char* error)
{
    BlockTransfer reply;
    if (blockNumber)
        reply.SetParameter(PARAM_BLOCKNO, blockNumber);
    if (error)
        reply.SetParameter(PARAM_ERROR, error);
    ReplyTo(driver, data, reply);
}

void SendEndRequest(IServiceDriver* driver, TransferJob& job, TransferItem& item, const std::string& error)
{
    item.phase = 1;
    item.leftRounds = true;
    if (!driver || !item.connection)
        return;
    std::unique_ptr<Message> request;
    if (job.kind == 0)
        request = std::make_unique<PutFile>();
    else
        request = std::make_unique<GetFile>();
    request->SetParameter(PARAM_STATE, "end");
    if (!error.empty())
        request->SetParameter(PARAM_ERROR, error.c_str());
    request->SetMessageForwardInfo(item.connection->GetMessageForwardInfo());
    driver->BuildAndSendMessage(item.connection.get(), *request, true);
}

Completion::Code StoreAndReportBlock(TransferJob& job, TransferItem& item, TransferEvents& events)
{
    TransferBlockCodec::Stored stored;
    const Completion::Code status = TransferBlockCodec::StoreBlock(job, item, stored);
    if (status != Completion::Ready || !stored.written)
        return status;
    if (std::floor(stored.percent) - std::floor(stored.previousPercent) >= 1)
        events.ReportProgress(job, item, stored.percent);
    events.ReportBlock(BlockEvent{stored.blockNumber, stored.percent, job.blockSize, false});
    return Completion::Ready;
}

bool PrepareNextBlockOf(ActiveTransfers& jobs, const std::shared_ptr<TcpSocket>& connection,
                        const MessageForwardInfo& route)
{
    for (auto& job : jobs.Jobs()) {
        if (!job->outgoingBlockLine.empty() || !job->input)
            continue;
        for (auto& item : job->items) {
            if (item->connection != connection)
                continue;
            TransferBlockCodec::BuildBlockLine(*job, route);
            job->bytesDone += job->bytesInBlock;
            return true;
        }
    }
    return false;
}

} // namespace Quenta
