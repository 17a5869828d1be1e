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

namespace {

template <class T>
T ReadNumber(const std::string& text)
{
    std::istringstream in(text);
    T value{};
    if (!(in >> value))
        return T{};
    return value;
}

} // namespace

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
        ServiceOrWarn(&QuentaDriver::GetSubscriptionService, "QN6633W Driver is not avaliable",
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
        ServiceOrWarn(&QuentaDriver::GetSubscriptionService, "QN6638W Driver is not avaliable",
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
    if (word != "exec") {
        std::weak_ptr<DeviceImpl> weak = weak_from_this();
        auto self = shared_from_this();
        auto connection = driver->ConnectRawReplyHandler(rawCommand, [self, callback](MessageSignalData& data) {
            const Message* message = data.Command();
            if (!message || !message->GetIsReply() || !self->IsMessageForDevice(data))
                return;
            boost::signals2::connection mine;
            {
                std::lock_guard<std::mutex> lock(self->dataLock);
                mine = self->rawReplyConnection;
                self->rawReplyConnection = boost::signals2::connection();
            }
            mine.disconnect();
            callback(message->GetRawMessage());
        });
        boost::signals2::connection previous;
        {
            std::lock_guard<std::mutex> lock(dataLock);
            previous = rawReplyConnection;
            rawReplyConnection = connection;
        }
        // A handler replaced before its reply came would hold the handle for ever.
        previous.disconnect();
    }
    const std::string text(rawCommand);
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        driver->DispatchRawCommand(socket.get(), text, GetMessageForwardInfo(), callback);
    });
}

// ---------------------------------------------------------------- delivery

bool DeviceImpl::IsMessageForDevice(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message)
        return false;
    const MessageForwardInfo& line = message->ForwardInfo();
    return OwnsLine(line, line.IsEmpty() ? std::string() : line.GetSource(), data.ConnHandle().get());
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

namespace {

void DeliverContainer(const Message* message, const ParamContainerCallback& callback)
{
    const auto* worker = dynamic_cast<const MultiSetGetWorker*>(message);
    if (!worker || !callback)
        return;
    ObjectParamContainer container;
    FolderLookup::BuildObjects(worker->GetValues(), container, true);
    callback(container);
}

} // namespace

void DeviceImpl::SetLogCallback(DeviceLogCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        logCallback = std::move(callback);
    }
    LogAtLevel(LogLevel::Debug, "QN6629I Log callback function is overwritten");
    if (Copy(logConnection).connected()) {
        LogAtLevel(LogLevel::Debug, "QN6630I Log Cookie is already connected");
        return;
    }
    ISubscriptionService* service =
        ServiceOrWarn(&QuentaDriver::GetSubscriptionService, "QN6631W Driver is not avaliable",
                      "QN6632W Subscription Service is not avaliable");
    if (!service)
        return;
    ConnectOnce(logConnection, service, "log", [](DeviceImpl& self, MessageSignalData& data) {
        const Message* m = data.Command();
        auto cb = self.Copy(self.logCallback);
        if (m->GetIsReply() || !cb)
            return;
        cb(ReadNumber<uint64_t>(m->GetParamValue(PARAM_SEQNO)), ReadNumber<int64_t>(m->GetParamValue(PARAM_TIME)),
           ReadNumber<uint32_t>(m->GetParamValue(PARAM_PRIORITY)), m->GetParamValue(PARAM_CATEGORY),
           m->GetParamValue(PARAM_EVENT));
    });
}

void DeviceImpl::SetErrorReplyCallback(DeviceErrorCallback DeviceImpl::*slot, boost::signals2::connection& connection,
                                       const char* word, DeviceErrorCallback callback, const char* connectedText,
                                       const char* noDriver, const char* noService)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        this->*slot = std::move(callback);
    }
    if (Copy(connection).connected()) {
        LogAtLevel(LogLevel::Debug, connectedText);
        return;
    }
    ISubscriptionService* service = ServiceOrWarn(&QuentaDriver::GetSubscriptionService, noDriver, noService);
    if (!service)
        return;
    ConnectOnce(connection, service, word, [slot](DeviceImpl& self, MessageSignalData& data) {
        auto cb = self.Copy(self.*slot);
        if (data.Command()->GetIsReply() && cb)
            cb(data.Command()->GetParamValue(PARAM_ERROR));
    });
}

