#pragma once
// A device handle's channel as its request collaborators see it, for a device that has no link:
// every send finds no connection. The facts are the test's to set.

#include "device/device_channel.h"

#include <atomic>
#include <string>

namespace DeviceTest {

class OfflineChannel : public Quenta::IDeviceChannel {
public:
    void SendOnConnected(const Work&) override { ++sends; }
    void SendOnEncrypted(const Work&) override { ++sends; }
    Quenta::MessageForwardInfo CurrentHeader() const override { return {}; }
    Quenta::MessageForwardInfo FreshHeader() override { return {}; }
    std::shared_ptr<Quenta::TcpSocket> RouterSocket() override { return nullptr; }
    bool Reachable() override { return false; }
    Quenta::DeviceValues Values() const override { return values; }
    void SetPendingCode(const std::string& code) override { pending = code; }
    bool Finalized() const override { return finalized; }
    bool RunningScript() const override { return false; }
    std::string DeviceName() const override { return values.name; }
    std::string DeviceGuid() const override { return values.guid; }

    Quenta::DeviceValues values;
    bool finalized = false;
    std::string pending;
    std::atomic<int> sends{0};
};

} // namespace DeviceTest
