// The client side's front end of file transfer: the queue of waiting jobs, the transfer timer,
// the start of a job, time-outs and the clean-up when the driver stops.

#include "messages/file_messages.h"
#include "services/file_transfer_internal.h"
#include "services/file_transfer_service.h"
#include "transport/tcpsocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace Quenta {

namespace fs = std::filesystem;

bool MakeScratchPath(const std::string& destination, std::string& scratch);

// The timer and the way back to the service. The wait's handler holds this state, not the
// service: the destructor detaches the service under the lock, so a tick that is still queued
// finds no service, and one that is running finishes before the service goes.
struct FileTransferService::TimerState {
    explicit TimerState(boost::asio::io_context& io) : timer(io) {}
    boost::asio::steady_timer timer;
    std::mutex lock;
    FileTransferService* owner = nullptr;
};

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
    std::lock_guard<std::mutex> lock(queueMutex);
    return pendingJobs.size();
}

namespace {

std::unique_ptr<TransferItem> NewItem(const std::string& deviceKey, const std::string& remotePath,
                                      const TransferCompletion& completion)
{
    auto item = std::make_unique<TransferItem>();
    item->deviceKey = deviceKey;
    item->remotePath = remotePath;
    item->completion = completion;
    return item;
}

} // namespace

bool FileTransferService::QueueTransfer(std::vector<std::string> deviceKeys, TransferFilePairs files,
                                        uint64_t blockSize, TransferCompletion completion, int kind)
{
    blockSize = blockSize == 0 ? 65536 : std::clamp<uint64_t>(blockSize, kMinBlockSize, kMaxBlockSize);
    const std::string root = GetStorageRootPath();
    std::vector<TransferCompletion> replaced;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        for (auto& [local, remote] : files) {
            std::string localPath = local;
            if (localPath.find_first_of("/\\") == std::string::npos && !root.empty())
                localPath = root + "/" + localPath;
            auto newJob = [&](const std::vector<std::string>& keys) {
                auto job = std::make_unique<TransferJob>();
                job->localPath = localPath;
                job->kind = kind;
                job->blockSize = blockSize;
                job->rawBytesPerBlock = blockSize / 4 * 3;
                for (const auto& key : keys)
                    job->items.push_back(NewItem(key, remote, completion));
                pendingJobs.push_back(std::move(job));
            };
            auto sameFile = [&](const std::unique_ptr<TransferJob>& job) {
                return job->kind == kind && job->localPath == localPath;
            };
            if (std::none_of(pendingJobs.begin(), pendingJobs.end(), sameFile)) {
                newJob(deviceKeys);
                continue;
            }
            // A repeated request replaces the waiting one; its caller learns of it.
            for (auto& job : pendingJobs) {
                if (!sameFile(job))
                    continue;
                auto& items = job->items;
                for (auto it = items.begin(); it != items.end();) {
                    if ((*it)->remotePath == remote &&
                        std::find(deviceKeys.begin(), deviceKeys.end(), (*it)->deviceKey) != deviceKeys.end()) {
                        if ((*it)->completion)
                            replaced.push_back((*it)->completion);
                        it = items.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            std::vector<TransferJob*> sameSize;
            for (auto& job : pendingJobs)
                if (sameFile(job) && job->blockSize == blockSize)
                    sameSize.push_back(job.get());
            if (sameSize.empty()) {
                newJob(deviceKeys);
                continue;
            }
            std::vector<std::unique_ptr<TransferItem>> collected;
            std::vector<std::string> placed; // a device joins one job only
            for (TransferJob* job : sameSize) {
                for (const auto& key : deviceKeys) {
                    if (std::find(placed.begin(), placed.end(), key) != placed.end())
                        continue;
                    const bool has = std::any_of(job->items.begin(), job->items.end(),
                                                 [&](const auto& item) { return item->deviceKey == key; });
                    if (!has) {
                        placed.push_back(key);
                        job->items.push_back(NewItem(key, remote, completion));
                        collected.erase(std::remove_if(collected.begin(), collected.end(),
                                                       [&](const auto& item) { return item->deviceKey == key; }),
                                        collected.end());
                    } else if (std::none_of(collected.begin(), collected.end(),
                                            [&](const auto& item) { return item->deviceKey == key; })) {
                        collected.push_back(NewItem(key, remote, completion));
                    }
                }
            }
            if (!collected.empty()) {
                auto job = std::make_unique<TransferJob>();
                job->localPath = localPath;
                job->kind = kind;
                job->blockSize = blockSize;
                job->rawBytesPerBlock = blockSize / 4 * 3;
                job->items = std::move(collected);
                pendingJobs.push_back(std::move(job));
            }
        }
        pendingJobs.erase(
            std::remove_if(pendingJobs.begin(), pendingJobs.end(), [](const auto& job) { return job->items.empty(); }),
            pendingJobs.end());
    }
    for (auto& callback : replaced) {
        auto report = [callback] { callback(false, kReplacedText); };
        if (driver)
            driver->RunOnIoThread(std::move(report));
        else
            report();
    }
    return true;
}

// ------------------------------------------------------------------ the timer

void FileTransferService::StartTransferTimer()
{
    StopTransferTimer();
    boost::asio::io_context* io = host ? host->TransferIoContext() : nullptr;
    if (!io)
        return;
    transferTimer = std::make_shared<TimerState>(*io);
    transferTimer->owner = this;
    stopping.store(false);
    ArmTransferTimer();
}

void FileTransferService::StopTransferTimer()
{
    if (!transferTimer)
        return;
    {
        std::lock_guard<std::mutex> lock(transferTimer->lock);
        transferTimer->owner = nullptr;
    }
    boost::asio::post(transferTimer->timer.get_executor(), [state = transferTimer] { state->timer.cancel(); });
    transferTimer.reset();
}

void FileTransferService::ArmTransferTimer()
{
    if (!transferTimer)
        return;
    std::shared_ptr<TimerState> state = transferTimer;
    state->timer.expires_after(std::chrono::milliseconds(timerPeriodMs.load()));
    state->timer.async_wait([state](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted)
            return;
        std::lock_guard<std::mutex> lock(state->lock);
        FileTransferService* service = state->owner;
        if (!service || service->stopping.load())
            return;
        service->ArmTransferTimer();
        service->ProcessTransferQueue();
    });
}

// ------------------------------------------------------------------ the tick

void FileTransferService::ProcessTransferQueue()
{
    if (!driver || !host || !host->HasDeviceList())
        return;
    ProcessTimeouts();
    std::unique_ptr<TransferJob> job;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (pendingJobs.empty() || activeJobs.size() >= maxConcurrentJobs.load())
            return;
        // A device takes one transfer at a time, in the order asked; a job that waits for a busy
        // device does not hold back the jobs of other devices behind it.
        std::unordered_set<std::string> busy;
        const auto noteDevices = [&busy](const TransferJob& each) {
            for (const auto& item : each.items)
                if (!item->deviceKey.empty())
                    busy.insert(item->deviceKey);
        };
        for (const auto& active : activeJobs)
            noteDevices(*active);
        for (auto waiting = pendingJobs.begin(); waiting != pendingJobs.end(); ++waiting) {
            const auto& items = (*waiting)->items;
            const bool free = std::none_of(items.begin(), items.end(), [&busy](const auto& item) {
                return !item->deviceKey.empty() && busy.count(item->deviceKey) != 0;
            });
            if (free) {
                job = std::move(*waiting);
                pendingJobs.erase(waiting);
                break;
            }
            noteDevices(**waiting);
        }
    }
    if (job && !job->items.empty())
        StartJob(std::move(job));
}

