#pragma once
// How the device handle attaches its reply handlers to a service's word; shared by the files
// that implement the handle.

#include "device/device_impl.h"
#include "driver/quentadriver.h"
#include "messages/message_map.h"

namespace Quenta {

template <class Service>
void DeviceImpl::ConnectOnce(boost::signals2::connection& connection, Service* service, const char* word,
                             std::function<void(DeviceImpl&, MessageSignalData&)> handler)
{
    {
        std::lock_guard<std::mutex> lock(dataLock);
        if (connection.connected())
            return;
    }
    if (!service)
        return;
    auto self = shared_from_this();
    auto deliver = [self, handler](MessageSignalData& data) { handler(*self, data); };
    // Through the driver's router a line is matched to its handle once, not by every handle.
    auto made = driver ? driver->LineRouter().Attach(*service, word, self, std::move(deliver))
                       : service->ConnectMessageHandler(word, [self, handler](MessageSignalData& data) {
                             if (self->IsMessageForDevice(data))
                                 handler(*self, data);
                         });
    boost::signals2::connection previous;
    {
        std::lock_guard<std::mutex> lock(dataLock);
        previous = connection;
        connection = made;
    }
    // Two setters racing: only the last connection stays.
    if (previous.connected() && previous != made)
        previous.disconnect();
}

template <class Service>
Service* DeviceImpl::ServiceOrWarn(Service* (QuentaDriver::*get)(), const char* noDriver, const char* noService) const
{
    if (!driver) {
        LogAtLevel(LogLevel::Warning, noDriver);
        return nullptr;
    }
    Service* service = (driver->*get)();
    if (!service)
        LogAtLevel(LogLevel::Warning, noService);
    return service;
}

} // namespace Quenta
