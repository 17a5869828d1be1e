// The client side's front end of file transfer: queueing, the timer's tick, the start of a job,
// time-outs and the clean-up when the driver stops.

#include "messages/file_messages.h"
#include "services/file_transfer_internal.h"
#include "services/file_transfer_service.h"
#include "transport/tcpsocket.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>

namespace Quenta {

// ------------------------------------------------------------------ the queue

bool FileTransferService::QueuePutFile(std::vector<std::string> deviceKeys, TransferFilePairs files, uint64_t blockSize,
                                       TransferCompletion completion)
{
    return QueueTransfer(std::move(deviceKeys), std::move(files), blockSize, std::move(completion), 0);
}

bool FileTransferService::QueueGetFile(std::vector<std::string> deviceKeys, TransferFilePairs files, uint64_t blockSize,
                                       TransferCompletion completion)
{
    return QueueTransfer(std::move(deviceKeys), std::move(files), blockSize, std::move(completion), 1);
}

size_t FileTransferService::PendingJobCount()
{
    return pendingJobs.Count();
}

bool FileTransferService::QueueTransfer(std::vector<std::string> deviceKeys, TransferFilePairs files,
                                        uint64_t blockSize, TransferCompletion completion, int kind)
{
    blockSize = blockSize == 0 ? 65536 : std::clamp<uint64_t>(blockSize, kMinTransferBlockSize, kMaxTransferBlockSize);
    const std::vector<TransferCompletion> replaced =
        pendingJobs.Add(deviceKeys, files, blockSize, completion, kind, GetStorageRootPath());
    for (const auto& callback : replaced) {
        auto report = [callback] { callback(false, kReplacedText); };
        if (driver)
            driver->RunOnIoThread(std::move(report));
        else
            report();
    }
    return true;
}

void FileTransferService::StartTransferTimer()
{
    boost::asio::io_context* io = host ? host->TransferIoContext() : nullptr;
    if (!io)
        return;
    transferTimer.Start(
        *io, [this] { return timerPeriodMs.load(); }, [this] { ProcessTransferQueue(); });
}

// ------------------------------------------------------------------ the tick

void FileTransferService::ProcessTransferQueue()
{
    if (!driver || !host || !host->HasDeviceList())
        return;
    ProcessTimeouts();
    if (ActiveJobCount() >= maxConcurrentJobs.load())
        return;
    std::unique_ptr<TransferJob> job = pendingJobs.TakeNextStartable(client.Jobs().BusyDevices());
    if (job && !job->items.empty())
        client.StartJob(std::move(job));
}

void FileTransferService::ProcessTimeouts()
{
    const uint64_t period = host->GetLockStepTimeout();
    if (period == 0)
        return;
    const int64_t now = TransferNowTicks();
    const int64_t limit = static_cast<int64_t>(period) * 10000;
    std::vector<std::shared_ptr<TcpSocket>> silent;
    for (ActiveTransfers* table : Tables())
        for (auto& job : table->Jobs())
            for (auto& item : job->items) {
                const bool quiet = item->lastActivity != 0 && item->lastActivity + limit < now;
                const bool late = item->deadline != 0 && item->deadline < now && !item->finished &&
                                  item->bytesDone < item->expectedLength;
                if (!quiet && !late)
                    continue;
                item->finished = true;
                storage.DiscardScratch(*job, *item, "QN7902I");
                if (item->connection) {
                    item->connection->Transferring(false);
                    silent.push_back(item->connection);
                }
                events.ReportJobFailure(*job, *item, Completion::Text(Completion::Timeout));
            }
    for (ActiveTransfers* table : Tables())
        table->RemoveFinishedItems();
    // Closed last: a close may end other transfers on the connection at once.
    for (auto& connection : silent)
        connection->Close();
}

// ------------------------------------------------------------------ stopping

void FileTransferService::CleanupTemporaryFiles()
{
    for (ActiveTransfers* table : Tables()) {
        JobList active = table->TakeAll();
        for (auto& job : active)
            for (auto& item : job->items) {
                storage.DiscardScratch(*job, *item, "QN7930I");
                if (item->connection)
                    item->connection->Transferring(false);
                events.ReportJobFailure(*job, *item, kStoppedText);
            }
    }
    JobList pending = pendingJobs.TakeAll();
    for (auto& job : pending)
        for (auto& item : job->items)
            events.ReportJobFailure(*job, *item, kStoppedText);
}

} // namespace Quenta
