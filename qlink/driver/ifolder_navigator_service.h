#pragma once

#include <memory>

namespace Quenta {

class MessageForwardInfo;
class TcpSocket;
class TcpSocketSet;

// The folder requests ("cd", "ls", "rls") the driver sends for a device: to one connection, or
// to a device's socket pair with its line header. Nothing is sent for a null target or path.
// Any thread; the replies reach the driver's reply callbacks on the I/O thread.
class IFolderNavigatorService {
public:
    virtual void RequestCd(TcpSocket* connection, const char* path) = 0;
    virtual void RequestCd(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path) = 0;
    virtual void RequestLs(TcpSocket* connection, const char* path) = 0;
    virtual void RequestLs(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path) = 0;
    virtual void RequestRls(TcpSocket* connection, const char* path) = 0;
    virtual void RequestRls(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path) = 0;

protected:
    virtual ~IFolderNavigatorService() = default;
};

} // namespace Quenta
