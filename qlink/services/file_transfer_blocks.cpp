// The block protocol of the file transfer service: "putfile", "getfile", "block" and
// "cancelputfile", in both roles. Everything here runs on the driver's I/O thread.

#include "messages/exec_messages.h"
#include "messages/file_messages.h"
#include "services/file_transfer_internal.h"
#include "services/file_transfer_service.h"
#include "services/peer_path.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace Quenta {

namespace fs = std::filesystem;

namespace {

// Numbers of the block protocol, read as 64-bit values: leading digits, 0 when there are none.
uint64_t ReadNumber(const char* text)
{
    const int64_t value = TextToInt64(text);
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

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
    if (length && ReadNumber(length) != job.bytesDone)
        return Completion::LengthMismatch;
    if (checksum && AsciiLower(checksum) != job.checksum)
        return Completion::ChecksumMismatch;
    return Completion::TransferCompleted;
}

} // namespace

uint64_t FileTransferService::NegotiateServerBlockSize(const char* requested)
{
    uint64_t size =
        requested ? std::clamp<uint64_t>(ReadNumber(requested), kMinBlockSize, kMaxBlockSize) : defaultBlockSize.load();
    return size / 4 * 4;
}

void FileTransferService::SendBlockReply(MessageSignalData& data, const char* blockNumber, const char* error)
{
    BlockTransfer reply;
    if (blockNumber)
        reply.SetParameter(PARAM_BLOCKNO, blockNumber);
    if (error)
        reply.SetParameter(PARAM_ERROR, error);
    Reply(data, reply);
}

void FileTransferService::ReplyToEnd(MessageSignalData& data, const Message& message, Message& reply, TransferJob& job,
                                     TransferItem& item, Completion::Code status)
{
    reply.SetParameter(PARAM_STATE, "end");
    reply.SetParameter(PARAM_CHECKSUM, job.checksum.c_str());
    reply.SetParameter(PARAM_LENGTH, std::to_string(job.bytesDone).c_str());
    if (status == Completion::TransferCompleted) {
        Reply(data, reply);
        events.ReportJobSuccess(job, item);
        return;
    }
    // The peer's own error text where it sent one; ours otherwise.
    const std::string text = status == Completion::Error && IsPresent(message, PARAM_ERROR)
                                 ? std::string(message.GetParameter(PARAM_ERROR))
                                 : std::string(Completion::Text(status));
    reply.SetParameter(PARAM_ERROR, text.c_str());
    Reply(data, reply);
    events.ReportJobFailure(job, item, text);
}

void FileTransferService::FailUnexpectedReply(TransferJob& job, TransferItem& item)
{
    const std::string text = Completion::Text(Completion::UnexpectedReply);
    events.ReportJobFailure(job, item, text);
    SendEndRequest(job, item, text);
}

void FileTransferService::ReleaseIfStillActive(TransferJob* job, const MessageForwardInfo& route)
{
    if (activeJobs.Contains(job) && !job->items.empty())
        ReleaseNextBlock(*job, route);
}

void FileTransferService::ReportFinalProgress(TransferJob& job, TransferItem& item)
{
    const double percent = job.length == 0 ? 0 : double(item.bytesDone) / double(job.length) * 100;
    if (percent != item.lastPercent) {
        item.lastPercent = percent;
        events.ReportProgress(job, item, percent);
    }
}

void FileTransferService::SendEndRequest(TransferJob& job, TransferItem& item, const std::string& error)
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

// ------------------------------------------------------------------ serving a put

void FileTransferService::ProcessPutFile(MessageSignalData& data, Message& message)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7906I ProcessPutFile packet.ConnHandle() is null");
        return;
    }
    PutFile reply;
    auto [job, item] = activeJobs.Find(connection.get(), Role::ServerPut);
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
        activeJobs.RemoveItemsOfConnection(job, connection.get());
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
    else if (ReadNumber(length) == 0)
        status = Completion::LengthInvalid;
    else if (!path)
        status = Completion::PathMissing;
    else if (!*path || !storage.Resolve(path, true, local))
        status = Completion::PathInvalid;
    else
        status = storage.OpenIncoming(local, ReadNumber(length), part, output);
    reply.SetParameter(PARAM_STATE, "begin");
    if (status != Completion::Started) {
        reply.SetParameter(PARAM_ERROR, Completion::Text(status));
        Reply(data, reply);
        return;
    }
    connection->Transferring(true);
    auto newJob = std::make_unique<TransferJob>();
    newJob->kind = 0;
    newJob->serverRole = true;
    newJob->localPath = local;
    if (const char* checksum = message.GetParameter(PARAM_CHECKSUM))
        newJob->checksum = AsciiLower(checksum);
    newJob->length = ReadNumber(length);
    newJob->blockSize = NegotiateServerBlockSize(message.GetParameter(PARAM_BLOCKSIZE));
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
    Reply(data, reply);
    newJob->items.push_back(std::move(newItem));
    TransferJob& added = activeJobs.Add(std::move(newJob));
    events.ReportJobBegin(added, *added.items.front());
}

