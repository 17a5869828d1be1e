#include "services/file_transfer_service.h"

#include "messages/file_messages.h"
#include "services/file_transfer_internal.h"
#include "transport/tcpsocket.h"
#include "util/base64_inplace.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace Quenta {

namespace fs = std::filesystem;

int64_t TransferNowTicks()
{
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void RemoveFileQuietly(const std::string& path)
{
    std::error_code ignored;
    if (!path.empty())
        fs::remove(path, ignored);
}

std::string FinishDigest(MD5Digest& digest, std::string& text)
{
    if (text.empty())
        text = digest.GetDigest();
    return text;
}

FileTransferService::FileTransferService(IServiceDriver* driver_, IDeviceState* deviceState_, IFileTransferHost* host_)
    : driver(driver_),
      deviceState(deviceState_),
      host(host_)
{
    SetLogModuleName("FXFR");
    MapWord("fwupdate", messageSignal, [] { return std::make_unique<FirmwareUpdateMode>(); });
    // The replies of these words reach the handlers the device objects connect to them.
    MapWord("deletefile", deleteFileSignal, [] { return std::make_unique<DelFile>(); });
    MapWord("freespace", freeSpaceSignal, [] { return std::make_unique<FreeSpace>(); });
    MapWord("listfiles", listFilesSignal, [] { return std::make_unique<ListFiles>(); });
    MapWord("mkdir", makeDirectorySignal, [] { return std::make_unique<MKDIR>(); });
    MapWord("rmdir", removeDirectorySignal, [] { return std::make_unique<RMDIR>(); });
    selfConnection.Connect(messageSignal, this);
    StartTransferTimer();
}

FileTransferService::~FileTransferService()
{
    transferTimer.Stop();
    selfConnection.Reset();
}

void FileTransferService::GiveMessageMap(ICombineMessageSignalMaps* receiver)
{
    GiveMapTo(receiver);
}

bool FileTransferService::IsFileTransferCommand(const std::string& word)
{
    return word == "block" || word == "putfile" || word == "getfile" || word == "cancelputfile" ||
           word == "deletefile" || word == "freespace" || word == "listfiles" || word == "mkdir" || word == "rmdir";
}

void FileTransferService::OnSignal(MessageSignalData& data)
{
    Message* message = data.GetCommand();
    if (!message || !message->CommandName() || !*message->CommandName())
        return;
    const std::string word = message->CommandName();
    if (message->GetIsReply()) {
        if (word == "block")
            ProcessBlock(data, *message, true);
        else if (word == "putfile")
            ProcessReplyPutFile(data, *message);
        else if (word == "getfile")
            ProcessReplyGetFile(data, *message);
        else if (word == "deletefile")
            deleteFileSignal.Emit(data);
        else if (word == "freespace")
            freeSpaceSignal.Emit(data);
        else if (word == "listfiles")
            listFilesSignal.Emit(data);
        else if (word == "mkdir")
            makeDirectorySignal.Emit(data);
        else if (word == "rmdir")
            removeDirectorySignal.Emit(data);
        return;
    }
    if (word == "block")
        ProcessBlock(data, *message, false);
    else if (word == "putfile")
        ProcessPutFile(data, *message);
    else if (word == "getfile")
        ProcessGetFile(data, *message);
    else if (word == "cancelputfile")
        ProcessCancelPutFile(data);
    else if (word == "deletefile")
        HandleDelete(data, message->GetParameter(PARAM_PATH));
    else if (word == "listfiles")
        HandleListFiles(data);
    else if (word == "freespace")
        HandleFreeSpace(data, message->GetParameter(PARAM_PATH));
    else if (word == "mkdir")
        HandleMakeDirectory(data, message->GetParameter(PARAM_PATH));
    else if (word == "rmdir")
        HandleRemoveDirectory(data, message->GetParameter(PARAM_PATH));
    else if (word == "fwupdate")
        HandleFirmwareUpdate(data);
}

// ------------------------------------------------------------------ settings

void FileTransferService::SetMaxConcurrentJobs(uint64_t count)
{
    maxConcurrentJobs.store(std::clamp<uint64_t>(count, 1, 100));
}

void FileTransferService::SetTimerPeriod(uint64_t milliseconds)
{
    timerPeriodMs.store(std::clamp<uint64_t>(milliseconds, 50, 1000));
}

void FileTransferService::SetDefaultBlockSize(uint64_t blockSize)
{
    defaultBlockSize.store(std::clamp<uint64_t>(blockSize, kMinBlockSize, kMaxBlockSize));
}

void FileTransferService::SetPutEventCallback(TransferEventCallback callback)
{
    events.SetPutEventCallback(std::move(callback));
}

void FileTransferService::SetGetEventCallback(TransferEventCallback callback)
{
    events.SetGetEventCallback(std::move(callback));
}

void FileTransferService::SetBlockCallback(BlockEventCallback callback)
{
    events.SetBlockCallback(std::move(callback));
}

void FileTransferService::SetProgressCallback(TransferProgressCallback callback)
{
    events.SetProgressCallback(std::move(callback));
}

std::string FileTransferService::SetStorageRootPath(std::string path)
{
    return storage.SetRootPath(std::move(path));
}

std::string FileTransferService::GetStorageRootPath()
{
    return storage.RootPath();
}

// ------------------------------------------------------------------ finding and ending items

namespace {

bool MatchesRole(const TransferJob& job, int role)
{
    switch (role) {
    case 0:
        return job.serverRole && job.kind == 0;
    case 1:
        return job.serverRole && job.kind == 1;
    case 2:
        return !job.serverRole && job.kind == 0;
    case 3:
        return !job.serverRole && job.kind == 1;
    default:
        return true;
    }
}

} // namespace

std::pair<TransferJob*, TransferItem*> FileTransferService::FindItem(TcpSocket* connection, Role role,
                                                                     bool otherConnections)
{
    if (!connection)
        return {nullptr, nullptr};
    for (auto& job : activeJobs) {
        if (!MatchesRole(*job, static_cast<int>(role)))
            continue;
        for (auto& item : job->items) {
            if (item->connection.get() == connection)
                return {job.get(), item.get()};
            if (otherConnections)
                for (const auto& other : item->otherConnections)
                    if (other.get() == connection)
                        return {job.get(), item.get()};
        }
    }
    return {nullptr, nullptr};
}

bool FileTransferService::IsScratchFile(const TransferJob& job, const TransferItem&) const
{
    return (job.serverRole && job.kind == 0) || (!job.serverRole && job.kind == 1);
}

void FileTransferService::DiscardScratch(const TransferJob& job, TransferItem& item, const char* logCode)
{
    if (item.output)
        item.output->Close();
    item.output.reset();
    if (!IsScratchFile(job, item))
        return;
    const std::string& path = job.serverRole ? item.partPath : item.localPath;
    if (path.empty())
        return;
    LogAtLevelWithText(LogLevel::Detail, std::string(logCode) + " Removing local temporary file: ", path);
    RemoveFileQuietly(path);
}

void FileTransferService::RemoveItemsOfConnection(TransferJob* job, TcpSocket* connection)
{
    if (job) {
        auto& items = job->items;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [connection](const std::unique_ptr<TransferItem>& item) {
                                       return item->connection.get() == connection;
                                   }),
                    items.end());
    }
    EraseEmptyJobs();
}

