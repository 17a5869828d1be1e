// The requesting side of the block protocol ("putfile", "getfile", "block"), and "cancelputfile";
// the serving side is TransferServer's. Everything here runs on the driver's I/O thread.

#include "messages/exec_messages.h"
#include "messages/file_messages.h"
#include "services/file_transfer_internal.h"
#include "services/file_transfer_service.h"
#include "services/transfer_wire.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace Quenta {

namespace fs = std::filesystem;

void FileTransferService::FailUnexpectedReply(TransferJob& job, TransferItem& item)
{
    const std::string text = Completion::Text(Completion::UnexpectedReply);
    events.ReportJobFailure(job, item, text);
    SendEndRequest(driver, job, item, text);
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
        if (job)
            ProcessBlockAck(data, message, *job, *item);
        else
            server.ProcessBlockAck(message, connection.get());
        return;
    }
    auto [job, item] = activeJobs.Find(connection.get(), Role::ClientGet, true);
    if (job)
        ProcessBlockData(data, message, *job, *item);
    else if (!server.ProcessBlockData(data, message, connection.get()))
        SendBlockReply(driver, data, message.GetParameter(PARAM_BLOCKNO), nullptr);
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
    const MessageForwardInfo route = message.GetMessageForwardInfo();
    if (!item.awaitingReply) {
        FailUnexpectedReply(job, item);
        ReleaseNextBlock(job, route);
        return;
    }
    item.awaitingReply = false;
    if (item.canceled) {
        SendEndRequest(driver, job, item, "transfer canceled");
        item.awaitingReply = true;
    } else if (error) {
        SendEndRequest(driver, job, item, error);
        item.awaitingReply = true;
    }
    // An item that left the rounds must not hold back the others.
    ReleaseNextBlock(job, route);
}

void FileTransferService::ProcessBlockData(MessageSignalData& data, Message& message, TransferJob& job,
                                           TransferItem& item)
{
    auto* block = dynamic_cast<BlockTransfer*>(&message);
    const char* blockNumber = message.GetParameter(PARAM_BLOCKNO);
    const bool hasData = block && block->HasData();
    // Receiving a get.
    {
        const int64_t previousActivity = item.lastActivity;
        item.lastActivity = 0;
        if (item.canceled) {
            SendBlockReply(driver, data, blockNumber, "Transfer canceled");
            SendEndRequest(driver, job, item, "Transfer canceled");
            return;
        }
        if (item.reported) {
            SendBlockReply(driver, data, blockNumber, Completion::Text(Completion::Error));
            return;
        }
        if (blockNumber && hasData) {
            job.receivedData = std::move(block->Data());
            item.lastBlockNumber = TextToInt64(blockNumber);
            const Completion::Code status = WriteBlockData(job, item);
            if (status != Completion::Ready) {
                const std::string text = Completion::Text(status);
                SendBlockReply(driver, data, blockNumber, text.c_str());
                storage.DiscardScratch(job, item, "QN7902I");
                events.ReportJobFailure(job, item, text);
                SendEndRequest(driver, job, item, text);
                return;
            }
            SendBlockReply(driver, data, blockNumber, nullptr);
            item.lastActivity = TransferNowTicks();
            return;
        }
        if (blockNumber) {
            SendBlockReply(driver, data, blockNumber, nullptr);
            // A block without data is no progress: the time-out keeps running from the last bytes.
            item.lastActivity = previousActivity != 0 ? previousActivity : TransferNowTicks();
            return;
        }
        // The end of the data.
        SendBlockReply(driver, data, nullptr, nullptr);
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
}

void FileTransferService::ProcessCancelPutFile(MessageSignalData& data)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7913I ProcessCancelPutFile packet.ConnHandle() is null");
        return;
    }
    const boost::asio::ip::address peer = connection->GetRemoteIP();
    for (ActiveTransfers* table : Tables())
        for (auto& job : table->Jobs())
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
        const uint64_t offered = ReadTransferNumber(blockSize);
        if (offered < job->blockSize)
            job->blockSize = std::max<uint64_t>(offered, kMinTransferBlockSize) / 4 * 4;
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
    else if (ReadTransferNumber(length) == 0 ||
             !storage.AnnouncedLengthFits(ReadTransferNumber(length), job->localPath))
        refusal = Completion::LengthInvalid;
    if (refusal != Completion::Ready) {
        // Nothing is written: the empty scratch file goes now, not when the source answers the end.
        const std::string text = Completion::Text(refusal);
        storage.DiscardScratch(*job, *item, "QN7902I");
        events.ReportJobFailure(*job, *item, text);
        item->awaitingReply = false;
        SendEndRequest(driver, *job, *item, text);
        return;
    }
    item->expectedLength = ReadTransferNumber(length);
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
        const uint64_t offered = ReadTransferNumber(blockSize);
        if (offered < job->blockSize)
            job->blockSize = std::max<uint64_t>(offered, kMinTransferBlockSize) / 4 * 4;
    }
}

} // namespace Quenta
