#include "bridge/driverlibrary.h"

#include "qlink/device/idevice.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/iquenta_driver.h"

#include <boost/asio/post.hpp>

#include <mutex>
#include <set>
#include <vector>

namespace Veyra {

namespace {

// The bridge's view of the library's discovery service. The service goes with its driver, so
// every call looks it up again through the driver it was made for.
class QlinkDiscoveryControl final : public IDiscoveryControl {
public:
    explicit QlinkDiscoveryControl(std::shared_ptr<Quenta::DiscoveryService> service) : weak(std::move(service)) {}

    bool Serves(const std::shared_ptr<Quenta::DiscoveryService>& service) const { return weak.lock() == service; }

    void SetController(bool on) override
    {
        if (const auto service = weak.lock())
            service->SetController(on);
    }
    void SetSpareSwitch(bool on) override
    {
        if (const auto service = weak.lock())
            service->SetSpareSwitch(on);
    }
    Quenta::IDeviceList* GetDeviceList() override
    {
        const auto service = weak.lock();
        return service ? service->GetDeviceList() : nullptr;
    }
    void RestartDiscovery() override
    {
        if (const auto service = weak.lock())
            service->RestartDiscovery();
    }
    void SendDiscoRequest(std::uint16_t port) override
    {
        if (const auto service = weak.lock())
            service->SendDiscoRequest(port);
    }
    void AddDeviceStateCallback(StateCallback callback) override
    {
        if (const auto service = weak.lock())
            service->AddStateListener(
                [callback = std::move(callback)](Quenta::DiscoveryDeviceHandle device, Quenta::DeviceNetState state) {
                    callback(Quenta::DeviceOf(device), state);
                });
    }
    DeviceHandle GetDevice(const std::string& guid) override
    {
        const auto service = weak.lock();
        return service ? Quenta::DeviceOf(service->GetDeviceByGuid(guid)) : nullptr;
    }
    void SetLocateInfoCallback(std::function<bool(Quenta::LocateInfo&)> callback) override
    {
        if (const auto service = weak.lock())
            service->SetLocateCallback(std::move(callback));
    }
    void SendLocate(Quenta::LocateInfo& info) override
    {
        if (const auto service = weak.lock())
            service->BroadcastLocate(info);
    }
    void SendSetIp(Quenta::NetworkSettings& settings) override
    {
        if (const auto service = weak.lock())
            service->SendSetIp(settings);
    }
    void SetSetIpReplyCallback(std::function<void(Quenta::NetworkSettings&)> callback) override
    {
        if (const auto service = weak.lock())
            service->SetSetIpCallback(std::move(callback));
    }
    unsigned SetDiscoInterval(unsigned value) override
    {
        const auto service = weak.lock();
        return service ? static_cast<unsigned>(service->SetDiscoInterval(value)) : 0U;
    }
    unsigned SetKeepAliveDiscoInterval(unsigned value) override
    {
        const auto service = weak.lock();
        return service ? static_cast<unsigned>(service->SetKeepAliveDiscoInterval(value)) : 0U;
    }
    unsigned SetReplyTimeout(unsigned value) override
    {
        const auto service = weak.lock();
        return service ? static_cast<unsigned>(service->SetReplyTimeout(value)) : 0U;
    }
    unsigned SetLockStepTimeout(unsigned value) override
    {
        const auto service = weak.lock();
        return service ? static_cast<unsigned>(service->SetLockStepTimeout(value)) : 0U;
    }

private:
    std::weak_ptr<Quenta::DiscoveryService> weak;
};

// One control per discovery service; the controls of earlier services stay (they are small and
// a caller may still hold one) but reach nothing once their service is gone.
struct DiscoveryControls {
    std::mutex lock;
    std::vector<std::unique_ptr<QlinkDiscoveryControl>> controls;

    IDiscoveryControl* For(Quenta::IQuentaDriver& driver)
    {
        const auto service = Quenta::DiscoveryServiceOf(driver);
        if (!service)
            return nullptr;
        std::lock_guard<std::mutex> guard(lock);
        if (controls.empty() || !controls.back()->Serves(service))
            controls.push_back(std::make_unique<QlinkDiscoveryControl>(service));
        return controls.back().get();
    }
};

} // namespace

DriverLibrary DriverLibrary::Qlink()
{
    DriverLibrary library;
    library.create = [](boost::asio::io_context& ioContext) { return Quenta::CreateDriver(ioContext); };
    library.destroy = [] { Quenta::DestroyDriver(); };
    library.release = [] { Quenta::DeleteDriver(); };
    library.discovery = [controls = std::make_shared<DiscoveryControls>()](Quenta::IQuentaDriver& driver) {
        return controls->For(driver);
    };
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
