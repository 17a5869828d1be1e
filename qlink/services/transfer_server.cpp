#include "services/transfer_server.h"

#include "messages/file_messages.h"
#include "services/file_transfer_internal.h"
#include "services/service_base.h"
#include "services/transfer_block_codec.h"
#include "services/transfer_events.h"
#include "services/transfer_storage.h"
#include "services/transfer_wire.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"

#include <algorithm>
#include <filesystem>

namespace Quenta {

namespace fs = std::filesystem;

namespace {

bool IsPresent(const Message& message, Param name)
{
    return message.GetParameter(name) != nullptr;
}

// The outcome of the peer's "end" on the side that received the data (its digest finished):
// `failure` is what this side has met already, reported before any mismatch.
Completion::Code EndStatus(const Message& message, const TransferJob& job, Completion::Code failure)
{
    const char* state = message.GetParameter(PARAM_STATE);
    const char* length = message.GetParameter(PARAM_LENGTH);
    const char* checksum = message.GetParameter(PARAM_CHECKSUM);
    if (!state)
        return Completion::StateMissing;
    if (std::string(state) != "end")
        return Completion::StateInvalid;
    if (IsPresent(message, PARAM_ERROR))
        return Completion::Error;
    if (failure != Completion::Ready)
        return failure;
    if (length && ReadTransferNumber(length) != job.bytesDone)
        return Completion::LengthMismatch;
    if (checksum && AsciiLower(checksum) != job.checksum)
        return Completion::ChecksumMismatch;
    return Completion::TransferCompleted;
}

} // namespace

TransferServer::TransferServer(IServiceDriver* driver_, TransferStorage& storage_, TransferEvents& events_,
                               std::function<uint64_t()> defaultBlockSize_)
    : driver(driver_),
      storage(storage_),
      events(events_),
      defaultBlockSize(std::move(defaultBlockSize_))
{
    SetLogModuleName("FXFR");
}

uint64_t TransferServer::NegotiateBlockSize(const char* requested)
{
    uint64_t size =
        requested ? std::clamp<uint64_t>(ReadTransferNumber(requested), kMinTransferBlockSize, kMaxTransferBlockSize)
                  : defaultBlockSize();
    return size / 4 * 4;
}

void TransferServer::ReplyToEnd(MessageSignalData& data, const Message& message, Message& reply, TransferJob& job,
                                TransferItem& item, Completion::Code status)
{
    reply.SetParameter(PARAM_STATE, "end");
    reply.SetParameter(PARAM_CHECKSUM, job.checksum.c_str());
    reply.SetParameter(PARAM_LENGTH, std::to_string(job.bytesDone).c_str());
    if (status == Completion::TransferCompleted) {
        ReplyTo(driver, data, reply);
        events.ReportJobSuccess(job, item);
        return;
    }
    // The peer's own error text where it sent one; ours otherwise.
    const std::string text = status == Completion::Error && IsPresent(message, PARAM_ERROR)
                                 ? std::string(message.GetParameter(PARAM_ERROR))
                                 : std::string(Completion::Text(status));
    reply.SetParameter(PARAM_ERROR, text.c_str());
    ReplyTo(driver, data, reply);
    events.ReportJobFailure(job, item, text);
}

// ------------------------------------------------------------------ a put

void TransferServer::ProcessPutFile(MessageSignalData& data, Message& message)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7906I ProcessPutFile packet.ConnHandle() is null");
        return;
    }
    PutFile reply;
    auto [job, item] = jobs.Find(connection.get(), ActiveTransfers::Role::ServerPut);
    if (job) {
        // The end of the transfer: a block still waiting for its write is stored first.
        StoreServerBlock(*job, *item);
        item->phase = 1;
        job->checksum = FinishDigest(job->digest, job->digestText);
        Completion::Code status = EndStatus(message, *job, item->failure);
        if (item->output && item->output->IsOpen()) {
            LogAtLevelWithText(LogLevel::Info, "QN7907I Received file size", std::to_string(item->output->Size()));
            if (!item->output->Close() && status == Completion::TransferCompleted)
                status = Completion::Error;
        }
        item->output.reset();
        // Only a complete, checked file replaces what was there.
        if (status == Completion::TransferCompleted) {
            std::error_code error;
            fs::rename(item->partPath, item->localPath, error);
            if (error)
                status = Completion::CannotRenameFile;
        }
        if (status != Completion::TransferCompleted)
            RemoveFileQuietly(item->partPath);
        ReplyToEnd(data, message, reply, *job, *item, status);
        item->lastActivity = 0;
        jobs.RemoveItemsOfConnection(job, connection.get());
        connection->Transferring(false);
        return;
    }

    // The begin of a transfer.
    Completion::Code status = Completion::Started;
    const char* state = message.GetParameter(PARAM_STATE);
    const char* length = message.GetParameter(PARAM_LENGTH);
    const char* path = message.GetParameter(PARAM_PATH);
    std::string local;
    std::string part;
    std::unique_ptr<TransferFile> output;
    if (!state)
        status = Completion::StateMissing;
    else if (std::string(state) != "begin")
        status = Completion::StateInvalid;
    else if (!length)
        status = Completion::LengthMissing;
    else if (ReadTransferNumber(length) == 0)
        status = Completion::LengthInvalid;
    else if (!path)
        status = Completion::PathMissing;
    else if (!*path || !storage.Resolve(path, true, local))
        status = Completion::PathInvalid;
    else
        status = storage.OpenIncoming(local, ReadTransferNumber(length), part, output);
    reply.SetParameter(PARAM_STATE, "begin");
    if (status != Completion::Started) {
        reply.SetParameter(PARAM_ERROR, Completion::Text(status));
        ReplyTo(driver, data, reply);
        return;
    }
    connection->Transferring(true);
    auto newJob = std::make_unique<TransferJob>();
    newJob->kind = 0;
    newJob->serverRole = true;
    newJob->localPath = local;
    if (const char* checksum = message.GetParameter(PARAM_CHECKSUM))
        newJob->checksum = AsciiLower(checksum);
    newJob->length = ReadTransferNumber(length);
    newJob->blockSize = NegotiateBlockSize(message.GetParameter(PARAM_BLOCKSIZE));
    newJob->rawBytesPerBlock = newJob->blockSize / 4 * 3;
    auto newItem = std::make_unique<TransferItem>();
    newItem->localPath = local;
    newItem->partPath = part;
    newItem->connection = connection;
    newItem->output = std::move(output);
    newItem->lastActivity = TransferNowTicks();
    // Blocks of the negotiated size must pass the connection's line limit.
    connection->SetNegotiatedBlockSize(newJob->blockSize);
    reply.SetParameter(PARAM_BLOCKSIZE, std::to_string(newJob->blockSize).c_str());
    ReplyTo(driver, data, reply);
    newJob->items.push_back(std::move(newItem));
    TransferJob& added = jobs.Add(std::move(newJob));
    events.ReportJobBegin(added, *added.items.front());
}

