// The file-system words of the file transfer service: answering them on the local disk under
// the storage root, and sending them to devices.

#include "messages/file_messages.h"
#include "services/file_transfer_service.h"
#include "services/get_disk_free_space.h"
#include "services/get_file_version_info.h"
#include "services/idevice_state.h"
#include "services/peer_path.h"
#include "transport/tcpsocket.h"
#include "util/filechecksum.h"

#include <cerrno>
#include <filesystem>

namespace Quenta {

namespace fs = std::filesystem;

namespace {

// What a listing may hold; a larger folder is listed up to here.
constexpr size_t kMaxListedEntries = ListFiles::kMaxEntries;
// Larger files are listed without their checksum: one request must not hold the I/O thread
// for as long as hashing gigabytes takes.
constexpr uint64_t kMaxChecksumSize = 64ull << 20;

} // namespace

bool FileTransferService::Resolve(const char* peerPath, bool prefixRoot, std::string& resolved)
{
    if (!peerPath)
        return false;
    const std::string root = GetStorageRootPath();
    if (ResolvePeerPath(root, peerPath, prefixRoot, resolved))
        return true;
    LogWarningWithText("QN7931W Refused a path outside the storage root:", peerPath);
    return false;
}

void FileTransferService::Reply(MessageSignalData& data, Message& reply)
{
    if (const Message* request = data.Command())
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    if (driver)
        driver->BuildAndSendMessage(static_cast<Socket*>(data.Source()), reply, false);
}

void FileTransferService::SendRequest(TcpSocket* connection, Message& request, const MessageForwardInfo& route)
{
    request.SetMessageForwardInfo(route);
    driver->BuildAndSendMessage(connection, request, true);
}

// ------------------------------------------------------------------ serving

bool FileTransferService::GetFileProperties(const std::string& path, FileEntry& entry)
{
    FileTimes times;
    if (!GetFileTimes(path, times)) {
        LogErrorText("QN7918E Could not get file properties for (" + path + ") errno (" + std::to_string(errno) + ")");
        return false;
    }
    entry.name = fs::path(path).filename().string();
    entry.size = times.size;
    entry.creationDate = static_cast<uint64_t>(times.created);
    entry.modifiedDate = static_cast<uint64_t>(times.modified);
    entry.hasCreationDate = true;
    entry.hasModifiedDate = true;
    if (!times.isFolder && times.size <= kMaxChecksumSize) {
        std::string checksum;
        if (GetFileChecksum(path, checksum)) {
            entry.checksum = checksum;
            entry.hasChecksum = true;
        }
    }
    std::string version;
    bool readOnly = false;
    if (GetFileVersionInfo(path, version, readOnly)) {
        entry.version = version;
        entry.hasVersion = true;
        entry.readOnly = readOnly;
        entry.hasReadOnly = true;
    }
    return true;
}

bool FileTransferService::ListDirectory(const std::string& path, std::vector<FileEntry>& entries, std::string& error,
                                        bool expectFile)
{
    try {
        std::error_code code;
        const fs::file_status status = fs::status(path, code);
        if (!fs::exists(status)) {
            error = "Path not found";
            return false;
        }
        const bool folder = fs::is_directory(status);
        if (expectFile && folder) {
            error = "Path is directory";
            return false;
        }
        if (!expectFile && !folder) {
            error = "Path is a file";
            return false;
        }
        entries.clear();
        if (folder) {
            for (const fs::directory_entry& child : fs::directory_iterator(path)) {
                if (entries.size() >= kMaxListedEntries)
                    break;
                FileEntry entry;
                if (GetFileProperties(child.path().string(), entry))
                    entries.push_back(std::move(entry));
            }
            return true;
        }
        FileEntry entry;
        if (!GetFileProperties(path, entry))
            return false;
        entries.push_back(std::move(entry));
        return true;
    } catch (const fs::filesystem_error& failure) {
        error = failure.code().message();
    } catch (...) {
        error = "Operation failed";
    }
    return false;
}

void FileTransferService::HandleListFiles(MessageSignalData& data)
{
    const Message* request = data.Command();
    if (!request)
        return;
    ListFiles reply;
    const char* path = request->GetParameter(PARAM_PATH);
    if (!path || !*path) {
        reply.SetParameter(PARAM_ERROR, "Path is missing");
        Reply(data, reply);
        return;
    }
    reply.SetParameter(PARAM_PATH, path);
    std::string local;
    std::vector<FileEntry> entries;
    std::string error;
    if (!Resolve(path, false, local))
        reply.SetParameter(PARAM_ERROR, "Path not found");
    else if (ListDirectory(local, entries, error, false))
        for (const FileEntry& entry : entries)
            reply.AddEntry(entry);
    else
        reply.SetParameter(PARAM_ERROR, error.c_str());
    Reply(data, reply);
}

void FileTransferService::HandleDelete(MessageSignalData& data, const char* path)
{
    if (!data.Command())
        return;
    DelFile reply;
    if (!path || !*path) {
        reply.SetParameter(PARAM_ERROR, "Path is required");
        Reply(data, reply);
        return;
    }
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7919I HandleDelete packet.ConnHandle() is null");
        return;
    }
    // The requester's transfers end here; their callers still learn of it.
    for (auto& job : activeJobs)
        for (auto& item : job->items)
            if (item->connection == connection) {
                ReportJobFailure(*job, *item, "transfer canceled");
                DiscardScratch(*job, *item, "QN7929I");
            }
    for (auto& job : activeJobs) {
        auto& items = job->items;
        items.erase(
            std::remove_if(items.begin(), items.end(),
                           [&](const std::unique_ptr<TransferItem>& item) { return item->connection == connection; }),
            items.end());
    }
    EraseEmptyJobs();
    connection->Transferring(false);

