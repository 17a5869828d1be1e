#include "device/device_command_set.h"

#include "device/device_channel.h"
#include "device/device_connect.h"
#include "driver/quentadriver.h"
#include "messages/object_param_container.h"
#include "services/icommand_interface_service.h"
#include "services/ievent_subscription_service.h"
#include "services/ifolder_modification_service.h"
#include "services/isubscriptionservice.h"
#include "storage/logrow.h"
#include "transport/tcpsocket.h"

namespace Quenta {

namespace {

using LinkSocket = std::shared_ptr<TcpSocket>;

// A request that found no connection is answered at once, failed. (A finalized handle stays
// inert: the program is letting go of it.)
void EndUnsentRequest(bool sent, const ObjectParamContainer& container, const ParamReplyCallback& callback)
{
    if (sent || !callback)
        return;
    ObjectParamContainer failed = container;
    FailEveryEntry(failed, kNotConnectedError);
    callback(failed);
}

// No path asks for every event of the device.
const char* PathOrNull(const std::string& path)
{
    return path.empty() ? nullptr : path.c_str();
}

} // namespace

DeviceCommandSet::DeviceCommandSet(QuentaDriver* driver, IDeviceChannel& channel) : driver_(driver), channel_(channel)
{
    SetLogModuleName("DEVI");
}

// ---------------------------------------------------------------- parameters

IFolderModificationService* DeviceCommandSet::FolderService(const char* finalizedText)
{
    if (channel_.Finalized()) {
        LogAtLevel(LogLevel::Debug, finalizedText);
        return nullptr;
    }
    return driver_ ? driver_->GetFolderModificationService() : nullptr;
}

void DeviceCommandSet::SendValues(bool set, ObjectParamContainer& container, const char* finalizedText)
{
    IFolderModificationService* service = FolderService(finalizedText);
    if (!service)
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        if (set)
            service->SendMultiSetValue(socket.get(), container, header, true);
        else
            service->SendMultiGetValue(socket.get(), container, header, true);
    });
}

void DeviceCommandSet::SendValues(bool set, ObjectParamContainer& container, ParamReplyCallback callback,
                                  bool deferrable, std::string handlerName, const char* finalizedText,
                                  const char* deferredText)
{
    IFolderModificationService* service = FolderService(finalizedText);
    if (!service)
        return;
    bool sent = false;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        sent = true;
        if (deferrable && channel_.RunningScript()) {
            LogAtLevelWithText(LogLevel::Info, deferredText, channel_.DeviceName());
            return;
        }
        if (set)
            service->SendMultiSetValue(socket.get(), container, header, callback, true, handlerName);
        else
            service->SendMultiGetValue(socket.get(), container, header, callback, true, handlerName);
    });
    EndUnsentRequest(sent, container, callback);
}

void DeviceCommandSet::SetParameter(ObjectParamContainer& container)
{
    SendValues(true, container, "QN6680I Device is finalized");
}

void DeviceCommandSet::SetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                                    std::string handlerName)
{
    SendValues(true, container, std::move(callback), deferrable, std::move(handlerName), "QN6681I Device is finalized",
               "QN6682I SetParameter deferred for");
}

void DeviceCommandSet::SetSetParameterCallback(ParamReplyCallback callback)
{
    if (IFolderModificationService* service = FolderService("QN6679I Device is finalized"))
        service->SetDefaultSetReplyHandler(std::move(callback));
}

void DeviceCommandSet::GetParameter(ObjectParamContainer& container)
{
    SendValues(false, container, "QN6684I Device is finalized");
}

void DeviceCommandSet::GetParameter(ObjectParamContainer& container, ParamReplyCallback callback, bool deferrable,
                                    std::string handlerName)
{
    SendValues(false, container, std::move(callback), deferrable, std::move(handlerName), "QN6685I Device is finalized",
               "QN6686I GetParameter deferred for");
}

void DeviceCommandSet::SetGetParameterCallback(ParamReplyCallback callback)
{
    if (IFolderModificationService* service = FolderService("QN6683I Device is finalized"))
        service->SetDefaultGetReplyHandler(std::move(callback));
}

// ---------------------------------------------------------------- subscriptions and logs

void DeviceCommandSet::Subscribe(ObjectParamContainer& container)
{
    LogAtLevel(6, "QN6689I DeviceImpl::Subscribe begin");
    if (!driver_) {
        LogAtLevel(LogLevel::Error, "QN6690E DeviceImpl::Subscribe no driver");
        return;
    }
    ISubscriptionService* service = driver_->GetSubscriptionService();
    if (!service) {
        LogAtLevel(LogLevel::Error, "QN6691E DeviceImpl::Subscribe no subscription service");
        return;
    }
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        service->SendMultiSubscribe(socket.get(), container, header);
    });
    LogAtLevel(6, "QN6692I DeviceImpl::Subscribe end");
}

