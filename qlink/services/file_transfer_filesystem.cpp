// The file-system words of the file transfer service: answering them (the disk work is the
// storage's), and sending them to devices.

#include "messages/file_messages.h"
#include "services/file_transfer_service.h"
#include "services/idevice_state.h"
#include "transport/tcpsocket.h"

#include <algorithm>

namespace Quenta {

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
    std::vector<FileEntry> entries;
    std::string error;
    if (storage.List(path, entries, error))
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
                events.ReportJobFailure(*job, *item, "transfer canceled");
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

    const std::string error = storage.DeleteFile(path);
    if (!error.empty())
        reply.SetParameter(PARAM_ERROR, error.c_str());
    Reply(data, reply);
}

void FileTransferService::HandleFreeSpace(MessageSignalData& data, const char* path)
{
    if (!data.Command())
        return;
    FreeSpace reply;
    uint64_t freeBytes = 0;
    const std::string error = storage.FreeSpace(path, freeBytes);
    if (error.empty())
        reply.SetParameter(PARAM_SIZE, std::to_string(freeBytes).c_str());
    else
        reply.SetParameter(PARAM_ERROR, error.c_str());
    Reply(data, reply);
}

void FileTransferService::HandleMakeDirectory(MessageSignalData& data, const char* path)
{
    if (!data.Command())
        return;
    MKDIR reply;
    const std::string error = storage.MakeDirectory(path);
    if (!error.empty())
        reply.SetParameter(PARAM_ERROR, error.c_str());
    Reply(data, reply);
}

void FileTransferService::HandleRemoveDirectory(MessageSignalData& data, const char* path)
{
    if (!data.Command())
        return;
    RMDIR reply;
    const std::string error = storage.RemoveDirectory(path);
    if (!error.empty())
        reply.SetParameter(PARAM_ERROR, error.c_str());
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
