// The device handle's commands, its callbacks and the requests the discovery service builds.

#include "device/device_connect.h"
#include "device/device_impl.h"

#include "discovery/discovery_service.h"
#include "driver/quentadriver.h"
#include "messages/folder_lookup.h"
#include "messages/message.h"
#include "messages/message_map.h"
#include "messages/multi_set_get_worker.h"
#include "messages/object_param_container.h"
#include "messages/param.h"
#include "messages/security_messages.h"
#include "messages/subscribe_poll_worker.h"
#include "services/icommand_interface_service.h"
#include "services/ifolder_modification_service.h"
#include "services/isubscriptionservice.h"
#include "storage/logrow.h"
#include "transport/tcpsocket.h"
#include "util/base64.h"

#include <sstream>

namespace Quenta {

// ---------------------------------------------------------------- parameters

// The folder service, unless this handle is finalized (then the given line is logged) or the
// driver has none.
IFolderModificationService* DeviceImpl::FolderService(const char* finalizedText)
{
    if (finalized.load()) {
        LogAtLevel(LogLevel::Debug, finalizedText);
        return nullptr;
    }
    return driver ? driver->GetFolderModificationService() : nullptr;
}

void DeviceImpl::SetParameter(ObjectParamContainer& container)
{
    IFolderModificationService* service = FolderService("QN6680I Device is finalized");
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendMultiSetValue(socket.get(), container, GetMessageForwardInfo(), true);
    });
}

namespace {

// Every request ends: one that found no connection is answered at once, failed. (A finalized
// handle stays inert: the program is letting go of it.)
void EndUnsentRequest(bool sent, const ObjectParamContainer& container, const ParamReplyCallback& callback)
{
    if (sent || !callback)
        return;
    ObjectParamContainer failed = container;
    FailEveryEntry(failed, kNotConnectedError);
    callback(failed);
}

} // namespace

void DeviceImpl::SetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                              std::string handlerName)
{
    IFolderModificationService* service = FolderService("QN6681I Device is finalized");
    bool sent = false;
    if (service) {
        RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
            sent = true;
            if (deferrable && runningScript.load()) {
                LogAtLevelWithText(LogLevel::Info, "QN6682I SetParameter deferred for", Name());
                return;
            }
            service->SendMultiSetValue(socket.get(), container, GetMessageForwardInfo(), callback, true, handlerName);
        });
        EndUnsentRequest(sent, container, callback);
    }
}

void DeviceImpl::SetSetParameterCallback(ParamReplyCallback callback)
{
    if (IFolderModificationService* service = FolderService("QN6679I Device is finalized"))
        service->SetDefaultSetReplyHandler(std::move(callback));
}

void DeviceImpl::GetParameter(ObjectParamContainer& container)
{
    IFolderModificationService* service = FolderService("QN6684I Device is finalized");
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendMultiGetValue(socket.get(), container, GetMessageForwardInfo(), true);
    });
}

void DeviceImpl::GetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                              std::string handlerName)
{
    IFolderModificationService* service = FolderService("QN6685I Device is finalized");
    bool sent = false;
    if (service) {
        RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
            sent = true;
            if (deferrable && runningScript.load()) {
                LogAtLevelWithText(LogLevel::Info, "QN6686I GetParameter deferred for", Name());
                return;
            }
            service->SendMultiGetValue(socket.get(), container, GetMessageForwardInfo(), callback, true, handlerName);
        });
        EndUnsentRequest(sent, container, callback);
    }
}

void DeviceImpl::SetGetParameterCallback(ParamReplyCallback callback)
{
    if (IFolderModificationService* service = FolderService("QN6683I Device is finalized"))
        service->SetDefaultGetReplyHandler(std::move(callback));
}

// ---------------------------------------------------------------- subscriptions and logs

void DeviceImpl::Subscribe(ObjectParamContainer& container)
{
    LogAtLevel(6, "QN6689I DeviceImpl::Subscribe begin");
    if (!driver) {
        LogAtLevel(LogLevel::Error, "QN6690E DeviceImpl::Subscribe no driver");
        return;
    }
    ISubscriptionService* service = driver->GetSubscriptionService();
    if (!service) {
        LogAtLevel(LogLevel::Error, "QN6691E DeviceImpl::Subscribe no subscription service");
        return;
    }
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendMultiSubscribe(socket.get(), container, GetMessageForwardInfo());
    });
    LogAtLevel(6, "QN6692I DeviceImpl::Subscribe end");
}