// ------------------------------------------------------------------ serving a get

void FileTransferService::ProcessGetFile(MessageSignalData& data, Message& message)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7910I ProcessGetFile packet.ConnHandle() is null");
        return;
    }
    GetFile reply;
    auto [job, item] = activeJobs.Find(connection.get(), Role::ServerGet);
    if (job) {
        item->lastActivity = 0;
        item->phase = 1;
        job->checksum = FinishDigest(job->digest, job->digestText);
        Completion::Code status = EndStatus(message, *job, Completion::Ready);
        ReplyToEnd(data, message, reply, *job, *item, status);
        activeJobs.RemoveItemsOfConnection(job, connection.get());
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
        Reply(data, reply);
        return;
    }
    connection->Transferring(true);
    auto newJob = std::make_unique<TransferJob>();
    newJob->kind = 1;
    newJob->serverRole = true;
    newJob->localPath = local;
    newJob->length = size;
    newJob->input = std::move(input);
    newJob->blockSize = NegotiateServerBlockSize(message.GetParameter(PARAM_BLOCKSIZE));
    newJob->rawBytesPerBlock = newJob->blockSize / 4 * 3;
    auto newItem = std::make_unique<TransferItem>();
    newItem->localPath = local;
    newItem->connection = connection;
    reply.SetParameter(PARAM_LENGTH, std::to_string(size).c_str());
    reply.SetParameter(PARAM_BLOCKSIZE, std::to_string(newJob->blockSize).c_str());
    reply.SetParameter(PARAM_STATE, "begin");
    Reply(data, reply);

    const MessageForwardInfo route = message.GetMessageForwardInfo();
    BuildBlockLine(*newJob, route);
    newJob->bytesDone += newJob->bytesInBlock;
    newItem->bytesDone += newJob->bytesInBlock;
    connection->SendData(std::move(newJob->outgoingBlockLine), true);
    newJob->outgoingBlockLine.clear();
    newJob->bytesInBlock = 0;
    newItem->awaitingReply = true;
    BuildBlockLine(*newJob, route);
    newJob->bytesDone += newJob->bytesInBlock;
    newJob->items.push_back(std::move(newItem));
    TransferJob& added = activeJobs.Add(std::move(newJob));
    events.ReportJobBegin(added, *added.items.front());
}

// ------------------------------------------------------------------ blocks

void FileTransferService::ProcessBlock(MessageSignalData& data, Message& message, bool reply)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7912I ProcessBlock packet.ConnHandle() is null");
        return;
    }
    if (reply) {
        // Acknowledgements come to the side that sends blocks.
        auto [job, item] = activeJobs.Find(connection.get(), Role::ClientPut);
        if (!job)
            std::tie(job, item) = activeJobs.Find(connection.get(), Role::ServerGet);
        if (job)
            ProcessBlockAck(data, message, *job, *item);
        return;
    }
    auto [job, item] = activeJobs.Find(connection.get(), Role::ClientGet, true);
    if (!job)
        std::tie(job, item) = activeJobs.Find(connection.get(), Role::ServerPut);
    if (job) {
        ProcessBlockData(data, message, *job, *item);
        return;
    }
    SendBlockReply(data, message.GetParameter(PARAM_BLOCKNO), nullptr);
}

