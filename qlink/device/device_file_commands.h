#pragma once
// The file requests a device handle sends: uploads and downloads queued with the driver's file
// transfer service, its remote file-system words, the firmware update and the cancel of an
// upload. Owned by the handle (DeviceImpl), which it reaches only through its channel. Threads:
// any thread may call; it holds nothing but the driver and the channel, so it has no lock.

#include "device/idevice.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <cstdint>
#include <string>

namespace Quenta {

class IDeviceChannel;
class IFileTransferService;
class MessageForwardInfo;
class QuentaDriver;
class TcpSocket;

class QLINK_API DeviceFileCommands : public QuentaLoggable {
public:
    // The driver may be null: then nothing is sent.
    DeviceFileCommands(QuentaDriver* driver, IDeviceChannel& channel);
    DeviceFileCommands(const DeviceFileCommands&) = delete;
    DeviceFileCommands& operator=(const DeviceFileCommands&) = delete;

    bool PutFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                 FileCompletionCallback completion);
    bool GetFile(const std::string& local, const std::string& remote, uint64_t blockSize,
                 FileCompletionCallback completion);
    void CancelPutFile();
    void SendFirmwareUpdate(const char* arguments);
    void SendFreespaceCommand(const char* path);
    void SendDeletefileCommand(const char* path);
    void ListFiles(const std::string& path);
    void CreateDir(const std::string& path);
    void RemoveDir(const std::string& path);

    // False, with the error logged, for a null path, an empty one or one of 260 characters or more.
    bool CheckRemotePath(const char* path, const char* missing, const char* invalid) const;
    // True when an element of the remote path is "..", with either separator.
    static bool HasParentElement(const std::string& path);

private:
    using PathRequest = void (IFileTransferService::*)(TcpSocket*, const char*, const MessageForwardInfo&);
    // The request for the path on the connected link; nothing, with `missing` logged, for an
    // empty path.
    void SendPathRequest(PathRequest request, const std::string& path, const char* missing);
    void SendPathRequest(PathRequest request, const char* path);

    QuentaDriver* const driver_;
    IDeviceChannel& channel_;
};

} // namespace Quenta