// ------------------------------------------------------------------ a get

void TransferServer::ProcessGetFile(MessageSignalData& data, Message& message)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7910I ProcessGetFile packet.ConnHandle() is null");
        return;
    }
    GetFile reply;
    auto [job, item] = jobs.Find(connection.get(), ActiveTransfers::Role::ServerGet);
    if (job) {
        item->lastActivity = 0;
        item->phase = 1;
        job->checksum = FinishDigest(job->digest, job->digestText);
        Completion::Code status = EndStatus(message, *job, Completion::Ready);
        ReplyToEnd(data, message, reply, *job, *item, status);
        jobs.RemoveItemsOfConnection(job, connection.get());
        connection->Transferring(false);
        return;
    }

    Completion::Code status = Completion::Started;
    const char* state = message.GetParameter(PARAM_STATE);
    const char* path = message.GetParameter(PARAM_PATH);
    std::string local;
    std::unique_ptr<TransferFile> input;
    uint64_t size = 0;
    if (!state)
        status = Completion::StateMissing;
    else if (std::string(state) != "begin")
        status = Completion::StateInvalid;
    else if (!path)
        status = Completion::PathMissing;
    else if (!*path || !storage.Resolve(path, true, local))
        status = Completion::PathInvalid;
    else if (status = TransferStorage::OpenSource(local, input, size); status == Completion::CannotOpenFile)
        LogWarningWithText("QN7911W Unable to open input file", local);
    if (status != Completion::Started) {
        reply.SetParameter(PARAM_STATE, "end");
        reply.SetParameter(PARAM_ERROR, Completion::Text(status));
        ReplyTo(driver, data, reply);
        return;
    }
    connection->Transferring(true);
    auto newJob = std::make_unique<TransferJob>();
    newJob->kind = 1;
    newJob->serverRole = true;
    newJob->localPath = local;
    newJob->length = size;
    newJob->input = std::move(input);
    newJob->blockSize = NegotiateBlockSize(message.GetParameter(PARAM_BLOCKSIZE));
    newJob->rawBytesPerBlock = newJob->blockSize / 4 * 3;
    auto newItem = std::make_unique<TransferItem>();
    newItem->localPath = local;
    newItem->connection = connection;
    reply.SetParameter(PARAM_LENGTH, std::to_string(size).c_str());
    reply.SetParameter(PARAM_BLOCKSIZE, std::to_string(newJob->blockSize).c_str());
    reply.SetParameter(PARAM_STATE, "begin");
    ReplyTo(driver, data, reply);

    const MessageForwardInfo route = message.GetMessageForwardInfo();
    TransferBlockCodec::BuildBlockLine(*newJob, route);
    newJob->bytesDone += newJob->bytesInBlock;
    newItem->bytesDone += newJob->bytesInBlock;
    connection->SendData(std::move(newJob->outgoingBlockLine), true);
    newJob->outgoingBlockLine.clear();
    newJob->bytesInBlock = 0;
    newItem->awaitingReply = true;
    TransferBlockCodec::BuildBlockLine(*newJob, route);
    newJob->bytesDone += newJob->bytesInBlock;
    newJob->items.push_back(std::move(newItem));
    TransferJob& added = jobs.Add(std::move(newJob));
    events.ReportJobBegin(added, *added.items.front());
}

