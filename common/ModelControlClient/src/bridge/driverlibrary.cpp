#include "bridge/driverlibrary.h"

#include "driver/iquenta_driver.h"

#include <boost/asio/post.hpp>

#include <mutex>
#include <set>

namespace Veyra {

DriverLibrary DriverLibrary::Qlink()
{
    DriverLibrary library;
    library.create = [](boost::asio::io_context& ioContext) { return Quenta::CreateDriver(ioContext); };
    library.destroy = [] { Quenta::DestroyDriver(); };
    library.release = [] { Quenta::DeleteDriver(); };
    // The library does not hand its discovery service to programs yet.
    library.discovery = [](Quenta::IQuentaDriver&) -> IDiscoveryControl* { return nullptr; };
    return library;
}

struct FirmwareGatewayStandIn::State {
    std::mutex lock;
    boost::asio::io_context* ioContext = nullptr;
    std::shared_ptr<Quenta::IStorage> storage;
    std::set<std::string> upgrading;
};

FirmwareGatewayStandIn::FirmwareGatewayStandIn() : state(std::make_shared<State>()) {}

bool FirmwareGatewayStandIn::Init(Quenta::IQuentaDriver*, std::shared_ptr<Quenta::IStorage> storage,
                                  boost::asio::io_context& ioContext)
{
    std::lock_guard<std::mutex> guard(state->lock);
    state->ioContext = &ioContext;
    state->storage = std::move(storage);
    return true;
}

void FirmwareGatewayStandIn::DeInit()
{
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->ioContext) {
        state->ioContext->stop();
        state->ioContext = nullptr;
    }
}

std::shared_ptr<Quenta::IStorage> FirmwareGatewayStandIn::Storage() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    return state->storage;
}

bool FirmwareGatewayStandIn::FwUpgrade(std::vector<std::string> devices, const std::string&, Progress progress)
{
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->ioContext)
        return false;
    for (const auto& guid : devices)
        if (state->upgrading.count(guid))
            return false;
    state->upgrading.insert(devices.begin(), devices.end());
    boost::asio::post(*state->ioContext, [weak = std::weak_ptr<State>(state), devices, progress] {
        if (progress)
            progress("Firmware upgrade not available");
        if (const auto held = weak.lock()) {
            std::lock_guard<std::mutex> guard(held->lock);
            for (const auto& guid : devices)
                held->upgrading.erase(guid);
        }
    });
    return true;
}

} // namespace Veyra