void FileTransferService::EraseEmptyJobs()
{
    activeJobs.erase(std::remove_if(activeJobs.begin(), activeJobs.end(),
                                    [](const std::unique_ptr<TransferJob>& job) { return job->items.empty(); }),
                     activeJobs.end());
}

void FileTransferService::AbortConnectionTransfers(TcpSocket* connection)
{
    if (!connection)
        return;
    std::vector<TransferJob*> released;
    for (auto& job : activeJobs) {
        bool touched = false;
        for (auto& item : job->items) {
            if (item->connection.get() != connection)
                continue;
            connection->Transferring(false);
            DiscardScratch(*job, *item, "QN7929I");
            events.ReportJobFailure(*job, *item, Completion::Text(Completion::EndpointDisconnected));
            item->finished = true;
            touched = true;
        }
        if (!touched)
            continue;
        auto& items = job->items;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const std::unique_ptr<TransferItem>& item) { return item->finished; }),
                    items.end());
        if (!job->serverRole && job->kind == 0 && !job->items.empty())
            released.push_back(job.get());
    }
    // The devices still taking part must not wait for one that is gone.
    for (TransferJob* job : released)
        ReleaseNextBlock(*job, job->items.front()->connection->GetMessageForwardInfo());
    EraseEmptyJobs();
}

void FileTransferService::CancelTransfer(const std::string& deviceKey, const std::string& remotePath)
{
    auto work = [this, deviceKey, remotePath] {
        for (auto& job : activeJobs) {
            bool all = true;
            bool any = false;
            for (auto& item : job->items) {
                if (item->deviceKey == deviceKey && item->remotePath == remotePath) {
                    item->canceled = true;
                    any = true;
                } else if (!item->canceled) {
                    all = false;
                }
            }
            // Only when no device still takes the file: closing it early would end the others'
            // copies short, with a length that matches what they received.
            if (any && all && job->input)
                job->input->Close();
        }
    };
    if (driver)
        driver->RunOnIoThread(std::move(work));
    else
        work();
}