void FileTransferService::ReleaseNextBlock(TransferJob& job, const MessageForwardInfo& route)
{
    bool anyTaking = false;
    for (const auto& item : job.items) {
        if (item->phase == 0)
            return; // a begin is still unanswered
        if (item->leftRounds)
            continue;
        if (item->awaitingReply)
            return;
        anyTaking = true;
    }
    if (!anyTaking)
        return;
    if (job.rawBytesPerBlock != job.blockSize / 4 * 3)
        job.rawBytesPerBlock = job.blockSize / 4 * 3;
    // The read ahead may not have run yet: the block is then read now.
    if (job.outgoingBlockLine.empty() && job.input) {
        BuildBlockLine(job, route);
        job.bytesDone += job.bytesInBlock;
    }
    if (job.bytesInBlock != 0) {
        std::string line = std::move(job.outgoingBlockLine);
        const uint64_t bytes = job.bytesInBlock;
        job.outgoingBlockLine.clear();
        job.bytesInBlock = 0;
        for (auto& item : job.items) {
            if (item->leftRounds)
                continue;
            item->awaitingReply = true;
            item->connection->SendData(line, true);
            item->bytesDone += bytes;
            const double percent = job.length == 0 ? 0 : double(item->bytesDone) / double(job.length) * 100;
            if (percent - item->lastPercent >= 1.0) {
                item->lastPercent = percent;
                events.ReportProgress(job, *item, percent);
            }
        }
        const double jobPercent = job.length == 0 ? 0 : double(job.bytesDone) / double(job.length) * 100;
        if (jobPercent - job.percent >= 1.0)
            job.percent = jobPercent;
        return;
    }
    // The end of the file: every device checks what it received.
    if (job.input)
        job.input->Close();
    job.input.reset();
    job.outgoingBlockLine.clear();
    PutFile request;
    request.SetParameter(PARAM_STATE, "end");
    request.SetParameter(PARAM_CHECKSUM, FinishDigest(job.digest, job.digestText).c_str());
    request.SetParameter(PARAM_LENGTH, std::to_string(job.bytesDone).c_str());
    for (auto& item : job.items) {
        if (item->leftRounds)
            continue;
        item->awaitingReply = true;
        item->leftRounds = true;
        request.SetMessageForwardInfo(item->connection->GetMessageForwardInfo());
        if (driver)
            driver->BuildAndSendMessage(item->connection.get(), request, true);
    }
}

void FileTransferService::ProcessBlockAck(MessageSignalData& data, Message& message, TransferJob& job,
                                          TransferItem& item)
{
    (void)data;
    const char* error = message.GetParameter(PARAM_ERROR);
    const bool hasBlockNumber = IsPresent(message, PARAM_BLOCKNO);
    if (!item.awaitingReply) {
        FailUnexpectedReply(job, item);
        if (!job.serverRole)
            ReleaseNextBlock(job, message.GetMessageForwardInfo());
        return;
    }
    item.awaitingReply = false;
    const MessageForwardInfo route = message.GetMessageForwardInfo();
    if (!job.serverRole) {
        if (item.canceled) {
            SendEndRequest(job, item, "transfer canceled");
            item.awaitingReply = true;
        } else if (error) {
            SendEndRequest(job, item, error);
            item.awaitingReply = true;
        }
        // An item that left the rounds must not hold back the others.
        ReleaseNextBlock(job, route);
        return;
    }
    // Serving a get.
    if (item.canceled) {
        if (hasBlockNumber) {
            BlockTransfer request;
            request.SetParameter(PARAM_ERROR, "Transfer canceled");
            request.SetMessageForwardInfo(route);
            item.awaitingReply = true;
            if (driver)
                driver->BuildAndSendMessage(item.connection.get(), request, true);
        }
        return;
    }
    if (error)
        return; // the client's end request follows
    if (job.outgoingBlockLine.empty() && job.input) {
        BuildBlockLine(job, route);
        job.bytesDone += job.bytesInBlock;
    }
    if (job.bytesInBlock != 0) {
        item.bytesDone += job.bytesInBlock;
        item.connection->SendData(std::move(job.outgoingBlockLine), true);
        job.outgoingBlockLine.clear();
        job.bytesInBlock = 0;
        item.awaitingReply = true;
        return;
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
}

void FileTransferService::ProcessBlockData(MessageSignalData& data, Message& message, TransferJob& job,
                                           TransferItem& item)
{
    auto* block = dynamic_cast<BlockTransfer*>(&message);
    const char* blockNumber = message.GetParameter(PARAM_BLOCKNO);
    const bool hasData = block && block->HasData();
    if (!job.serverRole) {
        // Receiving a get.
        const int64_t previousActivity = item.lastActivity;
        item.lastActivity = 0;
        if (item.canceled) {
            SendBlockReply(data, blockNumber, "Transfer canceled");
            SendEndRequest(job, item, "Transfer canceled");
            return;
        }
        if (item.reported) {
            SendBlockReply(data, blockNumber, Completion::Text(Completion::Error));
            return;
        }
        if (blockNumber && hasData) {
            job.receivedData = std::move(block->Data());
            item.lastBlockNumber = TextToInt64(blockNumber);
            const Completion::Code status = WriteBlockData(job, item);
            if (status != Completion::Ready) {
                const std::string text = Completion::Text(status);
                SendBlockReply(data, blockNumber, text.c_str());
                storage.DiscardScratch(job, item, "QN7902I");
                events.ReportJobFailure(job, item, text);
                SendEndRequest(job, item, text);
                return;
            }
            SendBlockReply(data, blockNumber, nullptr);
            item.lastActivity = TransferNowTicks();
            return;
        }
        if (blockNumber) {
            SendBlockReply(data, blockNumber, nullptr);
            // A block without data is no progress: the time-out keeps running from the last bytes.
            item.lastActivity = previousActivity != 0 ? previousActivity : TransferNowTicks();
            return;
        }
        // The end of the data.
        SendBlockReply(data, nullptr, nullptr);
        item.phase = 1;
        job.checksum = FinishDigest(item.digest, item.digestText);
        job.length = item.bytesDone;
        GetFile request;
        request.SetParameter(PARAM_STATE, "end");
        request.SetParameter(PARAM_LENGTH, std::to_string(item.bytesDone).c_str());
        request.SetParameter(PARAM_CHECKSUM, job.checksum.c_str());
        if (const char* error = message.GetParameter(PARAM_ERROR))
            request.SetParameter(PARAM_ERROR, error);
        request.SetMessageForwardInfo(item.connection->GetMessageForwardInfo());
        if (driver)
            driver->BuildAndSendMessage(item.connection.get(), request, true);
        return;
    }
    // Serving a put.
    item.lastActivity = TransferNowTicks();
    if (item.canceled) {
        SendBlockReply(data, blockNumber, "Transfer canceled");
        return;
    }
    // A block whose write has not run yet is written before the next one is taken.
    StoreServerBlock(job, item);
    if (item.failure != Completion::Ready) {
        SendBlockReply(data, blockNumber, Completion::Text(item.failure));
        return;
    }
    if (blockNumber && hasData) {
        if (block->Data().size() > job.blockSize + 4) {
            item.failure = Completion::Error;
            SendBlockReply(data, blockNumber, Completion::Text(item.failure));
            return;
        }
        job.lastBlockNumberText = blockNumber;
        job.receivedData = std::move(block->Data());
    }
    SendBlockReply(data, blockNumber, nullptr);
}

void FileTransferService::ProcessCancelPutFile(MessageSignalData& data)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7913I ProcessCancelPutFile packet.ConnHandle() is null");
        return;
    }
    const boost::asio::ip::address peer = connection->GetRemoteIP();
    for (auto& job : activeJobs.Jobs())
        for (auto& item : job->items)
            if (item->connection && item->connection->GetRemoteIP() == peer)
                item->canceled = true;
    if (!driver)
        return;
    cancelPutFile reply;
    if (const Message* request = data.Command())
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    connection->SendData(reply.Build(false), false);
}

