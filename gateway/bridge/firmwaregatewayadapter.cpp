/*
 * Forwards the bridge's firmware calls to the gateway's global functions, which return success as
 * a plain bool.
 */
#include "firmwaregatewayadapter.h"

#include "gateway/gatewayentry.h"

namespace Veyra {

bool FirmwareGatewayAdapter::Init(Quenta::IQuentaDriver* driver, std::shared_ptr<Quenta::IStorage> storage,
                                  boost::asio::io_context& ioContext)
{
    // Stored before the call, because the gateway receives only a raw pointer.
    _storage = std::move(storage);
    return QNXGW_Init(driver, _storage.get(), ioContext);
}

void FirmwareGatewayAdapter::DeInit()
{
    QNXGW_DeInit();
}

bool FirmwareGatewayAdapter::FwUpgrade(std::vector<std::string> devices, const std::string& url, Progress progress)
{
    return QNXGW_FWUprade(std::move(devices), url, std::move(progress));
}

} // namespace Veyra
