// The device handle's own requests and deliveries: the raw command, the folder navigation and
// the disco request, which use its socket set directly, and which lines belong to it.

#include "device/device_impl.h"

#include "discovery/idiscovery_service.h"
#include "driver/quentadriver.h"
#include "messages/message.h"
#include "transport/tcpsocket.h"
#include "transport/tcpsocketset.h"

namespace Quenta {

void DeviceImpl::Execute(const char* rawCommand, RawReplyCallback callback)
{
    if (!rawCommand || !callback || !driver)
        return;
    std::string word, json;
    driver->ParseRawCommand(rawCommand, word, json);
    if (word != "exec")
        replies.ExpectRawReply(weak_from_this(), rawCommand, callback);
    const std::string text(rawCommand);
    SendOnConnected([&](const std::shared_ptr<TcpSocket>& socket, const MessageForwardInfo& header) {
        driver->DispatchRawCommand(socket.get(), text, header, callback);
    });
}

bool DeviceImpl::IsMessageForDevice(MessageSignalData& data)
{
    return DeviceReplyHandlers::IsFor(*this, data);
}

bool DeviceImpl::OwnsLine(const MessageForwardInfo& line, const std::string& from, const TcpSocket* source)
{
    if (line.IsEmpty())
        return HasHandle(source);
    if (from.empty() || from != Name())
        return false;
    // A header names a device; only that device's own links, or its router's, may carry it.
    if (HasHandle(source))
        return true;
    const auto via = Router();
    return via && via->HasHandle(source);
}

void DeviceImpl::RequestFolder(FolderRequest request, const char* path)
{
    if (!path || !driver || !(IsDirectlyConnected() || IsRouterConnected()))
        return;
    if (finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN66A0I Device is finalized");
        return;
    }
    const auto set = links.Set();
    if (!set)
        return;
    RefreshForwardInfo();
    MessageForwardInfo line = GetMessageForwardInfo();
    (driver->*request)(set, line, path);
}

void DeviceImpl::ListFolder(const char* path)
{
    RequestFolder(&QuentaDriver::RequestLs, path);
}

void DeviceImpl::ListFolderRecursive(const char* path)
{
    RequestFolder(&QuentaDriver::RequestRls, path);
}

void DeviceImpl::ChangeFolder(const char* path)
{
    RequestFolder(&QuentaDriver::RequestCd, path);
}

void DeviceImpl::RequestDiscoReply()
{
    IDiscoveryService* const discovery = driver ? driver->GetDiscoveryService() : nullptr;
    if (!discovery)
        return;
    RefreshForwardInfo();
    MessageForwardInfo line = GetMessageForwardInfo();
    const std::string request = discovery->BuildDiscoRequest(line);
    links.SendData(request);
}

} // namespace Quenta
