#pragma once

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qlink/messages/deviceidentity.h"
#include "qlink/messages/network_settings.h"
#include "qlink/transport/devicenetstate.h"

namespace Quenta {
class IDevice;
class IDeviceList;
class IQuentaDriver;
class IStorage;
} // namespace Quenta

namespace Veyra {

// The driver's discovery service as the bridge drives it.
class IDiscoveryControl {
public:
    virtual ~IDiscoveryControl() = default;
    // Switching it on sends one discovery request on the standard port.
    virtual void SetController(bool on) = 0;
    virtual void SetSpareSwitch(bool on) = 0;
    virtual Quenta::IDeviceList* GetDeviceList() = 0;
    // Forgets every known device (their connections close) so discovery starts afresh.
    virtual void RestartDiscovery() = 0;
    virtual void SendDiscoRequest(std::uint16_t port) = 0;

    using DeviceHandle = std::shared_ptr<Quenta::IDevice>;
    using StateCallback = std::function<void(DeviceHandle device, Quenta::DeviceNetState state)>;
    // Appended; called on the driver thread for every change of a device's network state.
    virtual void AddDeviceStateCallback(StateCallback callback) = 0;
    // The device known under that GUID; null when none.
    virtual DeviceHandle GetDevice(const std::string& guid) = 0;
    // Every identify report; replaces the one before.
    virtual void SetLocateInfoCallback(std::function<bool(Quenta::LocateInfo&)> callback) = 0;
    // Broadcasts a "locate" request to the standard port.
    virtual void SendLocate(Quenta::LocateInfo& info) = 0;
    virtual void SendSetIp(Quenta::NetworkSettings& settings) = 0;
    virtual void SetSetIpReplyCallback(std::function<void(Quenta::NetworkSettings&)> callback) = 0;
    // Each stores the value (milliseconds) and gives the service's result.
    virtual unsigned SetDiscoInterval(unsigned value) = 0;
    virtual unsigned SetKeepAliveDiscoInterval(unsigned value) = 0;
    virtual unsigned SetReplyTimeout(unsigned value) = 0;
    virtual unsigned SetLockStepTimeout(unsigned value) = 0;
};

// The library's driver lifetime functions and the way to its discovery service; the bridge takes
// them as a value so that tests can hand it fakes.
struct DriverLibrary {
    std::function<Quenta::IQuentaDriver*(boost::asio::io_context&)> create;
    std::function<void()> destroy; // Run returns; the object stays
    std::function<void()> release; // the object goes
    // The driver's discovery service; null while the library has none to hand out.
    std::function<IDiscoveryControl*(Quenta::IQuentaDriver&)> discovery;

    // The qlink library's own functions.
    static DriverLibrary Qlink();
};

// The firmware upgrade gateway's entry points.
class IFirmwareGateway {
public:
    using Progress = std::function<void(std::string)>;
    virtual ~IFirmwareGateway() = default;
    // Keeps the I/O context for DeInit and the storage for its settings; true.
    virtual bool Init(Quenta::IQuentaDriver* driver, std::shared_ptr<Quenta::IStorage> storage,
                      boost::asio::io_context& ioContext) = 0;
    // Stops the kept I/O context and forgets it.
    virtual void DeInit() = 0;
    // False when any listed device is already being upgraded; else whether the upgrade started.
    virtual bool FwUpgrade(std::vector<std::string> devices, const std::string& url, Progress progress) = 0;
};

// Stands in for the gateway until it exists: it keeps and stops the I/O context as the gateway
// does and refuses a device already being upgraded; an upgrade it accepts reports on the I/O
// thread that no upgrade is available and then frees its devices.
class FirmwareGatewayStandIn : public IFirmwareGateway {
public:
    FirmwareGatewayStandIn();
    bool Init(Quenta::IQuentaDriver* driver, std::shared_ptr<Quenta::IStorage> storage,
              boost::asio::io_context& ioContext) override;
    void DeInit() override;
    bool FwUpgrade(std::vector<std::string> devices, const std::string& url, Progress progress) override;

    std::shared_ptr<Quenta::IStorage> Storage() const;

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace Veyra
