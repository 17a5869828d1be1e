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
        ServiceOrWarn(*this, driver, &QuentaDriver::GetEventSubscriptionService, "QN6643W Driver is not avaliable",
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
        ServiceOrWarn(*this, driver, &QuentaDriver::GetEventSubscriptionService, "QN6645W Driver is not avaliable",
                      "QN6646W Event Subscription Service is not avaliable");
    if (!service)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        MessageForwardInfo line = GetMessageForwardInfo();
        service->SendUnsubscribeEvent(socket.get(), line, PathOrNull(path));
    });
}

} // namespace Quenta