// ------------------------------------------------------------------ blocks

void FileTransferService::BuildBlockLine(TransferJob& job, const MessageForwardInfo& route)
{
    if (!job.input)
        return;
    if (!job.input->IsOpen()) {
        job.input.reset();
        return;
    }
    std::ostringstream header;
    MessageForwardInfo copy = route;
    copy.PutMessageForwardHeader(header);
    header << "block {\"blockno\":" << job.nextBlockNumber << ",\"data\":\"";
    std::string& line = job.outgoingBlockLine;
    line = header.str();
    const size_t start = line.size();
    line.resize(start + job.blockSize + 40, '\0');
    const size_t rawOffset = start + (job.blockSize - job.rawBytesPerBlock);
    const size_t read = job.input->Read(line.data() + rawOffset, job.rawBytesPerBlock);
    job.bytesInBlock = read;
    if (read == 0)
        return;
    job.digest.Update(line.data() + rawOffset, read);
    const size_t encoded = Base64::EncodeInPlace(line.data() + start,
                                                 reinterpret_cast<const unsigned char*>(line.data() + rawOffset), read);
    static constexpr char kClose[] = "\"}\n";
    std::memcpy(line.data() + start + encoded, kClose, sizeof kClose - 1);
    line.resize(start + encoded + sizeof kClose - 1);
    ++job.nextBlockNumber;
}

Completion::Code FileTransferService::WriteBlockData(TransferJob& job, TransferItem& item)
{
    if (job.receivedData.empty())
        return Completion::Ready;
    std::string data = std::move(job.receivedData);
    job.receivedData.clear();
    if (!Base64::DecodeInPlace(data))
        return Completion::Error;
    const uint64_t count = data.size();
    double percent = 0;
    double previous = 0;
    std::string blockNumber;
    if (job.kind == 1) {
        // A peer may not send more than it announced.
        if (count > item.expectedLength || item.bytesDone > item.expectedLength - count)
            return Completion::LengthMismatch;
        item.digest.Update(data.data(), count);
        item.bytesDone += count;
        blockNumber = std::to_string(item.lastBlockNumber);
        previous = item.lastPercent;
        percent = item.expectedLength == 0 ? 0 : double(item.bytesDone) / double(item.expectedLength) * 100;
        item.lastPercent = percent;
    } else {
        if (count > job.length || job.bytesDone > job.length - count)
            return Completion::LengthMismatch;
        job.digest.Update(data.data(), count);
        job.bytesDone += count;
        blockNumber = job.lastBlockNumberText;
        previous = job.percent;
        percent = job.length == 0 ? 0 : double(job.bytesDone) / double(job.length) * 100;
        job.percent = percent;
    }
    if (item.output && item.output->IsOpen() && !item.output->Write(data.data(), count))
        return Completion::Error;
    if (std::floor(percent) - std::floor(previous) >= 1)
        events.ReportProgress(job, item, percent);
    events.ReportBlock(BlockEvent{blockNumber, percent, job.blockSize, false});
    return Completion::Ready;
}

void FileTransferService::StoreReceivedBlock(std::shared_ptr<TcpSocket> connection)
{
    auto [job, item] = FindItem(connection.get(), Role::ServerPut);
    if (job)
        StoreServerBlock(*job, *item);
}

void FileTransferService::StoreServerBlock(TransferJob& job, TransferItem& item)
{
    if (job.receivedData.empty() || item.failure != Completion::Ready)
        return;
    const Completion::Code status = WriteBlockData(job, item);
    if (status == Completion::Ready)
        return;
    // The acknowledgement is gone already: the peer learns of it at its next block.
    item.failure = status;
    if (item.output)
        item.output->Close();
    item.output.reset();
}

void FileTransferService::PrepareNextBlock(std::shared_ptr<TcpSocket> connection, const MessageForwardInfo& route)
{
    for (auto& job : activeJobs) {
        if (!job->outgoingBlockLine.empty() || !job->input)
            continue;
        for (auto& item : job->items) {
            if (item->connection != connection)
                continue;
            BuildBlockLine(*job, route);
            job->bytesDone += job->bytesInBlock;
            return;
        }
    }
}

} // namespace Quenta
