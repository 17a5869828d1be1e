#include "driver/driver_services.h"

#include <mutex>

namespace Quenta {

namespace {

struct Factories {
    std::mutex lock;
    DriverServiceFactories::Discovery discovery;
    DriverServiceFactories::FileTransfer fileTransfer;
    DriverServiceFactories::EventSubscription eventSubscription;
};

Factories& TheFactories()
{
    static Factories factories;
    return factories;
}

} // namespace

void DriverServiceFactories::SetDiscovery(Discovery factory)
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    TheFactories().discovery = std::move(factory);
}

void DriverServiceFactories::SetFileTransfer(FileTransfer factory)
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    TheFactories().fileTransfer = std::move(factory);
}

void DriverServiceFactories::SetEventSubscription(EventSubscription factory)
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    TheFactories().eventSubscription = std::move(factory);
}

DriverServiceFactories::Discovery DriverServiceFactories::GetDiscovery()
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    return TheFactories().discovery;
}

DriverServiceFactories::FileTransfer DriverServiceFactories::GetFileTransfer()
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    return TheFactories().fileTransfer;
}

DriverServiceFactories::EventSubscription DriverServiceFactories::GetEventSubscription()
{
    std::lock_guard<std::mutex> lock(TheFactories().lock);
    return TheFactories().eventSubscription;
}

} // namespace Quenta