void FileTransferService::ProcessTimeouts()
{
    const uint64_t period = host->GetLockStepTimeout();
    if (period == 0)
        return;
    const int64_t now = TransferNowTicks();
    const int64_t limit = static_cast<int64_t>(period) * 10000;
    std::vector<std::shared_ptr<TcpSocket>> silent;
    for (auto& job : activeJobs) {
        for (auto& item : job->items) {
            const bool quiet = item->lastActivity != 0 && item->lastActivity + limit < now;
            const bool late = item->deadline != 0 && item->deadline < now && !item->finished &&
                              item->bytesDone < item->expectedLength;
            if (!quiet && !late)
                continue;
            item->finished = true;
            DiscardScratch(*job, *item, "QN7902I");
            if (item->connection) {
                item->connection->Transferring(false);
                silent.push_back(item->connection);
            }
            ReportJobFailure(*job, *item, Completion::Text(Completion::Timeout));
        }
    }
    for (auto& job : activeJobs) {
        auto& items = job->items;
        items.erase(std::remove_if(items.begin(), items.end(), [](const auto& item) { return item->finished; }),
                    items.end());
    }
    EraseEmptyJobs();
    // Closed last: a close may end other transfers on the connection at once.
    for (auto& connection : silent)
        connection->Close();
}

