#pragma once

#include "log/quenta_log.h"

#include <string>

namespace Quenta {

class IServiceDriver;
class Message;
class MessageForwardInfo;
class TcpSocket;

// The requesting side of the file-system words (delete, list, free space, folders, firmware
// update): builds each request and hands it to the driver. Owned by the file transfer service;
// it holds no state but the driver, so any thread the driver accepts sends from may call it.
class FileCommandSender : public QuentaLoggable {
public:
    // Not owned; without a driver nothing is sent.
    explicit FileCommandSender(IServiceDriver* driver);

    void SendDeleteFile(TcpSocket* connection, const char* path, const MessageForwardInfo& route);
    void SendListFiles(TcpSocket* connection, const char* path, const MessageForwardInfo& route);
    void SendFreeSpace(TcpSocket* connection, const char* path, const MessageForwardInfo& route);
    void SendMakeDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route);
    void SendRemoveDirectory(TcpSocket* connection, const char* path, const MessageForwardInfo& route);
    void SendFirmwareUpdate(TcpSocket* connection, const std::string& arguments, const MessageForwardInfo& route);

private:
    void SendRequest(TcpSocket* connection, Message& request, const MessageForwardInfo& route);

    IServiceDriver* const driver;
};

} // namespace Quenta
