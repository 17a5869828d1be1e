// The file-system words of the file transfer service: answering them (the disk work is the
// storage's), and sending them to devices.

#include "messages/file_messages.h"
#include "services/file_transfer_service.h"
#include "services/idevice_state.h"
#include "services/transfer_wire.h"
#include "transport/tcpsocket.h"

#include <algorithm>

namespace Quenta {

void FileTransferService::Reply(MessageSignalData& data, Message& reply)
{
    ReplyTo(driver, data, reply);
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
    for (ActiveTransfers* table : Tables()) {
        for (auto& job : table->Jobs())
            for (auto& item : job->items)
                if (item->connection == connection) {
                    events.ReportJobFailure(*job, *item, "transfer canceled");
                    storage.DiscardScratch(*job, *item, "QN7929I");
                }
        table->RemoveConnection(connection.get());
    }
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
    sender.SendDeleteFile(connection, path, route);
}

void FileTransferService::SendListFiles(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    sender.SendListFiles(connection, path, route);
}

void FileTransferService::SendFreeSpace(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    sender.SendFreeSpace(connection, path, route);
}

void FileTransferService::SendMakeDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    sender.SendMakeDirectory(connection, path, route);
}

void FileTransferService::SendRemoveDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    sender.SendRemoveDirectory(connection, path, route);
}

void FileTransferService::SendFirmwareUpdate(TcpSocket* connection, const std::string& arguments,
                                             const MessageForwardInfo& route)
{
    sender.SendFirmwareUpdate(connection, arguments, route);
}

} // namespace Quenta
