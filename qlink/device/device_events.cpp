// The device handle's event subscriptions: the "subscribeevent" and "unsubscribeevent" requests
// and the delivery of the device's "event" lines, through the driver's event subscription
// service.

#include "device/device_connect.h"
#include "device/device_impl.h"

#include "driver/quentadriver.h"
#include "messages/message.h"
#include "messages/param.h"
#include "services/ievent_subscription_service.h"

namespace Quenta {

namespace {

// No path asks for every event of the device.
const char* PathOrNull(const std::string& path)
{
    return path.empty() ? nullptr : path.c_str();
}

} // namespace

void DeviceImpl::SubscribeEvent(const std::string& path)
{
    IEventSubscriptionService* service =
        ServiceOrWarn(&QuentaDriver::GetEventSubscriptionService, "QN6643W Driver is not avaliable",
                      "QN6644W Event Subscription Service is not avaliable");
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        MessageForwardInfo line = GetMessageForwardInfo();
        service->SendSubscribeEvent(socket.get(), line, PathOrNull(path));
    });
}

void DeviceImpl::UnsubscribeEvent(const std::string& path)
{
    IEventSubscriptionService* service =
        ServiceOrWarn(&QuentaDriver::GetEventSubscriptionService, "QN6645W Driver is not avaliable",
                      "QN6646W Event Subscription Service is not avaliable");
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        MessageForwardInfo line = GetMessageForwardInfo();
        service->SendUnsubscribeEvent(socket.get(), line, PathOrNull(path));
    });
}

void DeviceImpl::SetSubscribeEventCallback(DevicePathCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        subscribeEventCallback = std::move(callback);
    }
    LogAtLevel(LogLevel::Debug, "QN6647I Subscription Event callback is overwritten");
    if (Copy(subscribeEventConnection).connected()) {
        LogAtLevel(LogLevel::Debug, "QN6648I Subscription Event Cookie is already connected");
        return;
    }
    IEventSubscriptionService* service =
        ServiceOrWarn(&QuentaDriver::GetEventSubscriptionService, "QN6649W Driver is not avaliable",
                      "QN6650W Event Subscription Service is not avaliable");
    if (!service)
        return;
    ConnectOnce(subscribeEventConnection, service, "subscribeevent", [](DeviceImpl& self, MessageSignalData& data) {
        auto cb = self.Copy(self.subscribeEventCallback);
        if (data.Command()->GetIsReply() && cb)
            cb(data.Command()->GetParamValue(PARAM_PATH));
    });
}

void DeviceImpl::SetUnsubscribeEventCallback(DevicePathCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        unsubscribeEventCallback = std::move(callback);
    }
    ConnectOnce(unsubscribeEventConnection, driver ? driver->GetEventSubscriptionService() : nullptr,
                "unsubscribeevent", [](DeviceImpl& self, MessageSignalData& data) {
                    auto cb = self.Copy(self.unsubscribeEventCallback);
                    if (data.Command()->GetIsReply() && cb)
                        cb(data.Command()->GetParamValue(PARAM_PATH));
                });
}

// The first event setter that connects decides the form in which the device's event requests
// are delivered, for as long as the connection stays.
void DeviceImpl::ConnectEventSignal(const std::string& format)
{
    if (Copy(eventConnection).connected()) {
        LogAtLevel(LogLevel::Debug, "QN6651I Event Cookie is already connected");
        return;
    }
    IEventSubscriptionService* service =
        ServiceOrWarn(&QuentaDriver::GetEventSubscriptionService, "QN6652W Driver is not avaliable",
                      "QN6653W Event Subscription Service is not avaliable");
    if (!service)
        return;
    {
        std::lock_guard<std::mutex> lock(dataLock);
        eventFormat = format;
    }
    ConnectOnce(eventConnection, service, "event", [format](DeviceImpl& self, MessageSignalData& data) {
        const Message* message = data.Command();
        const char* path = message->GetParameter(PARAM_PATH);
        const auto any = self.Copy(self.eventCallback);
        if (!path || !any)
            return;
        if (message->GetIsReply()) {
            any(path);
            return;
        }
        if (format == "EVENT_STR_PARAM") {
            if (const auto cb = self.Copy(self.eventStrCallback))
                cb(path, message->GetParamValue(PARAM_VALUE));
        } else if (format == "EVENT_MAP_PARAM") {
            if (const auto cb = self.Copy(self.eventMapCallback))
                cb(path, message->GetNamedParms());
        } else if (format == "EVENT_VEC_PARAM") {
            if (const auto cb = self.Copy(self.eventVecCallback))
                cb(path, message->GetOrderedParms());
        }
    });
}

void DeviceImpl::SetEventVecParamCallback(EventVecParamCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        eventVecCallback = std::move(callback);
    }
    ConnectEventSignal("EVENT_VEC_PARAM");
}

void DeviceImpl::SetEventMapParamCallback(EventMapParamCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        eventMapCallback = std::move(callback);
    }
    ConnectEventSignal("EVENT_MAP_PARAM");
}

void DeviceImpl::SetEventStrParamCallback(EventStrParamCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        eventStrCallback = std::move(callback);
    }
    ConnectEventSignal("EVENT_STR_PARAM");
}

void DeviceImpl::SetEventCallback(DevicePathCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        eventCallback = std::move(callback);
    }
    ConnectEventSignal("EVENT_STR_PARAM");
}

} // namespace Quenta
