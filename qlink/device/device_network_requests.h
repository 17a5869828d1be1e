#pragma once
// The network requests a device handle sends through the driver's discovery service: locate,
// identify, reboot, set-IP, the verification code and the start of TLS. Owned by the handle
// (DeviceImpl), which it reaches only through its channel. Threads: any thread may call; it
// holds nothing but the driver and the channel, so it has no lock.

#include "device/idevice.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <string>

namespace Quenta {

class IDeviceChannel;
class IDiscoveryService;
class QuentaDriver;

class QLINK_API DeviceNetworkRequests : public QuentaLoggable {
public:
    // The driver may be null: then nothing is sent.
    DeviceNetworkRequests(QuentaDriver* driver, IDeviceChannel& channel);
    DeviceNetworkRequests(const DeviceNetworkRequests&) = delete;
    DeviceNetworkRequests& operator=(const DeviceNetworkRequests&) = delete;

    // On the link where the device is connected; else straight to the last address it gave,
    // else to everyone.
    void Locate(const LocateInfo& info);
    // A locate of this device by its guid, MAC and name.
    void Locate(const std::string& timeout);
    void Identify(const DeviceIdentity& identity);
    // The device is named by its MAC: the request carries no line header.
    void Reboot(const std::string& mac);
    void SetIp(const NetworkSettings& settings);
    void SetVerificationCode(VerificationCodeChange& change);
    void StartTls();

private:
    // The discovery service as the program sees it, or null after the warning of what is missing.
    IDiscoveryService* Discovery(const char* noDriver, const char* noService) const;
    template <class OnLink, class ToAddress, class ToAll>
    void Reach(const OnLink& onLink, const ToAddress& toAddress, const ToAll& toAll);

    QuentaDriver* const driver_;
    IDeviceChannel& channel_;
};

} // namespace Quenta
