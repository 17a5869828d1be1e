// The device handle's file operations: uploads and downloads through the driver's file transfer
// service, the remote file-system commands with their result callbacks, the firmware-update
// command and the folder navigation requests.

#include "device/device_connect.h"
#include "device/device_impl.h"

#include "driver/quentadriver.h"
#include "messages/exec_messages.h"
#include "messages/message.h"
#include "messages/param.h"
#include "services/file_reply_readers.h"
#include "services/ifile_transfer_service.h"
#include "transport/tcpsocket.h"
#include "transport/tcpsocketset.h"

#include <cstring>

namespace Quenta {

namespace {

// The longest path the remote file commands accept, terminator included.
constexpr std::size_t kMaxRemotePath = 260;

// True when an element of the remote path is "..", with either separator.
bool HasParentElement(const std::string& path)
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

} // namespace

IFileTransferService* DeviceImpl::FileService() const
{
    return driver ? driver->GetFileTransferService() : nullptr;
}

bool DeviceImpl::PutFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                         FileCompletionCallback completion)
{
    IFileTransferService* service =
        ServiceOrWarn(*this, driver, &QuentaDriver::GetFileTransferService, "QN6654W Driver is not avaliable",
                      "QN6655W File Transfer Service is not avaliable");
    if (!service)
        return false;
    if (!driver->ParentPathsAllowed() && HasParentElement(remote)) {
        LogAtLevelWithText(LogLevel::Warning, "QN6656W Remote path cannot contain parent references", remote);
        return false;
    }
    return service->QueuePutFile({Guid()}, {{local, remote}}, blockSize, completion);
}

bool DeviceImpl::GetFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                         FileCompletionCallback completion)
{
    IFileTransferService* service =
        ServiceOrWarn(*this, driver, &QuentaDriver::GetFileTransferService, "QN6657W Driver is not avaliable",
                      "QN6658W File Transfer Service is not avaliable");
    if (!service)
        return false;
    return service->QueueGetFile({Guid()}, {{local, remote}}, blockSize, completion);
}

void DeviceImpl::CancelPutFile()
{
    if (!driver) {
        LogAtLevel(LogLevel::Warning, "QN6659W Driver is not avaliable");
        return;
    }
    cancelPutFile request;
    request.SetMessageForwardInfo(GetMessageForwardInfo());
    const std::string line = request.Build(true);
    RunWithConnectedSocket(
        [&](const std::shared_ptr<TcpSocket>& socket) { driver->SendData(socket.get(), line, true); });
}

void DeviceImpl::SendFirmwareUpdate(const char* arguments)
{
    IFileTransferService* service =
        ServiceOrWarn(*this, driver, &QuentaDriver::GetFileTransferService, "QN6669W Driver is not avaliable",
                      "QN6670W File Transfer Service is not avaliable");
    if (!service)
        return;
    const std::string text = arguments ? arguments : "";
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendFirmwareUpdate(socket.get(), text, GetMessageForwardInfo());
    });
}

// ---------------------------------------------------------------- remote file commands

bool DeviceImpl::CheckRemotePath(const char* path, const char* missing, const char* invalid)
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

void DeviceImpl::SendFreespaceCommand(const char* path)
{
    if (!CheckRemotePath(path, "QN6694E SendFreespaceCommand missing path",
                         "QN6695E SendFreespaceCommand invalid path"))
        return;
    IFileTransferService* service = FileService();
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendFreeSpace(socket.get(), path, GetMessageForwardInfo());
    });
}

void DeviceImpl::SendDeletefileCommand(const char* path)
{
    if (!CheckRemotePath(path, "QN6696E SendDeletefileCommand missing path",
                         "QN6697E SendDeletefileCommand invalid path"))
        return;
    IFileTransferService* service = FileService();
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendDeleteFile(socket.get(), path, GetMessageForwardInfo());
    });
}

void DeviceImpl::ListFiles(const std::string& path)
{
    if (path.empty()) {
        LogAtLevel(LogLevel::Error, "QN6698E Listfiles missing path");
        return;
    }
    IFileTransferService* service = FileService();
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendListFiles(socket.get(), path.c_str(), GetMessageForwardInfo());
    });
}

void DeviceImpl::CreateDir(const std::string& path)
{
    if (path.empty()) {
        LogAtLevel(LogLevel::Error, "QN6699E CreateDir missing path");
        return;
    }
    IFileTransferService* service = FileService();
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendMakeDirectory(socket.get(), path.c_str(), GetMessageForwardInfo());
    });
}

void DeviceImpl::RemoveDir(const std::string& path)
{
    if (path.empty()) {
        LogAtLevel(LogLevel::Error, "QN66A0E RemoveDir missing path");
        return;
    }
    IFileTransferService* service = FileService();
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendRemoveDirectory(socket.get(), path.c_str(), GetMessageForwardInfo());
    });
}

// ---------------------------------------------------------------- folder navigation

void DeviceImpl::RunWithSocketSet(const std::function<void(const std::shared_ptr<TcpSocketSet>&)>& work)
{
    if (!driver || !(IsDirectlyConnected() || IsRouterConnected()))
        return;
    if (finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN66A0I Device is finalized");
        return;
    }
    std::shared_ptr<TcpSocketSet> set;
    {
        std::lock_guard<std::mutex> lock(socketLock);
        set = socketSet;
    }
    if (!set)
        return;
    RefreshForwardInfo();
    work(set);
}

void DeviceImpl::ListFolder(const char* path)
{
    if (!path)
        return;
    RunWithSocketSet([&](const std::shared_ptr<TcpSocketSet>& set) {
        MessageForwardInfo line = GetMessageForwardInfo();
        driver->RequestLs(set, line, path);
    });
}

void DeviceImpl::ListFolderRecursive(const char* path)
{
    if (!path)
        return;
    RunWithSocketSet([&](const std::shared_ptr<TcpSocketSet>& set) {
        MessageForwardInfo line = GetMessageForwardInfo();
        driver->RequestRls(set, line, path);
    });
}

void DeviceImpl::ChangeFolder(const char* path)
{
    if (!path)
        return;
    RunWithSocketSet([&](const std::shared_ptr<TcpSocketSet>& set) {
        MessageForwardInfo line = GetMessageForwardInfo();
        driver->RequestCd(set, line, path);
    });
}

} // namespace Quenta
