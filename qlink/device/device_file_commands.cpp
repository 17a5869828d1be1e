#include "device/device_file_commands.h"

#include "device/device_channel.h"
#include "device/device_connect.h"
#include "driver/quentadriver.h"
#include "messages/exec_messages.h"
#include "services/ifile_transfer_service.h"
#include "transport/tcpsocket.h"

#include <cstring>

namespace Quenta {

namespace {

// The longest path the remote file commands accept, terminator included.
constexpr std::size_t kMaxRemotePath = 260;

} // namespace

DeviceFileCommands::DeviceFileCommands(QuentaDriver* driver, IDeviceChannel& channel)
    : driver_(driver),
      channel_(channel)
{
    SetLogModuleName("DEVI");
}

bool DeviceFileCommands::HasParentElement(const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool DeviceFileCommands::PutFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                                 FileCompletionCallback completion)
{
    IFileTransferService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetFileTransferService, "QN6654W Driver is not avaliable",
                      "QN6655W File Transfer Service is not avaliable");
    if (!service)
        return false;
    if (!driver_->ParentPathsAllowed() && HasParentElement(remote)) {
        LogAtLevelWithText(LogLevel::Warning, "QN6656W Remote path cannot contain parent references", remote);
        return false;
    }
    return service->QueuePutFile({channel_.DeviceGuid()}, {{local, remote}}, blockSize, completion);
}

bool DeviceFileCommands::GetFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                                 FileCompletionCallback completion)
{
    IFileTransferService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetFileTransferService, "QN6657W Driver is not avaliable",
                      "QN6658W File Transfer Service is not avaliable");
    if (!service)
        return false;
    return service->QueueGetFile({channel_.DeviceGuid()}, {{local, remote}}, blockSize, completion);
}

void DeviceFileCommands::CancelPutFile()
{
    if (!driver_) {
        LogAtLevel(LogLevel::Warning, "QN6659W Driver is not avaliable");
        return;
    }
    cancelPutFile request;
    request.SetMessageForwardInfo(channel_.CurrentHeader());
    const std::string line = request.Build(true);
    channel_.SendOnConnected([&](const std::shared_ptr<TcpSocket>& socket, const MessageForwardInfo&) {
        driver_->SendData(socket.get(), line, true);
    });
}

void DeviceFileCommands::SendFirmwareUpdate(const char* arguments)
{
    IFileTransferService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetFileTransferService, "QN6669W Driver is not avaliable",
                      "QN6670W File Transfer Service is not avaliable");
    if (!service)
        return;
    const std::string text = arguments ? arguments : "";
    channel_.SendOnConnected([&](const std::shared_ptr<TcpSocket>& socket, const MessageForwardInfo& header) {
        service->SendFirmwareUpdate(socket.get(), text, header);
    });
}

// ---------------------------------------------------------------- remote file commands

bool DeviceFileCommands::CheckRemotePath(const char* path, const char* missing, const char* invalid) const
{
    if (!path) {
        LogAtLevel(LogLevel::Error, missing);
        return false;
    }
    const std::size_t length = strnlen(path, kMaxRemotePath);
    if (length == 0 || length == kMaxRemotePath) {
        LogAtLevel(LogLevel::Error, invalid);
        return false;
    }
    return true;
}

void DeviceFileCommands::SendPathRequest(PathRequest request, const char* path)
{
    IFileTransferService* service = driver_ ? driver_->GetFileTransferService() : nullptr;
    if (!service)
        return;
    channel_.SendOnConnected([&](const std::shared_ptr<TcpSocket>& socket, const MessageForwardInfo& header) {
        (service->*request)(socket.get(), path, header);
    });
}

void DeviceFileCommands::SendPathRequest(PathRequest request, const std::string& path, const char* missing)
{
    if (path.empty()) {
        LogAtLevel(LogLevel::Error, missing);
        return;
    }
    SendPathRequest(request, path.c_str());
}

void DeviceFileCommands::SendFreespaceCommand(const char* path)
{
    if (CheckRemotePath(path, "QN6694E SendFreespaceCommand missing path", "QN6695E SendFreespaceCommand invalid path"))
        SendPathRequest(&IFileTransferService::SendFreeSpace, path);
}

void DeviceFileCommands::SendDeletefileCommand(const char* path)
{
    if (CheckRemotePath(path, "QN6696E SendDeletefileCommand missing path",
                        "QN6697E SendDeletefileCommand invalid path"))
        SendPathRequest(&IFileTransferService::SendDeleteFile, path);
}

void DeviceFileCommands::ListFiles(const std::string& path)
{
    SendPathRequest(&IFileTransferService::SendListFiles, path, "QN6698E Listfiles missing path");
}

void DeviceFileCommands::CreateDir(const std::string& path)
{
    SendPathRequest(&IFileTransferService::SendMakeDirectory, path, "QN6699E CreateDir missing path");
}

void DeviceFileCommands::RemoveDir(const std::string& path)
{
    SendPathRequest(&IFileTransferService::SendRemoveDirectory, path, "QN66A0E RemoveDir missing path");
}

} // namespace Quenta