// ------------------------------------------------------------------ blocks

bool TransferServer::ProcessBlockAck(Message& message, const TcpSocket* connection)
{
    auto [found, foundItem] = jobs.Find(connection, ActiveTransfers::Role::ServerGet);
    if (!found)
        return false;
    TransferJob& job = *found;
    TransferItem& item = *foundItem;
    const char* error = message.GetParameter(PARAM_ERROR);
    const bool hasBlockNumber = IsPresent(message, PARAM_BLOCKNO);
    if (!item.awaitingReply) {
        const std::string text = Completion::Text(Completion::UnexpectedReply);
        events.ReportJobFailure(job, item, text);
        SendEndRequest(driver, job, item, text);
        return true;
    }
    item.awaitingReply = false;
    const MessageForwardInfo route = message.GetMessageForwardInfo();
    if (item.canceled) {
        if (hasBlockNumber) {
            BlockTransfer request;
            request.SetParameter(PARAM_ERROR, "Transfer canceled");
            request.SetMessageForwardInfo(route);
            item.awaitingReply = true;
            if (driver)
                driver->BuildAndSendMessage(item.connection.get(), request, true);
        }
        return true;
    }
    if (error)
        return true; // the client's end request follows
    if (job.outgoingBlockLine.empty() && job.input) {
        TransferBlockCodec::BuildBlockLine(job, route);
        job.bytesDone += job.bytesInBlock;
    }
    if (job.bytesInBlock != 0) {
        item.bytesDone += job.bytesInBlock;
        item.connection->SendData(std::move(job.outgoingBlockLine), true);
        job.outgoingBlockLine.clear();
        job.bytesInBlock = 0;
        item.awaitingReply = true;
        return true;
    }
    if (hasBlockNumber) {
        item.phase = 1;
        item.awaitingReply = true;
        BlockTransfer request;
        request.SetMessageForwardInfo(route);
        if (job.outgoingBlockLine.empty())
            job.outgoingBlockLine = "eof"; // nothing more is read ahead
        if (driver)
            driver->BuildAndSendMessage(item.connection.get(), request, true);
    } else {
        item.lastActivity = TransferNowTicks();
    }
    return true;
}

bool TransferServer::ProcessBlockData(MessageSignalData& data, Message& message, const TcpSocket* connection)
{
    auto [found, foundItem] = jobs.Find(connection, ActiveTransfers::Role::ServerPut);
    if (!found)
        return false;
    TransferJob& job = *found;
    TransferItem& item = *foundItem;
    auto* block = dynamic_cast<BlockTransfer*>(&message);
    const char* blockNumber = message.GetParameter(PARAM_BLOCKNO);
    const bool hasData = block && block->HasData();
    item.lastActivity = TransferNowTicks();
    if (item.canceled) {
        SendBlockReply(driver, data, blockNumber, "Transfer canceled");
        return true;
    }
    // A block whose write has not run yet is written before the next one is taken.
    StoreServerBlock(job, item);
    if (item.failure != Completion::Ready) {
        SendBlockReply(driver, data, blockNumber, Completion::Text(item.failure));
        return true;
    }
    if (blockNumber && hasData) {
        if (block->Data().size() > job.blockSize + 4) {
            item.failure = Completion::Error;
            SendBlockReply(driver, data, blockNumber, Completion::Text(item.failure));
            return true;
        }
        job.lastBlockNumberText = blockNumber;
        job.receivedData = std::move(block->Data());
    }
    SendBlockReply(driver, data, blockNumber, nullptr);
    return true;
}

void TransferServer::StoreReceivedBlock(const TcpSocket* connection)
{
    auto [job, item] = jobs.Find(connection, ActiveTransfers::Role::ServerPut);
    if (job)
        StoreServerBlock(*job, *item);
}

void TransferServer::StoreServerBlock(TransferJob& job, TransferItem& item)
{
    if (job.receivedData.empty() || item.failure != Completion::Ready)
        return;
    const Completion::Code status = StoreAndReportBlock(job, item, events);
    if (status == Completion::Ready)
        return;
    // The acknowledgement is gone already: the peer learns of it at its next block.
    item.failure = status;
    if (item.output)
        item.output->Close();
    item.output.reset();
}

bool TransferServer::PrepareNextBlock(const std::shared_ptr<TcpSocket>& connection, const MessageForwardInfo& route)
{
    return PrepareNextBlockOf(jobs, connection, route);
}

} // namespace Quenta