    std::string local;
    if (!Resolve(path, false, local)) {
        reply.SetParameter(PARAM_ERROR, "Access denied");
        Reply(data, reply);
        return;
    }
    std::error_code code;
    const fs::file_status status = fs::status(local, code);
    if (!fs::exists(status)) {
        const std::string text =
            code && code != std::errc::no_such_file_or_directory ? code.message() : std::string("File not found");
        LogErrorWithText("QN7920E HandleDelete failed calling fs::exists", text);
        reply.SetParameter(PARAM_ERROR, text.c_str());
    } else if (fs::is_directory(status)) {
        LogErrorWithText("QN7921E HandleDelete failed trying to delete folder", local);
        reply.SetParameter(PARAM_ERROR, "Path is a folder. Try rmdir");
    } else if (fs::remove(local, code) && !code) {
        LogAtLevelWithText(LogLevel::Notice, "QN7923I File Deletion successful", local);
    } else {
        LogErrorWithText("QN7922E HandleDelete failed caling fs::remove", local);
        reply.SetParameter(PARAM_ERROR, code ? code.message().c_str() : "File not found");
    }
    Reply(data, reply);
}

void FileTransferService::HandleFreeSpace(MessageSignalData& data, const char* path)
{
    if (!data.Command())
        return;
    FreeSpace reply;
    std::string local;
    uint64_t freeBytes = 0;
    if (!path || !*path)
        reply.SetParameter(PARAM_ERROR, "Path is missing");
    else if (!Resolve(path, false, local) || !GetDiskFreeSpace(local, freeBytes))
        reply.SetParameter(PARAM_ERROR, "Path not found or Access denied");
    else
        reply.SetParameter(PARAM_SIZE, std::to_string(freeBytes).c_str());
    Reply(data, reply);
}

