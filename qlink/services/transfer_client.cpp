#include "services/transfer_client.h"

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
#include <limits>

namespace Quenta {

namespace fs = std::filesystem;

TransferClient::TransferClient(IServiceDriver* driver_, IFileTransferHost* host_, TransferStorage& storage_,
                               TransferEvents& events_, std::function<uint64_t()> minimumIncomingRate_)
    : driver(driver_),
      host(host_),
      storage(storage_),
      events(events_),
      minimumIncomingRate(std::move(minimumIncomingRate_))
{
    SetLogModuleName("FXFR");
}

// ------------------------------------------------------------------ the start

void TransferClient::StartJob(std::unique_ptr<TransferJob> job)
{
    Completion::Code status = job->kind == 0 ? TransferStorage::OpenSource(job->localPath, job->input, job->length)
                                             : TransferStorage::CheckFetchDestination(job->localPath);
    for (auto& item : job->items) {
        if (status != Completion::Started) {
            item->finished = true;
            events.ReportJobFailure(*job, *item, Completion::Text(status));
            continue;
        }
        MessageForwardInfo route;
        std::shared_ptr<TcpSocket> connection;
        if (!host->FindTransferDevice(item->deviceKey, connection, route)) {
            item->finished = true;
            events.ReportJobFailure(*job, *item, Completion::Text(Completion::EndpointUnknown));
            continue;
        }
        if (!connection) {
            item->finished = true;
            events.ReportJobFailure(*job, *item, Completion::Text(Completion::NoConnection));
            continue;
        }
        item->connection = connection;
        connection->SetMessageForwardInfo(route);
        if (job->kind == 1) {
            status = TransferStorage::OpenScratch(job->localPath, item->localPath, item->output);
            if (status != Completion::Started) {
                item->localPath.clear();
                item->finished = true;
                events.ReportJobFailure(*job, *item, Completion::Text(status));
                continue;
            }
        }
    }
    auto& items = job->items;
    items.erase(std::remove_if(items.begin(), items.end(), [](const auto& item) { return item->finished; }),
                items.end());
    if (items.empty())
        return;
    if (job->kind == 1)
        for (auto& item : items) {
            host->ConnectionsToSameAddress(item->connection, item->otherConnections);
            // Blocks of this size must pass the connection's line limit.
            for (auto& connection : item->otherConnections)
                connection->SetNegotiatedBlockSize(job->blockSize);
            item->connection->SetNegotiatedBlockSize(job->blockSize);
        }
    for (auto& item : items) {
        item->connection->Transferring(true);
        item->awaitingReply = true;
    }
    TransferJob& started = jobs.Add(std::move(job));
    for (auto& item : started.items) {
        MessageForwardInfo route = item->connection->GetMessageForwardInfo();
        host->RefreshDeviceRoute(item->deviceKey, route);
        std::unique_ptr<Message> request;
        if (started.kind == 0) {
            request = std::make_unique<PutFile>();
            request->SetParameter(PARAM_LENGTH, std::to_string(started.length).c_str());
        } else {
            request = std::make_unique<GetFile>();
        }
        request->SetParameter(PARAM_PATH, item->remotePath.c_str());
        request->SetParameter(PARAM_BLOCKSIZE, std::to_string(started.blockSize).c_str());
        request->SetParameter(PARAM_STATE, "begin");
        request->SetMessageForwardInfo(route);
        driver->BuildAndSendMessage(item->connection.get(), *request, true);
        events.ReportJobBegin(started, *item);
    }
}

// ------------------------------------------------------------------ blocks

bool TransferClient::PrepareNextBlock(const std::shared_ptr<TcpSocket>& connection, const MessageForwardInfo& route)
{
    return PrepareNextBlockOf(jobs, connection, route);
}

void TransferClient::FailUnexpectedReply(TransferJob& job, TransferItem& item)
{
    const std::string text = Completion::Text(Completion::UnexpectedReply);
    events.ReportJobFailure(job, item, text);
    SendEndRequest(driver, job, item, text);
}

void TransferClient::ReleaseIfStillActive(TransferJob* job, const MessageForwardInfo& route)
{
    if (jobs.Contains(job) && !job->items.empty())
        ReleaseNextBlock(*job, route);
}

void TransferClient::ReportFinalProgress(TransferJob& job, TransferItem& item)
{
    const double percent = job.length == 0 ? 0 : double(item.bytesDone) / double(job.length) * 100;
    if (percent != item.lastPercent) {
        item.lastPercent = percent;
        events.ReportProgress(job, item, percent);
    }
}

void TransferClient::ReleaseNextBlock(TransferJob& job, const MessageForwardInfo& route)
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
        TransferBlockCodec::BuildBlockLine(job, route);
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

bool TransferClient::ProcessBlockAck(Message& message, const TcpSocket* connection)
{
    auto [found, foundItem] = jobs.Find(connection, ActiveTransfers::Role::ClientPut);
    if (!found)
        return false;
    AcknowledgeBlock(message, *found, *foundItem);
    return true;
}

void TransferClient::AcknowledgeBlock(Message& message, TransferJob& job, TransferItem& item)
{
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

bool TransferClient::ProcessBlockData(MessageSignalData& data, Message& message, const TcpSocket* connection)
{
    auto [found, foundItem] = jobs.Find(connection, ActiveTransfers::Role::ClientGet, true);
    if (!found)
        return false;
    ReceiveBlock(data, message, *found, *foundItem);
    return true;
}

void TransferClient::ReceiveBlock(MessageSignalData& data, Message& message, TransferJob& job, TransferItem& item)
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
            const Completion::Code status = StoreAndReportBlock(job, item, events);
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

// ------------------------------------------------------------------ client replies

void TransferClient::ProcessReplyPutFile(MessageSignalData& data, Message& message)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7900I ProcessReplyPutFile packet.ConnHandle() is null");
        return;
    }
    auto [job, item] = jobs.Find(connection.get(), ActiveTransfers::Role::ClientPut);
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
            jobs.RemoveItemsOfConnection(job, connection.get());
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
        jobs.RemoveItemsOfConnection(job, connection.get());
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

void TransferClient::ProcessReplyGetFile(MessageSignalData& data, Message& message)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7901I ProcessReplyGetFile packet.ConnHandle() is null");
        return;
    }
    auto [job, item] = jobs.Find(connection.get(), ActiveTransfers::Role::ClientGet);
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
        jobs.RemoveItemsOfConnection(job, connection.get());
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
        jobs.RemoveItemsOfConnection(job, connection.get());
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
            static_cast<long double>(period) * 10000.0L +
            static_cast<long double>(item->expectedLength) * 1e7L / static_cast<long double>(minimumIncomingRate());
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
