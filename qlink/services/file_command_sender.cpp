#include "services/file_command_sender.h"

#include "messages/file_messages.h"
#include "services/service_base.h"
#include "transport/tcpsocket.h"

namespace Quenta {

FileCommandSender::FileCommandSender(IServiceDriver* driver_) : driver(driver_)
{
    SetLogModuleName("FXFR");
}

void FileCommandSender::SendRequest(TcpSocket* connection, Message& request, const MessageForwardInfo& route)
{
    request.SetMessageForwardInfo(route);
    driver->BuildAndSendMessage(connection, request, true);
}

void FileCommandSender::SendDeleteFile(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    if (!path || !driver)
        return;
    DelFile request;
    request.SetParameter(PARAM_PATH, path);
    SendRequest(connection, request, route);
}

void FileCommandSender::SendListFiles(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    if (!path || !driver)
        return;
    ListFiles request;
    request.SetParameter(PARAM_PATH, path);
    SendRequest(connection, request, route);
}

void FileCommandSender::SendFreeSpace(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    if (!path || !driver)
        return;
    FreeSpace request;
    request.SetParameter(PARAM_PATH, path);
    SendRequest(connection, request, route);
}

void FileCommandSender::SendMakeDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
{
    if (!path || !driver)
        return;
    MKDIR request;
    request.SetParameter(PARAM_PATH, path);
    SendRequest(connection, request, route);
}

void FileCommandSender::SendRemoveDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route)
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

void FileCommandSender::SendFirmwareUpdate(TcpSocket* connection, const std::string& arguments,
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
