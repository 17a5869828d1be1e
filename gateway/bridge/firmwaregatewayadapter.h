#pragma once

#include "modelclient/bridge/driverlibrary.h"

#include <memory>

namespace Veyra {

// The device-protocol bridge's firmware gateway: its three calls go to the gateway's entry points.
// Keeps the storage it was started with, since the gateway's settings read it by address until
// the next start.
class FirmwareGatewayAdapter : public IFirmwareGateway {
public:
    bool Init(Quenta::IQuentaDriver* driver, std::shared_ptr<Quenta::IStorage> storage,
              boost::asio::io_context& ioContext) override;
    void DeInit() override;
    bool FwUpgrade(std::vector<std::string> devices, const std::string& url, Progress progress) override;

private:
    std::shared_ptr<Quenta::IStorage> _storage;
};

} // namespace Veyra