// ------------------------------------------------------------------ client replies

void FileTransferService::ProcessReplyPutFile(MessageSignalData& data, Message& message)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7900I ProcessReplyPutFile packet.ConnHandle() is null");
        return;
    }
    auto [job, item] = activeJobs.Find(connection.get(), Role::ClientPut);
    if (!job)
        return;
    const char* error = message.GetParameter(PARAM_ERROR);
    const MessageForwardInfo route = message.GetMessageForwardInfo();
    if (item->phase == 1) {
        if (item->leftRounds || error) {
            // The answer to the end request.
            if (error) {
                events.ReportJobFailure(*job, *item, error);
            } else {
                ReportFinalProgress(*job, *item);
                if (const char* checksum = message.GetParameter(PARAM_CHECKSUM))
                    job->checksum = checksum;
                events.ReportJobSuccess(*job, *item);
            }
            activeJobs.RemoveItemsOfConnection(job, connection.get());
            connection->Transferring(false);
            // The job may still be there, with devices that are still taking blocks.
            ReleaseIfStillActive(job, route);
            return;
        }
        // A begin answer nobody waits for.
        FailUnexpectedReply(*job, *item);
        ReleaseNextBlock(*job, route);
        return;
    }
    if (error) {
        // The begin was refused.
        connection->Transferring(false);
        events.ReportJobFailure(*job, *item, error);
        activeJobs.RemoveItemsOfConnection(job, connection.get());
        ReleaseIfStillActive(job, route);
        return;
    }
    item->phase = 1;
    if (!item->awaitingReply) {
        FailUnexpectedReply(*job, *item);
        ReleaseNextBlock(*job, route);
        return;
    }
    item->awaitingReply = false;
    if (const char* blockSize = message.GetParameter(PARAM_BLOCKSIZE)) {
        const uint64_t offered = ReadNumber(blockSize);
        if (offered < job->blockSize)
            job->blockSize = std::max<uint64_t>(offered, kMinBlockSize) / 4 * 4;
    }
    job->blockSize = job->blockSize / 4 * 4;
    job->rawBytesPerBlock = job->blockSize / 4 * 3;
    ReleaseNextBlock(*job, route);
}