void FileTransferService::StartJob(std::unique_ptr<TransferJob> job)
{
    Completion::Code status = Completion::Started;
    std::error_code error;
    if (job->kind == 0) {
        const fs::file_status fileStatus = fs::status(job->localPath, error);
        uint64_t size = 0;
        auto input = std::make_unique<TransferFile>();
        if (!fs::exists(fileStatus))
            status = Completion::FileMissing;
        else if (fs::is_directory(fileStatus))
            status = Completion::SourceIsFolder;
        else if (size = fs::file_size(job->localPath, error); error)
            status = Completion::CannotStatFile;
        else if (size == 0)
            status = Completion::LocalFileEmpty;
        else if (!input->OpenForReading(job->localPath))
            status = Completion::CannotOpenFile;
        else {
            job->length = size;
            job->input = std::move(input);
        }
    } else {
        const fs::file_status fileStatus = fs::status(job->localPath, error);
        if (fs::is_directory(fileStatus))
            status = Completion::SourceIsFolder;
        else if (error && error != std::errc::no_such_file_or_directory)
            status = Completion::CannotStatFile;
    }

    for (auto& item : job->items) {
        if (status != Completion::Started) {
            item->finished = true;
            ReportJobFailure(*job, *item, Completion::Text(status));
            continue;
        }
        MessageForwardInfo route;
        std::shared_ptr<TcpSocket> connection;
        if (!host->FindTransferDevice(item->deviceKey, connection, route)) {
            item->finished = true;
            ReportJobFailure(*job, *item, Completion::Text(Completion::EndpointUnknown));
            continue;
        }
        if (!connection) {
            item->finished = true;
            ReportJobFailure(*job, *item, Completion::Text(Completion::NoConnection));
            continue;
        }
        item->connection = connection;
        connection->SetMessageForwardInfo(route);
        if (job->kind == 1) {
            auto output = std::make_unique<TransferFile>();
            if (!MakeScratchPath(job->localPath, item->localPath))
                status = Completion::CannotCreateFstream;
            else if (!output->OpenForWriting(item->localPath))
                status = Completion::CannotOpenFile;
            if (status != Completion::Started) {
                item->localPath.clear();
                item->finished = true;
                ReportJobFailure(*job, *item, Completion::Text(status));
                continue;
            }
            item->output = std::move(output);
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
    activeJobs.push_back(std::move(job));
    TransferJob& started = *activeJobs.back();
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
        ReportJobBegin(started, *item);
    }
}

// ------------------------------------------------------------------ stopping

void FileTransferService::CleanupTemporaryFiles()
{
    JobList active = std::move(activeJobs);
    activeJobs.clear();
    for (auto& job : active)
        for (auto& item : job->items) {
            DiscardScratch(*job, *item, "QN7930I");
            if (item->connection)
                item->connection->Transferring(false);
            ReportJobFailure(*job, *item, kStoppedText);
        }
    JobList pending;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        pending = std::move(pendingJobs);
        pendingJobs.clear();
    }
    for (auto& job : pending)
        for (auto& item : job->items)
            ReportJobFailure(*job, *item, kStoppedText);
}

} // namespace Quenta
