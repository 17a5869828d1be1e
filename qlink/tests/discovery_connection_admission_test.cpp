// Connection admission on its own, over real loopback connections: the filter and the bound
// are asked with no lock held, a connection of a known device is valid without being admitted,
// and the bulk closes leave only what they keep.

#include "discovery/connection_admission.h"
#include "discovery/device_registry.h"
#include "discovery/device_state_relay.h"
#include "discovery/discovery_callbacks.h"
#include "discovery/discovery_settings.h"
#include "discovery_test_support.h"

#include <gtest/gtest.h>

namespace DiscoveryTest {
namespace {

using Quenta::ConnectionAdmission;
using TransportTest::WaitUntil;

class ConnectionAdmissionTest : public DiscoveryFixture {
protected:
    void Report(const std::shared_ptr<Quenta::TcpSocket>& connection, bool connected)
    {
        Quenta::ConnectionResult result;
        result.connection = connection.get();
        result.handle = connection;
        result.connected = connected;
        admission.OnConnectionResult(result);
    }

    Quenta::DiscoverySettings settings;
    Quenta::DiscoveryCallbacks callbacks;
    std::shared_ptr<Quenta::DeviceStateRelay> relay = std::make_shared<Quenta::DeviceStateRelay>(&driver);
    Quenta::DeviceRegistry registry{&driver, settings, *relay};
    ConnectionAdmission admission{&driver, settings, callbacks, registry};
};

TEST_F(ConnectionAdmissionTest, TheFilterMayLookTheAdmissionUp)
{
    int asked = 0;
    callbacks.Put(&Quenta::DiscoveryCallbacks::Slots::connectionFilter,
                  Quenta::IDiscoveryService::ConnectionFilter([&](const std::string& address, uint16_t) {
                      ++asked;
                      EXPECT_EQ(address, "127.0.0.1");
                      // Would deadlock if the filter were called under the admission's lock.
                      return admission.Count() < 1;
                  }));
    auto [a, peerA] = Connection();
    auto [b, peerB] = Connection();
    Report(a, true);
    Report(b, true);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(admission.Count(), 1u);
    EXPECT_TRUE(admission.IsValidConnection(a.get()));
    EXPECT_FALSE(admission.IsValidConnection(b.get()));
    // The refused one is told it is busy and closed after the send.
    ASSERT_TRUE(WaitUntil([&, peer = peerB] { return !peer->SocketIsConnected(); }));
    EXPECT_TRUE(peerA->SocketIsConnected());
}

TEST_F(ConnectionAdmissionTest, AKnownDevicesConnectionIsValidWithoutBeingAdmitted)
{
    auto [ours, peer] = Connection();
    EXPECT_FALSE(admission.IsValidConnection(ours.get()));
    boost::uuids::uuid id{};
    ASSERT_TRUE(Quenta::DeviceRegistry::ParseGuid(kGuidA, id));
    Quenta::DeviceInfo info(id);
    info.values.name = "Left";
    info.values.classname = "ab.cd";
    const auto device = registry.AddConnected(info, ours, nullptr);
    ASSERT_TRUE(device);
    EXPECT_TRUE(admission.IsValidConnection(ours.get()));
    EXPECT_EQ(admission.Count(), 0u);

    // Its closing reaches the device and the driver, and leaves nothing admitted.
    Report(ours, false);
    const auto recording = std::dynamic_pointer_cast<RecordingDeviceImpl>(device);
    EXPECT_EQ(recording->Count("OnSocketClosed"), 1);
    {
        std::lock_guard<std::mutex> lock(recording->mutex);
        EXPECT_GT(recording->disconnectTime, 0);
    }
    {
        std::lock_guard<std::mutex> lock(driver.mutex);
        ASSERT_EQ(driver.forgotten.size(), 1u);
        EXPECT_EQ(driver.forgotten[0], ours.get());
    }
}

TEST_F(ConnectionAdmissionTest, CloseAllExceptKeepsOneAndCloseAllTheRest)
{
    auto [a, peerA] = Connection();
    auto [b, peerB] = Connection();
    auto [c, peerC] = Connection();
    for (const auto& connection : {a, b, c})
        Report(connection, true);
    ASSERT_EQ(admission.Count(), 3u);
    std::vector<std::shared_ptr<Quenta::TcpSocket>> same;
    admission.FromSameAddress(a, same);
    EXPECT_EQ(same.size(), 3u);

    admission.CloseAllExcept(b.get());
    EXPECT_EQ(admission.Count(), 1u);
    EXPECT_TRUE(admission.IsValidConnection(b.get()));
    ASSERT_TRUE(
        WaitUntil([&, pa = peerA, pc = peerC] { return !pa->SocketIsConnected() && !pc->SocketIsConnected(); }));
    EXPECT_TRUE(peerB->SocketIsConnected());

    admission.CloseAll(true);
    EXPECT_EQ(admission.Count(), 0u);
    ASSERT_TRUE(WaitUntil([&, pb = peerB] { return !pb->SocketIsConnected(); }));
}

} // namespace
} // namespace DiscoveryTest