void FileTransferService::ProcessReplyGetFile(MessageSignalData& data, Message& message)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7901I ProcessReplyGetFile packet.ConnHandle() is null");
        return;
    }
    auto [job, item] = activeJobs.Find(connection.get(), Role::ClientGet);
    if (!job)
        return;
    const char* error = message.GetParameter(PARAM_ERROR);
    if (item->phase == 1) {
        // The answer to the end request.
        if (!error)
            ReportFinalProgress(*job, *item);
        std::string failure = error ? error : "";
        for (auto& each : job->items) {
            if (each->connection != connection)
                continue;
            if (each->output)
                each->output->Close();
            each->output.reset();
            if (each->localPath.empty())
                continue;
            if (job->localPath.empty() || error || each->reported) {
                LogAtLevelWithText(LogLevel::Detail, "QN7903I Removing local temporary file: ", each->localPath);
                RemoveFileQuietly(each->localPath);
            } else if (job->destinationWritten) {
                std::error_code code;
                fs::remove(each->localPath, code);
                if (code && failure.empty())
                    failure = Completion::Text(Completion::CannotRemoveFile);
                else
                    LogAtLevelWithText(LogLevel::Detail, "QN7904I Local temporary file removed: ", each->localPath);
            } else {
                // The rename replaces an existing destination in one step: it is never lost.
                std::error_code code;
                fs::rename(each->localPath, job->localPath, code);
                if (code) {
                    if (failure.empty())
                        failure = Completion::Text(Completion::CannotRenameFile);
                    LogAtLevelWithText(LogLevel::Detail, "QN7905I Removing local temporary file: ", each->localPath);
                    RemoveFileQuietly(each->localPath);
                }
            }
        }
        job->destinationWritten = true;
        connection->Transferring(false);
        if (failure.empty())
            events.ReportJobSuccess(*job, *item);
        else
            events.ReportJobFailure(*job, *item, failure);
        activeJobs.RemoveItemsOfConnection(job, connection.get());
        return;
    }
    item->lastActivity = 0;
    if (!item->awaitingReply) {
        FailUnexpectedReply(*job, *item);
        return;
    }
    if (error) {
        for (auto& each : job->items)
            if (each->connection == connection)
                storage.DiscardScratch(*job, *each, "QN7902I");
        events.ReportJobFailure(*job, *item, error);
        activeJobs.RemoveItemsOfConnection(job, connection.get());
        connection->Transferring(false);
        return;
    }
    const char* length = message.GetParameter(PARAM_LENGTH);
    Completion::Code refusal = Completion::Ready;
    if (!length)
        refusal = Completion::LengthMissing;
    else if (ReadNumber(length) == 0 || !storage.AnnouncedLengthFits(ReadNumber(length), job->localPath))
        refusal = Completion::LengthInvalid;
    if (refusal != Completion::Ready) {
        // Nothing is written: the empty scratch file goes now, not when the source answers the end.
        const std::string text = Completion::Text(refusal);
        storage.DiscardScratch(*job, *item, "QN7902I");
        events.ReportJobFailure(*job, *item, text);
        item->awaitingReply = false;
        SendEndRequest(*job, *item, text);
        return;
    }
    item->expectedLength = ReadNumber(length);
    item->awaitingReply = false;
    item->phase = 1;
    item->lastActivity = TransferNowTicks();
    if (const uint64_t period = host ? host->GetLockStepTimeout() : 0; period != 0) {
        // Ticks of 100 ns: the time-out, then the length at the slowest rate taken.
        const long double allowance =
            static_cast<long double>(period) * 10000.0L + static_cast<long double>(item->expectedLength) * 1e7L /
                                                              static_cast<long double>(minimumIncomingRate.load());
        item->deadline =
            item->lastActivity + static_cast<int64_t>(std::min<long double>(
                                     allowance, static_cast<long double>(std::numeric_limits<int64_t>::max() / 2)));
    }
    if (const char* blockSize = message.GetParameter(PARAM_BLOCKSIZE)) {
        const uint64_t offered = ReadNumber(blockSize);
        if (offered < job->blockSize)
            job->blockSize = std::max<uint64_t>(offered, kMinBlockSize) / 4 * 4;
    }
}

} // namespace Quenta
