#include "device/program_access.h"

#include "device/device_impl.h"
#include "driver/quentadriver.h"

namespace Quenta {

std::shared_ptr<DiscoveryService> DiscoveryServiceOf(IQuentaDriver& driver)
{
    auto* own = dynamic_cast<QuentaDriver*>(&driver);
    if (!own)
        return nullptr;
    const auto discovery = own->GetDiscovery();
    return discovery ? discovery->Service() : nullptr;
}

std::shared_ptr<IDevice> DeviceOf(const DiscoveryDeviceHandle& handle)
{
    return std::dynamic_pointer_cast<DeviceImpl>(handle);
}

} // namespace Quenta