void DeviceCommandSet::Unsubscribe(ObjectParamContainer& container)
{
    ISubscriptionService* service = driver_ ? driver_->GetSubscriptionService() : nullptr;
    if (!service)
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        service->SendMultiUnsubscribe(socket.get(), container, header);
    });
}

void DeviceCommandSet::SubscribePoll(const char* name, const std::vector<std::string>& paths, const char* format)
{
    if (!name)
        return;
    if (!format)
        format = "variant";
    ISubscriptionService* service = driver_ ? driver_->GetSubscriptionService() : nullptr;
    if (!service)
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        service->SendSubscribePoll(socket.get(), name, paths, header, format);
    });
}

void DeviceCommandSet::UnsubscribePoll(const char* name)
{
    ISubscriptionService* service = driver_ ? driver_->GetSubscriptionService() : nullptr;
    if (!name || !service)
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        service->SendUnsubscribePoll(socket.get(), header, name);
    });
}

void DeviceCommandSet::Poll(const char* name)
{
    ISubscriptionService* service = driver_ ? driver_->GetSubscriptionService() : nullptr;
    if (!name || !service)
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        service->SendPoll(socket.get(), name, header);
    });
}

void DeviceCommandSet::SendLogRow(const LOGROW& row)
{
    if (!driver_) {
        LogAtLevel(LogLevel::Warning, "QN6627W Driver is not available. Missing log row is (" + row.to_json() + ")");
        return;
    }
    ISubscriptionService* service = driver_->GetSubscriptionService();
    if (!service) {
        LogAtLevel(LogLevel::Warning,
                   "QN6628W Subscription Service is not available. Missing log row is (" + row.to_json() + ")");
        return;
    }
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        service->SendLogRow(socket.get(), row, header);
    });
}

void DeviceCommandSet::SubLog(int64_t mark, uint32_t priority)
{
    ISubscriptionService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetSubscriptionService, "QN6633W Driver is not avaliable",
                      "QN6634W Subscription Service is not avaliable");
    if (!service)
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        service->SendSubLog(socket.get(), mark, priority, header);
    });
}

void DeviceCommandSet::UnsubLog()
{
    ISubscriptionService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetSubscriptionService, "QN6638W Driver is not avaliable",
                      "QN6639W Subscription Service is not avaliable");
    if (!service)
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        service->SendUnsubLog(socket.get(), header);
    });
}

void DeviceCommandSet::SendEventRequest(bool subscribe, const std::string& path, const char* noDriver,
                                        const char* noService)
{
    IEventSubscriptionService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetEventSubscriptionService, noDriver, noService);
    if (!service)
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        MessageForwardInfo line = header;
        if (subscribe)
            service->SendSubscribeEvent(socket.get(), line, PathOrNull(path));
        else
            service->SendUnsubscribeEvent(socket.get(), line, PathOrNull(path));
    });
}

void DeviceCommandSet::SubscribeEvent(const std::string& path)
{
    SendEventRequest(true, path, "QN6643W Driver is not avaliable",
                     "QN6644W Event Subscription Service is not avaliable");
}

void DeviceCommandSet::UnsubscribeEvent(const std::string& path)
{
    SendEventRequest(false, path, "QN6645W Driver is not avaliable",
                     "QN6646W Event Subscription Service is not avaliable");
}

// ---------------------------------------------------------------- exec

template <class Arguments>
void DeviceCommandSet::SendExec(const char* path, const char* command, const Arguments& arguments,
                                const std::string& requestId, ExecResultCallback callback)
{
    ICommandInterfaceService* service = driver_ ? driver_->GetCommandInterfaceService() : nullptr;
    if (!path || !command || !service)
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        service->Exec(socket.get(), path, command, arguments, header, requestId, callback);
    });
}

void DeviceCommandSet::Exec(const char* path, const char* command, const std::string& arguments,
                            const std::string& requestId, ExecResultCallback callback)
{
    SendExec(path, command, arguments, requestId, std::move(callback));
}

void DeviceCommandSet::Exec(const char* path, const char* command, const std::map<std::string, std::string>& arguments,
                            const std::string& requestId, ExecResultCallback callback)
{
    SendExec(path, command, arguments, requestId, std::move(callback));
}

void DeviceCommandSet::Exec(const char* path, const char* command, const std::vector<std::string>& arguments,
                            const std::string& requestId, ExecResultCallback callback)
{
    SendExec(path, command, arguments, requestId, std::move(callback));
}

void DeviceCommandSet::SetDefaultExecCallback(ExecResultCallback callback)
{
    if (ICommandInterfaceService* service = driver_ ? driver_->GetCommandInterfaceService() : nullptr)
        service->SetDefaultExecReplyHandler(std::move(callback));
}

} // namespace Quenta
