// The pair of connections of a device handle: which sockets it holds, which of them answers each
// question once one is connected on loopback, and nothing held once the set is dropped.

#include "device/device_links.h"
#include "qlink_testsupport/device_loopback.h"
#include "storage_test_support.h"
#include "transport/tcpsocket.h"
#include "transport/tcpsocketset.h"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>

namespace {

using DeviceTest::Node;
using DeviceTest::Tree;
using Quenta::DeviceLinks;
using TestSupport::WaitFor;

TEST(DeviceLinks, WithoutADriverTheSetIsThereButHoldsNothing)
{
    DeviceLinks links(nullptr, false);
    EXPECT_TRUE(links.HasSet());
    EXPECT_FALSE(links.IsConnected());
    EXPECT_EQ(links.Primary(), nullptr);
    EXPECT_EQ(links.Connected(), nullptr);
    EXPECT_EQ(links.Sendable(), nullptr);
    EXPECT_FALSE(links.Holds(nullptr));
    links.SendData("disco {}");
    links.SendGoodbye();
    links.Close();
    links.Drop();
    EXPECT_FALSE(links.HasSet());
    EXPECT_EQ(links.Set(), nullptr);
}

TEST(DeviceLinks, AConnectedPrimaryAnswersAndADroppedSetHoldsNothing)
{
    qlinktest::TempWorkDir dir;
    Node controller(Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1");
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor device(io, {boost::asio::ip::make_address("127.0.0.1"), 0});

    DeviceLinks links(controller.driver.get(), false);
    const auto [primary, secondary] = links.Prepare(false);
    ASSERT_TRUE(primary && secondary);
    EXPECT_NE(primary, secondary);
    // Prepared again, the same pair.
    EXPECT_EQ(links.Prepare(false), std::make_pair(primary, secondary));
    EXPECT_TRUE(links.Holds(primary.get()));
    EXPECT_TRUE(links.Holds(secondary.get()));
    EXPECT_EQ(links.Connected(), nullptr);

    std::atomic<bool> done{false};
    primary->Connect(boost::asio::ip::make_address("127.0.0.1"), device.local_endpoint().port(), "",
                     [&](std::shared_ptr<Quenta::TcpSocket>, const boost::system::error_code& error) {
                         EXPECT_FALSE(error) << error.message();
                         done = true;
                     });
    boost::asio::ip::tcp::socket accepted(io);
    device.accept(accepted);
    ASSERT_TRUE(WaitFor([&] { return done.load() && primary->SocketIsConnected(); }));
    EXPECT_TRUE(links.IsConnected());
    EXPECT_EQ(links.Connected(), primary);
    EXPECT_EQ(links.Sendable(), primary);
    // Plain TCP: nothing is encrypted.
    EXPECT_EQ(links.Encrypted(), nullptr);
    EXPECT_FALSE(links.IsEncrypted());

    links.Drop();
    EXPECT_FALSE(links.HasSet());
    EXPECT_FALSE(links.Holds(primary.get()));
    EXPECT_EQ(links.Connected(), nullptr);
    // After a drop, preparing makes a new set.
    const auto again = links.Prepare(false);
    EXPECT_TRUE(links.HasSet());
    EXPECT_NE(again.first, primary);
    links.Drop();
}

} // namespace