void FileTransferService::HandleMakeDirectory(MessageSignalData& data, const char* path)
{
    if (!data.Command())
        return;
    MKDIR reply;
    std::string local;
    if (!path || !*path) {
        reply.SetParameter(PARAM_ERROR, "Path is required");
    } else if (!Resolve(path, false, local)) {
        reply.SetParameter(PARAM_ERROR, "Access denied");
    } else {
        std::error_code code;
        if (!fs::create_directories(local, code)) {
            LogError("QN7924E MKDIR: Create_directory failed");
            reply.SetParameter(PARAM_ERROR, code ? code.message().c_str() : "Path already exists");
        }
    }
    Reply(data, reply);
}

void FileTransferService::HandleRemoveDirectory(MessageSignalData& data, const char* path)
{
    if (!data.Command())
        return;
    RMDIR reply;
    std::string local;
    std::error_code code;
    if (!path || !*path) {
        reply.SetParameter(PARAM_ERROR, "Path is required or path is not a directory");
    } else if (!Resolve(path, false, local)) {
        reply.SetParameter(PARAM_ERROR, "Access denied");
    } else {
        const fs::file_status status = fs::symlink_status(local, code);
        if (code && code != std::errc::no_such_file_or_directory) {
            reply.SetParameter(PARAM_ERROR, code.message().c_str());
        } else if (!fs::is_directory(status)) {
            reply.SetParameter(PARAM_ERROR, "Path is required or path is not a directory");
        } else {
            fs::remove_all(local, code);
            if (code) {
                LogError("QN7925E RMDIR: Operation failed");
                reply.SetParameter(PARAM_ERROR, code.message().c_str());
            }
        }
    }
    Reply(data, reply);
}

void FileTransferService::HandleFirmwareUpdate(MessageSignalData& data)
{
    const Message* request = data.Command();
    if (!request)
        return;
    LogAtLevel(LogLevel::Trace, "QN7926I HandleFirmwareUpdate begin");
    FirmwareUpdateMode reply;
    std::string error;
    const std::string arguments = request->GetParamValue(PARAM_ARGUMENTS);
    if (!deviceState)
        reply.SetParameter(PARAM_ERROR, "Firmware update not supported");
    else if (!deviceState->FirmwareUpdate(error, arguments))
        reply.SetParameter(PARAM_ERROR, error.c_str());
    Reply(data, reply);
}

// ------------------------------------------------------------------ requesting

void FileTransferService::SendDeleteFile(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    if (!path || !driver)
        return;
    DelFile request;
    request.SetParameter(PARAM_PATH, path);
    SendRequest(connection, request, route);
}

void FileTransferService::SendListFiles(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    if (!path || !driver)
        return;
    ListFiles request;
    request.SetParameter(PARAM_PATH, path);
    SendRequest(connection, request, route);
}

void FileTransferService::SendFreeSpace(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    if (!path || !driver)
        return;
    FreeSpace request;
    request.SetParameter(PARAM_PATH, path);
    SendRequest(connection, request, route);
}

void FileTransferService::SendMakeDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    if (!path || !driver)
        return;
    MKDIR request;
    request.SetParameter(PARAM_PATH, path);
    SendRequest(connection, request, route);
}

void FileTransferService::SendRemoveDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    if (!path)
        return;
    if (!driver) {
        LogWarning("QN7915W Sender is not found");
        return;
    }
    RMDIR request;
    request.SetParameter(PARAM_PATH, path);
    LogAtLevel(LogLevel::Detail, "QN7914I Sending RMDIR message to device");
    SendRequest(connection, request, route);
}

void FileTransferService::SendFirmwareUpdate(TcpSocket* connection, const std::string& arguments,
                                             const MessageForwardInfo& route)
{
    if (!driver) {
        LogWarning("QN7917W Sender is not found");
        return;
    }
    FirmwareUpdateMode request;
    request.SetParameter(PARAM_ARGUMENTS, arguments.c_str());
    LogAtLevel(LogLevel::Detail, "QN7916I Sending FWUPGRADE message to device");
    SendRequest(connection, request, route);
}

} // namespace Quenta