void DeviceImpl::SetSubLogCallback(DeviceErrorCallback callback)
{
    SetErrorReplyCallback(&DeviceImpl::subLogCallback, subLogConnection, "sublog", std::move(callback),
                          "QN6635I SubLog cookie is already connected", "QN6636W Driver is not avaliable",
                          "QN6637W Subscription Service is not avaliable");
}

void DeviceImpl::SetUnsubLogCallback(DeviceErrorCallback callback)
{
    SetErrorReplyCallback(&DeviceImpl::unsubLogCallback, unsubLogConnection, "unsublog", std::move(callback),
                          "QN6640I UnsubLog cookie is already connected", "QN6641W Driver is not avaliable",
                          "QN6642W Subscription Service is not avaliable");
}

void DeviceImpl::SetSubscribeCallback(ParamContainerCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        subscribeCallback = std::move(callback);
    }
    ConnectOnce(subscribeConnection, driver ? driver->GetSubscriptionService() : nullptr, "subscribe",
                [](DeviceImpl& self, MessageSignalData& data) {
                    if (data.Command()->GetIsReply())
                        DeliverContainer(data.Command(), self.Copy(self.subscribeCallback));
                });
}

void DeviceImpl::SetUnsubscribeCallback(ParamContainerCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        unsubscribeCallback = std::move(callback);
    }
    ConnectOnce(unsubscribeConnection, driver ? driver->GetSubscriptionService() : nullptr, "unsubscribe",
                [](DeviceImpl& self, MessageSignalData& data) {
                    if (data.Command()->GetIsReply())
                        DeliverContainer(data.Command(), self.Copy(self.unsubscribeCallback));
                });
}

void DeviceImpl::SetPublishCallback(ParamContainerCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        publishCallback = std::move(callback);
    }
    ConnectOnce(publishConnection, driver ? driver->GetSubscriptionService() : nullptr, "publish",
                [](DeviceImpl& self, MessageSignalData& data) {
                    if (!data.Command()->GetIsReply())
                        DeliverContainer(data.Command(), self.Copy(self.publishCallback));
                });
}

void DeviceImpl::SetSubscribePollCallback(SubscribePollCallback callback, std::string defaultName)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        subscribePollCallback = std::move(callback);
        subscribePollDefaultName = std::move(defaultName);
    }
    ConnectOnce(subscribePollConnection, driver ? driver->GetSubscriptionService() : nullptr, "subscribepoll",
                [](DeviceImpl& self, MessageSignalData& data) {
                    const auto* worker = dynamic_cast<const SubscribePollWorker*>(data.Command());
                    auto cb = self.Copy(self.subscribePollCallback);
                    if (!worker || !worker->GetIsReply() || !cb)
                        return;
                    std::string error;
                    const bool ok = !worker->GetIsError(error);
                    Json::Value values;
                    if (ok)
                        worker->GetReplyTargets(values);
                    const char* named = worker->GetParameter(PARAM_NAME);
                    const std::string name = named ? std::string(named) : self.Copy(self.subscribePollDefaultName);
                    cb(name.c_str(), ok, error, values);
                });
}

void DeviceImpl::SetUnsubscribePollCallback(UnsubscribePollCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        unsubscribePollCallback = std::move(callback);
    }
    ConnectOnce(unsubscribePollConnection, driver ? driver->GetSubscriptionService() : nullptr, "unsubscribepoll",
                [](DeviceImpl& self, MessageSignalData& data) {
                    auto cb = self.Copy(self.unsubscribePollCallback);
                    if (!data.Command()->GetIsReply() || !cb)
                        return;
                    std::string error;
                    bool ok = false;
                    if (const auto* worker = dynamic_cast<const SubscribePollWorker*>(data.Command()))
                        ok = !worker->GetIsError(error);
                    cb(ok, error);
                });
}

void DeviceImpl::SetPollCallback(PollCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        pollCallback = std::move(callback);
    }
    ConnectOnce(pollConnection, driver ? driver->GetSubscriptionService() : nullptr, "poll",
                [](DeviceImpl& self, MessageSignalData& data) {
                    auto cb = self.Copy(self.pollCallback);
                    if (!data.Command()->GetIsReply() || !cb)
                        return;
                    Json::Value values;
                    if (const auto* worker = dynamic_cast<const SubscribePollWorker*>(data.Command()))
                        worker->GetReplyTargets(values);
                    cb(data.Command()->GetParameter(PARAM_NAME), values);
                });
}

} // namespace Quenta
