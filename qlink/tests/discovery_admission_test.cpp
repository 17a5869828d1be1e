// Admission of incoming connections and the clean-up after closed ones, as the driver reports
// them, over real loopback connections; and the bulk drops of devices and connections.

#include "discovery_test_support.h"

#include <gtest/gtest.h>

namespace DiscoveryTest {
namespace {

using TransportTest::WaitUntil;

class AdmissionTest : public DiscoveryFixture {
protected:
    // A connection the service accepted, reported through the driver's signal.
    std::pair<std::shared_ptr<Quenta::TcpSocket>, std::shared_ptr<Quenta::TcpSocket>> Incoming()
    {
        auto pair = Connection();
        Report(pair.first, true);
        return pair;
    }
    void Report(const std::shared_ptr<Quenta::TcpSocket>& connection, bool connected, bool client = false)
    {
        Quenta::ConnectionResult result;
        result.connection = connection.get();
        result.handle = connection;
        result.connected = connected;
        result.client = client;
        driver.connectionResults.Emit(result);
    }
    static Quenta::DeviceInfo Description(const char* guid, const char* name)
    {
        boost::uuids::uuid id{};
        EXPECT_TRUE(Quenta::DiscoveryService::ParseGuid(guid, id));
        Quenta::DeviceInfo info(id);
        info.values.name = name;
        info.values.classname = "ab.cd";
        return info;
    }
};

TEST_F(AdmissionTest, WithoutMaximumEveryConnectionIsAdmittedOnce)
{
    auto [a, peerA] = Incoming();
    auto [b, peerB] = Incoming();
    Report(a, true); // the same connection twice
    EXPECT_EQ(service->GetConnectionCount(), 2u);
    EXPECT_TRUE(service->IsValidConnection(a.get()));
    EXPECT_TRUE(service->IsValidConnection(b.get()));
    // Connections this side opened are neither admitted nor counted.
    auto [c, peerC] = Connection();
    Report(c, true, true);
    EXPECT_EQ(service->GetConnectionCount(), 2u);
    EXPECT_FALSE(service->IsValidConnection(c.get()));
    EXPECT_FALSE(service->IsValidConnection(nullptr));
}

TEST_F(AdmissionTest, AtTheLimitTheNextConnectionGetsBusyAndIsClosed)
{
    service->SetMaxIncoming(2);
    Incoming();
    Incoming();
    LogCapture::Clear();
    auto [third, peer] = Incoming();
    EXPECT_EQ(service->GetConnectionCount(), 2u);
    EXPECT_FALSE(service->IsValidConnection(third.get()));
    EXPECT_TRUE(LogCapture::Has("DISC QN2007I Max incoming connections reached. Disconnecting from 127.0.0.1:" +
                                std::to_string(third->GetRemotePort())))
        << LogCapture::All();
    ASSERT_TRUE(WaitUntil([&, p = peer] {
        for (const auto& line : DeviceLines())
            if (line == "goodbye {\"reason\":\"busy\"}")
                return !p->SocketIsOpen() || !third->SocketIsOpen();
        return false;
    })) << ::testing::PrintToString(DeviceLines());
}

TEST_F(AdmissionTest, FilterRefusesWithTheSameBusyLeave)
{
    service->SetMaxIncoming(5);
    std::vector<std::pair<std::string, uint16_t>> asked;
    std::mutex lock;
    service->SetConnectionFilter([&](const std::string& address, uint16_t port) {
        std::lock_guard<std::mutex> guard(lock);
        asked.emplace_back(address, port);
        return false;
    });
    auto [refused, peer] = Incoming();
    EXPECT_EQ(service->GetConnectionCount(), 0u);
    EXPECT_TRUE(LogCapture::Has("DISC QN2007I Max incoming connections reached. Disconnecting from 127.0.0.1:"));
    ASSERT_TRUE(WaitUntil([&] {
        const auto lines = DeviceLines();
        return std::find(lines.begin(), lines.end(), "goodbye {\"reason\":\"busy\"}") != lines.end();
    }));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("127.0.0.1"), refused->GetRemotePort()));
}