void DeviceImpl::Unsubscribe(ObjectParamContainer& container)
{
    ISubscriptionService* service = driver ? driver->GetSubscriptionService() : nullptr;
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendMultiUnsubscribe(socket.get(), container, GetMessageForwardInfo());
    });
}

void DeviceImpl::SubscribePoll(const char* name, const std::vector<std::string>& paths, const char* format)
{
    if (!name)
        return;
    if (!format)
        format = "variant";
    ISubscriptionService* service = driver ? driver->GetSubscriptionService() : nullptr;
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendSubscribePoll(socket.get(), name, paths, GetMessageForwardInfo(), format);
    });
}

void DeviceImpl::UnsubscribePoll(const char* name)
{
    ISubscriptionService* service = driver ? driver->GetSubscriptionService() : nullptr;
    if (!name || !service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendUnsubscribePoll(socket.get(), GetMessageForwardInfo(), name);
    });
}

void DeviceImpl::Poll(const char* name)
{
    ISubscriptionService* service = driver ? driver->GetSubscriptionService() : nullptr;
    if (!name || !service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendPoll(socket.get(), name, GetMessageForwardInfo());
    });
}

void DeviceImpl::SendLogRow(const LOGROW& row)
{
    if (!driver) {
        LogAtLevel(LogLevel::Warning, "QN6627W Driver is not available. Missing log row is (" + row.to_json() + ")");
        return;
    }
    ISubscriptionService* service = driver->GetSubscriptionService();
    if (!service) {
        LogAtLevel(LogLevel::Warning,
                   "QN6628W Subscription Service is not available. Missing log row is (" + row.to_json() + ")");
        return;
    }
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendLogRow(socket.get(), row, GetMessageForwardInfo());
    });
}

void DeviceImpl::SubLog(int64_t mark, uint32_t priority)
{
    ISubscriptionService* service =
        ServiceOrWarn(*this, driver, &QuentaDriver::GetSubscriptionService, "QN6633W Driver is not avaliable",
                      "QN6634W Subscription Service is not avaliable");
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendSubLog(socket.get(), mark, priority, GetMessageForwardInfo());
    });
}

void DeviceImpl::UnsubLog()
{
    ISubscriptionService* service =
        ServiceOrWarn(*this, driver, &QuentaDriver::GetSubscriptionService, "QN6638W Driver is not avaliable",
                      "QN6639W Subscription Service is not avaliable");
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->SendUnsubLog(socket.get(), GetMessageForwardInfo());
    });
}

// ---------------------------------------------------------------- exec

void DeviceImpl::Exec(const char* path, const char* command, const std::string& arguments, const std::string& requestId,
                      ExecResultCallback callback)
{
    ICommandInterfaceService* service = driver ? driver->GetCommandInterfaceService() : nullptr;
    if (!path || !command || !service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->Exec(socket.get(), path, command, arguments, GetMessageForwardInfo(), requestId, callback);
    });
}

void DeviceImpl::Exec(const char* path, const char* command, const std::map<std::string, std::string>& arguments,
                      const std::string& requestId, ExecResultCallback callback)
{
    ICommandInterfaceService* service = driver ? driver->GetCommandInterfaceService() : nullptr;
    if (!path || !command || !service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->Exec(socket.get(), path, command, arguments, GetMessageForwardInfo(), requestId, callback);
    });
}

void DeviceImpl::Exec(const char* path, const char* command, const std::vector<std::string>& arguments,
                      const std::string& requestId, ExecResultCallback callback)
{
    ICommandInterfaceService* service = driver ? driver->GetCommandInterfaceService() : nullptr;
    if (!path || !command || !service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        service->Exec(socket.get(), path, command, arguments, GetMessageForwardInfo(), requestId, callback);
    });
}

void DeviceImpl::SetDefaultExecCallback(ExecResultCallback callback)
{
    if (ICommandInterfaceService* service = driver ? driver->GetCommandInterfaceService() : nullptr)
        service->SetDefaultExecReplyHandler(std::move(callback));
}

void DeviceImpl::Execute(const char* rawCommand, RawReplyCallback callback)
{
    if (!rawCommand || !callback || !driver)
        return;
    std::string word, json;
    driver->ParseRawCommand(rawCommand, word, json);
    if (word != "exec")
        replies.ExpectRawReply(weak_from_this(), rawCommand, callback);
    const std::string text(rawCommand);
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        driver->DispatchRawCommand(socket.get(), text, GetMessageForwardInfo(), callback);
    });
}

// ---------------------------------------------------------------- delivery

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

} // namespace Quenta
