// The network requests of a device handle: with no driver each names what is missing; a device
// that is not connected is located and identified straight at the last address it gave, as a
// datagram a socket on loopback receives.

#include "device/device_network_requests.h"
#include "device_channel_support.h"
#include "log_capture.h"
#include "qlink_testsupport/device_loopback.h"
#include "storage_test_support.h"

#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using DeviceTest::Node;
using DeviceTest::OfflineChannel;
using DeviceTest::Tree;
using Quenta::DeviceNetworkRequests;
using TestSupport::WaitFor;

constexpr const char* kGuid = "1f1c2d3e-4a5b-4c6d-8e7f-0123456789ab";

TEST(DeviceNetworkRequestsWithoutDriver, EachRequestNamesWhatIsMissing)
{
    LogCapture log(Quenta::LogLevel::Debug);
    OfflineChannel channel;
    DeviceNetworkRequests network(nullptr, channel);
    network.Locate(Quenta::LocateInfo());
    network.Locate("5");
    network.Identify(Quenta::DeviceIdentity());
    Quenta::VerificationCodeChange change{"old", "new"};
    network.SetVerificationCode(change);
    network.StartTls();
    for (const char* line :
         {"QN6623W Driver is not avaliable", "QN6621W Driver is not avaliable", "QN6625W Driver is not avaliable"})
        EXPECT_TRUE(LogCapture::Has(line)) << line;
    EXPECT_FALSE(change.sent);
    EXPECT_TRUE(channel.pending.empty());
    EXPECT_EQ(channel.sends.load(), 0);
}

class OfflineDevice : public ::testing::Test {
protected:
    OfflineDevice() : peer(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
        channel.values.ip = "127.0.0.1";
        channel.values.port = peer.local_endpoint().port();
        channel.values.guid = kGuid;
        channel.values.name = "left";
        channel.values.mac = "02:00:00:00:00:07";
        peer.non_blocking(true);
    }
    // The next datagram the device's address receives; empty when none came in time.
    std::string Received()
    {
        std::array<char, 2048> buffer{};
        std::size_t size = 0;
        WaitFor([&] {
            boost::system::error_code error;
            size = peer.receive(boost::asio::buffer(buffer), 0, error);
            return !error;
        });
        return std::string(buffer.data(), size);
    }

    qlinktest::TempWorkDir dir;
    Node controller{Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1"};
    boost::asio::io_context io;
    boost::asio::ip::udp::socket peer;
    OfflineChannel channel;
    DeviceNetworkRequests network{controller.driver.get(), channel};
};

TEST_F(OfflineDevice, IsLocatedAndIdentifiedAtItsLastAddress)
{
    network.Locate("30");
    const std::string locate = Received();
    EXPECT_EQ(locate.rfind("locate ", 0), 0u) << locate;
    EXPECT_NE(locate.find(kGuid), std::string::npos) << locate;
    EXPECT_NE(locate.find("02:00:00:00:00:07"), std::string::npos) << locate;
    EXPECT_NE(locate.find("30"), std::string::npos) << locate;

    Quenta::DeviceIdentity identity;
    identity.name = "left";
    identity.isReply = true;
    network.Identify(identity);
    const std::string identify = Received();
    // Always sent as a request, whatever the caller's copy said.
    EXPECT_EQ(identify.rfind("identify ", 0), 0u) << identify;
    EXPECT_EQ(channel.sends.load(), 0);
}

TEST_F(OfflineDevice, NoLinkNoVerificationCodeChange)
{
    Quenta::VerificationCodeChange change{"old", "new"};
    network.SetVerificationCode(change);
    network.StartTls();
    EXPECT_FALSE(change.sent);
    EXPECT_TRUE(channel.pending.empty());
}

} // namespace