TEST_F(AdmissionTest, ClosedConnectionIsForgottenAndItsDeviceTold)
{
    auto [admitted, peerA] = Incoming();
    auto [owned, peerB] = Connection();
    const auto device = std::dynamic_pointer_cast<RecordingDeviceImpl>(
        service->AddConnectedDevice(Description("5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182", "Left"), owned));
    ASSERT_TRUE(device);
    EXPECT_TRUE(service->IsValidConnection(owned.get()));

    Report(admitted, false);
    EXPECT_FALSE(service->IsValidConnection(admitted.get()));
    EXPECT_EQ(service->GetConnectionCount(), 0u);
    EXPECT_TRUE(
        LogCapture::Has("DISC QN2008I Disconnected from 127.0.0.1:" + std::to_string(admitted->GetRemotePort()) +
                        " on " + Quenta::ConnectionTag(admitted.get())));

    Report(owned, false);
    EXPECT_EQ(device->Count("OnSocketClosed"), 1);
    EXPECT_GT(device->disconnectTime, 0);
    std::lock_guard<std::mutex> lock(driver.mutex);
    EXPECT_EQ(driver.forgotten, (std::vector<const Quenta::TcpSocket*>{admitted.get(), owned.get()}));
}

TEST_F(AdmissionTest, DisconnectAllExceptKeepsOneDeviceAndItsConnection)
{
    auto [keep, peerKeep] = Incoming();
    auto [other, peerOther] = Incoming();
    auto [ownedDrop, peerDrop] = Connection();
    const auto kept = service->AddConnectedDevice(Description("5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182", "Keep"), keep);
    const auto dropped = std::dynamic_pointer_cast<RecordingDeviceImpl>(
        service->AddConnectedDevice(Description("6f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182", "Drop"), ownedDrop));
    ASSERT_TRUE(kept && dropped);

    service->DisconnectAllExcept(keep.get());
    EXPECT_EQ(service->GetDeviceByGuid("5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182"), kept);
    EXPECT_FALSE(service->GetDeviceByGuid("6f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182"));
    EXPECT_EQ(service->FindDevice("Keep"), kept);
    EXPECT_EQ(dropped->Count("Close"), 1);
    EXPECT_EQ(dropped->Requested().back(), Quenta::NetStateLost);
    EXPECT_EQ(service->GetConnectionCount(), 1u);
    EXPECT_TRUE(service->IsValidConnection(keep.get()));
    EXPECT_FALSE(service->IsValidConnection(other.get()));
    {
        // The subscriptions dropped are those of the dropped connections, never the kept one's.
        std::lock_guard<std::mutex> lock(driver.mutex);
        EXPECT_EQ(driver.subscriptionsDropped, (std::vector<const Quenta::TcpSocket*>{ownedDrop.get(), other.get()}));
    }
    ASSERT_TRUE(WaitUntil([&] {
        const auto lines = DeviceLines();
        return std::find(lines.begin(), lines.end(), "goodbye {\"reason\":\"shutdown\"}") != lines.end();
    }));
    // The service still answers afterwards: its signals are connected again.
    auto [late, peerLate] = Incoming();
    EXPECT_EQ(service->GetConnectionCount(), 2u);

    service->DisconnectAllExcept(nullptr);
    EXPECT_FALSE(service->GetDeviceByGuid("5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182"));
    EXPECT_EQ(std::dynamic_pointer_cast<RecordingDeviceImpl>(kept)->Requested().back(), Quenta::NetStateLost);
    EXPECT_EQ(service->GetConnectionCount(), 0u);
}

TEST_F(AdmissionTest, RestartEmptiesTheRegistriesAndKeepsRunning)
{
    auto [admitted, peer] = Incoming();
    auto [owned, peerB] = Connection();
    const auto device = service->AddConnectedDevice(Description("5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182", "Left"), owned);
    service->RestartDiscovery();
    EXPECT_EQ(service->GetConnectionCount(), 1u); // posted, not done at once
    driver.RunPosted();
    EXPECT_EQ(service->GetConnectionCount(), 0u);
    EXPECT_FALSE(service->GetDeviceByGuid("5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182"));
    EXPECT_EQ(std::dynamic_pointer_cast<RecordingDeviceImpl>(device)->Requested().back(), Quenta::NetStateLost);
    EXPECT_FALSE(service->IsStopped());
    Incoming();
    EXPECT_EQ(service->GetConnectionCount(), 1u);
}

} // namespace
} // namespace DiscoveryTest
