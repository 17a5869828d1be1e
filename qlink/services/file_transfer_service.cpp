#include "services/file_transfer_service.h"

#include "messages/file_messages.h"
#include "services/file_transfer_internal.h"
#include "services/transfer_block_codec.h"
#include "services/transfer_wire.h"
#include "transport/tcpsocket.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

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
      host(host_),
      sender(driver_),
      client(driver_, host_, storage, events, [this] { return minimumIncomingRate.load(); }),
      server(driver_, storage, events, [this] { return defaultBlockSize.load(); })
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
            client.ProcessReplyPutFile(data, *message);
        else if (word == "getfile")
            client.ProcessReplyGetFile(data, *message);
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
        server.ProcessPutFile(data, *message);
    else if (word == "getfile")
        server.ProcessGetFile(data, *message);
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

// ------------------------------------------------------------------ ending items

void FileTransferService::AbortConnectionTransfers(TcpSocket* connection)
{
    if (!connection)
        return;
    std::vector<TransferJob*> released;
    for (ActiveTransfers* table : Tables()) {
        for (auto& job : table->Jobs()) {
            bool touched = false;
            for (auto& item : job->items) {
                if (item->connection.get() != connection)
                    continue;
                connection->Transferring(false);
                storage.DiscardScratch(*job, *item, "QN7929I");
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
    }
    // The devices still taking part must not wait for one that is gone.
    for (TransferJob* job : released)
        client.ReleaseNextBlock(*job, job->items.front()->connection->GetMessageForwardInfo());
    for (ActiveTransfers* table : Tables())
        table->EraseEmptyJobs();
}

void FileTransferService::CancelTransfer(const std::string& deviceKey, const std::string& remotePath)
{
    auto work = [this, deviceKey, remotePath] {
        for (ActiveTransfers* table : Tables())
            for (auto& job : table->Jobs()) {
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
    TransferBlockCodec::BuildBlockLine(job, route);
}

Completion::Code FileTransferService::WriteBlockData(TransferJob& job, TransferItem& item)
{
    return StoreAndReportBlock(job, item, events);
}

void FileTransferService::StoreReceivedBlock(std::shared_ptr<TcpSocket> connection)
{
    server.StoreReceivedBlock(connection.get());
}

void FileTransferService::PrepareNextBlock(std::shared_ptr<TcpSocket> connection, const MessageForwardInfo& route)
{
    if (!client.PrepareNextBlock(connection, route))
        server.PrepareNextBlock(connection, route);
}

} // namespace Quenta
